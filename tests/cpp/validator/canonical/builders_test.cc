// Builders of type masks, numbers and integers: the normalisations each performs.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::big;
using shapes::shape;
using shapes::texts;

// Feeds the builders of type masks, numbers and integers small inputs and compares the rendered
// nodes with expected text. The two leaf tables make a context for each row's draft, fill a leaf
// through limit() and set_divisors(), and pass it to the builder. Divisors are folded with the
// shared scratch context, apart from the context under test. The remaining tests cover the helpers
// for divisor forms and count ranges, and check that a divisor of zero does not make a builder
// throw.
std::vector<BoundRational> divisors(std::initializer_list<std::string_view> list) {
  std::vector<BoundRational> out;
  for (const std::string_view text : list) out.push_back(*parse_canonical_number_value(text));
  return out;
}

std::optional<BoundNumber> limit(std::string_view text, bool inclusive = true) {
  // Empty text means no bound at all, and the inclusive flag is then ignored, so the true beside
  // "" in the rows has no effect.
  if (text.empty()) return std::nullopt;
  return BoundNumber{json::Number(text), inclusive};
}

// Sets the leaf's required and excluded divisors from number texts.
template <class Leaf>
void set_divisors(Leaf& leaf, const std::vector<std::string_view>& required,
                  const std::vector<std::string_view>& excluded) {
  // Required divisors are normalised and then folded, while excluded ones are only normalised and
  // stay a plain member list. Number and integer leaves both work because they name these fields
  // alike. Each text must parse as a canonical number, as the result is dereferenced unchecked.
  std::vector<BoundRational> members;
  for (const std::string_view text : required) members.push_back(*parse_canonical_number_value(text));
  leaf.multiple_of = fold_divisors(normalize_divisor_members(std::move(members)), shapes::scratch_context());
  std::vector<BoundRational> others;
  for (const std::string_view text : excluded) others.push_back(*parse_canonical_number_value(text));
  leaf.not_multiple_of.members = normalize_divisor_members(std::move(others));
}

struct NumberRow {
  Draft draft;
  std::string_view minimum;
  bool minimum_inclusive;
  std::string_view maximum;
  bool maximum_inclusive;
  std::vector<std::string_view> multiple_of;
  std::vector<std::string_view> not_multiple_of;
  bool excludes_integers;
  std::string expected;
};

TEST(Builders, MultiType) {
  CanonicalContext context =
      new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
  Interner& in = context.interner;
  EXPECT_EQ(make_multi_type(in, 0x7f), shared_true(in));
  // 0x7b lacks the integer bit 0x04 but has the number bit 0x08, which covers integers, so nothing
  // is missing. For the same reason 0x0c shrinks to 8 below.
  EXPECT_EQ(make_multi_type(in, 0x7b), shared_true(in));
  EXPECT_EQ(shape(make_multi_type(in, 0x0c)), "MultiType 8");
  // Null has one value and boolean has two, so either type alone becomes its value set. Both
  // together, 0x03, stay a mask.
  EXPECT_EQ(shape(make_multi_type(in, 0x01)), "Const null");
  EXPECT_EQ(shape(make_multi_type(in, 0x02)), "Enum false true");
  EXPECT_EQ(shape(make_multi_type(in, 0x03)), "MultiType 3");
  EXPECT_EQ(shape(make_multi_type(in, 0x00)), "MultiType 0");
  EXPECT_EQ(make_multi_type(in, 0x03), make_multi_type(in, 0x03));
}

TEST(Builders, NumberLeaves) {
  // Multiples of 2 are integers, so 0.5..7.5 becomes an Integer node running from 2, the first
  // multiple inside, to 6, the last. With 0.25, a range from 0.3 to 0.4 is empty because the next
  // multiple is 0.5. Every multiple of 6 is one of 3, so requiring 6 and excluding 3 leaves
  // nothing. Excluding integers becomes "not [1]" in the later draft; draft 4 keeps the flag,
  // since a spelling such as 3.0 is no integer there, which is also why 3..3 does not become
  // False.
  const std::vector<NumberRow> rows = {
      {Draft::Draft202012, "", true, "", true, {}, {}, true, "Number _ _ mult [] not [1]"},
      {Draft::Draft4, "", true, "", true, {}, {}, true, "Number _ _ mult [] not [] no-integers"},
      {Draft::Draft202012, "0.5", true, "7.5", true, {"2"}, {}, false, "Integer [2,6] mult [2] not []"},
      {Draft::Draft202012, "1", true, "1", true, {}, {}, false, "Const 1"},
      {Draft::Draft202012, "1", true, "1", true, {"2"}, {}, false, "False"},
      {Draft::Draft4, "1", true, "1", true, {"2"}, {}, false, "False"},
      {Draft::Draft4, "3", true, "3", true, {}, {}, true, "Number [3 [3 mult [] not [] no-integers"},
      {Draft::Draft202012, "", true, "", true, {"6"}, {"3"}, false, "False"},
      {Draft::Draft4, "", true, "", true, {"6"}, {"3"}, false, "False"},
      {Draft::Draft202012, "2", false, "3", true, {"2"}, {}, false, "False"},
      {Draft::Draft4, "2", false, "3", true, {"2"}, {}, false, "False"},
      // A fractional divisor keeps the number node, its bounds rounded to multiples.
      {Draft::Draft202012, "0.1", true, "1", true, {"0.25"}, {}, false,
       "Number [0.25 [1 mult [0.25] not []"},
      {Draft::Draft202012, "0.3", true, "0.4", true, {"0.25"}, {}, false, "False"},
      {Draft::Draft202012, "2", true, "1", true, {}, {}, false, "False"},
      {Draft::Draft202012, "1", true, "1", false, {}, {}, false, "False"},
      {Draft::Draft202012, "1.5", true, "1.5", true, {}, {}, true, "Const 1.5"},
  };
  for (const NumberRow& row : rows) {
    // The draft is fixed when a context is made, so each row needs its own.
    CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, row.draft);
    NumberLeaf leaf;
    leaf.minimum = limit(row.minimum, row.minimum_inclusive);
    leaf.maximum = limit(row.maximum, row.maximum_inclusive);
    set_divisors(leaf, row.multiple_of, row.not_multiple_of);
    leaf.excludes_integers = row.excludes_integers;
    EXPECT_EQ(shape(make_number_schema(std::move(leaf), context)), row.expected)
        << row.minimum << ".." << row.maximum << " draft " << static_cast<int>(row.draft);
  }
}

struct IntegerRow {
  Draft draft;
  std::optional<std::int64_t> minimum;
  std::optional<std::int64_t> maximum;
  std::vector<std::string_view> multiple_of;
  std::vector<std::string_view> not_multiple_of;
  std::string expected;
};

TEST(Builders, IntegerLeaves) {
  // Bounds move inward to multiples on both sides of zero: with 4, 1..10 becomes 4..8 and -10..-1
  // becomes -8..-4. Rounding -1 toward zero would give 0, outside the range. Excluding 1 rejects
  // every integer, while requiring 1 says nothing. Requiring 3 and excluding 6 still leaves values
  // such as 3 and 9, so that node stays. Under draft 4 a single value keeps its integer group,
  // because a bare constant 5 would also take 5.0.
  const std::vector<IntegerRow> rows = {
      {Draft::Draft202012, {}, {}, {}, {}, "MultiType 4"},
      {Draft::Draft202012, {}, {}, {"1"}, {}, "MultiType 4"},
      {Draft::Draft202012, {}, {}, {}, {"1"}, "False"},
      {Draft::Draft202012, 5, 5, {}, {}, "Const 5"},
      {Draft::Draft4, 5, 5, {}, {}, "TypedGroup integer Const 5"},
      {Draft::Draft202012, 7, 5, {}, {}, "False"},
      {Draft::Draft202012, 1, 10, {"4"}, {}, "Integer [4,8] mult [4] not []"},
      {Draft::Draft202012, -10, -1, {"4"}, {}, "Integer [-8,-4] mult [4] not []"},
      {Draft::Draft202012, 5, 7, {"4"}, {}, "False"},
      {Draft::Draft202012, 6, 6, {"4"}, {}, "False"},
      {Draft::Draft202012, 3, 3, {}, {"3"}, "False"},
      {Draft::Draft202012, {}, {}, {"6"}, {"3"}, "False"},
      {Draft::Draft202012, {}, {}, {"3"}, {"6"}, "Integer [_,_] mult [3] not [6]"},
  };
  for (const IntegerRow& row : rows) {
    CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, row.draft);
    IntegerLeaf leaf;
    if (row.minimum) leaf.bounds.minimum = numbers::BigInteger::from_i64(*row.minimum);
    if (row.maximum) leaf.bounds.maximum = numbers::BigInteger::from_i64(*row.maximum);
    set_divisors(leaf, row.multiple_of, row.not_multiple_of);
    EXPECT_EQ(shape(make_integer_schema(std::move(leaf), context)), row.expected)
        << big(leaf.bounds.minimum);
  }
}

TEST(Builders, DivisorForms) {
  EXPECT_EQ(integer_divisor_form(*parse_canonical_number_value("1")).kind, IntegerDivisorKind::Unit);
  EXPECT_EQ(integer_divisor_form(*parse_canonical_number_value("1.0")).kind, IntegerDivisorKind::Unit);
  // This is 2^53, up to which a double holds every integer exactly. Comparing decimal digits shows
  // that the value arrives unrounded.
  const IntegerDivisorForm whole = integer_divisor_form(*parse_canonical_number_value("9007199254740992"));
  EXPECT_EQ(whole.kind, IntegerDivisorKind::Whole);
  EXPECT_EQ(whole.value.to_mpz().get_str(), "9007199254740992");
  // Past 2^53 a whole divisor is still whole: the bounds round to its multiples exactly.
  const IntegerDivisorForm past = integer_divisor_form(*parse_canonical_number_value("9007199254740994"));
  EXPECT_EQ(past.kind, IntegerDivisorKind::Whole);
  EXPECT_EQ(past.value.to_mpz().get_str(), "9007199254740994");
  EXPECT_EQ(integer_divisor_form(*parse_canonical_number_value("0.5")).kind, IntegerDivisorKind::Other);
  // Every integer is a multiple of 1, so dropping that divisor from {1, 3} loses no condition and
  // leaves only 3.
  EXPECT_EQ(texts(drop_unit_divisors(fold_divisors(divisors({"1", "3"}), shapes::scratch_context()), shapes::scratch_context()).members), "3");
}

TEST(Builders, CountBounds) {
  using numbers::BigInteger;
  const auto n = [](std::int64_t v) { return BigInteger::from_i64(v); };
  // With both bounds absent every count is admitted, including 0.
  EXPECT_TRUE(bounds_admit_count({}, n(0)));
  EXPECT_TRUE(bounds_admit_count({n(3), n(3)}, n(3)));
  EXPECT_FALSE(bounds_admit_count({n(3), n(3)}, n(2)));
  EXPECT_FALSE(bounds_admit_count({n(3), n(3)}, n(4)));
  // Joins the ranges outside the given bounds, the lower one first, so the expected text also
  // fixes their order.
  const auto text = [&](const Bounds& bounds) {
    std::string out;
    for (const Bounds& range : complement_cardinality_bounds(bounds)) {
      out += "[" + big(range.minimum) + "," + big(range.maximum) + "]";
    }
    return out;
  };
  // Counts start at 0, so nothing lies below a minimum of 0 and only the range from 6 up remains.
  // By contrast, 2..5 leaves a piece on each side, and absent bounds leave none.
  EXPECT_EQ(text({n(0), n(5)}), "[6,_]");
  EXPECT_EQ(text({n(2), {}}), "[_,1]");
  EXPECT_EQ(text({n(2), n(5)}), "[_,1][6,_]");
  EXPECT_EQ(text({}), "");
}

}  // namespace
}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {
namespace {

// A divisor of zero (a description the meta-schema check would refuse) must neither divide by zero
// nor loop in any builder.
TEST(Builders, ZeroDivisorNeverDividesByZero) {
  for (const Draft draft : {Draft::Draft4, Draft::Draft202012}) {
    CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, draft);
    NumberLeaf number;
    number.minimum = BoundNumber{json::Number("0.5"), true};
    number.maximum = BoundNumber{json::Number("7.5"), true};
    // Zero is tried beside a usable divisor first and then alone, since the two may fold
    // differently.
    number.multiple_of = fold_divisors(divisors({"0", "2"}), shapes::scratch_context());
    // The resulting node is discarded: the test asks only that the call returns without throwing.
    // The leaf is passed without a move, so it can be changed and used again below.
    EXPECT_NO_THROW((void)make_number_schema(number, context));
    number.multiple_of = fold_divisors(divisors({"0"}), shapes::scratch_context());
    EXPECT_NO_THROW((void)make_number_schema(number, context));
    // Clearing the required divisors leaves zero to reach the builder only as an excluded one, so
    // the two paths are tested apart.
    number.multiple_of = {};
    number.not_multiple_of.members = normalize_divisor_members(divisors({"0"}));
    EXPECT_NO_THROW((void)make_number_schema(number, context));

    IntegerLeaf integer;
    // A range with both ends gives the builder two bounds to round to multiples, which is where a
    // zero divisor would be divided by.
    integer.bounds = {numbers::BigInteger::from_u64(1), numbers::BigInteger::from_u64(9)};
    integer.multiple_of = fold_divisors(divisors({"0", "3"}), shapes::scratch_context());
    EXPECT_NO_THROW((void)make_integer_schema(integer, context));
    integer.multiple_of = {};
    integer.not_multiple_of.members = normalize_divisor_members(divisors({"0"}));
    EXPECT_NO_THROW((void)make_integer_schema(integer, context));
  }
}

}  // namespace
}  // namespace kestrova::validator::canonical
