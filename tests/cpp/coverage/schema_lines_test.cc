/*
 * Tests the printing of a schema as indented lines, each carrying the coverage counts of the JSON
 * pointer it stands for. numbered() builds a map in which an entry's count gives away its key's
 * position, and lines_of() reduces rendered lines to text and that number, so whole printouts
 * compare against short tables. Further tests cover which keywords are left out, how strings are
 * escaped, when a line's text is a shared constant, and the helpers that take a line apart.
 */
#include "coverage/schema_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace kestrova::coverage {
namespace {

// The unnamed namespace matters here: the classifier tests define a function of the same name in
// the same outer namespace, and the two must not clash when linked together.
json::Value read(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// Each key gets a keyword entry whose satisfied count is its position + 1, so a line's count tells
// which pointer it stands for.
KeywordCoverageMap numbered(const std::vector<std::string>& keys) {
  KeywordCoverageMap map;
  for (const std::string& key : keys) {
    map.insert_entry(key, TargetStatus::Keyword, NeededSides::Both);
    // The entry just inserted has the last index, entry_count() - 1, and takes the new count as
    // its number. The first key thus gets 1, which leaves 0 free to mean "no entry".
    map.counts(map.entry_count() - 1).satisfied = map.entry_count();
  }
  return map;
}

struct Line {
  std::string text;
  std::uint64_t pointer_number;  // 0: no entry (status 255)

  friend bool operator==(const Line&, const Line&) = default;
  // Lets GoogleTest print readable lines when two vectors differ, for instance "}" #1 in place of
  // raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << '"' << line.text << "\" #" << line.pointer_number;
  }
};

std::vector<Line> lines_of(const json::Value& schema, const KeywordCoverageMap& map) {
  std::vector<Line> out;
  for (const SchemaLine& line : render_schema_lines(schema, map)) {
    // Checked for every rendered line, so has_entry() and the status value can't drift apart
    // unnoticed.
    EXPECT_EQ(line.has_entry(), line.status != kNoEntryStatus);
    // The text is copied because the rendered lines, and the views into them, are gone once the
    // loop ends.
    out.push_back(Line{std::string(line.text.view()), line.has_entry() ? line.satisfied : 0});
  }
  return out;
}

TEST(SchemaLines, EachLineStandsForThePointerOfItsValue) {
  // The keys are written out of order on purpose: the output is sorted, with "enum" before
  // "properties" and "type". A closing bracket carries the number of its opening one, so "/enum/0"
  // (7) appears on both "[" and "],".
  const json::Value schema =
      read(R"({"type": "object", "properties": {"a": {"type": "string"}}, "enum": [["x"], {}, 1]})");
  const KeywordCoverageMap map = numbered({"", "/properties", "/properties/a", "/properties/a/type", "/type",
                                           "/enum", "/enum/0", "/enum/0/0", "/enum/1", "/enum/2"});
  const std::vector<Line> expected = {
      {"{", 1},
      {"  \"enum\": [", 6},
      {"    [", 7},
      {"      \"x\"", 8},
      {"    ],", 7},
      {"    {},", 9},
      {"    1", 10},
      {"  ],", 6},
      {"  \"properties\": {", 2},
      {"    \"a\": {", 3},
      {"      \"type\": \"string\"", 4},
      {"    }", 3},
      {"  },", 2},
      {"  \"type\": \"object\"", 5},
      {"}", 1},
  };
  EXPECT_EQ(lines_of(schema, map), expected);
}

TEST(SchemaLines, EntriesAreCopiedAndLinesWithoutOneCarryNothing) {
  KeywordCoverageMap map;
  // Only "/minimum" has an entry, so the braces around it, which stand for the root pointer, must
  // come out without one. Each count gets a different value, so a mix-up between fields would
  // show.
  map.insert_entry("/minimum", TargetStatus::Keyword, NeededSides::InvalidOnly);
  EntryCounts& entry = map.counts(0);
  entry.satisfied = 3;
  entry.violated = 4;
  entry.not_applicable = 5;
  entry.first_satisfied_at = 6.0;
  entry.first_violated_at = 7.0;
  const std::vector<SchemaLine> lines = render_schema_lines(read(R"({"minimum": 1})"), map);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].status, kNoEntryStatus);
  EXPECT_EQ(lines[0].satisfied + lines[0].violated + lines[0].needs, 0u);
  EXPECT_EQ(lines[1].text.view(), "  \"minimum\": 1");
  EXPECT_EQ(lines[1].satisfied, 3u);
  EXPECT_EQ(lines[1].violated, 4u);
  EXPECT_EQ(lines[1].not_applicable, 5u);
  EXPECT_EQ(lines[1].first_satisfied_at, 6.0);
  EXPECT_EQ(lines[1].first_violated_at, 7.0);
  // Status and needs are compared as plain numbers, Keyword as 0 and InvalidOnly as 2, so changing
  // the values of either enum breaks these checks.
  EXPECT_EQ(lines[1].status, 0u);
  EXPECT_EQ(lines[1].needs, 2u);
}

// An empty object stays on one line, like a scalar, instead of opening and closing on two. Without
// a key for the root, the same line is printed with number 0.
TEST(SchemaLines, ScalarSchemasPrintOneLine) {
  EXPECT_EQ(lines_of(read("true"), numbered({""})), (std::vector<Line>{{"true", 1}}));
  EXPECT_EQ(lines_of(read("true"), numbered({})), (std::vector<Line>{{"true", 0}}));
  EXPECT_EQ(lines_of(read("{}"), numbered({""})), (std::vector<Line>{{"{}", 1}}));
}

struct LeftOutCase {
  const char* name;
  const char* schema;
  // The order of the keys matters, because a key's position plus one is the number used in
  // "expected". Leaving lines out does not shift it: in the example data case "/type" is fourth
  // and keeps 4, although it is the only member printed.
  std::vector<std::string> keys;
  std::vector<Line> expected;
};

TEST(SchemaLines, AnnotationsExtensionsAndExamplesAreLeftOut) {
  const std::vector<LeftOutCase> cases = {
      {"annotations without entries",
       R"({"title": "T", "description": "D", "deprecated": true, "type": "string"})",
       {"", "/type"},
       {{"{", 1}, {"  \"type\": \"string\"", 2}, {"}", 1}}},
      {"an examples array prints nothing",
       R"({"examples": [1, {"a": 2}], "type": "integer"})",
       {"", "/type"},
       {{"{", 1}, {"  \"type\": \"integer\"", 2}, {"}", 1}}},
      {"a property named title keeps its lines",
       R"({"properties": {"title": {"type": "string"}}})",
       {"", "/properties", "/properties/title", "/properties/title/type"},
       {{"{", 1},
        {"  \"properties\": {", 2},
        {"    \"title\": {", 3},
        {"      \"type\": \"string\"", 4},
        {"    }", 3},
        {"  }", 2},
        {"}", 1}}},
      {"x-nullable shows, other extensions do not unless they name a property",
       R"({"x-nullable": true, "x-ext": {"a": [1]}, "discriminator": {"propertyName": "k"},
           "properties": {"x-id": {"x-note": 1}}, "$defs": {"discriminator": {}}})",
       {""},
       {{"{", 1},
        {"  \"$defs\": {", 0},
        {"    \"discriminator\": {}", 0},
        {"  },", 0},
        {"  \"properties\": {", 0},
        {"    \"x-id\": {", 0},
        {"    }", 0},
        {"  },", 0},
        {"  \"x-nullable\": true", 0},
        {"}", 1}}},
      {"example data and everything inside it",
       R"({"example": {"a": [1, 2]}, "default": 3, "type": "object"})",
       {"", "/example", "/default", "/type"},
       {{"{", 1}, {"  \"type\": \"object\"", 4}, {"}", 1}}},
      {"example data at the root covers everything", R"({"type": "object"})", {"", "/type"}, {}},
  };
  for (const LeftOutCase& c : cases) {
    KeywordCoverageMap map = numbered(c.keys);
    for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
      const std::string_view key = map.key(i);
      // numbered() gives every entry the status Keyword, so the example data has to be marked
      // afterwards.
      if (key == "/example" || key == "/default") map.assign_entry(key, TargetStatus::ExampleData, NeededSides::Both);
    }
    // This case is picked out by the start of its name, so renaming it would leave the root
    // unmarked and make the case fail.
    if (std::string_view(c.name).starts_with("example data at the root")) {
      map.assign_entry("", TargetStatus::ExampleData, NeededSides::Both);
    }
    EXPECT_EQ(lines_of(read(c.schema), map), c.expected) << c.name;
  }
}

TEST(SchemaLines, StringsAreEscapedLikeTheJsonWriter) {
  const json::Value schema = read(R"({"a\u0001\"b": "\u00e9\t/"})");
  // Control characters and quotes are escaped, the tab in its short form, while the accented
  // letter comes out as its two UTF-8 bytes and the slash stays bare.
  EXPECT_EQ(lines_of(schema, numbered({})),
            (std::vector<Line>{{"{", 0}, {"  \"a\\u0001\\\"b\": \"\xc3\xa9\\t/\"", 0}, {"}", 0}}));
}

TEST(SchemaLines, BracketLinesViewConstantsUpToTheirIndentationLimit) {
  // 66 nested arrays: the array at depth d opens and closes at 2d spaces, so the two deepest
  // (130 spaces) own their bracket lines and the rest view constants.
  std::string text;
  for (int i = 0; i < 66; ++i) text += "[";
  text += "1";
  for (int i = 0; i < 66; ++i) text += "]";
  const std::vector<SchemaLine> lines = render_schema_lines(read(text), numbered({}));
  // 66 opening lines, one for the number and 66 closing lines make 133.
  ASSERT_EQ(lines.size(), 133u);
  std::string joined;
  for (const SchemaLine& line : lines) {
    const std::string_view view = line.text.view();
    const std::size_t indentation = schema_line_indentation(view);
    const std::string_view body = schema_line_body(view);
    const bool bracket = body == "[" || body == "]";
    EXPECT_EQ(line.text.is_constant(), bracket && indentation <= kMaxViewedIndentation) << view;
    joined.append(view).push_back('\n');
  }
  // Each line was joined with a newline after it, and the printer's output has none at the end.
  // The comparison then shows that splitting into lines loses nothing.
  joined.pop_back();
  EXPECT_EQ(joined, json::to_pretty(read(text), kSchemaIndentWidth));

  const std::vector<SchemaLine> commas = render_schema_lines(read(R"({"a": {"b": [1]}, "c": [{}, 2]})"), numbered({}));
  std::vector<std::string> texts;
  for (const SchemaLine& line : commas) {
    texts.emplace_back(line.text.view());
    const std::string_view body = schema_line_body(line.text.view());
    // Only a bare bracket, with or without a trailing comma, can view a constant. A line with a
    // key, such as "a": {, and the empty object "{}," own their text.
    EXPECT_EQ(line.text.is_constant(), body == "}," || body == "]," || body == "{" || body == "}" ||
                                           body == "[" || body == "]")
        << line.text.view();
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"{", "  \"a\": {", "    \"b\": [", "      1", "    ]", "  },",
                                             "  \"c\": [", "    {},", "    2", "  ]", "}"}));
}

TEST(SchemaLines, LineShape) {
  EXPECT_EQ(schema_line_indentation("    \"a\": 1"), 4u);
  EXPECT_EQ(schema_line_body("    \"a\": 1"), "\"a\": 1");
  EXPECT_EQ(schema_line_indentation("}"), 0u);
  // The name must be followed by its closing quote and a colon. That rules out the longer name
  // "Pets" and a plain string "Pet" inside an array.
  EXPECT_TRUE(schema_line_begins_member("  \"Pet\": {", "Pet"));
  EXPECT_FALSE(schema_line_begins_member("  \"Pets\": {", "Pet"));
  EXPECT_FALSE(schema_line_begins_member("  \"Pet\",", "Pet"));
  // The name is passed unescaped and has to match its escaped form in the line.
  EXPECT_TRUE(schema_line_begins_member("  \"a\\\"b\": 1", "a\"b"));
}

}  // namespace
}  // namespace kestrova::coverage
