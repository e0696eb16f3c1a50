/*
 * Checks how schema nodes are evaluated against JSON values and how the outcome is stored. An
 * evaluation returns an EvaluationResult with its own errors and annotations, while the nodes of
 * its children go into the arena of the ValidationContext and are reached through first_child and
 * next_sibling indexes. The tests build small nodes by hand, evaluate them, then read the arena
 * back through those indexes. An index has meaning only with the context that produced it, so the
 * context has to live until the last lookup.
 */
#include "validator/node/validation_context.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/internal_error.h"
#include "spine_fixtures.h"
#include "validator/node/false_schema.h"

namespace kestrova::validator {
namespace {

using testing::keyword_node;
using testing::parse;
using testing::type_validator;

// Follows the sibling links instead of counting indexes upwards, because the keyword nodes below
// an item share the arena with the item nodes. Gives an empty list when first is kNoNode, and
// otherwise keeps the link order that the tests compare against.
std::vector<NodeIndex> children_of(const EvaluationArena& arena, NodeIndex first) {
  std::vector<NodeIndex> found;
  for (NodeIndex at = first; at != kNoNode; at = arena.node(at).next_sibling) found.push_back(at);
  return found;
}

// 33 nodes are one more than a chunk of 32 holds, so index 31 is the last slot of the first chunk
// and index 32 the first slot of the second. Reading both sides of that edge shows that an index
// maps to the right chunk.
TEST(EvaluationArena, ChunksOf32KeepIndexesConsecutive) {
  EvaluationArena arena;
  for (NodeIndex i = 0; i < 33; ++i) {
    EvaluationNode node;
    node.instance_location = join_location_index(Location(), i);
    ASSERT_EQ(arena.push(std::move(node)), i);
  }
  EXPECT_EQ(arena.chunk_count(), 2u);
  EXPECT_EQ(arena.node(0).instance_location.text(), "/0");
  EXPECT_EQ(arena.node(31).instance_location.text(), "/31");
  EXPECT_EQ(arena.node(32).instance_location.text(), "/32");
  // Index 33 is one past the last node, and reading it has to throw instead of returning a slot
  // that was not filled.
  EXPECT_THROW((void)arena.node(33), core::InternalError);
}

// The sentinel index 0xFFFFFFFF must never name a real node: an arena holding 0xFFFFFFFF nodes
// (indexes 0 to 0xFFFFFFFE) is full.
TEST(EvaluationArena, FullBeforeTheSentinelIndex) {
  EXPECT_TRUE(arena_has_room(0));
  // With 0xFFFFFFFE nodes held, the next push would get index 0xFFFFFFFE, the last one below the
  // sentinel.
  EXPECT_TRUE(arena_has_room(0xFFFFFFFEULL));
  EXPECT_FALSE(arena_has_room(0xFFFFFFFFULL));
  // Cut to 32 bits this count would become 0 and look like an empty arena, so the check has to
  // work on the wider type.
  EXPECT_FALSE(arena_has_room(0x100000000ULL));
}

// A boolean schema has no keywords to record: its verdict and error sit in the result itself, and
// a valid one leaves the arena empty.
TEST(Evaluate, TrueAndFalseSchemas) {
  ValidationContext context;
  const json::Value five = parse("5");
  const LazyLocation root;
  const EvaluationResult valid =
      evaluate_schema_node(boolean_schema_node(true, Location()), five, root, Location(), nullptr,
                           context);
  EXPECT_TRUE(valid.valid);
  EXPECT_EQ(valid.child_count, 0u);
  EXPECT_EQ(valid.first_child, kNoNode);
  EXPECT_EQ(context.arena().size(), 0u);

  const EvaluationResult invalid =
      evaluate_schema_node(boolean_schema_node(false, Location::from_text("/not")), five, root,
                           Location(), nullptr, context);
  EXPECT_FALSE(invalid.valid);
  ASSERT_EQ(invalid.errors.size(), 1u);
  EXPECT_EQ(invalid.errors[0], (OutputEntry{"falseSchema", "False schema does not allow 5"}));
  EXPECT_EQ(invalid.child_count, 0u);
  // With no children this flag holds trivially, so the failure has to be read from valid and
  // errors, not from the children.
  EXPECT_TRUE(invalid.children_all_valid);
  EXPECT_FALSE(invalid.dropped_annotations);
}

TEST(Evaluate, KeywordNodeRecordsEveryKeyword) {
  ValidationContext context;
  const Location at = Location::from_text("/properties/a");
  std::vector<testing::Keyword> keywords;
  keywords.push_back({"type", type_validator(at, R"("string")")});
  const SchemaNode node = keyword_node(at, std::move(keywords));
  const json::Value instance = parse("[1]");
  const LazyLocation root;
  const LazyLocation a = root.push_property("a");
  const EvaluationResult result =
      evaluate_schema_node(node, instance, a, materialize_location(a), nullptr, context);
  EXPECT_FALSE(result.valid);
  EXPECT_TRUE(result.errors.empty()) << "the failure lies in the child";
  ASSERT_EQ(result.child_count, 1u);
  const EvaluationNode& child = context.arena().node(result.first_child);
  EXPECT_EQ(child.schema_location.text(), "/properties/a/type");
  // The two paths agree because this node was built without an absolute location.
  // ChildNodeRestoresTheCurrentInstanceLocation shows them differ when there is one.
  EXPECT_EQ(child.evaluation_path.text(), "/properties/a/type");
  EXPECT_EQ(child.instance_location.text(), "/a");
  ASSERT_EQ(child.errors.size(), 1u);
  EXPECT_EQ(child.errors[0], (OutputEntry{"type", R"([1] is not of type "string")"}));
}

// The annotation of items tells whether there was an item to apply the schema to: false for [],
// true for [1,2]. On success it is found in annotations, on failure in dropped_annotations.
TEST(Evaluate, ItemsOfEmptyAndFailingArrays) {
  ValidationContext context;
  std::vector<testing::Keyword> keywords;
  const Location items = Location::from_text("/items");
  keywords.push_back({"type", type_validator(items, R"("string")")});
  const SchemaNode node = keyword_node(items, std::move(keywords));
  const LazyLocation root;
  const LazyLocation list = root.push_property("list");

  const EvaluationResult empty = evaluate_items(node, parse("[]"), list, nullptr, context);
  EXPECT_TRUE(empty.valid);
  EXPECT_EQ(empty.child_count, 0u);
  ASSERT_TRUE(empty.annotations);
  EXPECT_EQ(empty.annotations->value(), json::Value::boolean(false));

  const json::Value numbers = parse("[1,2]");
  const EvaluationResult failing = evaluate_items(node, numbers, list, nullptr, context);
  EXPECT_FALSE(failing.valid);
  EXPECT_FALSE(failing.children_all_valid);
  ASSERT_TRUE(failing.dropped_annotations);
  EXPECT_EQ(failing.dropped_annotations->value(), json::Value::boolean(true));
  const auto children = children_of(context.arena(), failing.first_child);
  ASSERT_EQ(children.size(), 2u);
  // last_child has to be the node where the walk over next_sibling ends; a mismatch would mean
  // that the chain was cut short or linked wrongly.
  EXPECT_EQ(failing.last_child, children[1]);
  EXPECT_EQ(context.arena().node(children[0]).instance_location.text(), "/list/0");
  EXPECT_EQ(context.arena().node(children[1]).instance_location.text(), "/list/1");
  // The index of an item shows up only in the instance location; the schema location stays
  // "/items" for both items, since one schema node serves them.
  EXPECT_EQ(context.arena().node(children[0]).schema_location.text(), "/items");
  // Each item node holds the item's keyword nodes.
  const EvaluationNode& item = context.arena().node(children[1]);
  // A keyword node has the instance location of its item. Item 1 of [1,2] is the number 2, which
  // is why the message quotes 2.
  EXPECT_EQ(context.arena().node(item.first_child).instance_location.text(), "/list/1");
  EXPECT_EQ(context.arena().node(item.first_child).errors[0].message,
            R"(2 is not of type "string")");

  // The keyword puts no demand on values other than arrays, so 5 passes although the item schema
  // asks for a string.
  EXPECT_TRUE(evaluate_items(node, parse("5"), list, nullptr, context).valid);
}

// A node whose "type", "minItems" and "maxItems" live in a fused array validator.
struct ArrayChecksNode {
  ArrayChecksNode() {
    // An empty location is the root, so the joined locations are "/type", "/minItems" and
    // "/maxItems".
    const Location at;
    auto checks = core::make_ref<ArrayChecks>();
    checks->type.location = join_location(at, "type");
    checks->min_items.emplace();
    checks->min_items->record.location = join_location(at, "minItems");
    checks->min_items->limit = 1;
    checks->max_items.emplace();
    checks->max_items->record.location = join_location(at, "maxItems");
    checks->max_items->limit = 2;
    std::vector<testing::Keyword> keywords;
    // These three are type validators placed under other keyword names, so their locations end in
    // "/type". Their type lists differ to give distinct verdicts: [] passes the first two, "abc"
    // passes only the first, and the empty list of the third accepts neither.
    keywords.push_back({"const", type_validator(join_location(at, "const"), R"(["array","string"])")});
    keywords.push_back({"maximum", type_validator(join_location(at, "maximum"), R"("array")")});
    keywords.push_back({"uniqueItems", type_validator(join_location(at, "uniqueItems"), "[]")});
    std::vector<NodeEntry> entries;
    for (auto& keyword : keywords) {
      NodeEntry entry;
      // The location is read before the validator is moved out of keyword on the next line; the
      // other way round this would go through a moved-from pointer.
      entry.location = keyword.validator->keyword_location();
      entry.validator = std::move(keyword.validator);
      entries.push_back(std::move(entry));
    }
    // The final 2 agrees with the order expected below: two entries, const and maximum, come
    // before the fused limits, and uniqueItems follows them.
    node.emplace(NodeBody::keywords(std::move(entries), {}, std::move(checks), 2), at);
  }
  // Optional, so that the constructor body can first gather the checks and entries and then build
  // the node in place.
  std::optional<SchemaNode> node;
};

// Renders the direct children as "location ok" or "location failed", so that one comparison covers
// both order and verdicts.
std::vector<std::string> schema_locations(const EvaluationArena& arena, const EvaluationResult& r) {
  std::vector<std::string> out;
  for (const NodeIndex i : children_of(arena, r.first_child)) {
    const EvaluationNode& n = arena.node(i);
    out.push_back(std::string(n.schema_location.text()) + (n.valid ? " ok" : " failed"));
  }
  return out;
}

// The fused keywords stand where separate entries would: "type" before the value assertions,
// "minItems" and "maxItems" after them.
TEST(Evaluate, ArrayChecksKeepTheKeywordPriorityOrder) {
  const ArrayChecksNode fused;
  const LazyLocation root;
  {
    // A context of its own gives each block an empty arena, while the same schema node is
    // evaluated twice.
    ValidationContext context;
    const EvaluationResult result =
        evaluate_schema_node(*fused.node, parse("[]"), root, Location(), nullptr, context);
    // [] is an array of length 0: type holds, the minimum of 1 fails and the maximum of 2 holds.
    // The limits come fourth and fifth, so children[3] below is the minItems node.
    EXPECT_EQ(schema_locations(context.arena(), result),
              (std::vector<std::string>{"/type ok", "/const/type ok", "/maximum/type ok",
                                        "/minItems failed", "/maxItems ok",
                                        "/uniqueItems/type failed"}));
    const auto children = children_of(context.arena(), result.first_child);
    EXPECT_EQ(context.arena().node(children[3]).errors[0],
              (OutputEntry{"minItems", "[] has less than 1 item"}));
  }
  {
    ValidationContext context;
    const EvaluationResult result =
        evaluate_schema_node(*fused.node, parse(R"("abc")"), root, Location(), nullptr, context);
    // A string is outside the reach of minItems and maxItems, yet both still get a node, marked
    // ok. Thus the count stays at six: three fused checks and three entries.
    EXPECT_EQ(schema_locations(context.arena(), result),
              (std::vector<std::string>{"/type failed", "/const/type ok", "/maximum/type failed",
                                        "/minItems ok", "/maxItems ok",
                                        "/uniqueItems/type failed"}));
    const auto children = children_of(context.arena(), result.first_child);
    EXPECT_EQ(context.arena().node(children[0]).errors[0],
              (OutputEntry{"type", R"("abc" is not of type "array")"}));
    EXPECT_EQ(result.child_count, 6u);
  }
}

TEST(Evaluate, ChildNodeRestoresTheCurrentInstanceLocation) {
  ValidationContext context;
  // Gives the context a location that differs from the child's "/outer/0", so that a missing
  // restore would be seen at the end of the test.
  context.current_instance_location() = Location::from_text("/outer");
  const SchemaNode node = boolean_schema_node(true, Location::from_text("/items"),
                                              make_absolute_location("http://x.test/#/items"));
  const LazyLocation root;
  const EvaluationNode child =
      evaluate_child_node(node, parse("1"), root.push_index(0), Location::from_text("/outer/0"),
                          nullptr, context);
  EXPECT_TRUE(child.valid);
  // The absolute location takes the place of the plain pointer as schema location, while the
  // evaluation path keeps "/items".
  EXPECT_EQ(child.schema_location.text(), "http://x.test/#/items");
  EXPECT_EQ(child.evaluation_path.text(), "/items");
  EXPECT_EQ(child.absolute_keyword_location->text(), "http://x.test/#/items");
  EXPECT_EQ(context.current_instance_location()->text(), "/outer");
}

}  // namespace
}  // namespace kestrova::validator
