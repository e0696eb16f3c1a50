#include "json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "support/small_stack.h"

namespace kestrova::json {
namespace {

// Reads the text and writes it back compactly, or gives "error: ..." with the position.
std::string round_trip(std::string_view text, const ReadOptions& options = {}) {
  auto value = read_json(text, options);
  if (!value) return "error: " + value.error().message();
  return to_compact(*value);
}

TEST(ReadJson, KeepsNumberTextAndSortsMembers) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"1.50", "1.50"},
      {"-0", "-0"},
      {"1E5", "1e5"},
      {" 123456789012345678901234567890 ", "123456789012345678901234567890"},
      {"[1E-7, 0.1, -0.0, 1e400]", "[1e-7,0.1,-0.0,1e400]"},
      {"{\"b\": 1, \"a\": {\"d\": [], \"c\": {}}}", "{\"a\":{\"c\":{},\"d\":[]},\"b\":1}"},
      {"{\"k\": 1, \"k\": 2}", "{\"k\":2}"},
      {"\"\\u00e9\\n\\/\"", "\"\xc3\xa9\\n/\""},
      {"[true,false,null]", "[true,false,null]"},
      {"\t\r\n\"x\"\n", "\"x\""},
      {"{\"\":0}", "{\"\":0}"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip(c.text), c.expected) << c.text;
}

// Both readers move each value into its array or object by its bytes, but for strings (a short
// one points into itself): values of every kind, short and long, in arrays, in objects that come
// in order, out of order, in the order an object of the same shape had before, and with members
// that a later one of the same key replaces.
TEST(ReadJson, ValuesOfEveryKindKeepTheirContentInsideArraysAndObjects) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[\"short\", \"a string of more than sixteen bytes\", \"\", 123456789012345678901234567890, [[\"x\"]],"
       " {\"k\": \"v\"}, -2.5, true, null]",
       "[\"short\",\"a string of more than sixteen bytes\",\"\",123456789012345678901234567890,[[\"x\"]],"
       "{\"k\":\"v\"},-2.5,true,null]"},
      {"{\"s\": \"short\", \"l\": \"a string of more than sixteen bytes\", \"n\": 1.5, \"a\": [\"x\", \"a string of"
       " more than sixteen bytes\"], \"o\": {\"z\": \"zz\", \"y\": \"yy\"}, \"t\": false, \"u\": null}",
       "{\"a\":[\"x\",\"a string of more than sixteen bytes\"],\"l\":\"a string of more than sixteen bytes\","
       "\"n\":1.5,\"o\":{\"y\":\"yy\",\"z\":\"zz\"},\"s\":\"short\",\"t\":false,\"u\":null}"},
      {"[{\"sku\": \"ABC-1000\", \"name\": \"Item number 0 with a long name\", \"tags\": [\"blue\", \"large\"]},"
       " {\"sku\": \"ABC-1001\", \"name\": \"Item 1\", \"tags\": [\"a tag longer than sixteen bytes\"]},"
       " {\"sku\": \"ABC-1002\", \"name\": \"Item number 2 with a long name\", \"tags\": []}]",
       "[{\"name\":\"Item number 0 with a long name\",\"sku\":\"ABC-1000\",\"tags\":[\"blue\",\"large\"]},"
       "{\"name\":\"Item 1\",\"sku\":\"ABC-1001\",\"tags\":[\"a tag longer than sixteen bytes\"]},"
       "{\"name\":\"Item number 2 with a long name\",\"sku\":\"ABC-1002\",\"tags\":[]}]"},
      {"{\"k\": \"a string of more than sixteen bytes\", \"k\": [\"x\", {\"y\": \"a string of more than sixteen"
       " bytes\"}], \"a key longer than sixteen bytes\": \"v\", \"k\": \"last\"}",
       "{\"a key longer than sixteen bytes\":\"v\",\"k\":\"last\"}"},
      {"{\"zzzzzzzzzzzzzzzzzzzz\": 1, \"zzzzzzzzzzzzzzzzzzzy\": \"a string of more than sixteen bytes\", \"zzzzzzzz\": \"z\"}",
       "{\"zzzzzzzz\":\"z\",\"zzzzzzzzzzzzzzzzzzzy\":\"a string of more than sixteen bytes\",\"zzzzzzzzzzzzzzzzzzzz\":1}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip(c.text), c.expected) << c.text;
    auto validated = read_json_validating(c.text);
    ASSERT_TRUE(validated) << c.text;
    EXPECT_EQ(to_compact(*validated), c.expected) << c.text;
  }
}

TEST(ReadJson, RejectsWhatStrictJsonRejects) {
  const char* cases[] = {
      "",        "{",         "[1,]",      "{\"a\":1,}", "01",      "[01]",    "+1",
      "[.5]",    "[1.]",      "[1e]",      "tru",        "[nul]",   "1 2",     "{} {}",
      "[1] x",   "'a'",       "{a:1}",     "NaN",        "[Infinity]", "\"\\x\"", "[0x10]",
      "\"\xff\"", "// c\n1",  "[1,2",      "[-]",
  };
  for (const char* text : cases) {
    EXPECT_TRUE(round_trip(text).starts_with("error: ")) << text << " gave " << round_trip(text);
  }
}

TEST(ReadJson, TheDirectReaderGivesTheValidatingReadersAnswer) {
  // Texts near every place where the direct reader takes or gives up: escapes and surrogates,
  // bytes outside ASCII, control bytes, numbers at the grammar's edges, repeated and unordered
  // keys (also keys that repeat object after object with a different ending), words cut short,
  // and the depth limit.
  std::vector<std::string> texts = {
      "\"plain\"", "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\\u00e9\\u20AC\\ud83d\\ude00\"",
      "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\u12\"", "\"\\u12g4\"", "\"\\q\"",
      "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 long enough for words\"", "\"\xc3\"", "\"\xed\xa0\x80\"",
      "\"\xc3\xa9\\u00e9\xc3\"", std::string("\"a\0b\"", 5), "\"tab\there\"", "\"\x7f\"", "\"unterminated",
      "\"0123456789abcdef0123456789\"", "\"0123456789abcdef\\n0123456789\"",
      "0", "-0", "-0.0e-0", "1E+2", "1e400", "123456789012345678901234567890", "-", "01", "1.", ".5", "1e",
      "1e+", "--1", "0x1", "1.5E", "[1,-2.5e3,3E-1,0.0]", "[1 2]", "[1,]", "[,1]", "[]", "[ ]", "{}", "{ }",
      "{\"b\":1,\"a\":2,\"b\":3}", "{\"a\":1,\"a\":2}", "{\"\":0,\"\":1}", "{\"a\" : [ true , false , null ] }",
      "[{\"sku\":\"x\",\"name\":1},{\"sku\":\"y\",\"name\":2},{\"skux\":3,\"nam\":4},{\"s\\u006bu\":5}]",
      "[{\"k\":1},{\"k\\\"\":2},{\"k\":3,\"k\":4}]", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":}", "{a:1}", "{\"a\":1",
      "true", "tru", "truex", "[true1]", "nul", "nulll", "false ", " \t\r\nnull\n", "[1] x", "{} {}", "\xef\xbb\xbf[]",
      "[\"\xff\"]", "[1]\xff", "", " ", "\x00", "[\"a\"\x00]", "true     ", "null\r", "\"a\"      ", "7      ",
  };
  texts.push_back(std::string(1024, '[') + std::string(1024, ']'));
  texts.push_back(std::string(1025, '[') + std::string(1025, ']'));
  texts.push_back(std::string(1024, '[') + "1" + std::string(1023, ']'));
  for (const std::string& text : texts) {
    auto direct = read_json(text);
    auto validated = read_json_validating(text);
    ASSERT_EQ(direct.has_value(), validated.has_value()) << text;
    if (direct) {
      EXPECT_EQ(*direct, *validated) << text;
    } else {
      EXPECT_EQ(direct.error(), validated.error()) << text;
    }
  }
  ReadOptions shallow;
  shallow.max_depth = 3;
  for (const char* text : {"[[[]]]", "[[[[]]]]", "{\"a\":{\"b\":[1]}}", "{\"a\":{\"b\":[[1]]}}"}) {
    auto direct = read_json(text, shallow);
    auto validated = read_json_validating(text, shallow);
    ASSERT_EQ(direct.has_value(), validated.has_value()) << text;
    if (!direct) {
      EXPECT_EQ(direct.error(), validated.error()) << text;
    }
  }
}

// A thread's reads share the direct reader's stacks and remembered keys: each text after another
// gets its own answer, whether the one before gave up halfway (members and frames left open), had
// keys at the same places that this one changes (longer, shorter, escaped, a quote where the old
// key ended), or was large enough for its stacks to be given back.
TEST(ReadJson, EachReadOfAThreadStandsAlone) {
  std::string large = "[";
  for (int i = 0; i < 5000; ++i) large += "{\"sku\":" + std::to_string(i) + ",\"a\":[[" + std::to_string(i) + "]]},";
  large += "{}]";
  const std::vector<std::vector<std::string>> runs = {
      {"{\"sku\":1,\"name\":{\"x\":[1,{\"y\":", "{\"sku\":2,\"name\":3}", "[{\"x\":[1,2"},
      {"{\"sku\":1,\"name\":2}", "{\"skv\":1,\"nbme\":2}", "{\"sk\":1,\"names\":2}", "{\"skuu\":1,\"nam\":2}", "{\"s\\u006bu\":1}"},
      {"[{\"sku\":1}]", "[{\"sku\"\":1}]", "[{\"sku\":1}]", "[{\"sk\":\"u\":1}]", "[{\"sku\" :1}]"},
      {"{\"0123456789abcdefgh\":1}", "{\"0123456789abcdefgX\":2}", "{\"0123456789abcdefgh\":[3}"},
      {large, "{\"sku\":7,\"a\":[[1]]}", "[" + std::string(2000, '[') + std::string(2000, ']') + "]", "[[1]]"},
  };
  for (const std::vector<std::string>& run : runs) {
    for (const std::string& text : run) {
      auto direct = read_json(text);
      auto validated = read_json_validating(text);
      ASSERT_EQ(direct.has_value(), validated.has_value()) << text.substr(0, 80);
      if (direct) {
        EXPECT_EQ(*direct, *validated) << text.substr(0, 80);
      } else {
        EXPECT_EQ(direct.error(), validated.error()) << text.substr(0, 80);
      }
    }
  }
}

// A body of `null` with a line end after it is JSON; so is any root word or scalar followed by
// white space, however much.
TEST(ReadJson, RootWordsWithWhiteSpaceAfterThem) {
  struct Row {
    std::string text;
    Value expected;
  };
  const std::vector<Row> rows = {
      {"null\r", Value()}, {"null\n", Value()}, {"true     ", Value::boolean(true)},
      {" \tfalse\r\n        ", Value::boolean(false)}, {"7      ", read_json("7").value()},
      {"null" + std::string(200, ' '), Value()},
  };
  for (const Row& row : rows) {
    for (auto read : {+[](std::string_view t) { return read_json(t); },
                      +[](std::string_view t) { return read_json_validating(t); }}) {
      auto value = read(row.text);
      ASSERT_TRUE(value.has_value()) << row.text << ": " << value.error().message();
      EXPECT_EQ(*value, row.expected) << row.text;
    }
  }
  for (const char* text : {"nul   ", "null x  ", "true  \x01", "  "}) {
    EXPECT_FALSE(read_json(text).has_value()) << text;
    EXPECT_FALSE(read_json_validating(text).has_value()) << text;
  }
}

TEST(ReadJson, ErrorsCarryPositions) {
  auto error = read_json("{\n  \"a\": 1,\n  \"b\": [1, 2,, 3]\n}").error();
  EXPECT_EQ(error.line, 3u) << error.message();
  EXPECT_GT(error.column, 0u);

  auto trailing = read_json("1 x").error();
  EXPECT_EQ(trailing.message(), "trailing characters after the JSON value at line 1 column 3");
}

TEST(ReadJson, DeepTextsAreReadAndWrittenOnASmallStack) {
  // 1,000 levels, just under the default limit, as a Python thread with a 256 KiB stack may read.
  std::string objects;
  for (int i = 0; i < 1000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(1000, '}');
  const std::string arrays = std::string(1000, '[') + "[]" + std::string(1000, ']');
  kestrova::testing::run_on_small_stack([&] {
    for (const std::string& text : {objects, arrays}) {
      auto value = read_json(text);
      ASSERT_TRUE(value) << value.error().message();
      EXPECT_EQ(to_compact(*value), text);
      auto again = read_json(to_pretty(*value));
      ASSERT_TRUE(again);
      EXPECT_EQ(to_compact(*again), text);
    }  // and both values are destroyed here
  });
}

TEST(ReadJson, NestingLimitFailsCleanly) {
  ReadOptions options;
  options.max_depth = 127;
  std::string at_limit = std::string(127, '[') + std::string(127, ']');
  std::string over = std::string(128, '[') + std::string(128, ']');
  EXPECT_FALSE(round_trip(at_limit, options).starts_with("error"));
  EXPECT_EQ(read_json(over, options).error().reason, "nesting deeper than 127 levels");

  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  EXPECT_FALSE(read_json(objects, options));

  // Far beyond the default limit: refused without exhausting the stack.
  std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  auto refused = read_json(deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, "nesting deeper than 1024 levels");
}

}  // namespace
}  // namespace kestrova::json
