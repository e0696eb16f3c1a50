// The canonical forms of a oneOf: the reduction to union and negated pairs (checked against sample
// values: the answer admits a value exactly when one branch does), its budget accounting and
// fallbacks, the disjointness proofs, and the parse step for branches with references.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/negation.h"
#include "validator/canonical/algebra/one_of_reduction.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/law_samples.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::integers_between;
using shapes::shape;


Schema strings(Algebra& a, std::optional<std::uint64_t> minimum,
               std::optional<std::uint64_t> maximum, std::vector<std::string> patterns = {}) {
  StringLeaf leaf;
  if (minimum) leaf.lengths.minimum = numbers::BigInteger::from_u64(*minimum);
  if (maximum) leaf.lengths.maximum = numbers::BigInteger::from_u64(*maximum);
  for (const std::string& pattern : patterns) leaf.patterns.push_back(make_text(pattern));
  return make_string_schema(std::move(leaf), a.context);
}

// An object requiring `name`, whose value there is `value`.
Schema tagged_object(Algebra& a, std::string_view name, Schema value) {
  ObjectLeaf leaf;
  leaf.required.push_back(make_text(name));
  leaf.properties = property_map_of_one(make_text(name), std::move(value));
  return intern_schema(a.in(), Object{std::move(leaf)});
}

// The samples on which `reduced` disagrees with "exactly one branch admits the value".
std::string one_of_law(Algebra& a, std::span<const Schema> branches, const Schema& reduced,
                       std::size_t& decided) {
  std::string broken;
  decided = 0;
  for (const std::string_view text : shapes::kLawSamples) {
    std::size_t admitting = 0;
    bool open = false;
    for (const Schema& branch : branches) {
      const Admission admission = shapes::admits(a, branch, text);
      open = open || admission == Admission::Undecided;
      admitting += admission == Admission::Admitted ? 1 : 0;
    }
    const Admission answer = shapes::admits(a, reduced, text);
    if (open || answer == Admission::Undecided) continue;
    ++decided;
    if ((answer == Admission::Admitted) != (admitting == 1)) broken += std::string(text) + " ";
  }
  return broken;
}

TEST(ReduceOneOf, AdmitsWhatExactlyOneBranchAdmits) {
  Algebra a;
  const Definitions none;
  struct Row {
    std::string name;
    std::vector<Schema> branches;
  };
  const std::vector<Row> rows = {
      {"overlapping integer windows", {integers_between(a, 0, 5), integers_between(a, 3, 10)}},
      {"a value and a set holding it", {a.value("1"), a.values({"1", "2"})}},
      {"three value sets", {a.values({"1", "2"}), a.values({"2", "3"}), a.values({"3", "\"a\""})}},
      {"values and a leaf", {a.values({"1", "2", "\"a\""}), integers_between(a, 2, {}), a.mask(0x01)}},
      {"strings by length", {strings(a, 1, 3), strings(a, 2, {}), a.mask(0x04)}},
      {"numbers and integers", {a.mask(0x08), integers_between(a, 0, 10)}},
      {"types apart", {a.mask(0x10), integers_between(a, 0, {})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    a.context.inexact = false;
    const std::optional<Schema> reduced = reduce_one_of(row.branches, none, a.context);
    ASSERT_TRUE(reduced.has_value());
    ASSERT_FALSE((*reduced)->is<OneOf>()) << shape(*reduced);
    EXPECT_FALSE(a.context.inexact);
    std::size_t decided = 0;
    EXPECT_EQ(one_of_law(a, row.branches, *reduced, decided), "") << shape(*reduced);
    EXPECT_GT(decided, 25U);
  }
}

TEST(ReduceOneOf, Shapes) {
  Algebra a;
  const Definitions none;
  // The value both branches hold is excluded.
  EXPECT_EQ(shape(*reduce_one_of({a.value("1"), a.values({"1", "2"})}, none, a.context)),
            "Const 2");
  // Branches of disjoint types hold no pair: the answer is their union.
  const std::vector<Schema> apart = {a.mask(0x10), integers_between(a, 0, {})};
  EXPECT_TRUE(pairwise_intersections(apart, a.context).empty());
  EXPECT_EQ(reduce_one_of(apart, none, a.context)->get(), unite_all(apart, a.context).get());
  // A oneOf of one branch is the branch; of none, False.
  EXPECT_EQ(reduce_one_of({a.mask(0x10)}, none, a.context)->get(), a.mask(0x10).get());
  EXPECT_TRUE((*reduce_one_of({}, none, a.context))->is<False>());
}

TEST(ReduceOneOf, PairList) {
  Algebra a;
  // A value met in three value-set branches is listed twice; value sets never meet each other.
  const std::vector<Schema> sets = {a.values({"1", "2"}), a.values({"1", "3"}), a.values({"1", "4"})};
  const std::vector<Schema> pairs = pairwise_intersections(sets, a.context);
  ASSERT_EQ(pairs.size(), 1U);
  EXPECT_EQ(shape(pairs[0]), "Const 1");
  // Other branches meet the later ones, then each value set; empty meets are dropped.
  const std::vector<Schema> mixed = {integers_between(a, 0, 5), a.values({"\"a\"", "3"}),
                                     integers_between(a, 3, 10), a.mask(0x10)};
  std::vector<std::string> texts;
  for (const Schema& pair : pairwise_intersections(mixed, a.context)) texts.push_back(shape(pair));
  EXPECT_EQ(texts, (std::vector<std::string>{"Integer [3,5] mult [] not []", "Const 3",
                                             "Const 3", "Const \"a\""}));
  SeenValues seen;
  EXPECT_FALSE(insert_seen_value(seen, shapes::sample_value("1")));
  EXPECT_TRUE(insert_seen_value(seen, shapes::sample_value("1.0")));
  EXPECT_FALSE(insert_seen_value(seen, shapes::sample_value("\"1\"")));
}

// Eight overlapping integer windows and a value set reaching into the first: a reduction that
// spends 120 intersections.
std::vector<Schema> windows_and_values(Algebra& a) {
  std::vector<Schema> branches;
  for (std::int64_t i = 0; i < 8; ++i) branches.push_back(integers_between(a, 3 * i, 3 * i + 4));
  branches.push_back(a.values({"1", "\"a\""}));
  return branches;
}

// A reduction spends from the caller's budget exactly what it used (at most 10000 of it) and keeps
// the caller's inexact flag.
TEST(ReduceOneOf, BudgetAccounting) {
  const Definitions none;
  const auto left_of = [&](std::uint64_t budget, bool inexact) {
    Algebra a;
    const std::vector<Schema> branches = windows_and_values(a);
    a.context.intersection_budget = budget;
    a.context.inexact = inexact;
    const std::optional<Schema> reduced = reduce_one_of(branches, none, a.context);
    EXPECT_TRUE(reduced.has_value() && !(*reduced)->is<OneOf>());
    EXPECT_EQ(a.context.inexact, inexact);
    const std::uint64_t left = a.context.intersection_budget;
    std::size_t decided = 0;
    EXPECT_EQ(one_of_law(a, branches, *reduced, decided), "");
    return left;
  };
  EXPECT_EQ(left_of(50000, false), 49880U);
  EXPECT_EQ(left_of(50000, true), 49880U);
  EXPECT_EQ(left_of(CanonicalContext::kInitialIntersectionBudget, false),
            CanonicalContext::kInitialIntersectionBudget - 120);
  // Below the cap, and just enough.
  EXPECT_EQ(left_of(500, false), 380U);
  EXPECT_EQ(left_of(121, false), 1U);
}

TEST(ReduceOneOf, FallsBackToTheSortedOneOf) {
  const Definitions none;
  for (const bool inexact : {false, true}) {
    SCOPED_TRACE(inexact);
    // No budget at all.
    Algebra a;
    const std::vector<Schema> branches = {integers_between(a, 3, 10), integers_between(a, 0, 5)};
    a.context.intersection_budget = 0;
    a.context.inexact = inexact;
    const std::optional<Schema> reduced = reduce_one_of(branches, none, a.context);
    EXPECT_EQ(shape(*reduced),
              "OneOf(Integer [0,5] mult [] not [], Integer [3,10] mult [] not [])");
    EXPECT_EQ(a.context.intersection_budget, 0U);
    EXPECT_EQ(a.context.inexact, inexact);
    // A budget that runs out on the way: all of it is spent, the flag stays.
    a.context.intersection_budget = 3;
    EXPECT_TRUE((*reduce_one_of(branches, none, a.context))->is<OneOf>());
    EXPECT_EQ(a.context.intersection_budget, 0U);
    EXPECT_EQ(a.context.inexact, inexact);
  }
  // Patterns that overlap pairwise: the union keeps one case per branch, and the product with a
  // negated pair passes 16.
  Algebra a;
  std::vector<Schema> patterned;
  for (const char* pattern : {"a", "b", "c", "d", "e", "f"}) {
    patterned.push_back(strings(a, {}, {}, {pattern}));
  }
  const std::optional<Schema> reduced = reduce_one_of(patterned, none, a.context);
  ASSERT_TRUE((*reduced)->is<OneOf>()) << shape(*reduced);
  EXPECT_EQ((*reduced)->as<OneOf>()->branches.size(), 6U);
  // A pair that cannot be negated (a non-empty array value) gives nothing.
  EXPECT_FALSE(reduce_one_of({a.values({"[1]"}), a.values({"[1]", "2"})}, none, a.context));
}

TEST(BranchesPairwiseDisjoint, Table) {
  Algebra a;
  Definitions definitions;
  definitions.emplace("a_kind", tagged_object(a, "kind", a.value("\"a\"")));
  definitions.emplace("b_kind", tagged_object(a, "kind", a.value("\"b\"")));
  definitions.emplace("ab_kind", tagged_object(a, "kind", a.values({"\"a\"", "\"b\""})));
  definitions.emplace("untagged", tagged_object(a, "other", a.value("\"b\"")));
  definitions.emplace("to_a", a.ref("a_kind"));
  definitions.emplace("loop_a", a.ref("loop_b"));
  definitions.emplace("loop_b", a.ref("loop_a"));
  definitions.emplace("text", a.mask(0x10));
  struct Row {
    std::string name;
    std::vector<Schema> branches;
    bool disjoint;
  };
  const std::vector<Row> rows = {
      {"no branch", {}, true},
      {"one branch", {a.mask(0x7f)}, true},
      {"string and number", {a.mask(0x10), a.mask(0x08)}, true},
      {"number and integer", {a.mask(0x08), integers_between(a, 0, 3)}, false},
      {"an integral value and integers", {a.value("2"), a.mask(0x04)}, false},
      {"a fractional value and integers", {a.value("2.5"), a.mask(0x04)}, true},
      {"a number group holding 1, and integers",
       {make_typed_group(a.in(), numbers::JsonType::Number, a.values({"1", "2.5"})), a.mask(0x04)},
       false},
      {"disjoint by values", {integers_between(a, 0, 3), integers_between(a, 4, 9), a.values({"10", "\"x\""})},
       true},
      {"overlapping by values", {integers_between(a, 0, 3), a.values({"3", "\"x\""})}, false},
      {"a string reference and integers", {a.ref("text"), a.mask(0x04)}, true},
      {"tagged a and b", {a.ref("a_kind"), a.ref("b_kind")}, true},
      {"through a chain", {a.ref("to_a"), a.ref("b_kind")}, true},
      {"tags overlap", {a.ref("ab_kind"), a.ref("b_kind")}, false},
      {"a tag not required everywhere", {a.ref("a_kind"), a.ref("untagged")}, false},
      {"objects given in place", {definitions.at("a_kind"), definitions.at("b_kind")}, false},
      {"a loop", {a.ref("loop_a"), a.mask(0x10)}, false},
      {"an undefined name", {a.ref("nowhere"), a.mask(0x10)}, false},
      {"opaque nodes", {a.negate(a.mask(0x10)), a.mask(0x10)}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(branches_pairwise_disjoint(row.branches, definitions, a.context), row.disjoint)
        << row.name;
  }
}

TEST(BranchesPairwiseDisjoint, ResolvesThroughBothTables) {
  Algebra a;
  Definitions first;
  first.emplace("x", a.ref("y"));
  Definitions second;
  second.emplace("y", a.mask(0x10));
  bool undefined = false;
  const auto resolved = resolve_reference_chains(std::vector{a.ref("x"), a.mask(0x01)}, first,
                                                 &second, undefined);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(shape((*resolved)[0]), "MultiType 16");
  EXPECT_FALSE(undefined);
  EXPECT_FALSE(resolve_reference_chains(std::vector{a.ref("x")}, first, nullptr, undefined));
  EXPECT_TRUE(undefined);
  undefined = false;
  first.emplace("self", a.ref("self"));
  EXPECT_FALSE(resolve_reference_chains(std::vector{a.ref("self")}, first, nullptr, undefined));
  EXPECT_FALSE(undefined);
}

TEST(BranchesPairwiseDisjoint, TypeMasks) {
  Algebra a;
  const std::vector<std::pair<Schema, int>> rows = {
      {a.mask(0x08), 0x0c},
      {a.mask(0x14), 0x14},
      {a.integers({"1", "3"}), 0x04},
      // A number group may hold integral values: integers too.
      {make_typed_group(a.in(), numbers::JsonType::Number, a.values({"1", "2.5"})), 0x0c},
      {strings(a, 1, {}), 0x10},
      {integers_between(a, 0, {}), 0x04},
      {a.number("0.5"), 0x0c},
      {a.value("1"), 0x0c},
      {a.values({"null", "\"a\"", "[]"}), 0x31},
      {a.any({a.mask(0x01), strings(a, 1, {})}), 0x11},
      {a.one({a.mask(0x02), a.value("{}")}), 0x42},
      {a.negate(a.mask(0x01)), 0x7f},
      {a.ref("x"), 0x7f},
      {shared_true(a.in()), 0x7f},
      {shared_false(a.in()), 0x00},
  };
  for (const auto& [node, mask] : rows) EXPECT_EQ(node_type_mask(node), mask) << shape(node);
}

TEST(ReduceOneOfBranches, References) {
  Algebra a;
  Definitions definitions;
  definitions.emplace("small", integers_between(a, {}, 5));
  definitions.emplace("text", a.mask(0x10));
  definitions.emplace("loop", a.ref("loop"));
  const Definitions second;
  std::vector<std::vector<Schema>> deferred;
  const auto reduce = [&](std::vector<Schema> branches) -> std::optional<Schema> {
    Schema node = reduce_one_of_branches(std::move(branches), definitions, second, deferred, a.context);
    if (!node) return std::nullopt;
    return node;
  };
  // A branch listed twice admits nothing on its own.
  EXPECT_TRUE((*reduce({a.ref("small"), a.ref("small")}))->is<False>());
  // Beside another branch, that branch without the twice-listed one's values.
  const Schema wide = integers_between(a, 0, 10);
  const Schema expected =
      intersect(wide, *negate_with_definitions(a.ref("small"), definitions, a.context), a.context);
  EXPECT_EQ(reduce({a.ref("small"), wide, a.ref("small")})->get(), expected.get());
  EXPECT_EQ(shape(expected), "Integer [6,10] mult [] not []");
  // False branches go; one branch left is the answer.
  EXPECT_EQ(reduce({shared_false(a.in()), a.ref("text")})->get(), a.ref("text").get());
  // Disjoint once resolved: the union of the branches as given.
  const Schema apart = *reduce({a.ref("text"), a.ref("small")});
  EXPECT_EQ(apart.get(), unite_all({a.ref("text"), a.ref("small")}, a.context).get());
  EXPECT_TRUE(deferred.empty());
  // A cycle stays an opaque oneOf; so does an undefined name, whose list waits for later.
  EXPECT_TRUE((*reduce({a.ref("loop"), a.ref("text")}))->is<OneOf>());
  EXPECT_TRUE(deferred.empty());
  const Schema waiting = *reduce({a.ref("text"), a.ref("later")});
  EXPECT_EQ(shape(waiting), "OneOf(Ref later, Ref text)");
  ASSERT_EQ(deferred.size(), 1U);
  EXPECT_EQ(deferred[0].size(), 2U);
  // Without references the reduction decides.
  EXPECT_EQ(shape(*reduce({a.value("1"), a.values({"1", "2"})})), "Const 2");
}

}  // namespace
}  // namespace kestrova::validator::canonical
