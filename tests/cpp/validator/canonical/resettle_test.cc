// Resettling nodes against settled definitions: what comes back as the very same node, and what is
// built again through the algebra.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/negation.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/resettle.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/law_samples.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::integers_between;
using shapes::shape;


// Settled definitions in the lookup context ("empty" settled to False, "text" to strings, "held"
// held back), the same map handed to the steps that read definitions, and a second context for
// unions and negations.
struct Settled {
  Settled() {
    definitions.emplace("empty", shared_false(a.in()));
    definitions.emplace("text", a.mask(0x10));
    definitions.emplace("held", shared_false(a.in()));
    definitions.emplace("small", integers_between(a, {}, 3));
    replace_context_scope(a.context, std::make_shared<Definitions>(definitions), {"held"});
  }
  Schema resettle(const Schema& node) { return resettle_schema(node, definitions, a.context, u.context); }

  Algebra a;
  Algebra u;
  Definitions definitions;
};

TEST(Resettle, ReferencesAndUnchangedNodes) {
  Settled s;
  Algebra& a = s.a;
  EXPECT_TRUE(s.resettle(a.ref("empty"))->is<False>());
  // Held back, or settled to something else: the reference stays.
  EXPECT_EQ(s.resettle(a.ref("held")).get(), a.ref("held").get());
  EXPECT_EQ(s.resettle(a.ref("text")).get(), a.ref("text").get());
  EXPECT_EQ(s.resettle(a.ref("unknown")).get(), a.ref("unknown").get());
  // Nothing to change: the very same node.
  for (const Schema& node :
       {a.any({a.ref("held"), a.mask(0x01)}), a.integers({"1", "3"}), integers_between(a, 0, 5),
        a.negate(a.ref("held")), a.one({a.ref("held"), a.ref("unknown")}), a.value("\"x\"")}) {
    EXPECT_EQ(s.resettle(node).get(), node.get()) << shape(node);
  }
}

TEST(Resettle, CombinatorsAreBuiltAgain) {
  Settled s;
  Algebra& a = s.a;
  // An operand gone empty.
  EXPECT_EQ(shape(s.resettle(a.any({a.ref("empty"), a.mask(0x01)}))), "Const null");
  EXPECT_TRUE(s.resettle(a.all({a.ref("empty"), a.mask(0x01)}))->is<False>());
  // Operands unchanged, but one resolves: folded again with intersect, which answers the reference
  // for its whole target.
  EXPECT_EQ(shape(s.resettle(a.all({a.ref("text"), a.mask(0x11)}))), "Ref text");
  // A not whose body changed is negated again; one whose body did not stays.
  EXPECT_TRUE(s.resettle(a.negate(a.ref("empty")))->is<True>());
  const Schema kept = a.negate(a.ref("text"));
  EXPECT_EQ(s.resettle(kept).get(), kept.get());
  // A oneOf without references goes through the reduction first.
  EXPECT_EQ(shape(s.resettle(a.one({a.value("1"), a.values({"1", "2"})}))), "Const 2");
  // One with references: a False operand goes; proved disjoint, the union of the operands.
  const Schema one = s.resettle(a.one({a.ref("empty"), a.ref("text"), a.mask(0x04)}));
  EXPECT_EQ(shape(one), shape(unite_all({a.ref("text"), a.mask(0x04)}, a.context)));
  EXPECT_EQ(shape(s.resettle(a.one({a.ref("empty"), a.ref("held"), a.ref("unknown")}))),
            "OneOf(Ref held, Ref unknown)");
}

TEST(Resettle, ArraysAndObjects) {
  Settled s;
  Algebra& a = s.a;
  const auto array_of = [&](Schema items) {
    ArrayLeaf leaf;
    leaf.items = std::move(items);
    return intern_schema(a.in(), Array{std::move(leaf)});
  };
  // Items that resolve: rebuilt through the array builder even when nothing else changed (here
  // the builder turns a maximum length 0 into the empty array).
  ArrayLeaf none_long;
  none_long.items = a.ref("text");
  none_long.lengths.maximum = numbers::BigInteger::from_u64(0);
  EXPECT_EQ(shape(s.resettle(intern_schema(a.in(), Array{none_long}))), "Const []");
  none_long.items = a.ref("held");
  const Schema held = intern_schema(a.in(), Array{none_long});
  EXPECT_EQ(s.resettle(held).get(), held.get());
  const Schema texts = array_of(a.ref("text"));
  EXPECT_EQ(s.resettle(texts).get(), make_array_schema(*texts->as<Array>()->leaf, a.context).get());
  // A prefix position gone empty: only arrays too short to have it.
  ArrayLeaf positions;
  positions.prefix = {a.mask(0x04), a.ref("empty")};
  const Schema short_arrays = s.resettle(intern_schema(a.in(), Array{positions}));
  EXPECT_EQ(shape(short_arrays), "Array [_,1] prefix(MultiType 4)");

  // An object property gone empty; the same object with a held reference stays.
  const auto object_of = [&](Schema value) {
    ObjectLeaf leaf;
    leaf.properties = property_map_of_one(make_text("p"), std::move(value));
    return intern_schema(a.in(), Object{std::move(leaf)});
  };
  const Schema changed = s.resettle(object_of(a.ref("empty")));
  ASSERT_TRUE(changed->is<Object>()) << shape(changed);
  EXPECT_TRUE((*find_property(changed->as<Object>()->leaf->properties, "p"))->is<False>());
  const Schema unchanged = object_of(a.ref("held"));
  EXPECT_EQ(s.resettle(unchanged).get(), unchanged.get());
}

}  // namespace
}  // namespace kestrova::validator::canonical
