// Pairwise intersection: budget, references, memo, the kind dispatch, the numeric, string and array
// leaf merges and the opaque allOf.
#include <gtest/gtest.h>

#include "core/deep_stack.h"

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/leaf_intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/order.h"
#include "validator/canonical/model/patterns.h"
#include "validator/canonical/object_fixture.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::ObjectSpec;
using shapes::shape;

TEST(Intersection, BudgetExhaustedAnswersTrueAndInexact) {
  Algebra a;
  a.context.intersection_budget = 0;
  EXPECT_EQ(shape(intersect(a.mask(0x10), shared_false(a.in()), a.context)), "True");
  EXPECT_TRUE(a.context.inexact);

  Algebra b;
  b.context.intersection_budget = 1;
  EXPECT_EQ(shape(intersect(b.mask(0x10), shared_false(b.in()), b.context)), "False");
  EXPECT_FALSE(b.context.inexact);
  EXPECT_EQ(b.context.intersection_budget, 0U);
}

// Two rings of object definitions through property "n": one of three whose first member also admits
// null, and a union of references into one of eight, each member with one more integer property.
// Their intersection unites object leaves whose properties are the rings again; every union and
// intersection of it is paid for, so the budget stops it, inexact, whatever the budget.
TEST(Intersection, RecursiveUnionsOfRingsStopWithTheBudget) {
  for (const std::uint64_t budget : {std::uint64_t{5'000}, std::uint64_t{100'000}}) {
    Algebra a;
    std::vector<std::pair<std::string, Schema>> definitions;
    for (int i = 0; i < 3; ++i) {
      const Schema object = ObjectSpec{}.property("n", a.ref("r" + std::to_string((i + 1) % 3))).built(a);
      definitions.emplace_back("r" + std::to_string(i), i == 0 ? a.any({a.mask(0x01), object}) : object);
    }
    constexpr std::string_view kNames[] = {"a", "b", "ab", "x", "apple", "", "c", "d"};
    std::vector<Schema> members;
    for (int i = 0; i < 8; ++i) {
      const std::string name = "s" + std::to_string(i);
      definitions.emplace_back(name, ObjectSpec{}
                                         .property("n", a.ref("s" + std::to_string((i + 1) % 8)))
                                         .property(kNames[i], a.mask(0x20))
                                         .built(a));
      members.push_back(a.ref(name));
    }
    a.define(std::move(definitions));
    a.context.intersection_budget = budget;
    const Schema result = intersect(a.ref("r0"), a.any(std::move(members)), a.context);
    EXPECT_TRUE(result);
    EXPECT_TRUE(a.context.inexact) << budget;
    EXPECT_EQ(a.context.intersection_budget, 0U) << budget;
  }
}

// Two rings of object definitions through property "n", of 1,021 and 1,030 members, meet their
// first repeated pair only after the product of their lengths: the pairs followed inside one
// another stop at 1,024, where the pair stands for itself (the opaque intersection of the two
// references). The answer is exact, and costs steps in proportion to that depth.
TEST(Intersection, PairsOfReferencesAreFollowedToABoundedDepth) {
  core::run_on_deep_stack([] {
    Algebra a;
    std::vector<std::pair<std::string, Schema>> definitions;
    for (const auto& [prefix, members] : {std::pair{"a", 1'021}, std::pair{"b", 1'030}}) {
      for (int i = 0; i < members; ++i) {
        definitions.emplace_back(prefix + std::to_string(i),
                                 ObjectSpec{}.property("n", a.ref(prefix + std::to_string((i + 1) % members))).built(a));
      }
    }
    a.define(std::move(definitions));
    const std::uint64_t budget = a.context.intersection_budget;
    const Schema result = intersect(a.ref("a0"), a.ref("b0"), a.context);
    EXPECT_FALSE(a.context.inexact);
    EXPECT_LT(budget - a.context.intersection_budget, 4'000U);
    // Down the "n" properties to the pair that stands for itself.
    Schema node = result;
    int depth = 0;
    while (const auto* object = node->as<Object>()) {
      const Schema* next = find_property(object->leaf->properties, "n");
      ASSERT_NE(next, nullptr);
      node = *next;
      ++depth;
    }
    EXPECT_EQ(shape(node), "AllOf(Ref a" + std::to_string(depth % 1'021) + ", Ref b" + std::to_string(depth % 1'030) + ")");
    EXPECT_GE(depth, 1'000);
    EXPECT_LE(depth, 1'024);
  });
}

TEST(Intersection, TypeMasksAndTypeClashes) {
  Algebra a;
  const std::vector<std::tuple<Schema, Schema, std::string>> rows = {
      {a.mask(0x08), a.mask(0x04), "MultiType 4"},
      {a.mask(0x01), a.mask(0x10), "False"},
      {a.mask(0x04), a.number("0.5"), "Integer [1,_] mult [] not []"},
      {a.number("0.5"), a.mask(0x04), "Integer [1,_] mult [] not []"},
      {a.mask(0x04), a.number("", true), "False"},
      {a.mask(0x08), a.number("1"), "Number [1 _ mult [] not []"},
      {a.object_with_minimum(1), intern_schema(a.in(), Array{ArrayLeaf{}}), "False"},
      {a.string(1, {}), a.integer(0, {}), "False"},
      {a.string(1, {}), a.mask(0x11), "String [1,_]"},
      {a.mask(0x11), a.string(1, {}), "String [1,_]"},
      {a.integer(0, 9), a.number("2.5"), "Integer [3,9] mult [] not []"},
      {a.number("2.5"), a.integer(0, 9), "Integer [3,9] mult [] not []"},
      {a.integer(-5, 3), a.integer(3, 9), "Const 3"},
      {a.string(2, {}, {"^a"}), a.string({}, 5, {"b$", "^a"}), "String [2,5] pattern ^a,b$"},
      {a.values({"1", "\"x\""}), a.values({"\"x\"", "2"}), "Const \"x\""},
  };
  for (const auto& [left, right, expected] : rows) {
    EXPECT_EQ(shape(intersect(left, right, a.context)), expected)
        << shape(left) << " & " << shape(right);
  }
  EXPECT_FALSE(a.context.inexact);
}

TEST(Intersection, ValueSetsAgainstTypeMasks) {
  Algebra a;
  const Schema values = a.values({"1", "1.5", "2", "\"x\""});
  EXPECT_EQ(shape(intersect(values, a.mask(0x08), a.context)), "Enum 1 2 1.5");
  EXPECT_EQ(shape(intersect(values, a.mask(0x04), a.context)), "Enum 1 2");
  EXPECT_EQ(shape(intersect(values, a.mask(0x14), a.context)), "Enum 1 2 \"x\"");
  Algebra d4(Draft::Draft4);
  EXPECT_EQ(shape(intersect(d4.values({"1", "1.5", "2", "\"x\""}), d4.mask(0x14), d4.context)),
            "AnyOf(TypedGroup integer Enum 1 2, Const \"x\")");
  EXPECT_FALSE(a.context.inexact);
  EXPECT_FALSE(d4.context.inexact);
}

TEST(Intersection, References) {
  Algebra a;
  const Schema string = a.string(1, {});
  const Schema strings = a.mask(0x10);
  a.define({{"A", string}, {"B", strings}, {"C", strings}, {"D", a.ref("B")}});
  // The answer equal to what a reference resolved to is the reference itself.
  EXPECT_EQ(intersect(a.ref("A"), shared_true(a.in()), a.context), a.ref("A"));
  EXPECT_EQ(intersect(a.ref("A"), strings, a.context), a.ref("A"));
  // A chain is followed to its end.
  EXPECT_EQ(intersect(a.ref("D"), string, a.context), string);
  // Both sides match: the reference that orders first.
  const Schema first = compare_schemas(a.ref("B"), a.ref("C")) < 0 ? a.ref("B") : a.ref("C");
  EXPECT_EQ(intersect(a.ref("C"), a.ref("B"), a.context), first);
  EXPECT_EQ(intersect(a.ref("B"), a.ref("C"), a.context), first);
  EXPECT_EQ(intersect(a.ref("A"), a.ref("A"), a.context), a.ref("A"));
  // An undefined name stays opaque beside the concrete side.
  EXPECT_EQ(shape(intersect(a.ref("Z"), string, a.context)), "AllOf(String [1,_], Ref Z)");
  EXPECT_FALSE(a.context.inexact);
}

// Definitions that refer to each other in a circle: the chain stops after as many steps as there
// are definitions and the name counts as unresolved, instead of looping for ever.
TEST(Intersection, ReferenceCycleEndsAsUnresolved) {
  Algebra a;
  a.define({{"A", a.ref("B")}, {"B", a.ref("C")}, {"C", a.ref("A")}});
  EXPECT_EQ(shape(intersect(a.ref("A"), a.string(1, {}), a.context)), "AllOf(String [1,_], Ref A)");
  a.define({{"S", a.ref("S")}});
  EXPECT_EQ(shape(intersect(a.mask(0x10), a.ref("S"), a.context)), "AllOf(MultiType 16, Ref S)");
}

// Two recursive definitions meet their own pair again inside its intersection: the pair then
// stands for itself (the intersection of the two references), so the answer is exact and costs a
// few steps, in either order and through a branch that reaches the pair.
TEST(Intersection, RecursivePairsTieTheirCycle) {
  Algebra a;
  const Schema ra = a.ref("a");
  const Schema rb = a.ref("b");
  a.define({{"a", ObjectSpec{}.additional(ra).raw(a)}, {"b", ObjectSpec{}.property("x", rb).additional(rb).raw(a)}});
  const Schema tie = make_opaque_all_of({ra, rb}, a.in());
  const Schema ab = intersect(ra, rb, a.context);
  EXPECT_EQ(ab, intersect(rb, ra, a.context));
  const auto* object = ab->as<Object>();
  ASSERT_NE(object, nullptr) << shape(ab);
  EXPECT_EQ(object->leaf->additional, tie) << shape(ab);
  const Schema* x = find_property(object->leaf->properties, "x");
  ASSERT_NE(x, nullptr) << shape(ab);
  EXPECT_EQ(*x, tie) << shape(ab);
  const Schema branch = intersect(a.any({ra, a.mask(0x01)}), rb, a.context);
  EXPECT_FALSE(branch->is<True>()) << shape(branch);
  EXPECT_FALSE(a.context.inexact);
  EXPECT_GT(a.context.intersection_budget, CanonicalContext::kInitialIntersectionBudget - 100);
}

// Two cycles of definitions whose lengths have no common factor meet their first repeated pair
// only after the product of their lengths: on an ordinary thread's stack too, the pairs followed
// inside one another stop at their bound before the stack runs low, and the answer is exact (the
// pair deeper down stands for itself), never False.
TEST(Intersection, LongCyclesOfDefinitionsStopBeforeTheStackRunsOut) {
  Algebra a;
  constexpr std::size_t kLeft = 4001;
  constexpr std::size_t kRight = 4003;
  std::vector<std::pair<std::string, Schema>> definitions;
  for (std::size_t i = 0; i < kLeft; ++i) {
    definitions.emplace_back("l" + std::to_string(i),
                             ObjectSpec{}.additional(a.ref("l" + std::to_string((i + 1) % kLeft))).raw(a));
  }
  for (std::size_t i = 0; i < kRight; ++i) {
    definitions.emplace_back("r" + std::to_string(i),
                             ObjectSpec{}.additional(a.ref("r" + std::to_string((i + 1) % kRight))).raw(a));
  }
  a.define(std::move(definitions));
  const Schema answer = intersect(a.ref("l0"), a.ref("r0"), a.context);
  EXPECT_FALSE(a.context.inexact);
  EXPECT_FALSE(answer->is<False>()) << shape(answer);
}

TEST(Intersection, MemoHitsEitherOrderAndEqualOperands) {
  Algebra a;
  const Schema left = a.integer(0, 10);
  const Schema right = a.integer(5, 20);
  const Schema first = intersect(left, right, a.context);
  EXPECT_EQ(a.context.pair_memo_size(), 1U);
  const std::uint64_t before = a.context.intersection_budget;
  EXPECT_EQ(intersect(right, left, a.context), first);
  EXPECT_EQ(a.context.pair_memo_size(), 1U);
  EXPECT_EQ(a.context.intersection_budget, before - 1);
  EXPECT_EQ(shape(first), "Integer [5,10] mult [] not []");
}

// An answer narrowed by a budget that ran out below it is not remembered: once the budget is back
// (a caller lowers it for a stretch and restores it), the same pair is computed again and exact.
TEST(Intersection, MemoKeepsOnlyExactAnswers) {
  Algebra a;
  const Schema left = a.any({a.integer(0, 10), a.string(1, {})});
  const Schema right = a.any({a.integer(5, 20), a.string({}, 3)});
  a.context.intersection_budget = 2;
  const Schema narrowed = intersect(left, right, a.context);
  EXPECT_TRUE(a.context.inexact);
  EXPECT_EQ(shape(narrowed), "True");
  a.context.inexact = false;
  a.context.intersection_budget = 100;
  const Schema exact = intersect(left, right, a.context);
  EXPECT_FALSE(a.context.inexact);
  EXPECT_EQ(shape(exact), "AnyOf(String [1,3], Integer [5,10] mult [] not [])");
}

TEST(Intersection, AnyOfProducts) {
  Algebra a;
  const Schema left = a.any({a.string(1, {}), a.integer(0, 5)});
  const Schema right = a.any({a.string({}, 3), a.integer(3, 10)});
  EXPECT_EQ(shape(intersect(left, right, a.context)),
            "AnyOf(String [1,3], Integer [3,5] mult [] not [])");
  EXPECT_EQ(shape(intersect(left, a.mask(0x10), a.context)), "String [1,_]");
}

// Under draft 4 an integral value is not thereby an integer: next to a number leaf that excludes
// integers, 3 leaves the number 3 (typed number), while 2.5 stays a value and "x" goes.
TEST(Intersection, ValuesAgainstNumbersWithoutIntegers) {
  Algebra d4(Draft::Draft4);
  EXPECT_EQ(shape(intersect(d4.values({"3", "2.5", "\"x\""}), d4.number("", true), d4.context)),
            "AnyOf(Number [3 [3 mult [] not [] no-integers, Const 2.5)");
  Algebra a;
  EXPECT_EQ(shape(intersect(a.values({"3", "2.5"}), a.number("", true), a.context)), "Const 2.5");
  EXPECT_FALSE(a.context.inexact || d4.context.inexact);
}

TEST(Intersection, BrokenInvariantsThrow) {
  Algebra a;
  const Schema raw = intern_schema(a.in(), Raw{RawJson{to_canonical_json(json::Value::null()), RawReason::Unmodeled, std::nullopt}});
  EXPECT_THROW((void)intersect(raw, a.string(1, {}), a.context), core::InternalError);
  EXPECT_THROW((void)intersect(a.mask(0x10), raw, a.context), core::InternalError);
}

// Two typed groups of one type meet by their values, never through a recursive intersection, so a
// budget that runs out exactly there still gives a value-set body (a True body would break the
// group and stop the next union of it).
TEST(Intersection, TypedGroupBodiesAtBudgetExhaustion) {
  Algebra a(Draft::Draft4);
  const Schema left = a.integers({"1", "2", "3"});
  const Schema right = a.integers({"2", "3", "4"});
  a.context.intersection_budget = 1;
  const Schema both = intersect(left, right, a.context);
  EXPECT_EQ(shape(both), "TypedGroup integer Enum 2 3");
  EXPECT_FALSE(a.context.inexact);
  EXPECT_EQ(shape(unite_all({both, a.mask(0x10)}, a.context)),
            "AnyOf(MultiType 16, TypedGroup integer Enum 2 3)");
  const Schema other = make_typed_group(a.in(), numbers::JsonType::Number, a.values({"2.5"}));
  a.context.intersection_budget = 10;
  EXPECT_EQ(shape(intersect(left, other, a.context)), "False");
}

TEST(NumericLeaves, TighterBounds) {
  const auto bound = [](std::string_view text, bool inclusive) {
    return std::optional<BoundNumber>(BoundNumber{json::Number(text), inclusive});
  };
  const auto text = [](const std::optional<BoundNumber>& b) {
    return b ? std::string(b->limit.text()) + (b->inclusive ? "" : "x") : std::string("_");
  };
  using S = BoundSide;
  EXPECT_EQ(text(tighter_number_bound(bound("1", true), bound("1", false), S::Minimum)), "1x");
  EXPECT_EQ(text(tighter_number_bound(bound("1", false), bound("1", true), S::Minimum)), "1x");
  EXPECT_EQ(text(tighter_number_bound(bound("1", true), bound("2", true), S::Minimum)), "2");
  EXPECT_EQ(text(tighter_number_bound(bound("1", true), bound("2", true), S::Maximum)), "1");
  EXPECT_EQ(text(tighter_number_bound(std::nullopt, bound("3", true), S::Minimum)), "3");
  EXPECT_EQ(text(tighter_number_bound(bound("2", false), bound("1.5", true), S::Minimum)), "2x");
  EXPECT_EQ(text(tighter_number_bound(std::nullopt, std::nullopt, S::Maximum)), "_");
  // Equal values under different texts: each lies within the other, the second wins.
  const auto second = tighter_number_bound(bound("1.0", true), bound("1", true), S::Minimum);
  EXPECT_EQ(text(second), "1");

  // Ends past the double range, in scientific canonical text, keep their exact order: the same
  // end wins in either order of the operands, and the first of each pair is the smaller.
  const std::string ten_400 = "1" + std::string(400, '0');
  struct Extreme {
    std::optional<BoundNumber> a;
    std::optional<BoundNumber> b;
    S side;
    std::string tighter;
  };
  const std::vector<Extreme> extremes = {
      {bound("1e1048576", true), bound("1e1048577", true), S::Maximum, "1e1048576"},
      {bound("1e1048576", true), bound("1e1048577", true), S::Minimum, "1e1048577"},
      {bound("-1e1048577", true), bound("-1e1048576", true), S::Minimum, "-1e1048576"},
      {bound("-1e1048577", true), bound("-1e1048576", true), S::Maximum, "-1e1048577"},
      {bound("1e-2000000", true), bound("2e-2000000", true), S::Minimum, "2e-2000000"},
      {bound("1e-2000000", true), bound("2e-2000000", true), S::Maximum, "1e-2000000"},
      {bound(ten_400, false), bound("1e2000000", true), S::Maximum, ten_400 + "x"},
      {bound("-1e2000000", true), bound("-" + ten_400, false), S::Minimum, "-" + ten_400 + "x"},
  };
  for (const Extreme& row : extremes) {
    EXPECT_EQ(text(tighter_number_bound(row.a, row.b, row.side)), row.tighter) << row.tighter;
    EXPECT_EQ(text(tighter_number_bound(row.b, row.a, row.side)), row.tighter) << row.tighter;
    EXPECT_EQ(compare_number_texts(*row.a, *row.b), std::strong_ordering::less) << row.tighter;
    EXPECT_EQ(compare_number_texts(*row.b, *row.a), std::strong_ordering::greater) << row.tighter;
  }
  EXPECT_TRUE(compare_number_with_bound(*bound("1e2000000", false), ten_400, S::Maximum));
  EXPECT_FALSE(compare_number_with_bound(*bound(ten_400, false), "1e2000000", S::Maximum));
  EXPECT_TRUE(compare_number_with_bound(*bound("1e-2000000", false), "2e-2000000", S::Minimum));
  EXPECT_FALSE(compare_number_with_bound(*bound("2e-2000000", false), "1e-2000000", S::Minimum));
}

TEST(NumericLeaves, MergesAndIntegerViews) {
  Algebra a;
  NumberLeaf x;
  x.multiple_of = fold_divisors({*parse_canonical_number_value("2")}, a.context);
  NumberLeaf y;
  y.multiple_of = fold_divisors({*parse_canonical_number_value("3")}, a.context);
  y.excludes_integers = true;
  const NumberLeaf merged = intersect_number_leaves(x, y, a.context);
  EXPECT_TRUE(merged.excludes_integers);
  ASSERT_EQ(merged.multiple_of.folded.size(), 1U);
  EXPECT_EQ(merged.multiple_of.folded[0].limit.text(), "6");

  IntegerLeaf i;
  i.bounds = {numbers::BigInteger::from_i64(-5), numbers::BigInteger::from_i64(-5)};
  IntegerLeaf j;
  j.bounds = {numbers::BigInteger::from_i64(3), numbers::BigInteger::from_i64(3)};
  const IntegerLeaf both = intersect_integer_leaves(i, j, a.context);
  EXPECT_EQ(shapes::big(both.bounds.minimum), "3");
  EXPECT_EQ(shapes::big(both.bounds.maximum), "-5");

  NumberLeaf range;
  range.minimum = BoundNumber{json::Number("0.5"), false};
  range.maximum = BoundNumber{json::Number("3"), true};
  EXPECT_EQ(shape(number_leaf_to_integer_schema(range, a.context)), "Integer [1,3] mult [] not []");
  range.minimum = BoundNumber{json::Number("1"), false};
  range.maximum = BoundNumber{json::Number("3"), false};
  EXPECT_EQ(shape(number_leaf_to_integer_schema(range, a.context)), "Const 2");

  Algebra d4(Draft::Draft4);
  const Schema group = d4.integers({"1", "2", "3"});
  EXPECT_EQ(shape(intersect(group, d4.integer(2, {}), d4.context)), "TypedGroup integer Enum 2 3");
  EXPECT_EQ(shape(intersect(d4.integer(4, {}), group, d4.context)), "False");
  EXPECT_EQ(shape(intersect(group, d4.number("2.5"), d4.context)), "TypedGroup integer Const 3");
}

TEST(NumericLeaves, ValueFitsNumberLeaf) {
  const auto fits = [](const NumberLeaf& leaf, std::string_view text) {
    return value_fits_number_leaf(leaf, to_canonical_json(*json::read_json(text)));
  };
  NumberLeaf positive;
  positive.minimum = BoundNumber{json::Number("0"), false};
  EXPECT_FALSE(fits(positive, "0"));
  EXPECT_TRUE(fits(positive, "0.5"));
  EXPECT_FALSE(fits(positive, "\"1\""));
  NumberLeaf halves;
  halves.multiple_of = fold_divisors({*parse_canonical_number_value("0.5")}, shapes::scratch_context());
  EXPECT_TRUE(fits(halves, "1.5"));
  EXPECT_FALSE(fits(halves, "1.25"));
  NumberLeaf fractions;
  fractions.excludes_integers = true;
  EXPECT_FALSE(fits(fractions, "3"));
  EXPECT_FALSE(fits(fractions, "3.0"));
  EXPECT_TRUE(fits(fractions, "3.5"));
}

TEST(ArrayLeaves, Merge) {
  Algebra a;
  ArrayLeaf distinct;
  distinct.distinctness = Distinctness::AllDistinct;
  ArrayLeaf repeated;
  repeated.distinctness = Distinctness::SomeRepeated;
  EXPECT_FALSE(intersect_array_leaves(distinct, repeated, a.context).has_value());
  EXPECT_EQ(intersect_array_leaves(ArrayLeaf{}, repeated, a.context)->distinctness,
            Distinctness::SomeRepeated);

  ArrayLeaf first;
  first.prefix = {a.mask(0x14)};
  first.items = a.mask(0x10);
  first.contains = {ContainsFacet{a.mask(0x01), {}, {}}};
  first.lengths.maximum = numbers::BigInteger::from_u64(5);
  ArrayLeaf second;
  second.prefix = {a.mask(0x04), a.string(1, {})};
  second.contains = {ContainsFacet{a.mask(0x02), {}, {}}, ContainsFacet{a.mask(0x10), {}, {}}};
  second.lengths.maximum = numbers::BigInteger::from_u64(3);
  const std::optional<ArrayLeaf> merged = intersect_array_leaves(first, second, a.context);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(shape(intern_schema(a.in(), Array{*merged})),
            "Array [_,3] prefix(MultiType 4, String [1,_]) items(MultiType 16) contains 3");

  ArrayLeaf bare;
  bare.prefix = {a.mask(0x10)};
  const std::optional<ArrayLeaf> kept = intersect_array_leaves(bare, ArrayLeaf{}, a.context);
  EXPECT_EQ(shape(intern_schema(a.in(), Array{*kept})), "Array [_,_] prefix(MultiType 16)");
}

TEST(OpaqueAllOf, Cases) {
  Algebra a;
  const Schema x = a.string(1, {});
  EXPECT_EQ(shape(intersect(a.negate(x), x, a.context)), "False");
  EXPECT_EQ(shape(intersect(x, a.negate(x), a.context)), "False");
  // Every branch of the oneOf misses the accumulated part.
  const Schema one = a.one({a.value("\"a\""), a.value("\"b\"")});
  EXPECT_EQ(shape(intersect(one, a.value("\"c\""), a.context)), "False");
  EXPECT_EQ(shape(intersect(one, a.value("\"a\""), a.context)),
            "AllOf(Const \"a\", OneOf(Const \"a\", Const \"b\"))");
  // An AnyOf accumulated part spreads the opaque parts over its branches.
  const Schema p = a.negate(a.mask(0x01));
  const Schema q = a.negate(a.mask(0x02));
  const Schema r = a.string(1, {});
  const Schema s = a.integer(0, {});
  const Schema spread = intersect(a.all({p, q}), a.any({r, s}), a.context);
  EXPECT_EQ(spread->as<AnyOf>() != nullptr ? spread->as<AnyOf>()->branches.size() : 0U, 2U)
      << shape(spread);
  EXPECT_EQ(shape(make_opaque_all_of({}, a.in())), "True");
  EXPECT_EQ(make_opaque_all_of({x}, a.in()), x);
  EXPECT_EQ(make_opaque_all_of({x, p, x}, a.in()), make_opaque_all_of({p, x}, a.in()));
}

}  // namespace
}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {
namespace {

bool admits(const Schema& node, const CanonicalJson& value, CanonicalContext& context) {
  return shapes::holds(node, value->value(), context);
}

// Over a pool of small nodes of every concrete kind, intersection answers the same node whatever
// the operand order, the union of two nodes does too, and both admit exactly what their operands
// admit together (checked on sample values).
TEST(Intersection, OrderFreeAndSoundOverAPool) {
  Algebra a(Draft::Draft202012);
  std::vector<CanonicalJson> samples;
  for (const std::string_view text :
       {"null", "true", "false", "0", "1", "2", "3", "5", "7", "10", "11", "-1", "0.5", "2.5",
        "3.5", "\"\"", "\"a\"", "\"ab\"", "\"abc\"", "\"abcdef\"", "\"b\"", "[]", "{}"}) {
    samples.push_back(to_canonical_json(*json::read_json(text)));
  }
  for (const std::string_view text : {R"({"x": {}})", R"({"y": {}})", R"({"x": 1})", R"({"y": {"x": {}}})",
                                      R"({"x": {"x": {}}, "y": []})"}) {
    samples.push_back(to_canonical_json(*json::read_json(text)));
  }
  // Recursive definitions, whose pairs meet again inside their own intersection: objects whose
  // every member is one again ("a"), the same with a declared member ("b"), and with at least one
  // member as well ("c", which no value satisfies: every member needs a member in turn).
  const Schema ra = a.ref("a");
  const Schema rb = a.ref("b");
  const Schema rc = a.ref("c");
  const std::vector<std::pair<std::string, Schema>> definitions = {
      {"a", ObjectSpec{}.additional(ra).raw(a)},
      {"b", ObjectSpec{}.property("x", rb).additional(rb).raw(a)},
      {"c", ObjectSpec{}.min(1).property("x", rc).additional(rc).raw(a)},
  };
  a.define(definitions);
  const auto fresh = [&] {
    Algebra algebra;
    algebra.define(definitions);
    return std::move(algebra.context);
  };
  std::vector<Schema> pool = {
      a.mask(0x01), a.mask(0x02), a.mask(0x04), a.mask(0x08), a.mask(0x10), a.mask(0x3c),
      a.integer(0, 10), a.integer(5, {}), a.integer({}, 3), a.number("0.5"), a.number("", true),
      a.string(1, 3), a.string({}, 0), a.string(2, {}, {"^a"}), a.values({"1", "2.5", "\"a\""}),
      a.value("null"), a.value("\"abc\""), a.value("7"), a.values({"true", "3"}),
      a.any({a.integer(0, 1), a.string(5, {})}),
      ra, rb, rc, a.any({ra, a.mask(0x01)}), a.object_with_minimum(1),
  };
  std::size_t inexact_pairs = 0;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    for (std::size_t j = 0; j < pool.size(); ++j) {
      CanonicalContext forward = fresh();
      CanonicalContext backward = fresh();
      const Schema ab = intersect(pool[i], pool[j], forward);
      const Schema ba = intersect(pool[j], pool[i], backward);
      EXPECT_TRUE(schemas_equal(ab, ba)) << shape(pool[i]) << " & " << shape(pool[j]) << ": "
                                         << shape(ab) << " vs " << shape(ba);
      EXPECT_EQ(forward.inexact, backward.inexact);
      const Schema u = unite_all({pool[i], pool[j]}, forward);
      const Schema v = unite_all({pool[j], pool[i]}, backward);
      EXPECT_TRUE(schemas_equal(u, v)) << shape(pool[i]) << " | " << shape(pool[j]) << ": "
                                       << shape(u) << " vs " << shape(v);
      if (forward.inexact) {
        ++inexact_pairs;
        continue;
      }
      for (const CanonicalJson& sample : samples) {
        const bool left = admits(pool[i], sample, forward);
        const bool right = admits(pool[j], sample, forward);
        EXPECT_EQ(admits(ab, sample, forward), left && right)
            << shape(pool[i]) << " & " << shape(pool[j]) << " = " << shape(ab) << " on "
            << json::to_compact(sample->value());
        EXPECT_EQ(admits(u, sample, forward), left || right)
            << shape(pool[i]) << " | " << shape(pool[j]) << " = " << shape(u) << " on "
            << json::to_compact(sample->value());
      }
    }
  }
  // Every pair was exact and checked on the samples.
  EXPECT_EQ(inexact_pairs, 0U);
}

}  // namespace
}  // namespace kestrova::validator::canonical
