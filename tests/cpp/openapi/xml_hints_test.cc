/*
 * Runs the XML hint collector over small JSON schemas and checks the nodes it makes. Nodes are
 * looked up by a slash-joined path: the empty string is the root, a property adds its name, array
 * items add [] and a combinator branch adds its keyword and index, as in []/n/allOf/0. A null
 * result means that no node exists at that path.
 */
#include "openapi/model/xml_hints.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using validator::numbers::JsonTypeSet;

XmlHints hints_of(std::string_view schema) { return collect_xml_hints(parse(schema)); }

using Renames = std::unordered_map<std::string, std::string>;

TEST(CollectXmlHints, RecordsRenamesAtTheParent) {
  const XmlHints hints = hints_of(R"({
    "type": "object",
    "properties": {
      "animal": {"type": "object", "xml": {"name": "pet"}},
      "owner": {"type": "string", "xml": {"name": "keeper", "attribute": true}},
      "tags": {"type": "array", "items": {"type": "string", "xml": {"name": "tag"}}},
      "boxes": {"type": "array", "xml": {"name": "crates", "wrapped": true}, "items": {"xml": {"name": "box"}}},
      "bare": {"type": "array", "xml": {"wrapped": true}},
      "same": {"type": "string", "xml": {"name": "same"}}
    }
  })");
  const XmlNode* root = find_xml_node(hints, "");
  ASSERT_NE(root, nullptr);
  // The keys are XML names and the values are property names. The wrapped boxes array is entered
  // under its own name, crates, while the unwrapped tags array is entered under the name of its
  // items, tag. A property whose XML name equals its own, or that is wrapped without a name, adds
  // no entry.
  EXPECT_EQ(root->element_renames, (Renames{{"pet", "animal"}, {"tag", "tags"}, {"crates", "boxes"}}));
  EXPECT_EQ(root->attribute_renames, (Renames{{"keeper", "owner"}}));
  EXPECT_EQ(root->types, JsonTypeSet(64));
  const XmlNode* animal = find_xml_node(hints, "animal");
  ASSERT_NE(animal, nullptr);
  EXPECT_EQ(animal->name, "pet");
  EXPECT_TRUE(find_xml_node(hints, "owner")->attribute);
  EXPECT_TRUE(find_xml_node(hints, "boxes")->wrapped);
  EXPECT_EQ(find_xml_node(hints, "boxes/[]")->name, "box");
  EXPECT_EQ(find_xml_node(hints, "tags/[]")->types, JsonTypeSet(16));
}

TEST(CollectXmlHints, FollowsReferencesAndCombinators) {
  const XmlHints hints = hints_of(R"({
    "type": "array",
    "items": {"$ref": "#/$defs/node", "xml": {"name": "ignored"}},
    "$defs": {
      "node": {"type": "object", "properties": {"child": {"$ref": "#/$defs/node"}, "n": {"allOf": [{"type": "integer"}, {"type": "null"}]},
               "s": {"type": "string", "anyOf": [{"type": "object"}]}, "x": {"$ref": "#/$defs/a%20b"}}},
      "a b": {"type": "string"}
    }
  })");
  EXPECT_EQ(find_xml_node(hints, "")->types, JsonTypeSet(32));
  const XmlNode* items = find_xml_node(hints, "[]");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->types, JsonTypeSet(64));
  // The xml object beside $ref is passed over, and the definition has none, so the node has no
  // name.
  EXPECT_FALSE(items->name.has_value());
  // The inner reference to the same definition stops at the reference stack.
  EXPECT_EQ(find_xml_node(hints, "[]/child"), nullptr);
  // With no type of its own, n gets the union of its allOf branches, integer (4) and null (1). In
  // contrast, s declares string, so its anyOf branch does not widen the set.
  EXPECT_EQ(find_xml_node(hints, "[]/n")->types, JsonTypeSet(4 | 1));
  EXPECT_EQ(find_xml_node(hints, "[]/n/allOf/0")->types, JsonTypeSet(4));
  EXPECT_EQ(find_xml_node(hints, "[]/s")->types, JsonTypeSet(16));
  // The %20 in the reference is not matched with the key "a b". A resolved reference would have
  // left a node of type string here.
  EXPECT_EQ(find_xml_node(hints, "[]/x"), nullptr);
}

TEST(CollectXmlHints, SameDefinitionOnTwoChainsIsWalkedTwice) {
  const XmlHints hints = hints_of(R"({
    "properties": {"a": {"$ref": "#/$defs/d"}, "b": {"$ref": "#/$defs/d"}},
    "$defs": {"d": {"type": "string", "xml": {"name": "dee"}}}
  })");
  EXPECT_EQ(find_xml_node(hints, "a")->name, "dee");
  EXPECT_EQ(find_xml_node(hints, "b")->name, "dee");
  // Both properties claim the element name dee, and the map holds one property per name: the later
  // one, b, stays.
  EXPECT_EQ(find_xml_node(hints, "")->element_renames, (Renames{{"dee", "b"}}));
}

TEST(CollectXmlHints, TooManyVisitsGiveEmptyHints) {
  // Each level refers twice to the next: 2^14 visits.
  std::string defs;
  for (int i = 0; i < 14; ++i) {
    defs += "\"d" + std::to_string(i) + "\": {\"type\": \"object\", \"properties\": {\"l\": {\"$ref\": \"#/$defs/d" +
            std::to_string(i + 1) + "\"}, \"r\": {\"$ref\": \"#/$defs/d" + std::to_string(i + 1) + "\"}}},";
  }
  defs += "\"d14\": {\"type\": \"string\"}";
  EXPECT_TRUE(hints_of("{\"$ref\": \"#/$defs/d0\", \"$defs\": {" + defs + "}}").empty());
  // Starting at d4 leaves ten doublings, 2^10 = 1024 paths to d14, which stays within the limit.
  // Past the limit the result is wholly empty, not cut short.
  EXPECT_FALSE(hints_of("{\"$ref\": \"#/$defs/d4\", \"$defs\": {" + defs + "}}").empty());
}

}  // namespace
}  // namespace kestrova::openapi
