#include "json/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"

namespace kestrova::json {
namespace {

TEST(Writer, EscapesExactlyTheJsonRequiredCharacters) {
  struct Case {
    std::string text;
    const char* quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f \xc3\xa9 \xe2\x80\xa8", "\"\x7f \xc3\xa9 \xe2\x80\xa8\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_quoted(out, c.text);
    EXPECT_EQ(out, c.quoted);
  }
}

TEST(Writer, CompactAndPrettyForms) {
  Value value = *read_json(R"({"b":[1,{"x":null}],"a":{},"c":[],"d":"s","e":1E2})");
  EXPECT_EQ(to_compact(value), R"({"a":{},"b":[1,{"x":null}],"c":[],"d":"s","e":1e2})");
  EXPECT_EQ(to_pretty(value),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"x\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": \"s\",\n"
            "  \"e\": 1e2\n"
            "}");
  EXPECT_EQ(to_pretty(Value::integer(3)), "3");
  EXPECT_EQ(to_pretty(*read_json("[true]"), 4), "[\n    true\n]");
}

// Records each line with its path written as "/key" and "/#index" steps.
class RecordingSink final : public PrettyLineSink {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> paths;

  void line(std::string& text, std::span<const PrettyPathStep> path) override {
    lines.push_back(text);
    std::string written;
    for (const PrettyPathStep& step : path) {
      written += step.is_index ? "/#" + std::to_string(step.index) : "/" + std::string(step.key);
    }
    paths.push_back(written);
  }
};

TEST(Writer, LineByLineFormMatchesThePrettyTextAndNamesEachLinesValue) {
  const Value value = *read_json(R"({"b":[1,{"x":null}],"a":{},"":[[]]})");
  RecordingSink sink;
  write_pretty_lines(value, sink);
  std::string joined;
  for (const std::string& line : sink.lines) joined += line + "\n";
  joined.pop_back();
  EXPECT_EQ(joined, to_pretty(value));
  EXPECT_EQ(sink.paths, (std::vector<std::string>{"", "/", "//#0", "/", "/a", "/b", "/b/#0", "/b/#1",
                                                  "/b/#1/x", "/b/#1", "/b", ""}));

  RecordingSink scalar;
  write_pretty_lines(Value::string("s"), scalar);
  EXPECT_EQ(scalar.lines, (std::vector<std::string>{"\"s\""}));
  EXPECT_EQ(scalar.paths, (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace kestrova::json
