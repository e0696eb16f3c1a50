// Whether a node admits a value: only an empty trial intersection rejects, the value itself or a
// typed group over it admits, and an opaque remainder cannot tell.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::shape;

CanonicalJson canonical(std::string_view json) { return to_canonical_json(*json::read_json(json)); }

// The array node whose items hold at least two strings.
Schema two_strings(Algebra& a) {
  ArrayLeaf leaf;
  leaf.contains.push_back(
      ContainsFacet{a.mask(0x10), numbers::BigInteger::from_u64(2), std::nullopt});
  return intern_schema(a.in(), Array{std::move(leaf)});
}

TEST(Admission, OpaqueRemaindersAreUndecided) {
  Algebra a;
  const Schema opaque = a.negate(two_strings(a));
  // The trials leave AllOf(Const [], Not(...)) and AllOf(Const [], OneOf(...)): both admit [].
  EXPECT_EQ(node_admits_value(opaque, canonical("[]"), false, a.context), Admission::Undecided);
  const Schema choice = a.one({a.mask(0x20), two_strings(a)});
  EXPECT_EQ(node_admits_value(choice, canonical("[]"), false, a.context), Admission::Undecided);
  EXPECT_EQ(node_admits_value(a.mask(0x10), canonical("[]"), false, a.context),
            Admission::Rejected);
  EXPECT_EQ(node_admits_value(a.mask(0x20), canonical("[]"), false, a.context),
            Admission::Admitted);

  // An array whose contains facet is such a negation keeps the value [[]] in a union.
  ArrayLeaf holder;
  holder.contains.push_back(ContainsFacet{opaque, std::nullopt, std::nullopt});
  const Schema node = intern_schema(a.in(), Array{std::move(holder)});
  EXPECT_EQ(node_admits_value(node, canonical("[[]]"), false, a.context), Admission::Undecided);
  EXPECT_NE(shape(intersect(node, a.value("[[]]"), a.context)), "False");
}

TEST(Admission, TypedGroupOverTheValueAdmitsUnderDraft4) {
  Algebra d4(Draft::Draft4);
  const Schema group = make_typed_group(d4.in(), numbers::JsonType::Object, d4.value(R"({"a":1})"));
  EXPECT_EQ(node_admits_value(group, canonical(R"({"a":1})"), false, d4.context),
            Admission::Admitted);
  // anyOf of an array whose items are that group and the value [{"a":1}]: the value is admitted by
  // the array branch and goes.
  ArrayLeaf leaf;
  leaf.items = group;
  const Schema array = intern_schema(d4.in(), Array{std::move(leaf)});
  EXPECT_EQ(shape(unite_all({array, d4.value(R"([{"a":1}])")}, d4.context)), shape(array));
}

// A canonical number stands for every spelling of it. Under draft 4 only the spelling without a
// fraction or an exponent is an integer (1 is, 1.0 is not), so a node that admits integers only
// keeps some spellings of an integral value and cannot tell for the value; from draft 6 on the type
// goes by the value and the node admits it.
TEST(Admission, IntegralValuesAgainstIntegerOnlyNodes) {
  struct Row {
    std::string_view node;
    std::string_view value;
    Admission draft4;
    Admission later;
  };
  const auto node_of = [](Algebra& a, std::string_view name) {
    if (name == "integer type") return a.mask(0x04);
    if (name == "integer [0,5]") return a.integer(0, 5);
    if (name == "integers {1,3}") return a.integers({"1", "3"});
    if (name == "number type") return a.mask(0x08);
    if (name == "number [0,_]") return a.number("0");
    if (name == "non-integer numbers") return a.number("", true);
    if (name == "items: integer type") {
      ArrayLeaf leaf;
      leaf.items = a.mask(0x04);
      return intern_schema(a.in(), Array{std::move(leaf)});
    }
    if (name == "object group over {a:1}") {
      return make_typed_group(a.in(), numbers::JsonType::Object, a.value(R"({"a":1})"));
    }
    ADD_FAILURE() << name;
    return a.mask(0);
  };
  const std::vector<Row> rows = {
      {"integer type", "1", Admission::Undecided, Admission::Admitted},
      {"integer [0,5]", "0.0", Admission::Undecided, Admission::Admitted},
      {"integers {1,3}", "3", Admission::Undecided, Admission::Admitted},
      {"items: integer type", "[1]", Admission::Undecided, Admission::Admitted},
      // Rejections and admissions that do not depend on the spelling.
      {"integer type", "1.5", Admission::Rejected, Admission::Rejected},
      {"integer [0,5]", "7", Admission::Rejected, Admission::Rejected},
      {"integers {1,3}", "2", Admission::Rejected, Admission::Rejected},
      {"number type", "1", Admission::Admitted, Admission::Admitted},
      {"number [0,_]", "2", Admission::Admitted, Admission::Admitted},
      {"object group over {a:1}", R"({"a":1.0})", Admission::Admitted, Admission::Admitted},
      // 1.0 is a number that is no integer under draft 4 only.
      {"non-integer numbers", "1", Admission::Undecided, Admission::Rejected},
      {"non-integer numbers", "1.5", Admission::Admitted, Admission::Admitted},
  };
  for (const Row& row : rows) {
    for (const Draft draft : {Draft::Draft4, Draft::Draft6, Draft::Draft202012}) {
      Algebra a(draft);
      const Admission expected = draft == Draft::Draft4 ? row.draft4 : row.later;
      EXPECT_EQ(node_admits_value(node_of(a, row.node), canonical(row.value), false, a.context), expected)
          << row.node << " / " << row.value << " under draft " << static_cast<int>(draft);
    }
  }
}

// What a union does with such a value: from draft 6 on the array of integers holds [1] and the value
// goes; under draft 4 it holds [1] but not [1.0], so the value stays beside it.
TEST(Admission, UnionsKeepValuesAnIntegerOnlyNodeTakesInPartUnderDraft4) {
  for (const Draft draft : {Draft::Draft4, Draft::Draft202012}) {
    Algebra a(draft);
    ArrayLeaf leaf;
    leaf.items = a.mask(0x04);
    const Schema array = intern_schema(a.in(), Array{std::move(leaf)});
    const Schema united = unite_all({array, a.value("[1]")}, a.context);
    if (draft == Draft::Draft4) {
      EXPECT_EQ(shape(united), "AnyOf(" + shape(array) + ", Const [1])");
    } else {
      EXPECT_EQ(shape(united), shape(array));
    }
  }
}

}  // namespace
}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {
namespace {

// A chain of definitions D0 -> D1 -> ... -> D(n-1) -> `last`.
std::vector<std::pair<std::string, Schema>> chain(shapes::Algebra& a, std::size_t n,
                                                  const Schema& last) {
  std::vector<std::pair<std::string, Schema>> definitions;
  definitions.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    definitions.emplace_back("D" + std::to_string(i),
                             i + 1 < n ? a.ref("D" + std::to_string(i + 1)) : last);
  }
  return definitions;
}

TEST(Admission, LongReferenceChainsAreWalkedOnceAndForgottenWithTheirScope) {
  constexpr std::size_t kLength = 100'000;
  shapes::Algebra a;
  a.define(chain(a, kLength, a.ref("missing")));
  const Schema head = a.ref("D0");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(reaches_undefined_reference(head, a.context));
    ASSERT_EQ(node_admits_value(head, canonical("1"), false, a.context), Admission::Undecided);
  }
  EXPECT_TRUE(reaches_undefined_reference(a.ref("D500"), a.context));

  a.define(chain(a, kLength, a.mask(0x04)));
  EXPECT_FALSE(reaches_undefined_reference(head, a.context));
  // The definitions of the walk are known now, up to the memo's limit.
  EXPECT_EQ(a.context.undefined_memo_size(), CanonicalContext::kUnevaluableMemoLimit);
  EXPECT_FALSE(reaches_undefined_reference(a.ref("D777"), a.context));
}

}  // namespace
}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {
namespace {

TEST(Admission, ArrayValuesAgainstArrayLeaves) {
  shapes::Algebra a;
  ArrayLeaf distinct;
  distinct.distinctness = Distinctness::AllDistinct;
  const Schema distinct_node = intern_schema(a.in(), Array{std::move(distinct)});
  EXPECT_EQ(shapes::shape(intersect(a.values({"[1]", "[1,1]", "\"x\""}), distinct_node, a.context)),
            "Const [1]");

  // An element the items schema admits only through a reference is still exact.
  a.define({{"N", a.mask(0x04)}});
  ArrayLeaf referenced;
  referenced.items = a.ref("N");
  const Schema referenced_node = intern_schema(a.in(), Array{std::move(referenced)});
  EXPECT_EQ(shapes::shape(intersect(a.values({"[1,2]", "[\"a\"]"}), referenced_node, a.context)),
            "Const [1,2]");

  // An element that meets an opaque items schema leaves a residual array of that one length.
  ArrayLeaf opaque;
  opaque.items = a.negate(two_strings(a));
  const Schema opaque_node = intern_schema(a.in(), Array{std::move(opaque)});
  const Schema residual = intersect(a.value("[[]]"), opaque_node, a.context);
  EXPECT_EQ(shapes::shape(residual), "Array [1,1] prefix(AllOf(Const [], Not(Array [_,_] contains 1)))");
  EXPECT_FALSE(a.context.inexact);
}

}  // namespace
}  // namespace kestrova::validator::canonical
