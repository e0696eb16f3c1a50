// Negation of canonical nodes: typed leaves, value sets and type masks are checked against sample
// values (the negation admits a value exactly when the original rejects it), and the dispatcher's
// limits and fallbacks by the shape of their answers.
#include <gtest/gtest.h>

#include <functional>

#include "json/reader.h"
#include "json/writer.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/intersection.h"
#include "validator/canonical/negation.h"
#include "validator/canonical/shape.h"
#include "validator/canonical/union.h"
#include "validator/canonical/value_tests.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::shape;

constexpr std::string_view kSamples[] = {
    "null", "true", "false", "0", "-1", "1", "2", "2.5", "3", "4", "5", "6", "10", "10.5", "11",
    "-0.5", "1000", "0.25", "\"\"", "\"a\"", "\"ab\"", "\"abc\"", "\"abb\"", "\"abcdef\"",
    "\"bcd\"", "\"2024-01-01\"", "\"x@y.z\"", "[]", "[1]", "[1,1]", "[1,\"a\"]", "[\"a\",1]",
    "[\"a\",\"b\",2]", "[2.5,3]", "{}", "{\"a\":1}"};

BoundRational rational(std::string_view text) { return *parse_canonical_number_value(text); }

std::optional<numbers::BigInteger> big(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return numbers::BigInteger::from_i64(*value);
}

// The samples on which the negation disagrees with the original, and how many were decided.
struct LawCheck {
  std::string broken;
  std::size_t decided = 0;
};

LawCheck check_law(Algebra& a, const Schema& original, const Schema& negated) {
  LawCheck out;
  for (const std::string_view text : kSamples) {
    const CanonicalJson value = to_canonical_json(*json::read_json(text));
    const Admission before = node_admits_value(original, value, true, a.context);
    const Admission after = node_admits_value(negated, value, true, a.context);
    if (before == Admission::Undecided || after == Admission::Undecided) continue;
    ++out.decided;
    if ((before == Admission::Rejected) != (after == Admission::Admitted)) {
      out.broken += std::string(text) + " ";
    }
  }
  return out;
}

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
    a.context.inexact = false;
    const std::optional<Schema> negated = negate_first(a, row.node);
    ASSERT_TRUE(negated.has_value());
    EXPECT_FALSE(a.context.inexact);
    SCOPED_TRACE("negation: " + shape(*negated));
    const LawCheck law = check_law(a, row.node, *negated);
    EXPECT_EQ(law.broken, "");
    EXPECT_GT(law.decided, 20U);
  }
}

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
  std::vector<BoundRational> divisors;
  for (const auto d : multiple) divisors.push_back(rational(d));
  if (!divisors.empty()) leaf.multiple_of = fold_divisors(std::move(divisors));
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
  media.excluded.push_back(make_text("x"));
  media.content_media_types.push_back(make_text("application/json"));
  EXPECT_FALSE(negate_string_leaf(media, a.context).has_value());
}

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
  EXPECT_EQ(shape(*negate_first(a, integer_leaf(a, 0, {}))),
            "AnyOf(MultiType 115, Integer [_,-1] mult [] not [], Number _ _ mult [] not [1])");
  // Exact beyond 64 bits.
  IntegerLeaf huge;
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
  EXPECT_EQ(shape(*negate_first(a, number_leaf(a, {}, limit("10", true)))),
            "AnyOf(MultiType 115, Number 10) _ mult [] not [])");
}

TEST(Negation, TypeMasks) {
  Algebra a;
  const auto mask = [&](std::uint8_t bits) { return shape(negate_type_mask(bits, a.context)); };
  EXPECT_EQ(mask(0x04), "AnyOf(MultiType 115, Number _ _ mult [] not [1])");
  EXPECT_EQ(mask(0x08), "MultiType 115");
  EXPECT_EQ(mask(0x0c), "MultiType 115");
  EXPECT_EQ(mask(0x01), "MultiType 122");
  EXPECT_EQ(mask(0x7f), "False");
  expect_law(a, {{"integer", a.mask(0x04)}, {"string or null", a.mask(0x11)},
                 {"number and array", a.mask(0x28)}});
}

TEST(Negation, ValueSets) {
  Algebra a;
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
  EXPECT_EQ(shape(*negate_first(a, all, false)), "Not(" + shape(all) + ")");
  // AnyOf with such a part: none either way.
  const Schema any = a.any({body, raw});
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
  EXPECT_EQ(negate_first(a, disjoint)->get(), negate_type_mask(0x11, a.context).get());
}

TEST(Negation, OneOfPairLimit) {
  Algebra a;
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
  EXPECT_EQ(widest_exact, 16U);
}

TEST(Negation, References) {
  Algebra a;
  const Schema ref = a.ref("thing");
  EXPECT_FALSE(negate_first(a, ref, true).has_value());
  EXPECT_EQ(shape(*negate_first(a, ref, false)), "Not(Ref thing)");

  Definitions definitions;
  definitions.emplace("small", integer_leaf(a, {}, 3));
  definitions.emplace("self", a.negate(a.ref("self")));
  definitions.emplace("loop", a.ref("loop"));
  NegationState state;
  state.definitions = &definitions;
  std::optional<Schema> small = negate(a.ref("small"), state, a.context);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->get(), negate_first(a, definitions.at("small"))->get());
  EXPECT_TRUE(state.expanding.empty());
  EXPECT_EQ(state.expansion_budget, NegationState::kInitialExpansionBudget - 1);
  // The inner Not meets the name being expanded.
  EXPECT_FALSE(negate(a.ref("self"), state, a.context).has_value());
  // A reference to itself: the inner one is opaque, and the answer names the reference.
  state.exact_only = false;
  EXPECT_EQ(shape(*negate(a.ref("loop"), state, a.context)), "Not(Ref loop)");
  // An exhausted budget answers none.
  state.expansion_budget = 0;
  EXPECT_FALSE(negate(a.ref("small"), state, a.context).has_value());
}

TEST(Negation, ObjectLeafStaysOpaqueAndInexact) {
  Algebra a;
  const Schema object = a.object_with_minimum(1);
  EXPECT_FALSE(negate_first(a, object, true).has_value());
  EXPECT_FALSE(a.context.inexact);
  EXPECT_EQ(shape(*negate_first(a, object, false)), "Not(Object [1,_])");
  EXPECT_TRUE(a.context.inexact);
}

}  // namespace
}  // namespace kestrova::validator::canonical
