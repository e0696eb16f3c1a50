#include "json/reader.h"

#include <gtest/gtest.h>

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
