// Refolding: causes recorded by object identity become the cause map, keyed by JSON Pointer.
#include "validator/canonical/canonicalize/refolding.h"

#include <gtest/gtest.h>

#include <string>

#include "core/internal_error.h"
#include "json/reader.h"
#include "validator/canonical/canonical_fixtures.h"
#include "validator/referencing/pointer.h"

namespace kestrova::validator::canonical {
namespace {

using testing::cause_map_text;
using testing::parse_json;

class Refolding : public ::testing::Test {
 protected:
  CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);

  ValueId at(const json::Value& document, std::string_view pointer) {
    const json::Value* value = referencing::resolve_pointer(document, pointer);
    EXPECT_NE(value, nullptr) << pointer;
    return value ? value_id(*value) : 0;
  }
  Schema ref(std::string_view name) { return intern_schema(context.interner, Reference{make_text(name)}); }
  static PartEntry item(ValueId location, KeywordGroup group, std::unique_ptr<PartEntry> via = nullptr) {
    return PartEntry(location, std::move(via), group);
  }
};

TEST_F(Refolding, ParseAndSettleCausesAreLocatedByPointer) {
  const json::Value doc = parse_json(R"({
    "type": "string", "minLength": 3, "allOf": [{"type": "integer"}, {"maxLength": 1}],
    "properties": {
      "a/b~c": false,
      "viaRef": {"$ref": "#/$defs/gone", "description": "x"},
      "loop": {"$ref": "#/$defs/one"},
      "chain": {"$ref": "#/$defs/one", "$dynamicRef": "#x"},
      "settled": {"not": {}, "type": "number"},
      "both": {"type": "null", "enum": [1]}
    }
  })");
  ParsedDocument parsed;
  SettleCauses settled;
  // The root: its type against the first branch, and the second branch as a whole (group 255).
  parsed.parse_causes.emplace(at(doc, ""), EmptyParseCause{EntriesCause{
      {item(at(doc, ""), KeywordGroup::TypeAndValues), item(at(doc, "/allOf/1"), KeywordGroup::WholeSchema)}}});
  parsed.parse_causes.emplace(at(doc, "/properties/a~1b~0c"), EmptyParseCause{FalseSchemaCause{}});
  // Empty through a definition that settled to False.
  parsed.cause_by_name.emplace("#/$defs/gone", std::nullopt);
  parsed.parse_causes.emplace(at(doc, "/properties/viaRef"), ReferenceCause{make_text("#/$defs/gone")});
  // one -> two -> one: a loop is not reported.
  parsed.definitions.emplace("#/$defs/one", ref("#/$defs/two"));
  parsed.definitions.emplace("#/$defs/two", ref("#/$defs/one"));
  parsed.parse_causes.emplace(at(doc, "/properties/loop"), ReferenceCause{make_text("#/$defs/one")});
  // A chain through an alias and a definition node to False.
  parsed.cause_by_name.emplace("#/$defs/alias", "#/$defs/three");
  parsed.definitions.emplace("#/$defs/three", shared_false(context.interner));
  parsed.parse_causes.emplace(at(doc, "/properties/chain"), ReferenceCause{make_text("#/$defs/alias")});
  // A settle cause replaces the parse cause of the same object.
  parsed.parse_causes.emplace(at(doc, "/properties/settled"), ReferenceCause{make_text("#/$defs/none")});
  settled.emplace(at(doc, "/properties/settled"), SingleCause{item(at(doc, "/properties/settled"), KeywordGroup::Not)});
  settled.emplace(at(doc, "/properties/both"),
                  SingleCause{item(at(doc, "/properties/both"), KeywordGroup::TypeAndValues)});

  EXPECT_EQ(cause_map_text(refold_causes(doc, parsed, settled)),
            "'': {''[type] '/allOf/1'[] }\n"
            "'/properties/a~1b~0c': none\n"
            "'/properties/both': '/properties/both'[type,enum]\n"
            "'/properties/chain': '/properties/chain'[$ref,$dynamicRef]\n"
            "'/properties/settled': '/properties/settled'[not]\n"
            "'/properties/viaRef': '/properties/viaRef'[$ref]\n");
}

// An item that is not located is named by the first enclosing item that is, else by the
// unsatisfiable object with the outermost item's group ("allOf" for a whole branch).
TEST_F(Refolding, UnlocatedItemsFallBackToEnclosingItemsThenToTheObject) {
  const json::Value doc = parse_json(R"({"x": {"$ref": "#/$defs/d", "minimum": 5, "allOf": [{}]}})");
  const json::Value elsewhere = parse_json(R"({"maximum": 1})");
  const ValueId x = at(doc, "/x");
  const ValueId outside = value_id(elsewhere);
  struct Row {
    std::string name;
    PartEntry entry;
    std::string expected;
  };
  // Located through the via: x is a top-level item of another cause, so it is located.
  std::vector<Row> rows;
  rows.push_back({"via located", item(outside, KeywordGroup::Numeric, std::make_unique<PartEntry>(item(x, KeywordGroup::Reference))),
                  "'/x': {'/x'[minimum] '/x'[$ref] }\n"});
  rows.push_back({"nothing located, outer group",
                  item(outside, KeywordGroup::Numeric,
                       std::make_unique<PartEntry>(item(outside + 8, KeywordGroup::Reference))),
                  "'/x': {'/x'[minimum] '/x'[$ref] }\n"});
  rows.push_back({"nothing located, whole branch", item(outside, KeywordGroup::WholeSchema),
                  "'/x': {'/x'[minimum] '/x'[allOf] }\n"});
  for (Row& row : rows) {
    ParsedDocument parsed;
    SettleCauses settled;
    settled.emplace(x, EntriesCause{{item(x, KeywordGroup::Numeric), std::move(row.entry)}});
    EXPECT_EQ(cause_map_text(refold_causes(doc, parsed, settled)), row.expected) << row.name;
  }
}

TEST_F(Refolding, KeywordsOfAGroupFollowTheGroupsOrder) {
  const json::Value object = parse_json(R"({"uniqueItems": true, "items": {}, "maxItems": 2, "title": "t"})");
  EXPECT_EQ(keywords_of_group(KeywordGroup::Array, object),
            (std::vector<std::string>{"items", "maxItems", "uniqueItems"}));
  EXPECT_TRUE(keywords_of_group(KeywordGroup::WholeSchema, object).empty());
  EXPECT_TRUE(keywords_of_group(KeywordGroup::String, object).empty());
  EXPECT_THROW((void)keywords_of_group(KeywordGroup::Array, parse_json("[1]")), core::InternalError);
}

// A chain of 20,000 names, each named by an object of the document, is followed once for all of
// them, not once per object; every object on it is empty through the chain.
TEST_F(Refolding, LongReferenceChainsAreFollowedOncePerName) {
  constexpr int kLength = 20000;
  json::Array objects;
  for (int i = 0; i < kLength; ++i) objects.push_back(parse_json(R"({"$ref": "x"})"));
  const json::Value doc(std::move(objects));
  ParsedDocument parsed;
  for (int i = 0; i < kLength; ++i) {
    const std::string name = "d" + std::to_string(i);
    parsed.parse_causes.emplace(value_id(doc.as_array()[i]), ReferenceCause{make_text(name)});
    if (i + 1 < kLength) {
      parsed.cause_by_name.emplace(name, "d" + std::to_string(i + 1));
    } else {
      parsed.definitions.emplace(name, shared_false(context.interner));
    }
  }
  const CauseMap map = refold_causes(doc, parsed, {});
  ASSERT_EQ(map.size(), static_cast<std::size_t>(kLength));
  EXPECT_EQ(cause_map_text({*map.begin()}), "'/0': '/0'[$ref]\n");
}

// A document nested 100,000 levels deep is walked without recursion, and the cause at its bottom
// gets its whole pointer.
TEST_F(Refolding, DeepDocumentsAreWalkedOnTheirOwnStack) {
  constexpr int kDepth = 100000;
  json::Value doc = testing::nest_in_all_of(parse_json("false"), kDepth);
  const json::Value* bottom = &doc;
  for (int i = 0; i < kDepth; ++i) bottom = &bottom->as_object().find("allOf")->as_array()[0];
  ParsedDocument parsed;
  parsed.parse_causes.emplace(value_id(*bottom), EmptyParseCause{FalseSchemaCause{}});
  const CauseMap map = refold_causes(doc, parsed, {});
  ASSERT_EQ(map.size(), 1U);
  EXPECT_EQ(map.begin()->first.size(), std::string_view("/allOf/0").size() * kDepth);
}

}  // namespace
}  // namespace kestrova::validator::canonical
