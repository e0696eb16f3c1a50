// Intersection of object leaves and of object values with object leaves: the merged leaf, when the
// merge can be stated exactly, and that exact answers admit exactly what both operands admit.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/object_intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/object_fixture.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/compiler/driver.h"
#include "canonical_fixtures.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::ObjectSpec;
using shapes::shape;

// Checks intersection on single cases first and then over whole pools. The early tests compare
// printed shapes of merged leaves, containment answers, value sets met with leaves and pruned
// unions against expected text. The two pool tests intersect every ordered pair and compare the
// answer on sample objects with an independent verdict, once from the fixture's structural judge
// and once from the general validator. What ties them together is the context's `inexact` flag: it
// tells whether an answer must match the operands exactly or may be wider, so it has to start
// false for each intersection being measured.
TEST(ObjectIntersection, MergedLeavesAndExactness) {
  Algebra a;
  // The masks appear in decimal in the expected shapes: 0x10 as MultiType 16 and 0x08 as MultiType
  // 8.
  const Schema string = a.mask(0x10);
  const Schema number = a.mask(0x08);
  const Schema f = shared_false(a.in());
  // p covers 0 to 9 and q starts at 5, so their meet is 5 to 9, the node expected where both sides
  // carry the same pattern.
  const Schema p = a.integer(0, 9);
  const Schema q = a.integer(5, {});
  struct Row {
    std::string name;
    ObjectSpec left;
    ObjectSpec right;
    std::string merged;
    bool inexact;
  };
  // Worked cases: in the first row x meets the right side's False, while y keeps its node since
  // the left has no `additional`. With ^a: p against ^b: q and additional string, {"ab":3} passes
  // the merged leaf through ^a, yet the right side refuses it because "ab" misses ^b, hence
  // inexact. Where ^a holds mask 0x18 and `additional` is 0x10, the pattern narrows to 0x10, which
  // costs apple nothing as its node is already a string. Bounds [1,5] and [2,7] give [2,5], and
  // two equal violations become one.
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
      // The other side declares apple, which ^a matches and its `additional` does not hold:
      // ^a keeps its node (too wide for other names it matches), never binding apple to string.
      {"one-sided patterns keep their node where the other side declares a name they match",
       ObjectSpec{}.pattern("^a", p), ObjectSpec{}.additional(string).property("apple", number),
       "Object [_,_] properties{apple: MultiType 8} patterns{^a: " + shape(p) +
           "} additional(MultiType 16)",
       true},
      {"unless the other additional adds nothing to the declared name",
       ObjectSpec{}.pattern("^a", a.mask(0x18)),
       ObjectSpec{}.additional(string).property("apple", a.string(1, {})),
       "Object [_,_] properties{apple: String [1,_]} patterns{^a: MultiType 16} "
       "additional(MultiType 16)",
       false},
      {"or nothing to the pattern's node", ObjectSpec{}.pattern("^a", p),
       ObjectSpec{}.additional(a.mask(0x04)).property("apple", string),
       "Object [_,_] properties{apple: MultiType 16} patterns{^a: " + shape(p) +
           "} additional(MultiType 4)",
       false},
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
    // All rows share one context, so the flag is cleared first; otherwise the true left by the
    // fourth row could decide the fifth, which expects false.
    a.context.inexact = false;
    const ObjectLeaf merged = intersect_object_leaves(row.left.leaf, row.right.leaf, a.context);
    // The merged leaf is interned directly, without the object builder, so the text shows what the
    // merge produced, including entries such as `^a: False`.
    EXPECT_EQ(shape(intern_schema(a.in(), Object{merged})), row.merged) << row.name;
    EXPECT_EQ(a.context.inexact, row.inexact) << row.name;
  }
}

TEST(ObjectIntersection, NodeWithin) {
  Algebra a;
  // The outer node comes first and the inner one second. Swapping them gives NotShown, which says
  // only that containment was not established.
  EXPECT_EQ(node_within(a.mask(0x10), a.string(1, {}), a.context), Containment::Contained);
  EXPECT_EQ(node_within(a.string(1, {}), a.mask(0x10), a.context), Containment::NotShown);
  // S must be defined before the question is asked, since containment can be shown only by
  // following the reference to its string node.
  a.define({{"S", a.string(1, {})}});
  EXPECT_EQ(node_within(a.mask(0x10), a.ref("S"), a.context), Containment::Contained);
  // An outer node with a check the system cannot make contains only nodes carrying it too.
  StringLeaf unknown;
  unknown.formats.push_back(make_text("no-such-format"));
  const Schema outer = intern_schema(a.in(), String{unknown});
  EXPECT_EQ(node_within(outer, a.value("\"x\""), a.context), Containment::NotShown);
  // Asking about containment must leave the flag alone, even when the answer is NotShown; a caller
  // could otherwise mistake a mere question for a widened result.
  EXPECT_FALSE(a.context.inexact);
}

TEST(ObjectIntersection, ObjectValuesAgainstLeaves) {
  Algebra a;
  // A negation that the intersection leaves standing instead of deciding, as the expected shapes
  // below show.
  const Schema opaque = a.negate(a.value("\"z\""));
  struct Row {
    std::string name;
    Schema values;
    ObjectSpec leaf;
    std::string expected;
  };
  // When the leaf decides every value, the answer is the surviving set: of {"a":1}, {"a":"s"} and
  // 3, mask 0x04 on `a` keeps just the first. When something stays undecided, {"a":1} is restated
  // as an object leaf: at most 1 member, `a` required and `a` equal to Const 1 together describe
  // that one value, and the open constraint is added beside them. In the last row even Not(Const
  // 2) against Const 1 stays written out as an AllOf.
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
    // Both argument orders must print the same node, so neither the value set nor the leaf may
    // depend on being first.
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
  // Interned raw, so the property keeps its two alternatives exactly as written for the pruning to
  // work on.
  const Schema either = ObjectSpec{}.property("a", a.any({small, strings})).raw(a);
  // R is given no definition in this test; the reference only has to survive untouched, keeping
  // the node a conjunction.
  const Schema conjunction = a.all({either, a.ref("R")});
  std::vector<Schema> members = {conjunction, ObjectSpec{}.property("a", small).raw(a)};
  // Works in place on the list. An object whose `a` lies in 0 to 5 is already admitted by the
  // second member, so the conjunction needs to keep only the string alternative.
  prune_conjunction_alternatives(members, a.context);
  EXPECT_EQ(shape(members[0]), "AllOf(Object [_,_] properties{a: String [1,_]}, Ref R)");
  EXPECT_EQ(shape(members[1]), "Object [_,_] properties{a: " + shape(small) + "}");

  // The list is rebuilt from the original conjunction because the call above replaced its first
  // member.
  members = {conjunction, ObjectSpec{}.property("a", small).raw(a),
             ObjectSpec{}.property("a", strings).raw(a)};
  prune_conjunction_alternatives(members, a.context);
  // Only the property becomes False, not the whole member: objects without `a` still satisfy that
  // leaf.
  EXPECT_EQ(shape(members[0]), "AllOf(Object [_,_] properties{a: False}, Ref R)");
  // Pruning drops only what another member covers, so the union as a whole loses nothing and must
  // not be flagged.
  EXPECT_FALSE(a.context.inexact);
}

// Over a pool of object nodes, the intersection of every pair answers one node in both orders; an
// exact answer admits exactly the sample objects both operands admit, and an inexact one at least
// those (never narrower).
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
      // Patterns without `additional` against names the other side declares beside its own.
      ObjectSpec{}.pattern("a", n),
      ObjectSpec{}.property("a", n).additional(s),
      ObjectSpec{}.property("apple", a.mask(0x08)).additional(s),
  };
  std::vector<Schema> pool;
  // These nodes go through the builder, unlike the raw leaves above, so the pool holds what
  // make_object_schema returns.
  for (const ObjectSpec& spec : specs) pool.push_back(spec.built(a));
  // Adds a plain value set, so pairs of values with leaves, and of values with themselves, are
  // covered too.
  pool.push_back(a.values({"{}", R"({"a":1})", R"({"a":"x","b":"y"})"}));
  // The names tell the patterns apart: "ba" is reached by `a` but not by `^a`, and "apple" is
  // declared by one spec while both patterns match it. The values 5, 1.5 and "x" under the same
  // name separate the node ranges.
  const std::vector<std::string_view> samples = {
      "{}", R"({"a":"x"})", R"({"a":1})", R"({"a":7})", R"({"b":1})", R"({"b":"x"})",
      R"({"a":"x","b":1})", R"({"a":1,"b":"x"})", R"({"a":"x","b":"y"})", R"({"ab":3})",
      R"({"ab":7})", R"({"c":1})", R"({"c":"x"})", R"({"a":4,"c":2})", R"({"aa":"x"})",
      R"({"apple":5})", R"({"apple":1.5})", R"({"apple":"x"})", R"({"ba":1})", R"({"ba":"x"})"};
  std::size_t exact_pairs = 0;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    for (std::size_t j = 0; j < pool.size(); ++j) {
      // Each order gets its own context, so the two flags start false and can be compared without
      // one run affecting the other.
      Algebra forward;
      Algebra backward;
      const Schema ab = intersect(pool[i], pool[j], forward.context);
      const Schema ba = intersect(pool[j], pool[i], backward.context);
      EXPECT_TRUE(schemas_equal(ab, ba))
          << shape(pool[i]) << " & " << shape(pool[j]) << ": " << shape(ab) << " vs " << shape(ba);
      // The flag must not depend on the order either: an equal node reported as exact one way and
      // inexact the other would mean different things to a caller.
      EXPECT_EQ(forward.context.inexact, backward.context.inexact);
      const bool exact = !forward.context.inexact;
      if (exact) ++exact_pairs;
      for (const std::string_view sample : samples) {
        const json::Value value = *json::read_json(sample);
        // The expected verdict comes from judging each operand on its own, without using the
        // intersection under test.
        const bool both = shapes::holds(pool[i], value, a.context) &&
                          shapes::holds(pool[j], value, a.context);
        const bool admitted = shapes::holds(ab, value, a.context);
        // An exact answer is compared on every sample. An inexact one is compared only where both
        // operands admit, which then demands admission; where an operand refuses, a wider answer
        // is allowed and nothing is checked.
        if (exact || both) {
          EXPECT_EQ(admitted, both) << (exact ? "" : "(inexact) ") << shape(pool[i]) << " & "
                                    << shape(pool[j]) << " = " << shape(ab) << " on " << sample;
        }
      }
    }
  }
  // The pool has 14 specs and one value set, so 15 * 15 = 225 ordered pairs, of which at least 207
  // must be exact. A mixed pair is visited in both orders, so one that turns inexact uses up two
  // of the 18. The bound catches a change that stays sound merely by giving up exactness.
  EXPECT_GE(exact_pairs, pool.size() * pool.size() - 18);
}

// One schema of the oracle pool: its canonical node and the general validator's verdicts.
struct PoolSchema {
  std::string text;
  testing::CanonicalDocument document;
  // `records` keeps a pointer to this member, so a PoolSchema has to stay at one address for as
  // long as its records are used.
  SharedDocumentRecord shared;
  ParseRecords records;
  Schema node;
  std::optional<Validator> validator;

  // Failure is not reported from the constructor: a parse or compile that does not succeed leaves
  // `node` null or `validator` empty, and the test checks both.
  explicit PoolSchema(std::string_view schema) : text(schema), document(schema) {
    records.root_id = value_id(document.root());
    records.root_uri = std::string(testing::kRootUri);
    records.shared = &shared;
    const ParseOutcome parsed = parse_schema_object(document.root(), document.context(), true,
                                                    document.resolver(), records);
    // A node is kept only if parsing stayed exact. An operand already wider than its schema would
    // make later differences from the validator impossible to blame on the intersection.
    if (parsed && *parsed && !document.context().inexact) node = *parsed;
    // Compiled from the same text but without going through the canonical node, which makes its
    // verdicts a second opinion.
    auto compiled = compile_validator(ValidationOptions{}, testing::parse_json(schema));
    if (compiled) validator.emplace(std::move(*compiled));
  }
};

// Schemas of object constraints intersected pairwise: every answer, exact or not, admits each
// sample that the general validator accepts under both schemas (an answer is never narrower than
// its operands), and an exact answer admits no other sample. Among them the merge of patterns
// without `additional` against names the other side declares beside its `additional`.
TEST(ObjectIntersection, NeverNarrowerThanTheValidatorSaysOverAPool) {
  const std::vector<std::string_view> texts = {
      R"({"type":"object","patternProperties":{"a":{"type":"integer"}}})",
      R"({"type":"object","properties":{"a":{"type":"integer"}},"additionalProperties":{"type":"string"}})",
      R"({"type":"object","patternProperties":{"^a":{"type":"integer","maximum":9}}})",
      R"({"type":"object","properties":{"apple":{"type":"number"}},"additionalProperties":{"type":"string"}})",
      R"({"type":"object","patternProperties":{"^a":{"minimum":3}},"additionalProperties":{"type":"string"}})",
      R"({"type":"object","patternProperties":{"^b":{"type":"integer"}},"properties":{"ab":{"type":"integer"}}})",
      R"({"type":"object","properties":{"a":{"type":"string","minLength":1}},"additionalProperties":false})",
      R"({"type":"object","properties":{"apple":{"type":"integer"},"pear":{"type":"string"}},)"
      R"("additionalProperties":{"type":"integer"}})",
      R"({"type":"object","additionalProperties":{"type":"string"}})",
      R"({"type":"object","patternProperties":{"p":{"type":"integer"}},"additionalProperties":{"type":"boolean"}})",
      R"({"type":"object","required":["a"],"maxProperties":1})",
      R"({"type":"object","propertyNames":{"maxLength":2}})",
  };
  const std::vector<std::string_view> samples = {
      "{}", R"({"a":1})", R"({"a":"x"})", R"({"a":12})", R"({"a":true})", R"({"apple":5})",
      R"({"apple":1.5})", R"({"apple":"x"})", R"({"ab":3})", R"({"ab":"x"})", R"({"b":1})",
      R"({"b":"x"})", R"({"ba":2})", R"({"c":"x"})", R"({"c":1})", R"({"c":true})",
      R"({"a":1,"b":"x"})", R"({"pear":"x"})", R"({"pear":1})", R"({"p":1,"apple":2})",
      R"({"pa":3})", R"({"pa":true})", R"({"aaa":4})"};
  std::vector<std::unique_ptr<PoolSchema>> pool;
  for (const std::string_view text : texts) {
    // Held by pointer so that growth of the vector moves the pointers and not the objects, keeping
    // the address stored in `records` valid.
    pool.push_back(std::make_unique<PoolSchema>(text));
    // Stops the test at once, because the loops below dereference both without checking.
    ASSERT_TRUE(pool.back()->node && pool.back()->validator) << text;
  }
  std::vector<json::Value> values;
  for (const std::string_view sample : samples) values.push_back(testing::parse_json(sample));
  std::size_t exact_pairs = 0;
  std::size_t inexact_pairs = 0;
  for (const auto& left : pool) {
    for (const auto& right : pool) {
      // A new context for each pair, so the flag read after the intersection speaks of this pair
      // alone.
      CanonicalContext context =
          new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
      const Schema meet = intersect(left->node, right->node, context);
      const bool exact = !context.inexact;
      // The conditional yields the counter itself, so exactly one of the two goes up for each
      // pair.
      ++(exact ? exact_pairs : inexact_pairs);
      for (const json::Value& value : values) {
        // The reference verdict: a value belongs to the intersection when both validators accept
        // it.
        const bool both = left->validator->is_valid(value) && right->validator->is_valid(value);
        const Admission admission = node_admits_value(meet, to_canonical_json(value), true, context);
        // Skips samples that prove nothing: those the node cannot decide, exact answer or not, and
        // those an inexact answer is free to admit. For the first two schemas, {"ba":2} passes the
        // first through pattern `a` but fails the second, which wants a string there, so an
        // inexact meet may go either way on it.
        if (admission == Admission::Undecided || (!exact && !both)) continue;
        EXPECT_EQ(admission == Admission::Admitted, both)
            << (exact ? "" : "(inexact) ") << left->text << " & " << right->text << " = "
            << shape(meet) << " on " << json::to_compact(value);
      }
    }
  }
  // Both kinds of answer must occur in the pool; with none of one kind, the corresponding half of
  // the check above would pass without having tested anything.
  EXPECT_GT(exact_pairs, 0u);
  EXPECT_GT(inexact_pairs, 0u);
}

}  // namespace
}  // namespace kestrova::validator::canonical
