// Negation of canonical nodes: typed leaves, value sets and type masks are checked against sample
// values (the negation admits a value exactly when the original rejects it), and the dispatcher's
// limits and fallbacks by the shape of their answers.
#include <gtest/gtest.h>

#include <functional>

#include "json/reader.h"
#include "json/writer.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/negation.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/law_samples.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::shape;

BoundRational rational(std::string_view text) { return *parse_canonical_number_value(text); }

std::optional<numbers::BigInteger> big(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return numbers::BigInteger::from_i64(*value);
}

// The samples on which the negation disagrees with the original, and how many were decided.
struct LawCheck {
  // Sample texts, each followed by a space. Empty means the law held wherever both nodes gave a
  // definite answer.
  std::string broken;
  // Guards against a hollow pass: a negation that is undecided on all samples would leave broken
  // empty, but this count would stay 0.
  std::size_t decided = 0;
};

// A node and its negation must give opposite answers. For the integers from 0 up, a value such as
// 3 has to be admitted before and rejected after, and -1 the other way round; admitted by both or
// rejected by both counts as broken. Undecided on either side contradicts nothing and is passed
// over.
LawCheck check_law(Algebra& a, const Schema& original, const Schema& negated) {
  LawCheck out;
  for (const std::string_view text : shapes::kLawSamples) {
    const Admission before = shapes::admits(a, original, text);
    const Admission after = shapes::admits(a, negated, text);
    if (before == Admission::Undecided || after == Admission::Undecided) continue;
    ++out.decided;
    if ((before == Admission::Rejected) != (after == Admission::Admitted)) {
      out.broken += std::string(text) + " ";
    }
  }
  return out;
}

// Starts from a new NegationState, so no spent budget or half-expanded name carries over from an
// earlier call. It also hands in no definitions, so tests that resolve references build a state of
// their own.
std::optional<Schema> negate_first(Algebra& a, const Schema& node, bool exact_only = true) {
  NegationState state;
  state.exact_only = exact_only;
  return negate(node, state, a.context);
}

struct LawRow {
  std::string name;
  Schema node;
};

void expect_law(Algebra& a, const std::vector<LawRow>& rows) {
  for (const LawRow& row : rows) {
    SCOPED_TRACE(row.name + ": " + shape(row.node));
    // The rows share one context, and building them or negating an earlier one may have raised the
    // flag.
    a.context.inexact = false;
    const std::optional<Schema> negated = negate_first(a, row.node);
    // ASSERT leaves the whole function, so a row without a negation also ends the rows after it.
    // It has to come before the dereference below.
    ASSERT_TRUE(negated.has_value());
    EXPECT_FALSE(a.context.inexact);
    SCOPED_TRACE("negation: " + shape(*negated));
    const LawCheck law = check_law(a, row.node, *negated);
    EXPECT_EQ(law.broken, "");
    EXPECT_GT(law.decided, 20U);
  }
}

// Empty lists and absent limits put no constraint on the leaf. The leaf goes through
// make_string_schema, so the tests negate a built node, not the raw fields. Content encodings and
// media types have no parameter; tests that need them fill a StringLeaf by hand.
Schema string_leaf(Algebra& a, std::optional<std::int64_t> minimum,
                   std::optional<std::int64_t> maximum, std::vector<std::string> patterns = {},
                   std::vector<std::string> excluded_patterns = {},
                   std::vector<StringFormat> formats = {},
                   std::vector<StringFormat> excluded_formats = {},
                   std::vector<std::string> excluded = {}) {
  StringLeaf leaf;
  leaf.lengths = Bounds{big(minimum), big(maximum)};
  for (const auto& p : patterns) leaf.patterns.push_back(make_text(p));
  for (const auto& p : excluded_patterns) leaf.excluded_patterns.push_back(make_text(p));
  leaf.formats = std::move(formats);
  leaf.excluded_formats = std::move(excluded_formats);
  for (const auto& s : excluded) leaf.excluded.push_back(make_text(s));
  return make_string_schema(std::move(leaf), a.context);
}

// The divisors of an integer or number leaf, from their texts.
template <class Leaf>
void set_divisors(Leaf& leaf, const std::vector<std::string_view>& multiple,
                  const std::vector<std::string_view>& not_multiple) {
  // A value has to be a multiple of all the listed divisors, so they fold into the one divisor the
  // leaf holds: 2 and 3 together ask for multiples of 6.
  std::vector<BoundRational> divisors;
  for (const auto d : multiple) divisors.push_back(rational(d));
  if (!divisors.empty()) leaf.multiple_of = fold_divisors(std::move(divisors), shapes::scratch_context());
  // These cannot be folded the same way. A value must be a multiple of none of them, so excluding
  // 2 and 3 rules out 2, 3 and 4, not just 6; they stay a list.
  std::vector<BoundRational> excluded;
  for (const auto d : not_multiple) excluded.push_back(rational(d));
  leaf.not_multiple_of.members = normalize_divisor_members(std::move(excluded));
}

Schema integer_leaf(Algebra& a, std::optional<std::int64_t> minimum,
                    std::optional<std::int64_t> maximum, std::vector<std::string_view> multiple = {},
                    std::vector<std::string_view> not_multiple = {}) {
  IntegerLeaf leaf;
  leaf.bounds = Bounds{big(minimum), big(maximum)};
  set_divisors(leaf, multiple, not_multiple);
  return make_integer_schema(std::move(leaf), a.context);
}

std::optional<BoundNumber> limit(std::string_view text, bool inclusive) {
  if (text.empty()) return std::nullopt;
  return BoundNumber{json::Number(text), inclusive};
}

Schema number_leaf(Algebra& a, std::optional<BoundNumber> minimum,
                   std::optional<BoundNumber> maximum, std::vector<std::string_view> multiple = {},
                   std::vector<std::string_view> not_multiple = {}, bool excludes_integers = false) {
  NumberLeaf leaf;
  leaf.minimum = std::move(minimum);
  leaf.maximum = std::move(maximum);
  set_divisors(leaf, multiple, not_multiple);
  leaf.excludes_integers = excludes_integers;
  return make_number_schema(std::move(leaf), a.context);
}

// Facets are tried singly and then together, since a negation right for one facet can still go
// wrong in a combination. With lengths 1 to 3 and "ab" and "a" excluded, the negation has to admit
// those two again along with the empty string and strings of 4 or more characters.
TEST(Negation, StringLeavesByLaw) {
  Algebra a;
  const StringFormat date = BuiltinFormat::Date;
  const StringFormat email = BuiltinFormat::Email;
  expect_law(a, {
                    {"lengths 3 to 5", string_leaf(a, 3, 5)},
                    {"length at least 1", string_leaf(a, 1, {})},
                    {"length at most 2", string_leaf(a, {}, 2)},
                    {"pattern", string_leaf(a, {}, {}, {"^a"})},
                    {"two patterns", string_leaf(a, {}, {}, {"^a", "c"})},
                    {"excluded pattern", string_leaf(a, {}, {}, {}, {"b$"})},
                    {"format", string_leaf(a, {}, {}, {}, {}, {date})},
                    {"excluded format", string_leaf(a, {}, {}, {}, {}, {}, {email})},
                    {"excluded string", string_leaf(a, {}, {}, {}, {}, {}, {}, {"abc"})},
                    {"excluded strings and lengths",
                     string_leaf(a, 1, 3, {}, {}, {}, {}, {"ab", "a"})},
                    {"everything at once", string_leaf(a, 2, 6, {"^a"}, {"f$"}, {}, {}, {"abb"})},
                });
}

TEST(Negation, StringLeafShapes) {
  Algebra a;
  // The masks in these shapes are sums of type bits: 1 null, 2 boolean, 4 integer, 8 number, 16
  // string, 32 array, 64 object. 107 is 127 less 16 for string and less 4, because the number bit
  // covers integers. The window 3 to 5 leaves the lengths up to 2 and from 6.
  EXPECT_EQ(shape(*negate_first(a, string_leaf(a, 3, 5))),
            "AnyOf(MultiType 107, String [_,2], String [6,_])");
  // A minimum of 0 leaves no window below.
  EXPECT_EQ(shape(*negate_first(a, string_leaf(a, 0, {}, {"^a"}))),
            "AnyOf(MultiType 107, String [_,_] not-pattern ^a)");
  EXPECT_EQ(shape(*negate_first(a, string_leaf(a, {}, {}, {}, {}, {}, {}, {"s"}))),
            "AnyOf(MultiType 107, Const \"s\")");
  StringLeaf encoded;
  encoded.content_encodings.push_back(make_text("base64"));
  EXPECT_FALSE(negate_string_leaf(encoded, a.context).has_value());
  StringLeaf media;
  // An excluded string alone can be negated, as the Const "s" above shows. With a media type
  // beside it the whole leaf answers none, not a negation that ignores the media type.
  media.excluded.push_back(make_text("x"));
  media.content_media_types.push_back(make_text("application/json"));
  EXPECT_FALSE(negate_string_leaf(media, a.context).has_value());
}

// The last row takes the even numbers 0, 2, 4, 6, 8 and 10 between -1 and 11 and keeps 2, 4, 8 and
// 10. Its negation must admit 0 and 6 as well as odd integers, integers outside the bounds,
// non-integers and the other types.
TEST(Negation, IntegerLeavesByLaw) {
  Algebra a;
  expect_law(a, {
                    {"minimum 0", integer_leaf(a, 0, {})},
                    {"maximum 5", integer_leaf(a, {}, 5)},
                    {"2 to 10", integer_leaf(a, 2, 10)},
                    {"multiple of 2", integer_leaf(a, {}, {}, {"2"})},
                    {"multiple of 2 and 3", integer_leaf(a, {}, {}, {"2", "3"})},
                    {"not a multiple of 3", integer_leaf(a, {}, {}, {}, {"3"})},
                    {"bounded even non-multiples of 3", integer_leaf(a, -1, 11, {"2"}, {"3"})},
                });
}

TEST(Negation, IntegerLeafShapes) {
  Algebra a;
  // 115 is 127 less 4 and 8. The number bit has to go too, because it would readmit the integers
  // from 0 up. The remaining numbers come back in two pieces: integers up to -1, and numbers that
  // are not multiples of 1.
  EXPECT_EQ(shape(*negate_first(a, integer_leaf(a, 0, {}))),
            "AnyOf(MultiType 115, Integer [_,-1] mult [] not [], Number _ _ mult [] not [1])");
  // Exact beyond 64 bits.
  IntegerLeaf huge;
  // Built from text because big() takes signed 64-bit values. The window above this maximum has to
  // start exactly one higher, at 18446744073709551617.
  huge.bounds.maximum = numbers::BigInteger::from_mpz(mpz_class("18446744073709551616"));
  const std::string text = shape(negate_integer_leaf(huge, a.context));
  EXPECT_NE(text.find("Integer [18446744073709551617,_]"), std::string::npos) << text;
}

TEST(Negation, NumberLeavesByLaw) {
  Algebra a;
  expect_law(a, {
                    {"exclusive minimum 0", number_leaf(a, limit("0", false), {})},
                    {"inclusive maximum 10", number_leaf(a, {}, limit("10", true))},
                    {"2.5 to 10.5", number_leaf(a, limit("2.5", true), limit("10.5", true))},
                    {"exclusive fractional bounds",
                     number_leaf(a, limit("-0.5", false), limit("10.5", false))},
                    {"no integers", number_leaf(a, {}, {}, {}, {}, true)},
                    {"multiple of 0.5", number_leaf(a, {}, {}, {"0.5"})},
                    {"not a multiple of 0.5", number_leaf(a, {}, {}, {}, {"0.5"})},
                    {"bounded non-integer multiples of 0.25",
                     number_leaf(a, limit("0", true), limit("10", false), {"0.25"}, {}, true)},
                });
}

TEST(Negation, NumberLeafShapes) {
  Algebra a;
  // An exclusive minimum gives the numbers up to and including it.
  EXPECT_EQ(shape(*negate_first(a, number_leaf(a, limit("0", false), {}))),
            "AnyOf(MultiType 115, Number _ [0 mult [] not [])");
  // The limit changes sides and its inclusion flips; otherwise both nodes or neither would admit
  // the limit itself. In the shape the minimum stands before the maximum: [0 is a maximum that
  // includes 0, 10) a minimum that leaves out 10.
  EXPECT_EQ(shape(*negate_first(a, number_leaf(a, {}, limit("10", true)))),
            "AnyOf(MultiType 115, Number 10) _ mult [] not [])");
}

TEST(Negation, TypeMasks) {
  Algebra a;
  const auto mask = [&](std::uint8_t bits) { return shape(negate_type_mask(bits, a.context)); };
  EXPECT_EQ(mask(0x04), "AnyOf(MultiType 115, Number _ _ mult [] not [1])");
  EXPECT_EQ(mask(0x08), "MultiType 115");
  // Numbers include the integers, so 0x0c admits what 0x08 admits and has the same negation.
  EXPECT_EQ(mask(0x0c), "MultiType 115");
  EXPECT_EQ(mask(0x01), "MultiType 122");
  EXPECT_EQ(mask(0x7f), "False");
  expect_law(a, {{"integer", a.mask(0x04)}, {"string or null", a.mask(0x11)},
                 {"number and array", a.mask(0x28)}});
}

TEST(Negation, ValueSets) {
  Algebra a;
  // 121 is 127 less 2 for boolean and 4, which number covers. The boolean that was not listed is
  // added back as a value; when both are listed there is nothing to add.
  EXPECT_EQ(shape(*negate_first(a, a.values({"true"}))), "AnyOf(MultiType 121, Const false)");
  EXPECT_EQ(shape(*negate_first(a, a.values({"true", "false"}))), "MultiType 121");
  std::optional<Schema> non_empty = negate_first(a, a.values({"[]"}));
  ASSERT_TRUE(non_empty.has_value());
  EXPECT_NE(shape(*non_empty).find("Array [1,_]"), std::string::npos) << shape(*non_empty);
  EXPECT_EQ(shape(*negate_first(a, a.values({"[]", "{}"}))),
            "AnyOf(MultiType 27, Array [1,_], Object [1,_])");
  // Integers of a typed group: the integers around its members, and every non-integer.
  EXPECT_EQ(shape(*negate_first(a, a.integers({"1", "3"}))),
            "AnyOf(MultiType 115, Integer [_,0] mult [] not [], Integer [4,_] mult [] not [], "
            "Number _ _ mult [] not [1], Const 2)");
  // A non-empty array or object has no negation as a value here, and one such member makes the
  // whole set answer none, even beside 2, which could be negated.
  EXPECT_FALSE(negate_first(a, a.values({"[1]"})).has_value());
  EXPECT_FALSE(negate_first(a, a.values({"{\"a\":1}", "2"})).has_value());
  expect_law(a, {{"1 and 5", a.values({"1", "5"})},
                 {"one number", a.value("2.5")},
                 {"strings and null", a.values({"\"a\"", "\"abc\"", "null"})},
                 {"one boolean", a.value("false")}});
}

// Each array negation by shape and by the law on the samples.
TEST(Negation, ArrayLeaves) {
  Algebra a;
  const Schema integers = a.mask(0x04);
  const Schema strings = a.mask(0x10);
  struct Row {
    std::string name;
    std::function<void(ArrayLeaf&)> fill;
    std::string expected;
  };
  const std::string not_integer = "AnyOf(MultiType 115, Number _ _ mult [] not [1])";
  // 91 is 127 less 32 for array and 4. To break a prefix, a position must exist and fail, so the
  // second position asks for length 2 with True before it. To break items, one item has to fail;
  // to break contains, all items have to fail its schema, which the empty array does too. Contains
  // without limits and contains with minimum 1 both ask for at least one match, so they turn into
  // the same form.
  const std::vector<Row> rows = {
      {"lengths 1 to 2", [](ArrayLeaf& l) { l.lengths = Bounds{big(1), big(2)}; },
       "AnyOf(MultiType 91, Array [3,_], Const [])"},
      {"prefix integer, string", [&](ArrayLeaf& l) { l.prefix = {integers, strings}; },
       "AnyOf(MultiType 91, Array [1,_] prefix(" + not_integer +
           "), Array [2,_] prefix(True, MultiType 107))"},
      {"items integers", [&](ArrayLeaf& l) { l.items = integers; },
       "AnyOf(MultiType 91, Array [_,_] contains 1)"},
      {"contains a string", [&](ArrayLeaf& l) { l.contains.push_back({strings, {}, {}}); },
       "AnyOf(MultiType 91, Array [_,_] items(MultiType 107))"},
      {"contains at least one integer",
       [&](ArrayLeaf& l) { l.contains.push_back({integers, big(1), {}}); },
       "AnyOf(MultiType 91, Array [_,_] items(" + not_integer + "))"},
  };
  for (const Row& row : rows) {
    ArrayLeaf leaf;
    row.fill(leaf);
    NegationState state;
    const Schema negated = *negate_array_leaf(leaf, state, a.context);
    EXPECT_EQ(shape(negated), row.expected) << row.name;
    const LawCheck law = check_law(a, make_array_schema(leaf, a.context), negated);
    EXPECT_EQ(law.broken, "") << row.name;
    EXPECT_GT(law.decided, 20U) << row.name;
  }
  // Some item fails the items schema: the contains facet holds the negated items schema.
  ArrayLeaf items;
  items.items = integers;
  NegationState state;
  const Schema some_item = *negate_array_leaf(items, state, a.context);
  // The shape prints just the number of contains entries, so the negated schema has to be read
  // from the node. Index 1 relies on the branch order seen above: type mask first, array second.
  const auto& facet = some_item->as<AnyOf>()->branches.elements()[1]->as<Array>()->leaf->contains;
  ASSERT_EQ(facet.size(), 1U);
  EXPECT_EQ(shape(facet[0].schema), not_integer);
  EXPECT_FALSE(facet[0].minimum.has_value());
  // Distinctness turns around.
  for (const auto [given, expected] :
       {std::pair{Distinctness::AllDistinct, Distinctness::SomeRepeated},
        std::pair{Distinctness::SomeRepeated, Distinctness::AllDistinct}}) {
    ArrayLeaf leaf;
    leaf.distinctness = given;
    const Schema negated = *negate_array_leaf(leaf, state, a.context);
    const Schema array = negated->as<AnyOf>()->branches.elements()[1];
    EXPECT_EQ(array->as<Array>()->leaf->distinctness, expected);
    EXPECT_EQ(check_law(a, make_array_schema(leaf, a.context), negated).broken, "");
  }
}

// Each leaf is one step away from a leaf that ArrayLeaves negates: prefix and items together where
// either alone works, a contains minimum of 2 instead of 1, a contains maximum, and an items
// schema that itself has no negation.
TEST(Negation, ArrayLeavesThatStayUnnegated) {
  Algebra a;
  NegationState state;
  ArrayLeaf both;
  both.prefix = {a.mask(0x04)};
  both.items = a.mask(0x10);
  EXPECT_FALSE(negate_array_leaf(both, state, a.context).has_value());
  ArrayLeaf twice;
  twice.contains.push_back({a.mask(0x04), big(2), {}});
  EXPECT_FALSE(negate_array_leaf(twice, state, a.context).has_value());
  ArrayLeaf at_most;
  at_most.contains.push_back({a.mask(0x04), {}, big(3)});
  EXPECT_FALSE(negate_array_leaf(at_most, state, a.context).has_value());
  ArrayLeaf raw_item;
  raw_item.items = intern_schema(a.in(), Raw{RawJson{to_canonical_json(json::Value()), {}, {}}});
  EXPECT_FALSE(negate_array_leaf(raw_item, state, a.context).has_value());
}

TEST(Negation, Dispatcher) {
  Algebra a;
  const Schema t = shared_true(a.in());
  const Schema f = shared_false(a.in());
  EXPECT_EQ(negate_first(a, t)->get(), f.get());
  EXPECT_EQ(negate_first(a, f)->get(), t.get());
  const Schema body = integer_leaf(a, 0, 3);
  EXPECT_EQ(negate_first(a, a.negate(body))->get(), body.get());
  const Schema raw = intern_schema(a.in(), Raw{RawJson{to_canonical_json(json::Value()), {}, {}}});
  EXPECT_FALSE(negate_first(a, raw, true).has_value());
  EXPECT_FALSE(negate_first(a, raw, false).has_value());

  // AllOf with a part that cannot be negated: none, or its opaque Not.
  const Schema all = a.all({body, raw});
  EXPECT_FALSE(negate_first(a, all, true).has_value());
  // An AllOf fails when one part fails, and for the raw part no node says so. The lenient answer
  // wraps the whole AllOf in a Not; leaving that alternative out would reject values that fail the
  // raw part alone.
  EXPECT_EQ(shape(*negate_first(a, all, false)), "Not(" + shape(all) + ")");
  // AnyOf with such a part: none either way.
  const Schema any = a.any({body, raw});
  // An AnyOf fails only when all its branches fail. Dropping the raw branch from that conjunction
  // would admit values the raw branch admits.
  EXPECT_FALSE(negate_first(a, any, true).has_value());
  EXPECT_FALSE(negate_first(a, any, false).has_value());

  // Combinators of leaves obey the law.
  expect_law(a, {{"allOf", a.all({integer_leaf(a, 0, {}), a.mask(0x14)})},
                 {"anyOf", a.any({integer_leaf(a, 0, 3), string_leaf(a, 2, {})})}});
  // A value fails a oneOf when it meets both branches or neither.
  EXPECT_EQ(shape(*negate_first(a, a.one({integer_leaf(a, 0, 5), integer_leaf(a, 3, 10)}))),
            "AnyOf(MultiType 115, Integer [_,-1] mult [] not [], Integer [3,5] mult [] not [], "
            "Integer [11,_] mult [] not [], Number _ _ mult [] not [1])");
  // A oneOf of disjoint branches keeps no pair: the answer is the conjunction of negations.
  const Schema disjoint = a.one({a.mask(0x10), a.mask(0x01)});
  // No value is both string and null, so the case "both branches" is empty and "neither" is the
  // complement of mask 0x11. Getting the very node negate_type_mask gives shows that no empty pair
  // is left in the answer.
  EXPECT_EQ(negate_first(a, disjoint)->get(), negate_type_mask(0x11, a.context).get());
}

TEST(Negation, OneOfPairLimit) {
  Algebra a;
  // Branch i admits the integers from i up, so any two branches overlap from the larger start on.
  // That makes count * (count - 1) / 2 overlapping pairs: 66 for 12 branches, 55 for 11.
  const auto overlapping = [&](std::size_t count) {
    std::vector<Schema> branches;
    for (std::size_t i = 0; i < count; ++i) {
      branches.push_back(integer_leaf(a, static_cast<std::int64_t>(i), {}));
    }
    return a.one(std::move(branches));
  };
  EXPECT_FALSE(negate_first(a, overlapping(12)).has_value());  // 66 overlapping pairs
  EXPECT_TRUE(negate_first(a, overlapping(11)).has_value());   // 55
}

// The negation of an anyOf of k disjoint integer windows has about k + 3 alternatives; once the
// running conjunction passes 16 the answer is the opaque Not, even when only exact answers count.
TEST(Negation, AnyOfAlternativeLimit) {
  Algebra a;
  std::size_t first_opaque = 0;
  std::size_t widest_exact = 0;
  for (std::size_t k = 2; k <= 20 && first_opaque == 0; ++k) {
    std::vector<Schema> windows;
    for (std::size_t i = 0; i < k; ++i) {
      // Window i covers 10 * i to 10 * i + 5, so neighbours leave four integers free and do not
      // join. For k = 2 the negation has five alternatives, which is k + 3: other types, integers
      // up to -1, 6 to 9, 16 and up, and non-integers.
      const auto low = static_cast<std::int64_t>(10 * i);
      windows.push_back(integer_leaf(a, low, low + 5));
    }
    const Schema any = a.any(std::move(windows));
    const std::optional<Schema> negated = negate_first(a, any, true);
    ASSERT_TRUE(negated.has_value()) << k;
    if (const auto* opaque = (*negated)->as<Not>()) {
      EXPECT_EQ(opaque->body.get(), any.get());
      first_opaque = k;
    } else {
      ASSERT_TRUE((*negated)->is<AnyOf>()) << shape(*negated);
      widest_exact = (*negated)->as<AnyOf>()->branches.size();
    }
  }
  EXPECT_GT(first_opaque, 0U);
  // An answer with 16 alternatives is still given in full. At k + 3 alternatives that is k = 13,
  // and k = 14 would need 17.
  EXPECT_EQ(widest_exact, 16U);
}

TEST(Negation, References) {
  Algebra a;
  const Schema ref = a.ref("thing");
  EXPECT_FALSE(negate_first(a, ref, true).has_value());
  EXPECT_EQ(shape(*negate_first(a, ref, false)), "Not(Ref thing)");

  Definitions definitions;
  definitions.emplace("small", integer_leaf(a, {}, 3));
  // Unlike small, which ends at a leaf, self and loop lead back to themselves. Expanding them
  // would not end unless the state remembered which names are open.
  definitions.emplace("self", a.negate(a.ref("self")));
  definitions.emplace("loop", a.ref("loop"));
  NegationState state;
  // The state keeps a pointer, so the map has to outlive it. One state serves all the calls below,
  // which makes the spent budget and the open names visible between calls.
  state.definitions = &definitions;
  std::optional<Schema> small = negate(a.ref("small"), state, a.context);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->get(), negate_first(a, definitions.at("small"))->get());
  // The name has to be taken off once its expansion is done; left in, it would make a later use of
  // small look like a cycle. The budget pays for the one expansion made.
  EXPECT_TRUE(state.expanding.empty());
  EXPECT_EQ(state.expansion_budget, NegationState::kInitialExpansionBudget - 1);
  // The inner Not meets the name being expanded.
  EXPECT_FALSE(negate(a.ref("self"), state, a.context).has_value());
  // A reference to itself: the inner one is opaque, and the answer names the reference.
  state.exact_only = false;
  EXPECT_EQ(shape(*negate(a.ref("loop"), state, a.context)), "Not(Ref loop)");
  // An exhausted budget answers none.
  state.expansion_budget = 0;
  // This reference was negated while budget was left, and exact_only is off by now. The empty
  // budget alone decides, and no opaque Not takes the place of the answer.
  EXPECT_FALSE(negate(a.ref("small"), state, a.context).has_value());
}

// Objects: each facet of the leaf gives the objects that break it alone.
TEST(Negation, ObjectLeaves) {
  Algebra a;
  const Schema integers = a.mask(0x04);
  const Schema anything = shared_true(a.in());
  const auto texts = [](std::initializer_list<std::string_view> list) {
    std::vector<Text> out;
    for (const std::string_view name : list) out.push_back(make_text(name));
    return out;
  };
  struct Row {
    std::string name;
    std::function<void(ObjectLeaf&)> fill;
    std::string expected;
  };
  const Schema long_names = string_leaf(a, 2, {});
  // 59 is 127 less 64 for object and 4. Objects without a break "required a", which is written as
  // a property a with schema False. A property schema is broken only when the property is there,
  // so its negation also requires a. Names, patterns and additional are broken by some member that
  // fails, and become violations, of which the shape prints just the number.
  const std::vector<Row> rows = {
      {"sizes 1 to 2", [](ObjectLeaf& l) { l.sizes = Bounds{big(1), big(2)}; },
       "AnyOf(MultiType 59, Object [3,_], Const {})"},
      {"required a", [&](ObjectLeaf& l) { l.required = texts({"a"}); },
       "AnyOf(MultiType 59, Object [_,_] properties{a: False})"},
      {"property a integer",
       [&](ObjectLeaf& l) { l.properties = property_map_of_one(make_text("a"), integers); },
       "AnyOf(MultiType 59, Object [_,_] required a properties{a: AnyOf(MultiType 115, Number _ _ "
       "mult [] not [1])})"},
      {"property names", [&](ObjectLeaf& l) { l.property_names = long_names; },
       "AnyOf(MultiType 59, Object [_,_] violations 1)"},
      {"additional",
       [&](ObjectLeaf& l) {
         // Declared with True, a cannot fail and adds no branch, but it is taken out of reach of
         // additional. Two ways to fail remain: a non-integer under a name matching ^x, or under
         // an undeclared, unmatched name.
         l.properties = property_map_of_one(make_text("a"), anything);
         l.pattern_properties = property_map_of_one(make_text("^x"), integers);
         l.additional = integers;
       },
       "AnyOf(MultiType 59, Object [_,_] violations 1, Object [_,_] violations 1)"},
      {"everything at once",
       [&](ObjectLeaf& l) {
         // Alone, this minimum would give the empty object as a branch. The expected shape has
         // none because the branch for a already admits {}: a property schema asks nothing of an
         // object without that property.
         l.sizes = Bounds{big(1), {}};
         l.required = texts({"a"});
         l.properties = property_map_of_one(make_text("a"), integers);
         l.additional = a.mask(0x18);
       },
       // The union joins "a absent" and "a present but no integer" into one leaf.
       "AnyOf(MultiType 59, Object [_,_] violations 1, "
       "Object [_,_] properties{a: AnyOf(MultiType 115, Number _ _ mult [] not [1])})"},
  };
  for (const Row& row : rows) {
    ObjectLeaf leaf;
    row.fill(leaf);
    NegationState state;
    a.context.inexact = false;
    const std::optional<Schema> negated = negate_object_leaf(leaf, state, a.context);
    ASSERT_TRUE(negated.has_value()) << row.name;
    EXPECT_EQ(shape(*negated), row.expected) << row.name;
    EXPECT_FALSE(a.context.inexact) << row.name;
    const LawCheck law = check_law(a, make_object_schema(leaf, a.context), *negated);
    EXPECT_EQ(law.broken, "") << row.name;
    EXPECT_GT(law.decided, 20U) << row.name;
  }
  // Violations turn back into the keywords they negate.
  ObjectLeaf violated;
  violated.violations.push_back(NameFails{long_names});
  // The names go in unsorted and with b twice, and come out as properties a and b. Their True
  // schemas admit any value; the entries are there to keep a, b and names matching ^x out of
  // additional, as the violation does.
  violated.violations.push_back(UndeclaredValueFails{texts({"b", "a", "b"}), texts({"^x"}), integers});
  violated.violations.push_back(PatternValueFails{make_text("^y"), integers});
  NegationState violations_state;
  const Schema kept = *negate_object_leaf(violated, violations_state, a.context);
  ASSERT_TRUE(kept->is<AnyOf>()) << shape(kept);
  std::vector<std::string> branches;
  for (const Schema& branch : kept->as<AnyOf>()->branches.elements()) branches.push_back(shape(branch));
  EXPECT_EQ(branches, (std::vector<std::string>{
                          "MultiType 59", "Object [_,_] patterns{^y: MultiType 4}",
                          "Object [_,_] properties{a: True, b: True} patterns{^x: True} "
                          "additional(MultiType 4)",
                          "Object [_,_] names(String [2,_])"}));
  // A property whose schema cannot be negated leaves the leaf unnegated.
  ObjectLeaf raw_property;
  raw_property.properties = property_map_of_one(
      make_text("a"), intern_schema(a.in(), Raw{RawJson{to_canonical_json(json::Value()), {}, {}}}));
  NegationState state;
  EXPECT_FALSE(negate_object_leaf(raw_property, state, a.context).has_value());
  // Negating twice gives the objects back.
  const Schema object = a.object_with_minimum(1);
  const Schema once = *negate_first(a, object);
  EXPECT_EQ(shape(once), "AnyOf(MultiType 59, Const {})");
  EXPECT_EQ(negate_first(a, once)->get(), object.get());
}

// Negation knowing the document's definitions: which names lie on cycles of unguarded references,
// and the strict attempt followed by the lenient one.
TEST(NegationWithDefinitions, UnguardedCycles) {
  Algebra a;
  // Interned as written, without make_array_schema, so the node holds the reference just as the
  // row gives it. An item is another value than its array, which is what guards a reference in
  // this place.
  const auto array_of = [&](Schema items) {
    ArrayLeaf leaf;
    leaf.items = std::move(items);
    return intern_schema(a.in(), Array{std::move(leaf)});
  };
  const auto object_of = [&](std::string_view property, Schema value) {
    ObjectLeaf leaf;
    leaf.properties = property_map_of_one(make_text(property), std::move(value));
    return intern_schema(a.in(), Object{std::move(leaf)});
  };
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, Schema>> definitions;
    std::string names;
  };
  // anyOf, allOf and not test the same value again, so a name that returns to itself through them
  // makes no progress. items and properties move on to a value further inside, which ends with the
  // document. In the last row c leads into the cycle of a and b but does not lie on it, so it is
  // not listed.
  const std::vector<Row> rows = {
      {"no references", {{"d", a.mask(0x10)}}, ""},
      {"itself through items", {{"list", array_of(a.ref("list"))}}, ""},
      {"itself through anyOf", {{"tree", a.any({a.ref("tree"), a.mask(0x01)})}}, "tree"},
      {"itself through not", {{"odd", a.negate(a.ref("odd"))}}, "odd"},
      {"two through a property and directly",
       {{"a", object_of("next", a.ref("b"))}, {"b", a.ref("a")}},
       ""},
      {"two through allOf and anyOf",
       {{"a", a.all({a.ref("b"), a.mask(0x10)})}, {"b", a.any({a.ref("a"), a.mask(0x01)})},
        {"c", a.ref("a")}},
       "a,b"},
  };
  const auto cycle_names = [&](const Schema& node, const Definitions& definitions) {
    std::string names;
    for (const std::string& name : unguarded_cycle_names(node, definitions)) {
      names += (names.empty() ? "" : ",") + name;
    }
    return names;
  };
  for (const Row& row : rows) {
    Definitions definitions;
    std::vector<Schema> every;
    for (const auto& [name, node] : row.definitions) {
      definitions.emplace(name, node);
      every.push_back(a.ref(name));
    }
    // The node reaches every definition: all of the cycles count.
    const Schema node = every.size() == 1 ? every.front() : a.all(every);
    EXPECT_EQ(cycle_names(node, definitions), row.names) << row.name;
  }
  // Only the cycles the node reaches count, however far away (negation asks about no other name).
  Definitions chain;
  chain.emplace("a", a.ref("b"));
  // The property keeps this reference from closing an unguarded cycle, yet c behind it still
  // counts as reached from a. The cycle at d does not, because nothing on the way from a leads
  // there.
  chain.emplace("b", object_of("next", a.ref("c")));
  chain.emplace("c", a.any({a.ref("c"), a.mask(0x01)}));
  chain.emplace("d", a.any({a.ref("d"), a.mask(0x01)}));
  EXPECT_EQ(cycle_names(a.ref("a"), chain), "c");
  EXPECT_EQ(cycle_names(a.ref("d"), chain), "d");
  EXPECT_EQ(cycle_names(a.ref("nowhere"), chain), "");
  // A definition named "#" stands in for the node in the graph.
  chain.emplace("#", a.all({a.ref("c"), a.ref("d")}));
  EXPECT_EQ(cycle_names(a.ref("a"), chain), "c,d");
}

TEST(NegationWithDefinitions, Attempts) {
  Algebra a;
  Definitions definitions;
  definitions.emplace("small", integer_leaf(a, {}, 3));
  definitions.emplace("tree", a.any({a.ref("tree"), a.mask(0x01)}));
  definitions.emplace("windows", a.any({integer_leaf(a, 0, 3), integer_leaf(a, 5, 9)}));
  const auto negated = [&](const Schema& node) {
    return negate_with_definitions(node, definitions, a.context);
  };
  // Without references the first attempt decides.
  const Schema plain = integer_leaf(a, 0, 5);
  EXPECT_EQ(negated(plain)->get(), negate_first(a, plain)->get());
  // A definition is expanded in place of its reference; the law holds on the samples.
  const Schema small = *negated(a.ref("small"));
  EXPECT_EQ(small.get(), negate_first(a, definitions.at("small"))->get());
  EXPECT_EQ(check_law(a, definitions.at("small"), small).broken, "");
  // An undefined name, and a definition on an unguarded cycle, stay opaque.
  EXPECT_EQ(shape(*negated(a.ref("nowhere"))), "Not(Ref nowhere)");
  EXPECT_EQ(shape(*negated(a.ref("tree"))), "Not(Ref tree)");
  // Raw cannot be negated in either attempt.
  EXPECT_FALSE(negated(intern_schema(a.in(), Raw{RawJson{to_canonical_json(json::Value()), {}, {}}})));

  // The inexact flag: a first attempt that fails leaves no trace of what it raised.
  const Schema fails_first = a.all({a.ref("windows"), a.ref("nowhere")});
  for (const bool before : {false, true}) {
    a.context.inexact = before;
    // Without budget, negating windows can raise the flag, while nowhere makes the first attempt
    // fail. The lenient answer keeps both references opaque, windows too although it is defined.
    // Both starting values are tried because the flag has to be restored, not cleared.
    a.context.intersection_budget = 0;
    EXPECT_EQ(shape(*negated(fails_first)), "AnyOf(Not(Ref nowhere), Not(Ref windows))");
    EXPECT_EQ(a.context.inexact, before);
  }
  // A first attempt that answers keeps what it raised.
  a.context.inexact = false;
  // The budget is still 0 from the loop, so the first attempt answers and leaves the flag raised.
  // With the budget restored the same call keeps it clear, which ties the mark to the spent
  // budget.
  ASSERT_TRUE(negated(a.ref("windows")).has_value());
  EXPECT_TRUE(a.context.inexact);
  a.context.intersection_budget = CanonicalContext::kInitialIntersectionBudget;
  a.context.inexact = false;
  ASSERT_TRUE(negated(a.ref("windows")).has_value());
  EXPECT_FALSE(a.context.inexact);
}

}  // namespace
}  // namespace kestrova::validator::canonical
