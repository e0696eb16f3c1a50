/*
 * Pins the exact text the JSON writer produces for quoted strings, whole values and floating-point
 * numbers. Structured values come from read_json, so their tests also rely on the reader keeping
 * number spellings. RecordingSink receives what write_pretty_lines emits and keeps each line
 * beside its path, so the joined lines can be compared with to_pretty.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/reader.h"

namespace kestrova::json {
namespace {

TEST(Writer, EscapesExactlyTheJsonRequiredCharacters) {
  struct Case {
    // A std::string, because one case holds a NUL byte and is built with an explicit length of 3;
    // its quoted form has no NUL, so a C string will do there.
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
  // The keys arrive as b, a, c, d, e and must leave sorted; 1E2 keeps its spelling but for a
  // lowercase e, and does not become 100.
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
      // An empty key adds a bare slash, so the first element of the array under it is written
      // //#0.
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
  // to_pretty ends without a newline, so the one added after the last line has to go.
  joined.pop_back();
  EXPECT_EQ(joined, to_pretty(value));
  // A closing bracket carries the path of its container, which is why the root, /, /b/#1 and /b
  // appear twice; an empty container takes one line.
  EXPECT_EQ(sink.paths, (std::vector<std::string>{"", "/", "//#0", "/", "/a", "/b", "/b/#0", "/b/#1",
                                                  "/b/#1/x", "/b/#1", "/b", ""}));

  RecordingSink scalar;
  write_pretty_lines(Value::string("s"), scalar);
  EXPECT_EQ(scalar.lines, (std::vector<std::string>{"\"s\""}));
  EXPECT_EQ(scalar.paths, (std::vector<std::string>{""}));
}

TEST(Writer, FloatsInTheirShortestFormAtTheirOwnWidth) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Exponents -5 to 15 give fixed notation with at least one decimal; outside them the form is
  // scientific. JSON has no infinity or NaN, so these become null.
  const Case doubles[] = {
      {75.0, "75.0"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0 / 3.0, "33.333333333333336"},
      {200.0 / 3.0, "66.66666666666667"},
      {1500.0, "1500.0"},
      {12.5, "12.5"},
      {-12.5, "-12.5"},
      {0.1, "0.1"},
      {0.00125, "0.00125"},
      {1e-5, "0.00001"},      // lowest fixed exponent
      {1e-6, "1e-6"},
      {1.2345e-6, "1.2345e-6"},
      {1e15, "1000000000000000.0"},  // highest fixed exponent
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {1741348800.123456, "1741348800.123456"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Case& c : doubles) {
    std::string out;
    append_float(out, c.value);
    EXPECT_EQ(out, c.text) << c.text;
  }
  struct FloatCase {
    // Kept as float up to the call: widened to double, 0.1f would need the digits
    // 0.10000000149011612. The fixed range differs too, since 1e-6f is written fixed and the
    // double 1e-6 is not.
    float value;
    std::string_view text;
  };
  const FloatCase floats[] = {
      {0.1f, "0.1"},  // the 32-bit digits, not those of the same bits read as a double
      {12.0f, "12.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {333.33334f, "333.33334"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const FloatCase& c : floats) {
    std::string out;
    append_float(out, c.value);
    EXPECT_EQ(out, c.text) << c.text;
  }
}

}  // namespace
}  // namespace kestrova::json
