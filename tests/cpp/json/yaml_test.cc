/*
 * Checks which JSON values read_yaml makes of YAML text, and that malformed or oversized input
 * ends in an error. Most cases go through load, which turns either outcome into one string: the
 * value as compact JSON, or the error message behind a prefix. Expected texts therefore follow the
 * writer's rules as well, such as sorted keys and a lowercase exponent. Tests that need the
 * position or the bare reason call read_yaml directly.
 */
#include "json/yaml.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace kestrova::json {
namespace {

std::string load(std::string_view text, const YamlOptions& options = {}) {
  auto value = read_yaml(text, options);
  // Compact JSON cannot begin with this prefix, as a string value would start with a quote. The
  // message ends with line and column, so callers match only its beginning.
  if (!value) return "error: " + value.error().message();
  return to_compact(*value);
}

TEST(ReadYaml, ResolvesScalarsToJsonTypes) {
  // Plain numbers keep their digits, as in 1.50, but forms JSON lacks are rewritten: +7 to 7, .5
  // to 0.5, 0x1F to 31. Text that cannot become a JSON number stays a string, as does a
  // hexadecimal value wider than 64 bits. Quotes and tags override this resolution.
  struct Case {
    const char* yaml;
    const char* json;
  } cases[] = {
      {"a: 1", R"({"a":1})"},
      {"a: 1.50", R"({"a":1.50})"},
      {"a: -0", R"({"a":-0})"},
      {"a: 1E5", R"({"a":1e5})"},
      {"a: 123456789012345678901234567890", R"({"a":123456789012345678901234567890})"},
      {"a: +7", R"({"a":7})"},
      // A leading zero would be lost as a number: such plain scalars keep their text.
      {"a: 044925\nb: 0755\nc: 00\nd: -012\ne: +007\nf: 01.5\ng: 00e3",
       R"({"a":"044925","b":"0755","c":"00","d":"-012","e":"+007","f":"01.5","g":"00e3"})"},
      {"a: 0\nb: -0.5\nc: 0e3\nd: !!int 007", R"({"a":0,"b":-0.5,"c":0e3,"d":7})"},
      {"a: .5", R"({"a":0.5})"},
      {"a: 1.", R"({"a":1.0})"},
      {"a: -1.e3", R"({"a":-1.0e3})"},
      {"a: 0x1F", R"({"a":31})"},
      {"a: 0o17", R"({"a":15})"},
      {"a: 0x1FFFFFFFFFFFFFFFFF", R"({"a":"0x1FFFFFFFFFFFFFFFFF"})"},
      {"a: .inf", R"({"a":".inf"})"},
      {"a: -.NaN", R"({"a":"-.NaN"})"},
      {"a: true\nb: False\nc: TRUE", R"({"a":true,"b":false,"c":true})"},
      {"a: yes\nb: on", R"({"a":"yes","b":"on"})"},
      {"a: ~\nb: null\nc:\nd: NULL", R"({"a":null,"b":null,"c":null,"d":null})"},
      {"a: '1'\nb: \"true\"\nc: |\n  x\n", R"({"a":"1","b":"true","c":"x\n"})"},
      {"a: !!str 12\nb: !!int '12'\nc: !!float 3\nd: ! 5", R"({"a":"12","b":12,"c":3,"d":"5"})"},
      {"a: 1.2.3\nb: 12:30\nc: 1_000", R"({"a":"1.2.3","b":"12:30","c":"1_000"})"},
      {"", "null"},
      {"- x\n- [1, {y: z}]", R"(["x",[1,{"y":"z"}]])"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.yaml), c.json) << c.yaml;
}

TEST(ReadYaml, KeysAreTheirScalarText) {
  EXPECT_EQ(load("200: ok\n4XX: bad\n~: n\ntrue: t\n1.0: f\n'q': s"),
            R"({"1.0":"f","200":"ok","4XX":"bad","q":"s","true":"t","~":"n"})");
  // A repeated key is not an error: the last value wins.
  EXPECT_EQ(load("k: 1\nk: 2"), R"({"k":2})");
  // The space before the colon keeps it out of the alias name. As a key the alias gives the text
  // 404, while the anchored value stays a number.
  EXPECT_EQ(load("a: &n 404\n*n : found"), R"({"404":"found","a":404})");
  EXPECT_TRUE(load("? [a, b]\n: c").starts_with("error: a mapping or sequence cannot be a mapping key"));
}

TEST(ReadYaml, ReadsJsonTextAsTheSameValue) {
  EXPECT_EQ(load(R"({"b": [1.50, -0, 1E5, "\u00e9\/"], "a": {"x": null, "y": true}})"),
            R"({"a":{"x":null,"y":true},"b":[1.50,-0,1e5,"é/"]})");
}

TEST(ReadYaml, AnchorsAndAliasesCopyValues) {
  EXPECT_EQ(load("base: &b {x: 1}\nuse: *b\nlist: [*b, *b]"),
            R"({"base":{"x":1},"list":[{"x":1},{"x":1}],"use":{"x":1}})");
  EXPECT_TRUE(load("a: *missing").starts_with("error: unknown anchor \"missing\""));
  // An alias inside its own anchored node names a node that is not finished yet.
  EXPECT_TRUE(load("a: &x [1, *x]").starts_with("error: unknown anchor"));
}

TEST(ReadYaml, ErrorsHavePositions) {
  auto error = read_yaml("a: [1, 2\nb: 3").error();
  EXPECT_GT(error.line, 0u);
  EXPECT_FALSE(error.reason.empty());
  EXPECT_EQ(error.message(), error.reason + " at line " + std::to_string(error.line) + " column " +
                                 std::to_string(error.column));
  EXPECT_TRUE(load("a: 1\n---\nb: 2").starts_with("error: a YAML stream with more than one document"));
  EXPECT_TRUE(load("a: !!int x").starts_with("error: \"x\" is not an integer"));
  EXPECT_TRUE(load("a: \"\xff\"").starts_with("error: "));
}

TEST(ReadYaml, AliasExpansionIsBounded) {
  // Nine levels of ten aliases each would expand to 10^9 values.
  std::string laughs = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  // Each level is a sequence of ten aliases to the one before, so b starts as "b: &b [*a,*a" and
  // the text stays short while its expansion grows tenfold.
  for (char level = 'b'; level <= 'i'; ++level) {
    char previous = static_cast<char>(level - 1);
    laughs += std::string(1, level) + ": &" + level + " [";
    // Starting from a std::string makes each + append text; the separator is empty for the first
    // alias.
    for (int i = 0; i < 10; ++i) laughs += std::string(i ? "," : "") + "*" + previous;
    laughs += "]\n";
  }
  auto result = read_yaml(laughs);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "aliases expand to more than 1000000 values");

  YamlOptions small;
  small.max_alias_nodes = 5;
  // A copy of [1, 2] is three values, the sequence and its two items: one copy fits in 5, two make
  // 6.
  EXPECT_EQ(load("a: &a [1, 2]\nb: *a", small), R"({"a":[1,2],"b":[1,2]})");
  EXPECT_TRUE(load("a: &a [1, 2]\nb: *a\nc: *a", small).starts_with("error: aliases expand"));
}

TEST(ReadYaml, NestingIsBounded) {
  YamlOptions options;
  // The limit itself is allowed: 127 open brackets pass and 128 fail.
  options.max_depth = 127;
  EXPECT_FALSE(load(std::string(127, '[') + std::string(127, ']'), options).starts_with("error"));
  EXPECT_TRUE(load(std::string(128, '[') + std::string(128, ']'), options)
                  .starts_with("error: nesting deeper than 127 levels"));
  // Run with the default options: nesting this deep must come back as an error instead of
  // exhausting the stack.
  std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  EXPECT_TRUE(load(deep).starts_with("error: "));
}

}  // namespace
}  // namespace kestrova::json
