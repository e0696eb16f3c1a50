// Intersection of object leaves and of object values with object leaves: the merged leaf, when the
// merge can be stated exactly, and that exact answers admit exactly what both operands admit.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/object_intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/object_fixture.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::ObjectSpec;
using shapes::shape;

TEST(ObjectIntersection, MergedLeavesAndExactness) {
  Algebra a;
  const Schema string = a.mask(0x10);
  const Schema number = a.mask(0x08);
  const Schema f = shared_false(a.in());
  const Schema p = a.integer(0, 9);
  const Schema q = a.integer(5, {});
  struct Row {
    std::string name;
    ObjectSpec left;
    ObjectSpec right;
    std::string merged;
    bool inexact;
  };
  const std::vector<Row> rows = {
      {"a name of one side meets the other side's additional",
       ObjectSpec{}.property("x", string), ObjectSpec{}.property("y", number).additional(f),
       "Object [_,_] properties{x: False, y: MultiType 8} additional(False)", false},
      {"unless a pattern of that side reaches it", ObjectSpec{}.property("x", string),
       ObjectSpec{}.property("y", number).pattern("^x", p).additional(f),
       "Object [_,_] properties{x: MultiType 16, y: MultiType 8} patterns{^x: " + shape(p) +
           "} additional(False)",
       false},
      {"one pattern on both sides", ObjectSpec{}.pattern("^a", p), ObjectSpec{}.pattern("^a", q),
       "Object [_,_] patterns{^a: " + shape(a.integer(5, 9)) + "}", false},
      {"different patterns and an additional", ObjectSpec{}.pattern("^a", p),
       ObjectSpec{}.pattern("^b", q).additional(string),
       "Object [_,_] patterns{^a: " + shape(p) + ", ^b: " + shape(q) + "} additional(MultiType 16)",
       true},
      {"different patterns, no additional", ObjectSpec{}.pattern("^a", p),
       ObjectSpec{}.pattern("^b", q),
       "Object [_,_] patterns{^a: " + shape(p) + ", ^b: " + shape(q) + "}", false},
      {"one-sided patterns take the other additional; a declared name it narrows",
       ObjectSpec{}.pattern("^a", p), ObjectSpec{}.additional(string).property("apple", number),
       "Object [_,_] properties{apple: MultiType 8} patterns{^a: False} additional(MultiType 16)",
       true},
      {"one-sided patterns take the other additional", ObjectSpec{}.pattern("^a", p),
       ObjectSpec{}.additional(string),
       "Object [_,_] patterns{^a: False} additional(MultiType 16)", false},
      {"required names joined, bounds tightened", ObjectSpec{}.required({"a", "c"}).min(1).max(5),
       ObjectSpec{}.required({"b", "c"}).min(2).max(7), "Object [2,5] required a,b,c", false},
      {"key constraints and violations joined",
       ObjectSpec{}.names(a.string(1, {})).violation(NameFails{a.value("\"a\"")}),
       ObjectSpec{}.names(a.string({}, 3)).violation(NameFails{a.value("\"a\"")}),
       "Object [_,_] names(String [1,3]) violations 1", false},
  };
  for (const Row& row : rows) {
    a.context.inexact = false;
    const ObjectLeaf merged = intersect_object_leaves(row.left.leaf, row.right.leaf, a.context);
    EXPECT_EQ(shape(intern_schema(a.in(), Object{merged})), row.merged) << row.name;
    EXPECT_EQ(a.context.inexact, row.inexact) << row.name;
  }
}

TEST(ObjectIntersection, NodeWithin) {
  Algebra a;
  EXPECT_EQ(node_within(a.mask(0x10), a.string(1, {}), a.context), Containment::Contained);
  EXPECT_EQ(node_within(a.string(1, {}), a.mask(0x10), a.context), Containment::NotShown);
  a.define({{"S", a.string(1, {})}});
  EXPECT_EQ(node_within(a.mask(0x10), a.ref("S"), a.context), Containment::Contained);
  // An outer node with a check the system cannot make contains only nodes carrying it too.
  StringLeaf unknown;
  unknown.formats.push_back(make_text("no-such-format"));
  const Schema outer = intern_schema(a.in(), String{unknown});
  EXPECT_EQ(node_within(outer, a.value("\"x\""), a.context), Containment::NotShown);
  EXPECT_FALSE(a.context.inexact);
}

TEST(ObjectIntersection, ObjectValuesAgainstLeaves) {
  Algebra a;
  const Schema opaque = a.negate(a.value("\"z\""));
  struct Row {
    std::string name;
    Schema values;
    ObjectSpec leaf;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"a required name missing", a.value(R"({"a":1})"), ObjectSpec{}.required({"b"}), "False"},
      {"a NameFails the only name meets", a.value(R"({"a":1})"),
       ObjectSpec{}.violation(NameFails{a.value("\"a\"")}), "False"},
      {"values the leaf admits exactly", a.values({R"({"a":1})", R"({"a":"s"})", "3"}),
       ObjectSpec{}.property("a", a.mask(0x04)), "Const {\"a\":1}"},
      {"a name the key constraint cannot tell", a.value(R"({"a":1})"),
       ObjectSpec{}.names(opaque),
       "Object [_,1] required a names(AllOf(MultiType 16, Not(Const \"z\"))) properties{a: "
       "Const 1}"},
      {"a violation that cannot be told stays", a.value(R"({"a":1})"),
       ObjectSpec{}.violation(UndeclaredValueFails{{}, {}, opaque}),
       "Object [_,1] required a properties{a: Const 1} violations 1"},
      {"a member whose intersection is not its value", a.value(R"({"a":1})"),
       ObjectSpec{}.property("a", a.negate(a.value("2"))),
       "Object [_,1] required a properties{a: AllOf(Const 1, Not(Const 2))}"},
  };
  for (const Row& row : rows) {
    const Schema leaf = intern_schema(a.in(), Object{row.leaf.leaf});
    EXPECT_EQ(shape(intersect(row.values, leaf, a.context)), row.expected) << row.name;
    EXPECT_EQ(shape(intersect(leaf, row.values, a.context)), row.expected) << row.name;
  }
}

// Now that object leaves intersect, a union's final pass can narrow a property alternative of a
// conjunction that another member covers; when every alternative is covered the property is False.
TEST(ObjectIntersection, CoveredAlternativesOfAConjunctionArePruned) {
  Algebra a;
  const Schema strings = a.string(1, {});
  const Schema small = a.integer(0, 5);
  const Schema either = ObjectSpec{}.property("a", a.any({small, strings})).raw(a);
  const Schema conjunction = a.all({either, a.ref("R")});
  std::vector<Schema> members = {conjunction, ObjectSpec{}.property("a", small).raw(a)};
  prune_conjunction_alternatives(members, a.context);
  EXPECT_EQ(shape(members[0]), "AllOf(Object [_,_] properties{a: String [1,_]}, Ref R)");
  EXPECT_EQ(shape(members[1]), "Object [_,_] properties{a: " + shape(small) + "}");

  members = {conjunction, ObjectSpec{}.property("a", small).raw(a),
             ObjectSpec{}.property("a", strings).raw(a)};
  prune_conjunction_alternatives(members, a.context);
  EXPECT_EQ(shape(members[0]), "AllOf(Object [_,_] properties{a: False}, Ref R)");
  EXPECT_FALSE(a.context.inexact);
}

// Over a pool of object nodes, the intersection of every pair answers one node in both orders,
// and an exact answer admits exactly the sample objects both operands admit.
TEST(ObjectIntersection, OrderFreeAndSoundOverAPool) {
  Algebra a;
  const Schema s = a.string(1, {});
  const Schema n = a.mask(0x04);
  const Schema f = shared_false(a.in());
  const std::vector<ObjectSpec> specs = {
      ObjectSpec{}.property("a", s).additional(f),
      ObjectSpec{}.property("a", n).property("b", s),
      ObjectSpec{}.pattern("^a", a.integer(0, 5)),
      ObjectSpec{}.pattern("^a", a.integer(3, {})).additional(s),
      ObjectSpec{}.additional(n),
      ObjectSpec{}.required({"a"}).max(1),
      ObjectSpec{}.required({"b"}).min(2),
      ObjectSpec{}.names(a.values({"\"a\"", "\"b\""})),
      ObjectSpec{}.names(a.string({}, 1)).violation(NameFails{a.value("\"a\"")}),
      ObjectSpec{}.violation(PatternValueFails{make_text("^a"), s}),
      ObjectSpec{}.property("ab", n).pattern("^a", a.integer(0, 9)),
  };
  std::vector<Schema> pool;
  for (const ObjectSpec& spec : specs) pool.push_back(spec.built(a));
  pool.push_back(a.values({"{}", R"({"a":1})", R"({"a":"x","b":"y"})"}));
  const std::vector<std::string_view> samples = {
      "{}", R"({"a":"x"})", R"({"a":1})", R"({"a":7})", R"({"b":1})", R"({"b":"x"})",
      R"({"a":"x","b":1})", R"({"a":1,"b":"x"})", R"({"a":"x","b":"y"})", R"({"ab":3})",
      R"({"ab":7})", R"({"c":1})", R"({"c":"x"})", R"({"a":4,"c":2})", R"({"aa":"x"})"};
  std::size_t exact_pairs = 0;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    for (std::size_t j = 0; j < pool.size(); ++j) {
      Algebra forward;
      Algebra backward;
      const Schema ab = intersect(pool[i], pool[j], forward.context);
      const Schema ba = intersect(pool[j], pool[i], backward.context);
      EXPECT_TRUE(schemas_equal(ab, ba))
          << shape(pool[i]) << " & " << shape(pool[j]) << ": " << shape(ab) << " vs " << shape(ba);
      EXPECT_EQ(forward.context.inexact, backward.context.inexact);
      if (forward.context.inexact) continue;
      ++exact_pairs;
      for (const std::string_view sample : samples) {
        const json::Value value = *json::read_json(sample);
        const bool both = shapes::holds(pool[i], value, a.context) &&
                          shapes::holds(pool[j], value, a.context);
        EXPECT_EQ(shapes::holds(ab, value, a.context), both)
            << shape(pool[i]) << " & " << shape(pool[j]) << " = " << shape(ab) << " on "
            << sample;
      }
    }
  }
  EXPECT_GE(exact_pairs, pool.size() * pool.size() - 8);
}

}  // namespace
}  // namespace kestrova::validator::canonical
