/*
 * Checks which schema keywords get marked as string targets in a coverage map, and which schemas
 * count as accepting every string. Most tests parse a schema, run marking functions over an empty
 * map and flatten the result with marks(), whose list is compared in map order, so the order of
 * insertion is part of the expectation. The replacement test instead starts from a filled map and
 * reads its entries directly, because marks() insists on entries that need only their valid side.
 * The last test calls the predicate accepts_any_string without a map.
 */
#include "openapi/load/string_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace kestrova::openapi {
namespace {

using coverage::KeywordCoverageMap;
using testing::parse;

// Every entry as "pointer" (a keyword needing its valid side) or "pointer (schema)" (a schema
// every value satisfies), in map order.
std::vector<std::string> marks(const KeywordCoverageMap& map) {
  // Marking must leave all three counters at zero and ask for the valid side alone, and both are
  // checked here for every entry. A map holding entries that need both sides would fail inside
  // this helper, whatever the caller expects.
  std::vector<std::string> listed;
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    const coverage::CoverageEntry& entry = map.entry(i);
    EXPECT_EQ(entry.needs, coverage::NeededSides::ValidOnly);
    EXPECT_EQ(entry.satisfied + entry.violated + entry.not_applicable, 0u);
    std::string text(map.key(i));
    // The root schema has the empty pointer as its key, so its schema mark reads " (schema)" with
    // a leading space.
    if (entry.status == coverage::TargetStatus::Subschema) {
      text += " (schema)";
    } else {
      EXPECT_EQ(entry.status, coverage::TargetStatus::Keyword);
    }
    listed.push_back(std::move(text));
  }
  return listed;
}

using Marks = std::vector<std::string>;

TEST(StringTargetsTest, PropertyNameSchemas) {
  struct Case {
    std::string_view schema;
    Marks expected;
  };
  // A schema mark appears only where nothing restricts the string: "maxLength" beside "type"
  // leaves just "/propertyNames/type", while "description" changes nothing. The reference to
  // "Missing" yields no marks, not even for the "type" next to it. With {"minimum": 1} as second
  // branch a string meets both branches of "oneOf", so "oneOf" itself is not marked, but its first
  // branch still is.
  const Case cases[] = {
      {R"({"propertyNames": {"type": "string", "maxLength": 3}})", {"/propertyNames/type"}},
      {R"({"propertyNames": {"type": "string"}})", {"/propertyNames/type", "/propertyNames (schema)"}},
      {R"({"propertyNames": {"type": ["integer", "string"], "description": "d"}})",
       {"/propertyNames/type", "/propertyNames (schema)"}},
      {R"({"properties": {"a/b": {"propertyNames": {"type": "string"}}}})",
       {"/properties/a~1b/propertyNames/type", "/properties/a~1b/propertyNames (schema)"}},
      {R"({"propertyNames": {"$ref": "#/$defs/Name"}, "$defs": {"Name": {"type": "string"}}})",
       {"/$defs/Name/type", "/$defs/Name (schema)", "/propertyNames/$ref"}},
      // The reference is looked up decoded and kept as written.
      {R"({"propertyNames": {"$ref": "#/$defs/My%20Name"}, "$defs": {"My Name": {"type": "string"}}})",
       {"/$defs/My%20Name/type", "/$defs/My%20Name (schema)", "/propertyNames/$ref"}},
      {R"({"propertyNames": {"$ref": "#/$defs/Name"}, "$defs": {"Name": {"type": "string", "pattern": "^a"}}})",
       {"/$defs/Name/type"}},
      {R"({"propertyNames": {"$ref": "#/$defs/Missing", "type": "string"}})", {}},
      {R"({"propertyNames": {"anyOf": [{"type": "string", "pattern": "^a"}, {"type": "string"}]}})",
       {"/propertyNames/anyOf", "/propertyNames (schema)", "/propertyNames/anyOf/0/type", "/propertyNames/anyOf/1/type",
        "/propertyNames/anyOf/1 (schema)"}},
      {R"({"propertyNames": {"oneOf": [{"type": "string"}, {"type": "integer"}]}})",
       {"/propertyNames/oneOf", "/propertyNames (schema)", "/propertyNames/oneOf/0/type",
        "/propertyNames/oneOf/0 (schema)"}},
      {R"({"propertyNames": {"oneOf": [{"type": "string"}, {"minimum": 1}]}})",
       {"/propertyNames/oneOf/0/type", "/propertyNames/oneOf/0 (schema)"}},
      {R"({"propertyNames": {"oneOf": [{"type": "string"}, false, {"type": ["null"]}], "title": "t"}})",
       {"/propertyNames/oneOf", "/propertyNames (schema)", "/propertyNames/oneOf/0/type",
        "/propertyNames/oneOf/0 (schema)"}},
      // "allOf" is walked, never marked itself; the combinators sit beside another keyword.
      {R"({"propertyNames": {"allOf": [{"type": "string"}], "anyOf": [{}], "maxLength": 2}})",
       {"/propertyNames/anyOf", "/propertyNames/allOf/0/type", "/propertyNames/allOf/0 (schema)"}},
      {R"({"items": {"anyOf": [{"propertyNames": {"type": "string"}}]}, "additionalProperties": false})",
       {"/items/anyOf/0/propertyNames/type", "/items/anyOf/0/propertyNames (schema)"}},
  };
  for (const Case& c : cases) {
    const json::Value schema = parse(c.schema);
    KeywordCoverageMap map;
    mark_property_name_targets(schema, map);
    EXPECT_EQ(marks(map), c.expected) << c.schema;
  }
}

// Tree refers to itself through "items", and its "propertyNames" schema leads back to itself
// through the root. The walk has to end and book that schema a single time, under the pointer
// where it is defined. Its own "items" keyword keeps it from getting a schema mark.
TEST(StringTargetsTest, SchemasThatReferToThemselvesAreWalkedOnce) {
  const json::Value schema = parse(R"({"$defs": {"Tree": {"type": "array", "items": {"$ref": "#/$defs/Tree"},
      "propertyNames": {"type": "string", "items": {"$ref": "#/propertyNames"}}}},
      "propertyNames": {"$ref": "#/$defs/Tree/propertyNames"}, "items": {"$ref": "#/$defs/Tree"}})");
  KeywordCoverageMap map;
  mark_property_name_targets(schema, map);
  EXPECT_EQ(marks(map), Marks{"/$defs/Tree/propertyNames/type"});
}

TEST(StringTargetsTest, BinaryStringAndFileBodies) {
  struct Case {
    std::string_view schema;
    bool binary;
    bool file;
    Marks expected;
  };
  // One further keyword such as "maxLength" makes the binary reading fail. "file" counts only as a
  // plain "type" string: neither the list ["file"] nor a reference to a file schema is accepted.
  const Case cases[] = {
      {R"({"type": "string", "format": "binary"})", true, false, {" (schema)", "/type", "/format"}},
      {R"({"type": "string", "format": "binary", "maxLength": 5})", false, false, {}},
      {R"({"type": "file"})", false, true, {" (schema)", "/type"}},
      {R"({"type": ["file"]})", false, false, {}},
      {R"({"$ref": "#/definitions/F", "definitions": {"F": {"type": "file"}}})", false, false, {}},
  };
  for (const Case& c : cases) {
    const json::Value schema = parse(c.schema);
    KeywordCoverageMap map;
    // Both functions write to the same map, so a mark left by one that returns false would show up
    // in the list below.
    EXPECT_EQ(add_binary_string_targets(schema, map), c.binary) << c.schema;
    EXPECT_EQ(add_file_type_targets(schema, map), c.file) << c.schema;
    EXPECT_EQ(marks(map), c.expected) << c.schema;
  }
}

TEST(StringTargetsTest, MarksReplaceEntriesInPlace) {
  KeywordCoverageMap map;
  // The root, "/maxLength" and "/type" are entered beforehand with both sides needed, so that a
  // replaced entry can be told from an untouched one.
  map.insert_entry("", coverage::TargetStatus::Keyword, coverage::NeededSides::Both);
  map.insert_entry("/maxLength", coverage::TargetStatus::Keyword, coverage::NeededSides::Both);
  map.insert_entry("/type", coverage::TargetStatus::Keyword, coverage::NeededSides::Both);
  const json::Value schema = parse(R"({"type": "string", "maxLength": 2})");
  VisitedNodes visited;
  find_string_schemas(schema, schema, map, "", visited);
  ASSERT_EQ(map.entry_count(), 3u);
  EXPECT_EQ(map.key(2), "/type");
  EXPECT_EQ(map.entry(2).needs, coverage::NeededSides::ValidOnly);
  // The root keeps both sides because "maxLength" rules out some strings, so no schema mark
  // replaces its entry.
  EXPECT_EQ(map.entry(0).needs, coverage::NeededSides::Both);
}

TEST(StringTargetsTest, AcceptsAnyString) {
  struct Case {
    std::string_view schema;
    bool expected;
  };
  // A type list is enough if it contains "string", and "title" is ignored. An empty list or a
  // "type" that is no string or list gives false. Any length limit gives false too, with or
  // without a "type" beside it.
  const Case cases[] = {
      {R"({"type": "string"})", true},   {R"({"type": ["null", "string"], "title": "t"})", true},
      {R"({"type": "integer"})", false}, {R"({"type": []})", false},
      {R"({"type": 3})", false},         {R"({"type": "string", "minLength": 1})", false},
      {"{}", true},                      {"true", true},
      {"false", false},                  {R"({"maxLength": 3})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(accepts_any_string(parse(c.schema)), c.expected) << c.schema;
}

}  // namespace
}  // namespace kestrova::openapi
