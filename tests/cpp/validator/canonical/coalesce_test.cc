// Coalescing same-type leaves of a union: window merges, joins of number, integer and string leaves
// and the containment passes, and how the union uses them.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/coalesce.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::BigInteger;
using shapes::Algebra;
using shapes::shape;

// An absent value stays absent and means no limit on that side, which the expected texts print as
// "_".
std::optional<BigInteger> limit(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return BigInteger::from_i64(*value);
}

// Both ends are inclusive: window(0, 3) admits 0, 1, 2 and 3, and window(4, 9) starts right after
// it with no integer between.
Bounds window(std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum) {
  return Bounds{limit(minimum), limit(maximum)};
}

// Keeps the order of the list, so the expected texts also pin the order in which merge_windows
// returns its windows.
std::string windows_text(const std::vector<Bounds>& windows) {
  std::string out;
  for (const Bounds& w : windows) {
    out += (out.empty() ? "[" : " [") + shapes::big(w.minimum) + "," + shapes::big(w.maximum) + "]";
  }
  return out;
}

Divisors divisors(std::initializer_list<std::string_view> list) {
  std::vector<BoundRational> members;
  // The parse result is dereferenced unchecked, so each text given here must be one that
  // parse_canonical_number_value accepts.
  for (const std::string_view text : list) members.push_back(*parse_canonical_number_value(text));
  return fold_divisors(std::move(members), shapes::scratch_context());
}

// "[0" inclusive, "(0" exclusive, "" absent; "5]" inclusive, "5)" exclusive.
std::optional<BoundNumber> number_bound(std::string_view text) {
  // The empty text has to be handled first, because front() and back() must not be called on an
  // empty view.
  if (text.empty()) return std::nullopt;
  // A bracket in front marks a minimum; any other text is read as a maximum with its bracket at
  // the end. So "(5" gives an exclusive 5 and "5]" an inclusive one.
  if (text.front() == '[' || text.front() == '(') {
    return BoundNumber{json::Number(text.substr(1)), text.front() == '['};
  }
  return BoundNumber{json::Number(text.substr(0, text.size() - 1)), text.back() == ']'};
}

// The fourth member stays empty, which is why the expected number leaves read "not []". In those
// texts an inclusive limit has its bracket in front and an exclusive one behind, at either end:
// "(5" with "10]" prints as "5) [10".
NumberLeaf number_leaf(std::string_view minimum, std::string_view maximum,
                       std::initializer_list<std::string_view> multiple_of = {},
                       bool excludes_integers = false) {
  return NumberLeaf{number_bound(minimum), number_bound(maximum), divisors(multiple_of), {},
                    excludes_integers};
}

IntegerLeaf integer_leaf(std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum,
                         std::initializer_list<std::string_view> multiple_of = {},
                         std::initializer_list<std::string_view> excluded = {}) {
  IntegerLeaf leaf{window(minimum, maximum), divisors(multiple_of), {}};
  for (const std::string_view text : excluded) {
    // Excluded divisors are appended as given, without the folding that `multiple_of` goes through
    // in divisors().
    leaf.not_multiple_of.members.push_back(*parse_canonical_number_value(text));
  }
  return leaf;
}

// Takes the leaves by value because `make` moves each one away; the caller's vector stays intact
// and can be coalesced or printed again.
template <class Leaf, class Make>
std::string leaves_text(std::vector<Leaf> leaves, Make make) {
  std::string out;
  for (Leaf& leaf : leaves) out += (out.empty() ? "" : " | ") + shape(make(std::move(leaf)));
  return out;
}

// Windows hold integers, so they join when they overlap or when no integer lies between them. 3
// and 4 are neighbours, which turns [0,3] and [4,9] into [0,9], while [0,3] and [5,9] stay apart
// because 4 is in neither. The result is ordered by minimum whatever the input order, and a
// missing limit wins over a present one.
TEST(Coalesce, MergeWindows) {
  struct Row {
    std::vector<Bounds> windows;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{window(0, 3), window(4, 9)}, "[0,9]"},
      {{window(0, 3), window(5, 9)}, "[0,3] [5,9]"},
      {{window(5, 9), window(0, 3)}, "[0,3] [5,9]"},
      {{window(2, {}), window(0, 1)}, "[0,_]"},
      {{window({}, 2), window(7, 8)}, "[_,2] [7,8]"},
      {{window(2, 5), window({}, 1)}, "[_,5]"},
      {{window(0, 9), window(2, 3)}, "[0,9]"},
      {{window(1, 2)}, "[1,2]"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(windows_text(merge_windows(row.windows)), row.expected) << windows_text(row.windows);
  }
}

// Real ranges join only if the values missing between them could not belong to either leaf.
// Without a divisor a single missing point is enough to keep them apart.
TEST(Coalesce, NumberLeaves) {
  Algebra a;
  auto make = [&](NumberLeaf leaf) { return intern_schema(a.in(), Number{std::move(leaf)}); };
  struct Row {
    std::string name;
    std::vector<NumberLeaf> leaves;
    std::string expected;
  };
  // With divisor 2, [0,5) and (5,10] lack only 5, which is no multiple of 2, so they join. With
  // divisor 3, [0,2] and [5,9] lack 3 and stay apart, while [0,2] and [3,9] miss only values
  // strictly between 2 and 3 and join. Leaves with different divisors do not join, but one
  // contained in another is dropped: each multiple of 4 in [0,10] is a multiple of 2 in [-5,20].
  const std::vector<Row> rows = {
      {"touching at an inclusive limit",
       {number_leaf("[0", "5]"), number_leaf("(5", "10]")}, "Number [0 [10 mult [] not []"},
      {"5 in neither", {number_leaf("[0", "5)"), number_leaf("(5", "10]")},
       "Number [0 5) mult [] not [] | Number 5) [10 mult [] not []"},
      {"no multiple of 2 in the gap",
       {number_leaf("(5", "10]", {"2"}), number_leaf("[0", "5)", {"2"})},
       "Number [0 [10 mult [2] not []"},
      {"3 in the gap", {number_leaf("[0", "2]", {"3"}), number_leaf("[5", "9]", {"3"})},
       "Number [0 [2 mult [3] not [] | Number [5 [9 mult [3] not []"},
      {"gap without a multiple of 3",
       {number_leaf("[0", "2]", {"3"}), number_leaf("[3", "9]", {"3"})},
       "Number [0 [9 mult [3] not []"},
      {"overlap keeps the larger maximum",
       {number_leaf("[0", "8)"), number_leaf("[2", "7]")}, "Number [0 8) mult [] not []"},
      {"open ends", {number_leaf("", "1]"), number_leaf("[0.5", "")}, "Number _ _ mult [] not []"},
      {"different divisors: the narrower goes",
       {number_leaf("[0", "10]", {"2"}), number_leaf("[0", "10]")},
       "Number [0 [10 mult [] not []"},
      {"2 divides 4", {number_leaf("[0", "10]", {"4"}), number_leaf("[-5", "20]", {"2"})},
       "Number [-5 [20 mult [2] not []"},
      {"a leaf with integers contains one without",
       {number_leaf("[0", "1]", {}, true), number_leaf("[0", "2]")},
       "Number [0 [2 mult [] not []"},
      {"a leaf without integers contains none with them",
       {number_leaf("[0", "1]"), number_leaf("[0", "2]", {}, true)},
       "Number [0 [1 mult [] not [] | Number [0 [2 mult [] not [] no-integers"},
  };
  for (const Row& row : rows) {
    // The coalescing works in place and the rows are const, so it needs a copy.
    std::vector<NumberLeaf> leaves = row.leaves;
    coalesce_number_leaves(leaves);
    // Kept from before the second run: coalescing a result again must change nothing.
    const std::vector<NumberLeaf> once = leaves;
    EXPECT_EQ(leaves_text(leaves, make), row.expected) << row.name;
    coalesce_number_leaves(leaves);
    EXPECT_EQ(leaves_text(leaves, make), leaves_text(once, make)) << row.name << ": again";
  }
}

// For integer leaves the gap is checked against the divisors, combined into one where there are
// several. Between 10 and 12 only 11 is missing, which is no multiple of 5 or of 6, so those
// ranges join; between 10 and 16 the multiple 15 is missing, so they do not. With 1.5 the ranges
// stay apart although 11 is no multiple of it either.
TEST(Coalesce, IntegerLeaves) {
  Algebra a;
  auto make = [&](IntegerLeaf leaf) { return intern_schema(a.in(), Integer{std::move(leaf)}); };
  struct Row {
    std::string name;
    std::vector<IntegerLeaf> leaves;
    std::string expected;
  };
  // In the third row the wider leaf excludes multiples of 2, so it lacks 2 and 4 from [1,5] and
  // cannot absorb that leaf.
  const std::vector<Row> rows = {
      {"overlap", {integer_leaf(2, 10), integer_leaf(1, 3)}, "Integer [1,10] mult [] not []"},
      {"different divisors, contained",
       {integer_leaf(1, 10, {"2"}), integer_leaf(2, 4, {"4"})}, "Integer [1,10] mult [2] not []"},
      {"excluded divisor does not contain",
       {integer_leaf(0, 20, {}, {"2"}), integer_leaf(1, 5)},
       "Integer [1,5] mult [] not [] | Integer [0,20] mult [] not [2]"},
      {"no multiple of 5 in the gap", {integer_leaf(12, 20, {"5"}), integer_leaf(0, 10, {"5"})},
       "Integer [0,20] mult [5] not []"},
      {"15 in the gap", {integer_leaf(0, 10, {"5"}), integer_leaf(16, 20, {"5"})},
       "Integer [0,10] mult [5] not [] | Integer [16,20] mult [5] not []"},
      {"2 and 3 fold into 6: no multiple in the gap",
       {integer_leaf(0, 10, {"2", "3"}), integer_leaf(12, 20, {"2", "3"})},
       "Integer [0,20] mult [2,3] not []"},
      {"a divisor that is no integer joins only touching ranges",
       {integer_leaf(0, 10, {"1.5"}), integer_leaf(12, 20, {"1.5"})},
       "Integer [0,10] mult [1.5] not [] | Integer [12,20] mult [1.5] not []"},
      {"adjacent", {integer_leaf({}, 3), integer_leaf(4, {})}, "Integer [_,_] mult [] not []"},
  };
  for (const Row& row : rows) {
    std::vector<IntegerLeaf> leaves = row.leaves;
    coalesce_integer_leaves(leaves);
    EXPECT_EQ(leaves_text(leaves, make), row.expected) << row.name;
  }
}

// Length windows join only between leaves with the same patterns. Otherwise a leaf is dropped only
// if another one contains it, which takes a window at least as wide and no pattern of its own that
// the narrower leaf lacks.
TEST(Coalesce, StringLeaves) {
  Algebra a;
  auto make = [&](StringLeaf leaf) { return intern_schema(a.in(), String{std::move(leaf)}); };
  auto leaf = [](std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum,
                 std::vector<std::string> patterns) {
    StringLeaf out;
    out.lengths = window(minimum, maximum);
    for (const std::string& p : patterns) out.patterns.push_back(make_text(p));
    return out;
  };
  struct Row {
    std::string name;
    std::vector<StringLeaf> leaves;
    std::string expected;
  };
  // In the second row the windows 0 to 2 and 5 to 5 touch only through 3 to 4, which comes last,
  // so the join cannot depend on the input order.
  const std::vector<Row> rows = {
      {"adjacent lengths", {leaf(4, 10, {"^a"}), leaf(0, 3, {"^a"})}, "String [0,10] pattern ^a"},
      {"three windows", {leaf(0, 2, {"x"}), leaf(5, 5, {"x"}), leaf(3, 4, {"x"})},
       "String [0,5] pattern x"},
      {"gap stays", {leaf(5, 9, {}), leaf(0, 3, {})}, "String [0,3] | String [5,9]"},
      {"fewer constraints contain", {leaf(1, 5, {"^a"}), leaf(0, 10, {})}, "String [0,10]"},
      {"more constraints do not contain", {leaf(0, 10, {"^a"}), leaf(1, 5, {})},
       "String [1,5] | String [0,10] pattern ^a"},
  };
  for (const Row& row : rows) {
    std::vector<StringLeaf> leaves = row.leaves;
    coalesce_string_leaves(leaves);
    EXPECT_EQ(leaves_text(leaves, make), row.expected) << row.name;
  }
}

TEST(Coalesce, ArrayLeaves) {
  Algebra a;
  // Two different item schemas; 0x10 is the 16 that appears as "MultiType 16" in the expected
  // texts.
  const Schema x = a.mask(0x10);
  const Schema y = a.mask(0x01);
  auto make = [&](ArrayLeaf leaf) { return intern_schema(a.in(), Array{std::move(leaf)}); };
  auto leaf = [](std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum,
                 Schema items = {}, Distinctness distinctness = Distinctness::Unconstrained) {
    ArrayLeaf out;
    out.lengths = window(minimum, maximum);
    out.items = std::move(items);
    out.distinctness = distinctness;
    return out;
  };
  // The given minimum is that of the contains facet, not of the array length. Left absent, it
  // still demands one matching item, as JSON Schema defaults "minContains" to 1.
  auto with_contains = [](ArrayLeaf out, Schema schema, std::optional<std::int64_t> minimum) {
    out.contains.push_back(ContainsFacet{std::move(schema), limit(minimum), std::nullopt});
    return out;
  };
  auto with_prefix = [](ArrayLeaf out, std::vector<Schema> prefix) {
    out.prefix = std::move(prefix);
    return out;
  };
  constexpr auto distinct = Distinctness::AllDistinct;
  struct Row {
    std::string name;
    std::vector<ArrayLeaf> leaves;
    std::string expected;
  };
  // A leaf may be widened by arrays the union already admits. The bare leaf 3 to 8 holds the
  // arrays of x with 5 to 8 items, so the x leaf grows from [0,4] to [0,8]. Arrays of at most one
  // item are distinct by nature, so a bare [0,1] vanishes into a distinct leaf, while a bare [0,2]
  // must stay for two equal items. The empty array satisfies any item schema but no contains facet
  // that needs a match.
  const std::vector<Row> rows = {
      {"bare leaf widens an overlapping one", {leaf(3, 8), leaf(0, 4, x)},
       "Array [3,8] | Array [0,8] items(MultiType 16)"},
      {"5 separates them", {leaf(6, 9), leaf(0, 4, x)},
       "Array [6,9] | Array [0,4] items(MultiType 16)"},
      {"the empty array drops a minimum of 1", {leaf(0, 3, {}, distinct), leaf(1, 5, x)},
       "Array [_,5] items(MultiType 16) | Array [0,3] AllDistinct"},
      {"a contains facet without a minimum does not admit []",
       {with_contains(leaf({}, 3), y, {}), leaf(1, 5, x)},
       "Array [_,3] contains 1 | Array [1,5] items(MultiType 16)"},
      {"short bare leaf folds into a distinct leaf", {leaf(0, 1), leaf(2, 10, {}, distinct)},
       "Array [0,10] AllDistinct"},
      {"two items do not fold, but widen", {leaf(0, 2), leaf(3, 10, {}, distinct)},
       "Array [0,2] | Array [0,10] AllDistinct"},
      {"empty-array leaf folds into an items leaf", {leaf(0, 0), leaf(1, 3, x)},
       "Array [0,3] items(MultiType 16)"},
      {"it stays beside a contains leaf", {leaf(0, 0), with_contains(leaf(1, 3, x), y, 1)},
       "Array [0,0] | Array [0,3] items(MultiType 16) contains 1"},
      {"longer prefix dropped", {with_prefix(leaf({}, {}), {x, y}), with_prefix(leaf({}, {}), {x})},
       "Array [_,_] prefix(MultiType 16)"},
      {"distinct leaf with the same items dropped",
       {leaf(2, 5, x, distinct), leaf(0, 10, x)}, "Array [0,10] items(MultiType 16)"},
      {"a distinct leaf contains no open repeated one", {leaf(0, 10, {}, distinct), leaf(0, 5, x)},
       "Array [0,5] items(MultiType 16) | Array [0,10] AllDistinct"},
      {"same items, separate windows", {leaf(3, 4, x), leaf(0, 1, x)},
       "Array [0,1] items(MultiType 16) | Array [3,4] items(MultiType 16)"},
  };
  for (const Row& row : rows) {
    std::vector<ArrayLeaf> leaves = row.leaves;
    coalesce_array_leaves(leaves);
    std::string text;
    for (const ArrayLeaf& leaf : leaves) {
      // The distinctness is added by hand because the shape text does not show it; without it a
      // distinct leaf and a bare one would look alike here.
      text += (text.empty() ? "" : " | ") + shape(make(leaf)) +
              (leaf.distinctness == distinct ? " AllDistinct" : "");
    }
    EXPECT_EQ(text, row.expected) << row.name;
  }
}

// The function answers the negative: false means that some number leaf covers the whole integer
// leaf.
TEST(Coalesce, NumberLeafCoversIntegers) {
  const std::vector<NumberLeaf> numbers = {number_leaf("(0.5", "10.5)")};
  EXPECT_FALSE(no_number_leaf_covers(numbers, integer_leaf(1, 10), shapes::scratch_context()));
  // 11 lies above the exclusive maximum 10.5, so one value outside is enough to lose the cover.
  EXPECT_TRUE(no_number_leaf_covers(numbers, integer_leaf(1, 11), shapes::scratch_context()));
  // A leaf without integers covers none, even with both ends open.
  EXPECT_TRUE(no_number_leaf_covers(std::vector<NumberLeaf>{number_leaf("", "", {}, true)}, integer_leaf(1, 2), shapes::scratch_context()));
  // 1 and 3 both divide 6, so each multiple of 6 is in the number leaf; 4 does not divide 6, and
  // the value 6 itself is missing from the leaf in the next check.
  EXPECT_FALSE(no_number_leaf_covers(std::vector<NumberLeaf>{number_leaf("", "", {"1", "3"})}, integer_leaf(1, 9, {"6"}), shapes::scratch_context()));
  EXPECT_TRUE(no_number_leaf_covers(std::vector<NumberLeaf>{number_leaf("", "", {"4"})}, integer_leaf(1, 9, {"6"}), shapes::scratch_context()));
}

TEST(Coalesce, UnionJoinsLeavesAndPinsValues) {
  Algebra a;
  auto number = [&](NumberLeaf leaf) { return intern_schema(a.in(), Number{std::move(leaf)}); };
  auto integer = [&](IntegerLeaf leaf) { return intern_schema(a.in(), Integer{std::move(leaf)}); };
  auto unite = [](Algebra& in, std::vector<Schema> nodes) {
    return shape(unite_all(std::move(nodes), in.context));
  };
  // 5 is no multiple of 2, so the gap closes, and a range of multiples of 2 holds only integers,
  // which makes the result an integer leaf.
  EXPECT_EQ(unite(a, {number(number_leaf("[0", "5)", {"2"})), number(number_leaf("(5", "10]", {"2"}))}),
            "Integer [0,10] mult [2] not []");
  // The maximum 10 is pulled in to 9, the largest multiple of 3 below it.
  EXPECT_EQ(unite(a, {number(number_leaf("[0", "5)", {"3"})), number(number_leaf("(5", "10]", {"3"}))}),
            "Integer [0,9] mult [3] not []");
  // 5 is a multiple of 0.5 and is missing, so two leaves remain. Their exclusive ends at 5 move to
  // the nearest multiples, 4.5 and 5.5, and become inclusive.
  EXPECT_EQ(unite(a, {number(number_leaf("[0", "5)", {"0.5"})), number(number_leaf("(5", "10]", {"0.5"}))}),
            "AnyOf(Number [0 [4.5 mult [0.5] not [], Number [5.5 [10 mult [0.5] not [])");
  // 5 and 11 adjoin the range 6 to 10 and extend it; 13 stays a constant because 12 is missing.
  EXPECT_EQ(unite(a, {a.integer(6, 10), a.value("5"), a.value("11"), a.value("13")}),
            "AnyOf(Integer [5,11] mult [] not [], Const 13)");
  EXPECT_EQ(unite(a, {a.integer(6, 10), a.value("5.0")}), "Integer [5,10] mult [] not []");
  EXPECT_EQ(unite(a, {number(number_leaf("[0", "1]")), a.value("2.5"), a.value("1")}),
            "AnyOf(Number [0 [1 mult [] not [], Const 2.5)");
  EXPECT_EQ(unite(a, {number(number_leaf("(0.5", "10.5)")), integer(integer_leaf(1, 10))}),
            "Number 0.5) 10.5) mult [] not []");
  // The empty string is the only one of length 0, so it counts as the window 0 to 0 and extends
  // the lengths down to no minimum at all.
  EXPECT_EQ(unite(a, {a.string(1, 3), a.string(4, 6), a.value("\"\"")}), "String [_,6]");
  // None of the unions above may have marked the context as inexact.
  EXPECT_FALSE(a.context.inexact);

  Algebra d4(Draft::Draft4);
  // In Draft 4 a number written 5.0 is not of type integer although it equals 5, so the constant
  // cannot be folded into the integer range as it is above.
  EXPECT_EQ(unite(d4, {d4.integer(6, 10), d4.value("5")}),
            "AnyOf(Integer [6,10] mult [] not [], Const 5)");
}

}  // namespace
}  // namespace kestrova::validator::canonical
