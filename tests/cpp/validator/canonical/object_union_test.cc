// The object leaves of a union: exact merges, the proved rewrites and the tests they rest on, and
// the one promise of the whole phase: the union admits exactly the objects its operands admit.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "validator/canonical/algebra/object_union.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/object_fixture.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::shape;

using shapes::holds;
using shapes::json_value;
using shapes::ObjectSpec;

ObjectSpec spec() { return {}; }

// The union's branches, in the union's order.
std::string union_text(const Schema& node) {
  const auto* any = node->as<AnyOf>();
  if (any == nullptr) return shape(node);
  std::string out;
  for (const Schema& branch : any->branches.elements()) {
    out += (out.empty() ? "" : " | ") + shape(branch);
  }
  return out;
}

const std::vector<std::string_view> kObjects = {
    "{}", "{\"a\":\"x\"}", "{\"a\":1}", "{\"b\":1}", "{\"c\":1}", "{\"x\":\"s\"}", "{\"x\":1}",
    "{\"a\":\"x\",\"b\":1}", "{\"a\":\"x\",\"c\":1}", "{\"a\":1,\"b\":\"y\",\"c\":null}",
    "{\"b\":null,\"c\":null}", "{\"a\":\"x\",\"b\":1,\"c\":2}", "{\"y\":2,\"x\":\"s\"}",
    "{\"y\":\"t\"}", "{\"k0\":\"s\"}", "{\"k0\":1,\"k1\":2}", "7",
};

// The union admits a value exactly when an operand does, judged from the nodes' fields.
void expect_same_objects(Algebra& a, const std::vector<Schema>& operands, const Schema& united,
                         const std::string& name,
                         std::span<const std::string_view> values = kObjects) {
  for (const std::string_view text : values) {
    const json::Value value = json_value(text)->value();
    const bool any = std::ranges::any_of(
        operands, [&](const Schema& operand) { return holds(operand, value, a.context); });
    EXPECT_EQ(holds(united, value, a.context), any)
        << name << ": " << text << " in " << union_text(united);
  }
}

// The union skips the proof nodes of required names that no other leaf could take when building
// them spends no budget, and builds the nodes of such leaves once for all the steps of a round of
// rewrites; both rest on this: the object builder intersects only for a key constraint, an
// `additionalProperties` false and pattern properties.
TEST(ObjectUnion, ObjectNodesIntersectOnlyForKeyConstraintsAndPatterns) {
  Algebra a;
  const Schema strings = a.mask(0x10);
  const Schema integers = a.mask(0x04);
  const Schema nothing = shared_false(a.in());
  const auto spent = [&](const ObjectSpec& leaf) {
    const std::uint64_t before = a.context.intersection_budget;
    (void)leaf.built(a);
    return before - a.context.intersection_budget;
  };
  const std::vector<std::pair<std::string, ObjectSpec>> free = {
      {"empty", spec()},
      {"required and declared", spec().required({"a", "b"}).property("a", strings).property("c", integers)},
      {"required False", spec().required({"a"}).property("a", nothing)},
      {"sizes", spec().min(1).max(3).required({"a"}).property("b", strings)},
      {"additional", spec().property("a", strings).additional(integers).required({"z"})},
      {"additional True", spec().property("a", strings).additional(shared_true(a.in()))},
      {"violations", spec().required({"a"}).violation(NameFails{a.string(2, {})}).violation(
                         UndeclaredValueFails{{make_text("a")}, {}, integers})},
      {"at most the required", spec().required({"a", "b"}).max(2).property("c", strings)},
  };
  for (const auto& [name, leaf] : free) EXPECT_EQ(spent(leaf), 0U) << name;
  const std::vector<std::pair<std::string, ObjectSpec>> costly = {
      {"key constraint", spec().names(a.mask(0x14)).property("a", strings)},
      {"additional false", spec().names(a.string(1, {})).property("a", strings).additional(nothing)},
      {"pattern", spec().property("ab", a.string(1, {})).pattern("^a", a.string({}, 5))},
  };
  for (const auto& [name, leaf] : costly) EXPECT_GT(spent(leaf), 0U) << name;
}

TEST(ObjectUnion, EdgeCases) {
  Algebra a;
  const Schema strings = a.mask(0x10);
  const Schema integers = a.mask(0x04);
  struct Row {
    std::string name;
    std::vector<ObjectSpec> leaves;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"touching sizes join", {spec().min(0).max(2), spec().min(3).max(5)}, "Object [_,5]"},
      {"sizes with a gap stay two", {spec().min(0).max(2), spec().min(4).max(5)}, "Object [_,2] | Object [4,5]"},
      {"one property node differs",
       {spec().required({"a"}).property("a", strings), spec().required({"a"}).property("a", integers)},
       "Object [_,_] required a properties{a: MultiType 20}"},
      {"one required name differs", {spec().required({"a", "b"}), spec().required({"a"})}, "Object [_,_] required a"},
      {"two names differ",
       {spec().required({"a"}).property("a", strings), spec().required({"b"}).property("b", integers)},
       "Object [_,_] required a properties{a: MultiType 16} | Object [_,_] required b properties{b: MultiType 4}"},
      {"the empty object takes a minimum of 1",
       {spec().min(1).property("x", strings), spec().property("y", integers)}, "Object [_,_] properties{x: MultiType 16} | Object [_,_] properties{y: MultiType 4}"},
      {"together every object", {spec().required({"a"}), spec().property("a", shared_false(a.in()))},
       "MultiType 64"},
      {"a covered leaf goes", {spec().required({"a"}).property("a", strings), spec().property("a", strings)},
       "Object [_,_] properties{a: MultiType 16}"},
  };
  for (const Row& row : rows) {
    std::vector<Schema> operands;
    for (const ObjectSpec& leaf : row.leaves) operands.push_back(leaf.built(a));
    const Schema united = unite_all(operands, a.context);
    EXPECT_EQ(union_text(united), row.expected) << row.name;
    expect_same_objects(a, operands, united, row.name);
  }
  EXPECT_FALSE(a.context.inexact);
}

// Proving only the parts of L outside E's size bounds would drop {"a": "x", "c": 1}, which only L
// admits; the part inside E's bounds must be covered too.
TEST(ObjectUnion, SizeSplitKeepsWhatOnlyTheLeafAdmits) {
  Algebra a;
  const Schema strings = a.mask(0x10);
  const std::vector<Schema> operands = {
      spec().max(1).built(a),                       // F
      spec().property("a", strings).built(a),       // L
      spec().min(2).required({"b"}).built(a),       // E
  };
  const Schema united = unite_all(operands, a.context);
  EXPECT_TRUE(holds(united, json_value("{\"a\":\"x\",\"c\":1}")->value(), a.context))
      << union_text(united);
  expect_same_objects(a, operands, united, "F, L, E");

  // With the part inside E's bounds covered as well, the split removes L.
  const std::vector<Schema> covered = {
      spec().max(1).property("a", strings).built(a),
      spec().property("a", strings).built(a),
      spec().min(2).built(a),
  };
  const Schema narrowed = unite_all(covered, a.context);
  EXPECT_EQ(union_text(narrowed), "Object [_,_] properties{a: MultiType 16} | Object [2,_]");
  expect_same_objects(a, covered, narrowed, "split");
  EXPECT_FALSE(a.context.inexact);
}

TEST(ObjectUnion, ManyLeavesAreLeftAlone) {
  for (const std::size_t count : {std::size_t{255}, std::size_t{300}}) {
    Algebra a;
    std::vector<Schema> operands;
    for (std::size_t i = 0; i < count; ++i) {
      operands.push_back(spec().required({"k" + std::to_string(i)}).built(a));
    }
    // Covered by the leaf requiring k0; removed only while the phase runs.
    operands.push_back(spec().required({"k0"}).property("k0", a.mask(0x10)).built(a));
    const Schema united = unite_all(operands, a.context);
    const auto* any = united->as<AnyOf>();
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->branches.size(), count < 256 ? count : count + 1) << count;
  }
}

TEST(ObjectUnion, Coverage) {
  Algebra a;
  const Schema strings = a.mask(0x10);
  // A leaf no object meets is covered by nothing.
  EXPECT_TRUE(object_leaf_covered(spec().required({"a"}).max(0).leaf, {}, {}, a.context));
  // Nothing contains it and there is no name to split on.
  const std::vector<Schema> others = {spec().required({"a"}).built(a)};
  EXPECT_FALSE(object_leaf_covered(spec().property("a", strings).leaf, others, {}, a.context));
  // Split on a: the half that has a lies in {required a}, the half that lacks it in {a: False}.
  const std::vector<Schema> halves = {spec().required({"a"}).built(a),
                                      spec().property("a", shared_false(a.in())).built(a)};
  const std::vector<Text> names = {make_text("a")};
  EXPECT_TRUE(object_leaf_covered(spec().property("a", strings).leaf, halves, names, a.context));
  // The half that has the name is tried first; when it is not covered, the other is not tried.
  const std::vector<Schema> lacking_only = {spec().property("a", shared_false(a.in())).built(a)};
  EXPECT_FALSE(
      object_leaf_covered(spec().property("a", strings).leaf, lacking_only, names, a.context));
  EXPECT_FALSE(a.context.inexact);
}

TEST(ObjectUnion, LooseningSteps) {
  Algebra a;
  const Schema strings = a.mask(0x10);
  const Schema integers = a.mask(0x04);
  // A leaf with additional is never loosened by the property merge, nor serves as the other leaf.
  std::vector<ObjectLeaf> with_additional = {
      spec().property("a", strings).additional(integers).leaf,
      spec().required({"a"}).property("a", integers).leaf};
  EXPECT_FALSE(merge_property_maps(with_additional, a.context));
  // Equal nodes for the name give no change.
  std::vector<ObjectLeaf> same = {spec().property("a", strings).leaf,
                                  spec().min(3).property("a", strings).leaf};
  EXPECT_FALSE(merge_property_maps(same, a.context));
  // The other leaf leaves b free and admits what dropping b's entry adds: the entry goes.
  std::vector<ObjectLeaf> free = {spec().property("a", strings).property("b", integers).leaf,
                                  spec().property("a", strings).leaf};
  EXPECT_TRUE(merge_property_maps(free, a.context));
  EXPECT_EQ(shape(make_object_schema(free[0], a.context)), "Object [_,_] properties{a: MultiType 16}");

  // A minimum of 0 is never relaxed (the maximum is, the objects above it lying in {}).
  std::vector<ObjectLeaf> zero_minimum = {spec().min(0).max(3).leaf, spec().leaf};
  EXPECT_TRUE(relax_object_sizes(zero_minimum, a.context));
  EXPECT_FALSE(zero_minimum[0].sizes.maximum.has_value());
  ASSERT_TRUE(zero_minimum[0].sizes.minimum.has_value());
  // A maximum of 0 goes when the non-empty objects lie in another leaf.
  std::vector<ObjectLeaf> empty_only = {spec().max(0).leaf, spec().min(1).leaf};
  EXPECT_TRUE(relax_object_sizes(empty_only, a.context));
  EXPECT_FALSE(empty_only[0].sizes.maximum.has_value());
  // The trade of a maximum equal to the required count needs no intersection when the larger
  // objects form no node.
  std::vector<ObjectLeaf> trade = {spec().required({"a"}).max(1).names(a.values({"\"a\""})).leaf,
                                   spec().property("b", integers).leaf};
  EXPECT_TRUE(relax_object_sizes(trade, a.context));
  EXPECT_FALSE(trade[0].sizes.maximum.has_value());
  EXPECT_FALSE(a.context.inexact);
}

// Unions of small leaves drawn from a fixed pool, two to nine at a time: whatever the phase merges,
// loosens or removes, the union admits exactly the objects one of its operands admits. From eight
// leaves on the sampling shortcut takes part.
TEST(ObjectUnion, UnionsOfPooledLeavesAdmitWhatTheirOperandsAdmit) {
  Algebra a;
  const Schema strings = a.mask(0x10);
  const Schema integers = a.mask(0x04);
  const Schema nothing = shared_false(a.in());
  const std::vector<ObjectSpec> pool = {
      spec().property("a", strings),
      spec().required({"a"}).property("a", integers),
      spec().required({"b"}),
      spec().max(1),
      spec().min(2).required({"b"}),
      spec().property("a", nothing).property("b", strings),
      spec().min(1).property("c", integers),
      spec().required({"a", "b"}).property("b", strings),
      spec().max(2).property("a", strings).property("b", integers),
      spec().pattern("^b", integers).property("a", strings),
      spec().additional(strings).property("a", integers),
      spec().min(3),
      spec().required({"c"}).max(1),
  };
  std::vector<std::string_view> values = kObjects;
  for (const std::string_view more :
       {"{\"a\":\"x\",\"b\":\"y\"}", "{\"b\":\"y\"}", "{\"a\":1,\"b\":1}", "{\"c\":\"s\"}",
        "{\"a\":1,\"c\":\"s\"}", "{\"b\":2,\"bb\":\"z\"}", "{\"a\":2,\"x\":\"s\",\"y\":\"t\"}"}) {
    values.push_back(more);
  }
  std::uint32_t state = 12345;
  const auto next = [&](std::uint32_t bound) {
    state = state * 1103515245U + 12345U;
    return (state >> 16) % bound;
  };
  for (int round = 0; round < 120; ++round) {
    const std::uint32_t count = 2 + next(round < 100 ? 3 : 8);
    std::vector<Schema> operands;
    std::string name = "round " + std::to_string(round) + ":";
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t pick = next(static_cast<std::uint32_t>(pool.size()));
      operands.push_back(pool[pick].built(a));
      name += " " + std::to_string(pick);
    }
    expect_same_objects(a, operands, unite_all(operands, a.context), name, values);
  }
  EXPECT_FALSE(a.context.inexact);
}

}  // namespace
}  // namespace kestrova::validator::canonical
