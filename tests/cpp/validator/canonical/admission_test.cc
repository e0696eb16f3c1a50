// Whether a node admits a value: only an empty trial intersection rejects, the value itself or a
// typed group over it admits, and an opaque remainder cannot tell.
#include <gtest/gtest.h>

#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/intersection.h"
#include "validator/canonical/shape.h"
#include "validator/canonical/union.h"
#include "validator/canonical/value_tests.h"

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
