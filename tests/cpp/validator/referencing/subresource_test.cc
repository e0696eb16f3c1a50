/*
 * Checks how subschemas are found inside a JSON Schema document under several drafts. A text is
 * parsed, then index_subresources lists its anchors with their JSON Pointers, walk_subresources
 * pushes the subschemas it finds on a stack, or SubresourceIterator yields them one at a time.
 * Keys are taken in sorted order whatever their order in the text; the index then reports siblings
 * last first, while the iterator reports them first to last. The final test asks for a keyword's
 * shape with no draft given.
 */
#include "validator/referencing/subresource.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"

namespace kestrova::validator::referencing {
namespace {

// A failed read is recorded as a test failure and the caller gets a default Value. ASSERT_TRUE
// would not compile here, because it returns without a value.
json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// "name@pointer" per indexed anchor, in order.
std::vector<std::string> indexed(std::string_view document, Draft draft) {
  // The document lives until the function returns, and names and pointers are copied into strings
  // that no longer depend on it.
  const json::Value doc = parse(document);
  std::vector<std::string> out;
  for (const AnchorPointer& anchor : index_subresources(doc, draft)) {
    out.push_back(std::string(anchor.name) + "@" + anchor.pointer);
  }
  return out;
}

using Names = std::vector<std::string>;

// A parent comes before its own descendants; among siblings the greatest key or highest array
// index comes first.
TEST(IndexSubresources, SiblingsAreVisitedLastFirst) {
  // Both subschemas carry the anchor x and both are listed: the index neither merges nor rejects
  // duplicates.
  EXPECT_EQ(indexed(R"({"$defs":{"a":{"$anchor":"x"}},"properties":{"p":{"$anchor":"x"}}})",
                    Draft::Draft202012),
            (Names{"x@/properties/p", "x@/$defs/a"}));
  // The root's pointer is the empty string, hence "root@". Element 1 of "allOf" precedes element
  // 0, and n follows a0 directly because it lies inside it.
  EXPECT_EQ(indexed(R"({"allOf":[{"$anchor":"a0","not":{"$anchor":"n"}},{"$anchor":"a1"}],
                       "$anchor":"root"})",
                    Draft::Draft202012),
            (Names{"root@", "a1@/allOf/1", "a0@/allOf/0", "n@/allOf/0/not"}));
}

// Anchors are spelled per draft: "#a" in "id" for draft 4, in "$id" for drafts 6 and 7, and
// "$anchor" from 2019-09. A new row must use its draft's spelling, or an empty result would prove
// nothing about the keyword.
TEST(IndexSubresources, ShapesDifferPerDraft) {
  const struct {
    Draft draft;
    std::string_view document;
    // Holds only the anchors that are reached. In the draft 6 row "if" is not walked, so i is
    // absent and c stands alone.
    Names expected;
  } cases[] = {
      // "items" as an array: one subschema in 2020-12 (nothing inside is visited), elements before.
      {Draft::Draft202012, R"({"items":[{"$anchor":"a"}]})", {}},
      {Draft::Draft202012, R"({"items":{"$anchor":"a"}})", {"a@/items"}},
      {Draft::Draft7, R"({"items":[{"$id":"#a"},{"$id":"#b"}]})", {"b@/items/1", "a@/items/0"}},
      {Draft::Draft7, R"({"items":{"$id":"#a"}})", {"a@/items"}},
      // Draft 4 walks "additionalProperties" only as an object; so does the table for later keywords.
      {Draft::Draft4, R"({"additionalProperties":{"id":"#a"},"prefixItems":[{"id":"#p"}]})",
       {"p@/prefixItems/0", "a@/additionalProperties"}},
      {Draft::Draft6, R"({"if":{"$id":"#i"},"contains":{"$id":"#c"}})", {"c@/contains"}},
      {Draft::Draft7, R"({"if":{"$id":"#i"},"$defs":{"d":{"$id":"#d"}}})", {"i@/if"}},
      {Draft::Draft201909, R"({"$defs":{"d":{"$anchor":"d"}},"additionalItems":{"$anchor":"ai"},
                               "prefixItems":[{"$anchor":"p"}]})",
       {"ai@/additionalItems", "d@/$defs/d"}},
      {Draft::Draft202012, R"({"additionalItems":{"$anchor":"ai"},"dependencies":{"x":{"$anchor":"dx"}}})",
       {}},
      // "dependencies": object members only; arrays of names are skipped.
      {Draft::Draft7, R"({"dependencies":{"a":["b"],"c":{"$id":"#c"}}})", {"c@/dependencies/c"}},
      {Draft::Draft201909, R"({"dependencies":{"a":["b"],"c":{"$anchor":"c"}}})", {"c@/dependencies/c"}},
      // Names are escaped in pointers.
      {Draft::Draft202012, R"({"properties":{"a/b":{"$anchor":"s"},"t~":{"$anchor":"t"}}})",
       {"t@/properties/t~0", "s@/properties/a~1b"}},
      // Unknown reads like 2020-12.
      {Draft::Unknown, R"({"prefixItems":[{"$dynamicAnchor":"d"}]})", {"d@/prefixItems/0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexed(c.document, c.draft), c.expected) << draft_name(c.draft) << " " << c.document;
  }
}

// One stack serves both walks, so the first must leave it empty for the later size of 1 to count
// the second walk alone.
TEST(IndexSubresources, AdditionalPropertiesFalseIsASubschemaFromDraft6) {
  const json::Value schema = parse(R"({"additionalProperties":false})");
  std::vector<SubresourceEntry> stack;
  walk_subresources(Draft::Draft4, schema, stack, 0);
  EXPECT_TRUE(stack.empty());
  // The 7 is arbitrary: it must come back unchanged in parent_length, and no pointer of that
  // length exists here.
  walk_subresources(Draft::Draft6, schema, stack, 7);
  // Ends the test when nothing was pushed, since the checks below read stack[0].
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_TRUE(stack[0].value->is_bool());
  EXPECT_EQ(stack[0].parent_length, 7u);
  EXPECT_EQ(stack[0].step.kind, PathStep::Kind::Keyword);
  EXPECT_EQ(stack[0].step.keyword, "additionalProperties");
}

TEST(IndexSubresources, ResourcesOfTheirOwnAreLeftOut) {
  // 2020-12: any "$id" makes a resource; drafts 6 and 7: "#..." is an anchor, and "$ref" beside an
  // identifier hides it.
  EXPECT_EQ(indexed(R"({"$defs":{"a":{"$id":"a.json","$anchor":"x","$defs":{"b":{"$anchor":"y"}}}}})",
                    Draft::Draft202012),
            Names{});
  EXPECT_EQ(indexed(R"({"$defs":{"a":{"$id":"#x"}}})", Draft::Draft202012), Names{});
  EXPECT_EQ(indexed(R"({"definitions":{"a":{"$id":"#foo"}}})", Draft::Draft7), (Names{"foo@/definitions/a"}));
  // "$ref" hides "a.json", so the definition still belongs to the outer resource and the walk goes
  // on into its "properties".
  EXPECT_EQ(indexed(R"({"definitions":{"a":{"$id":"a.json","$ref":"#/x","properties":{"p":{"$id":"#in"}}}}})",
                    Draft::Draft7),
            (Names{"in@/definitions/a/properties/p"}));
  // The same definition without "$ref" is a resource of its own, so the anchor inside it is not
  // listed.
  EXPECT_EQ(indexed(R"({"definitions":{"a":{"$id":"a.json","properties":{"p":{"$id":"#in"}}}}})",
                    Draft::Draft7),
            Names{});
}

TEST(IndexSubresources, ChildDraftComesFromItsOwnSchemaKeyword) {
  // A draft-04 subschema inside 2020-12: walked with the draft-04 column and its "id" anchors.
  EXPECT_EQ(indexed(R"({"$defs":{"old":{"$schema":"http://json-schema.org/draft-04/schema#",
                        "id":"#legacy","$anchor":"ignored","additionalItems":{"id":"#ai"}}}})",
                    Draft::Draft202012),
            (Names{"legacy@/$defs/old", "ai@/$defs/old/additionalItems"}));
  // An unrecognised "$schema" gives Unknown, not the parent's draft.
  const json::Value schema = parse(R"({"properties":{"p":{"$schema":"urn:custom"}}})");
  std::vector<SubresourceEntry> stack;
  // The parent is walked as draft 7, so a draft inherited by mistake would show up as Draft7 in
  // the entry.
  walk_subresources(Draft::Draft7, schema, stack, 0);
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack[0].draft, Draft::Unknown);
}

// An "$id" takes a subschema out of the index but not the root, whose anchor and children are
// still listed.
TEST(IndexSubresources, RootIsAlwaysWalkedAndNonObjectsGiveNothing) {
  EXPECT_EQ(indexed("true", Draft::Draft202012), Names{});
  EXPECT_EQ(indexed("[1,2]", Draft::Draft7), Names{});
  EXPECT_EQ(indexed(R"({"$id":"http://x.test/root","$anchor":"r","not":{"$anchor":"n"}})",
                    Draft::Draft202012),
            (Names{"r@", "n@/not"}));
  // The root's "#r" is listed and its "not" is walked although "$ref" stands beside them.
  EXPECT_EQ(indexed(R"({"id":"#r","$ref":"#/x","not":{"id":"#n"}})", Draft::Draft4), (Names{"r@", "n@/not"}));
}

// A single anchor sits below 1000 nested "not" keywords, so its pointer is "/not" 1000 times over,
// 4000 characters.
TEST(IndexSubresources, DeepNestingCutsAndExtendsOnePointer) {
  std::string text;
  constexpr int kDepth = 1000;  // near the reader's nesting limit
  for (int i = 0; i < kDepth; ++i) text += R"({"not":)";
  text += R"({"$anchor":"bottom"})";
  // Closes the 1000 wrappers only; the innermost object already has its own brace.
  text.append(kDepth, '}');
  const json::Value doc = parse(text);
  const auto anchors = index_subresources(doc, Draft::Draft202012);
  ASSERT_EQ(anchors.size(), 1u);
  std::string expected;
  for (int i = 0; i < kDepth; ++i) expected += "/not";
  EXPECT_EQ(anchors[0].pointer, expected);
}

// Drains an iterator and names each subschema by its "t" member. One without "t" becomes "?", so
// an unexpected subschema still shows up in the comparison.
std::vector<std::string> yielded(std::string_view schema_text, Draft draft) {
  const json::Value schema = parse(schema_text);
  std::vector<std::string> out;
  SubresourceIterator it(schema, draft);
  while (const json::Value* sub = next_subresource(it)) {
    const json::Value* tag = sub->get("t");
    out.push_back(tag != nullptr ? tag->as_string() : "?");
  }
  // An exhausted iterator must keep returning null when asked again.
  EXPECT_EQ(it.next(), nullptr);
  return out;
}

TEST(SubresourceIterator, YieldsEverySubschemaInKeyThenShapeOrder) {
  // "allOf" sorts before "properties" and a before b, so the result is x, y, a, b although the
  // text has them the other way round.
  EXPECT_EQ(yielded(R"({"properties":{"b":{"t":"b"},"a":{"t":"a"}},"allOf":[{"t":"x"},{"t":"y"}]})",
                    Draft::Draft202012),
            (Names{"x", "y", "a", "b"}));
  // Resources of their own are yielded too.
  EXPECT_EQ(yielded(R"({"$defs":{"r":{"$id":"r.json","t":"r"}}})", Draft::Draft202012), (Names{"r"}));
  // 2019-09 lists "dependencies" for walks but not for this iterator; draft 7 lists it.
  EXPECT_EQ(yielded(R"({"dependencies":{"a":{"t":"d"}}})", Draft::Draft201909), Names{});
  EXPECT_EQ(yielded(R"({"dependencies":{"a":{"t":"d"},"b":["x"]}})", Draft::Draft7), (Names{"d"}));
  EXPECT_EQ(yielded(R"({"items":[{"t":"0"},{"t":"1"}],"not":{"t":"n"}})", Draft::Draft7),
            (Names{"0", "1", "n"}));
  // In draft 4 a boolean "additionalProperties" is no subschema, and the objects inside "enum" are
  // plain data.
  EXPECT_EQ(yielded(R"({"additionalProperties":true,"enum":[{"t":"e"}]})", Draft::Draft4), Names{});
  // An array at the root has no keywords, so the object inside it is not yielded.
  EXPECT_EQ(yielded("[{\"t\":\"a\"}]", Draft::Draft202012), Names{});
  EXPECT_EQ(yielded("{}", Draft::Draft202012), Names{});
}

// The draft-blind answer is each keyword's widest shape over the drafts that read it.
TEST(SubschemaShapeInAnyDraft, WidestShapeOverEveryDraft) {
  using enum SubschemaShape;
  // Where drafts disagree, the expected shape covers them all: "items" is one schema or an array
  // of them, hence ArrayOrOne. nullopt means that no draft reads subschemas there, and "Items"
  // shows that case matters.
  const struct {
    std::string_view keyword;
    std::optional<SubschemaShape> shape;
    // Shape alone does not decide this: "properties" is an Object like "$defs", yet it is false
    // here.
    bool definitions;
  } cases[] = {
      {"items", ArrayOrOne, false},             // one in 2020-12, array or one before
      {"additionalProperties", One, false},     // one if object in draft 4 alone
      {"additionalItems", One, false},          // gone in 2020-12
      {"prefixItems", Array, false},
      {"dependencies", ObjectOfObjects, false}, // gone in 2020-12
      {"dependentSchemas", Object, false},
      {"if", One, false},                       // not in draft 6
      {"unevaluatedProperties", One, false},
      {"$defs", Object, true},
      {"definitions", Object, true},
      {"properties", Object, false},
      {"$ref", std::nullopt, false},
      {"enum", std::nullopt, false},
      {"Items", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subschema_shape_in_any_draft(c.keyword), c.shape) << c.keyword;
    EXPECT_EQ(holds_definitions(c.keyword), c.definitions) << c.keyword;
  }
}

}  // namespace
}  // namespace kestrova::validator::referencing
