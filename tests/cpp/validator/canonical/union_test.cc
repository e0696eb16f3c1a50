// Union of node lists: flattening, the type mask absorbing parts, single-value leaves, values the
// leaves admit, negations, and the tests that prove a part redundant.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::shape;

// The union runs in the caller's context, so a budget that runs out marks a.context, and the
// result comes back as text that a table can spell out.
std::string unite(shapes::Algebra& a, std::vector<Schema> nodes) {
  return shape(unite_all(std::move(nodes), a.context));
}

// All rows share one Algebra, so the check of inexact after the loop covers the one context in
// which every union ran.
TEST(Union, Table) {
  Algebra a;
  const Schema x = a.string(1, {});
  struct Row {
    std::string name;
    std::vector<Schema> nodes;
    std::string expected;
  };
  // The mask bits can be read off the rows: null is 1, boolean 2, integer 4, number 8, string 16,
  // object 64. So null next to 0x10 gives 17, and both booleans give 18. Next to a constrained
  // object 0x3f turns into 59, because number already covers integer and bit 4 goes: 63 - 4 = 59.
  // A boolean mask is spelled out as false and true when it ends up in an Enum with other values.
  // String [1,3] loses its minimum once it gains the empty string, since a length from 0 is no
  // limit.
  const std::vector<Row> rows = {
      {"empty", {}, "False"},
      {"one node", {x}, "String [1,_]"},
      {"nested True", {x, a.any({a.integer(0, 3), shared_true(a.in())})}, "True"},
      {"False vanishes", {shared_false(a.in()), x}, "String [1,_]"},
      {"integer mask absorbs 3", {a.mask(0x04), a.value("3")}, "MultiType 4"},
      {"number mask absorbs values", {a.mask(0x08), a.value("3"), a.value("2.5")}, "MultiType 8"},
      {"six types and object", {a.mask(0x3f), a.mask(0x40)}, "True"},
      {"six types and an unconstrained object",
       {a.mask(0x3f), intern_schema(a.in(), Object{ObjectLeaf{}})}, "True"},
      {"six types and a constrained object", {a.mask(0x3f), a.object_with_minimum(1)},
       "AnyOf(MultiType 59, Object [1,_])"},
      {"null joins the mask", {a.value("null"), a.mask(0x10)}, "MultiType 17"},
      {"both booleans join the mask", {a.value("true"), a.value("false"), a.mask(0x10)},
       "MultiType 18"},
      {"mask 0x03 written as values", {a.values({"null", "\"a\""}), a.mask(0x02)},
       "Enum null false true \"a\""},
      {"integer leaf of one value", {a.integer(1, 1)}, "Const 1"},
      {"unconstrained string leaf", {a.string({}, {}), a.string({}, {}, {"^a"})}, "MultiType 16"},
      {"a leaf admits the value", {a.integer(0, 9), a.value("4"), a.value("12")},
       "AnyOf(Integer [0,9] mult [] not [], Const 12)"},
      {"a string leaf admits the value", {a.string(1, 3), a.value("\"ab\""), a.value("\"abcd\"")},
       "AnyOf(String [1,3], Const \"abcd\")"},
      {"the empty string joins the lengths", {a.string(1, 3), a.value("\"\"")}, "String [_,3]"},
      {"negation makes True", {a.negate(x), x}, "True"},
      {"conjunct whose negation is present",
       {a.all({a.ref("A"), a.ref("B")}), a.negate(a.ref("A"))}, "AnyOf(Not(Ref A), Ref B)"},
      {"absorbed conjunction", {a.all({a.ref("A"), a.ref("B")}), a.ref("A")}, "Ref A"},
  };
  for (const Row& row : rows) EXPECT_EQ(unite(a, row.nodes), row.expected) << row.name;
  EXPECT_FALSE(a.context.inexact);
}

// Draft 4 calls a number an integer only when it is written without fraction or exponent, while a
// canonical value holds 3.0 as 3. If the integer mask absorbed Const 3, a document with 3.0 would
// no longer match. The number mask admits both spellings and may absorb it.
TEST(Union, DraftDecidesIntegerValues) {
  Algebra d4(Draft::Draft4);
  EXPECT_EQ(unite(d4, {d4.mask(0x04), d4.value("3")}), "AnyOf(MultiType 4, Const 3)");
  EXPECT_EQ(unite(d4, {d4.mask(0x08), d4.value("3")}), "MultiType 8");
  EXPECT_EQ(unite(d4, {d4.integer(0, 9), d4.value("4")}),
            "AnyOf(Integer [0,9] mult [] not [], Const 4)");
}

// The nodes themselves are compared, not their text, so neither nesting nor argument order may
// leave a trace in the result.
TEST(Union, FlatteningIsOrderFree) {
  Algebra a;
  const Schema p = a.string(1, {});
  const Schema q = a.integer(0, 5);
  const Schema r = a.ref("R");
  EXPECT_EQ(unite_all({a.any({p, q}), r}, a.context), unite_all({r, q, p}, a.context));
  // Here the whole input is one node with a second union inside it, so flattening has to go deeper
  // than one level.
  EXPECT_EQ(unite_all({a.any({a.any({p, q}), r})}, a.context), unite_all({p, q, r}, a.context));
}

TEST(Union, SubsumedConjunctions) {
  Algebra a;
  const Schema strings = a.mask(0x10);
  const Schema longer = a.string(2, {});
  // AllOf(R, string of length 2+) next to AllOf(R, strings): the first implies the second.
  const Schema narrow = a.all({a.ref("R"), longer});
  const Schema wide = a.all({a.ref("R"), strings});
  // A part that implies another adds nothing to a union, so only the wider conjunction is left.
  EXPECT_EQ(unite(a, {narrow, wide}), shape(wide));
  // Neither implies the other: both stay.
  const Schema other = a.all({a.ref("R"), a.integer(0, {})});
  // The expected node is interned directly as an AnyOf rather than built by unite_all, so the
  // union is not checked against itself.
  EXPECT_EQ(unite(a, {narrow, other}),
            shape(intern_schema(a.in(), AnyOf{Branches<Schema>(branches_from_list({narrow, other}))})));
}

TEST(UnionTests, RedundancyTests) {
  Algebra a;
  NumberLeaf from_zero;
  from_zero.minimum = BoundNumber{json::Number("0"), true};
  NumberLeaf even;
  // The divisor goes through fold_divisors because the leaf holds the folded result, not a bare
  // number.
  even.multiple_of = fold_divisors({*parse_canonical_number_value("2")}, a.context);
  const std::vector<CanonicalJson> three = {to_canonical_json(*json::read_json("3"))};
  using numbers::JsonType;
  // The group is needed as long as some listed value is not admitted by a leaf: 3 passes minimum
  // 0, but is no multiple of 2.
  EXPECT_FALSE(integer_group_needed(std::vector{from_zero}, JsonType::Integer, three));
  EXPECT_TRUE(integer_group_needed(std::vector{even}, JsonType::Integer, three));
  EXPECT_TRUE(integer_group_needed({}, JsonType::Integer, three));
  // With no values there is nothing to keep a group for, whatever the leaf says.
  EXPECT_FALSE(integer_group_needed(std::vector{even}, JsonType::Integer, {}));
  // The leaf that made the group redundant for integers does not count when the type asked about
  // is string.
  EXPECT_TRUE(integer_group_needed(std::vector{from_zero}, JsonType::String, three));

  const std::vector<CanonicalJson> mixed = {to_canonical_json(*json::read_json("null")),
                                            to_canonical_json(*json::read_json("true")),
                                            to_canonical_json(*json::read_json("\"s\""))};
  // Mask 0x01 covers null alone, and the values left over keep their input order.
  const std::vector<CanonicalJson> outside = values_outside_mask(mixed, 0x01);
  ASSERT_EQ(outside.size(), 2U);
  EXPECT_EQ(json::to_compact(outside[0]->value()), "true");
  EXPECT_EQ(json::to_compact(outside[1]->value()), "\"s\"");

  const json::Value five = *json::read_json("5");
  // The string mask would reject 5 on its own, as the next check shows, but an undefined reference
  // in the same conjunction keeps the answer at false. A false here means "not proved", not
  // "admitted".
  EXPECT_FALSE(node_rejects_value(a.all({a.ref("Missing"), a.mask(0x10)}), five, a.context));
  EXPECT_TRUE(node_rejects_value(a.mask(0x10), five, a.context));
  // B contains itself, so the search for undefined references must stop at a name it has already
  // entered.
  a.define({{"A", a.mask(0x10)}, {"B", a.any({a.ref("A"), a.ref("B")})}});
  EXPECT_FALSE(reaches_undefined_reference(a.ref("B"), a.context));
  // C has no definition and sits below a negation, so the search has to look inside Not as well.
  EXPECT_TRUE(reaches_undefined_reference(a.any({a.ref("B"), a.negate(a.ref("C"))}), a.context));
}

}  // namespace
}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::shape;

// The read result is dereferenced without a check, so the text must be valid JSON.
CanonicalJson json_value(std::string_view text) {
  return to_canonical_json(*json::read_json(text));
}

TEST(ValueTests, DistinctnessAndContains) {
  Algebra a;
  // Both texts have the canonical form 1, so this pair counts as a repeated value. The empty list
  // below is distinct and holds no repetition.
  const std::vector<CanonicalJson> pair = {json_value("1"), json_value("1.0")};
  EXPECT_FALSE(values_meet_distinctness(Distinctness::AllDistinct, pair));
  EXPECT_TRUE(values_meet_distinctness(Distinctness::SomeRepeated, pair));
  EXPECT_TRUE(values_meet_distinctness(Distinctness::AllDistinct, {}));
  EXPECT_FALSE(values_meet_distinctness(Distinctness::SomeRepeated, {}));

  // A facet without counts asks for at least one match: the empty list fails, and the list with
  // one string passes.
  const std::vector<ContainsFacet> strings = {ContainsFacet{a.mask(0x10), {}, {}}};
  EXPECT_EQ(values_meet_contains(strings, {}, true, a.context), Admission::Rejected);
  const std::vector<CanonicalJson> mixed = {json_value("1"), json_value("\"s\"")};
  EXPECT_EQ(values_meet_contains(strings, mixed, true, a.context), Admission::Admitted);
  // Both counts are 0, so the single string in the mixed list is already one too many.
  const std::vector<ContainsFacet> at_most_none = {
      ContainsFacet{a.mask(0x10), numbers::BigInteger::from_u64(0), numbers::BigInteger::from_u64(0)}};
  EXPECT_EQ(values_meet_contains(at_most_none, mixed, true, a.context), Admission::Rejected);
  // Without a definition for the name no element can be judged, and the answer is neither yes nor
  // no.
  const std::vector<ContainsFacet> undefined = {ContainsFacet{a.ref("Missing"), {}, {}}};
  EXPECT_EQ(values_meet_contains(undefined, mixed, true, a.context), Admission::Undecided);
}

TEST(ValueTests, NodeAdmitsValue) {
  Algebra a;
  EXPECT_EQ(node_admits_value(a.string(1, {}), json_value("\"ab\""), true, a.context),
            Admission::Admitted);
  EXPECT_EQ(node_admits_value(a.string(3, {}), json_value("\"ab\""), true, a.context),
            Admission::Rejected);
  // Neither name is one the validator can evaluate, so this leaf tells apart the two settings of
  // the flag: false lets the value through, true leaves it undecided.
  StringLeaf unknown;
  unknown.formats = {make_text("x-mine")};
  unknown.content_media_types = {make_text("text/x-mine")};
  const Schema opaque_format = intern_schema(a.in(), String{unknown});
  EXPECT_EQ(node_admits_value(opaque_format, json_value("\"ab\""), false, a.context),
            Admission::Admitted);
  EXPECT_EQ(node_admits_value(opaque_format, json_value("\"ab\""), true, a.context),
            Admission::Undecided);
  // The names come back in sorted order, "text/x-mine" before "x-mine", and the integer branch
  // adds none.
  const auto names = unevaluable_string_keywords(a.any({opaque_format, a.integer(0, {})}), a.context);
  EXPECT_EQ(std::vector<std::string>(names->begin(), names->end()),
            (std::vector<std::string>{"text/x-mine", "x-mine"}));
  // Through a definition that refers to itself: each definition is entered once.
  a.define({{"L", a.any({opaque_format, a.ref("L")})}});
  EXPECT_EQ(unevaluable_string_keywords(a.ref("L"), a.context)->size(), 2U);
  // Another scope defines the name anew: the names follow the definition in scope.
  a.define({{"L", a.integer(0, {})}});
  // The reference is the same as before, so an answer remembered for the name L alone would be
  // stale here.
  EXPECT_TRUE(unevaluable_string_keywords(a.ref("L"), a.context)->empty());
  // A budget that runs out inside the test cannot tell, and the context learns it.
  a.context.intersection_budget = 0;
  // The text differs from the "ab" tested above, so no earlier verdict on the same value can stand
  // in for the test.
  EXPECT_EQ(node_admits_value(a.string(1, {}), json_value("\"zz\""), false, a.context),
            Admission::Undecided);
  EXPECT_TRUE(a.context.inexact);
}

TEST(Union, ArrayValuesNextToArrayLeaves) {
  Algebra a;
  ArrayLeaf distinct;
  distinct.distinctness = Distinctness::AllDistinct;
  distinct.items = a.mask(0x04);
  const Schema leaf = intern_schema(a.in(), Array{distinct});
  // [1, 2] meets both demands and vanishes. [1, 1] fails only the distinctness and ["s"] only the
  // item type, so each of those stays. The printed form of the leaf does not mention distinctness.
  EXPECT_EQ(unite(a, {leaf, a.value("[1, 2]")}), shape(leaf));
  EXPECT_EQ(unite(a, {leaf, a.value("[1, 1]")}), "AnyOf(Array [_,_] items(MultiType 4), Const [1,1])");
  EXPECT_EQ(unite(a, {leaf, a.value("[\"s\"]")}),
            "AnyOf(Array [_,_] items(MultiType 4), Const [\"s\"])");
}

}  // namespace
}  // namespace kestrova::validator::canonical
