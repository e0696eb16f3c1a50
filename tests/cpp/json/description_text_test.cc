/*
 * Reads API description text that may be JSON or YAML. The path's extension picks which parser
 * goes first, the other is tried when that one fails, and if both fail the two errors are reported
 * together. YAML "<<" merge keys are then covered by comparing compact JSON output, both through
 * the full YAML reader and by calling the merge step on its own.
 */
#include "json/description_text.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace kestrova::json {
namespace {

TEST(DescriptionText, ExtensionRuleChoosesYamlFirst) {
  // Only the last extension counts, it must be lower case, and the file name needs something
  // before the dot. So "x.tar.yaml" is YAML first, while ".yaml", "spec.YAML" and "a.yaml/spec"
  // are not.
  struct Case {
    const char* path;
    bool yaml_first;
  } cases[] = {
      {"spec.yaml", true},  {"a/b/spec.yml", true},  {"x.tar.yaml", true},  {"/api/v1.2/spec.yml", true},
      {"spec.YAML", false}, {"spec.json", false},    {".yaml", false},      {"dir/.yml", false},
      {"spec", false},      {"a.yaml/spec", false},  {"spec.yaml.json", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_yaml_first(c.path), c.yaml_first) << c.path;
}

TEST(DescriptionText, JsonTextReadsTheSameWhicheverFormatGoesFirst) {
  const char* text = R"({"openapi": "3.1.0", "n": [1.50, 1E5, -0], "s": "a\/b\u0041"})";
  auto json_first = parse_specification_text(text, false);
  auto yaml_first = parse_specification_text(text, true);
  ASSERT_TRUE(json_first && yaml_first);
  EXPECT_EQ(*json_first, *yaml_first);
  EXPECT_EQ(to_compact(*yaml_first), R"({"n":[1.50,1e5,-0],"openapi":"3.1.0","s":"a/bA"})");
}

TEST(DescriptionText, FallsBackToTheOtherFormat) {
  auto yaml_in_json_name = parse_specification_text("openapi: 3.0.0\ninfo: {title: t}", false);
  ASSERT_TRUE(yaml_in_json_name);
  EXPECT_EQ(to_compact(*yaml_in_json_name), R"({"info":{"title":"t"},"openapi":"3.0.0"})");
}

TEST(DescriptionText, NeitherFormatGivesBothErrors) {
  // The JSON error is listed first in both rounds, whichever parser ran first.
  for (bool yaml_first : {false, true}) {
    auto result = parse_specification_text("{", yaml_first);
    ASSERT_FALSE(result);
    const std::string text = result.error().message();
    EXPECT_TRUE(text.starts_with("Parse error:\n  JSON: ")) << text;
    EXPECT_NE(text.find("\n  YAML: "), std::string::npos) << text;
    EXPECT_EQ(text, "Parse error:\n  JSON: " + result.error().json_error.message() +
                        "\n  YAML: " + result.error().yaml_error.message());
  }
}

// Turns a failed parse into text, so a bad case shows up as a readable mismatch instead of reading
// a value that is not there.
std::string merged(std::string_view yaml) {
  auto value = parse_yaml_specification(yaml);
  if (!value) return "error: " + value.error().message();
  return to_compact(*value);
}

TEST(DescriptionText, MergeKeys) {
  struct Case {
    const char* yaml;
    const char* json;
  } cases[] = {
      // The object's own members win over merged ones.
      {"base: &b {x: 1, y: 2}\nuse:\n  <<: *b\n  y: 3",
       R"({"base":{"x":1,"y":2},"use":{"x":1,"y":3}})"},
      // A list of sources merges in list order: the first source wins.
      {"a: &a {k: first, p: 1}\nb: &b {k: second, q: 2}\nc:\n  <<: [*a, *b]",
       R"({"a":{"k":"first","p":1},"b":{"k":"second","q":2},"c":{"k":"first","p":1,"q":2}})"},
      // A scalar stays an ordinary member; so does a list holding a scalar.
      {"c:\n  <<: 5\n  d: 1", R"({"c":{"<<":5,"d":1}})"},
      {"c:\n  <<: [{a: 1}, 2]", R"({"c":{"<<":[{"a":1},2]}})"},
      // An empty list is removed and adds nothing.
      {"c:\n  <<: []\n  d: 1", R"({"c":{"d":1}})"},
      // Merges nested inside a merge source are done first.
      {"c:\n  <<:\n    <<: {deep: 1}\n    mid: 2\n  top: 3", R"({"c":{"deep":1,"mid":2,"top":3}})"},
      // Inside arrays too.
      {"- <<: {a: 1}\n  b: 2\n- 3", R"([{"a":1,"b":2},3])"},
      // Without "<<" in the text nothing is merged.
      {"a: {b: 1}", R"({"a":{"b":1}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(merged(c.yaml), c.json) << c.yaml;
}

TEST(DescriptionText, MergeReportsWhetherItApplied) {
  // The quoted "<<" is still treated as a merge key; what blocks the merge here is the scalar 1,
  // which cannot supply members, so the value stays as it was and the call returns false.
  Value none = *read_yaml("a: {\"<<\": 1}");
  EXPECT_FALSE(apply_yaml_merge_keys(none));
  Value some = *read_yaml("- a: {\"<<\": {b: 1}}");
  EXPECT_TRUE(apply_yaml_merge_keys(some));
  EXPECT_EQ(to_compact(some), R"([{"a":{"b":1}}])");
}

}  // namespace
}  // namespace kestrova::json
