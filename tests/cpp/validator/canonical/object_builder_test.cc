// Property maps and key constraints, object values against object leaves, and the object node
// builder: what each normalisation step makes of a leaf, and that the built node admits exactly
// the objects the leaf as written admits.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/object_fixture.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using shapes::json_value;
using shapes::ObjectSpec;
using shapes::shape;

std::string keys(const PropertyMap& map) {
  std::string out;
  for (const PropertyEntry& entry : map.entries()) out += std::string(entry.key->view()) + ";";
  return out;
}

TEST(PropertyMaps, InsertKeepsTheSmallestForm) {
  Algebra a;
  PropertyMap map;
  insert_property_at(map, 0, make_text("b"), a.mask(0x10));
  EXPECT_EQ(map.form(), 1U);
  // The caller gives the index and is responsible for the order: a has to go in at 0, ahead of b,
  // for the keys to read a;b;. The form grows with the entries, from 1 to 2.
  insert_property_at(map, 0, make_text("a"), a.mask(0x04));
  EXPECT_EQ(map.form(), 2U);
  EXPECT_EQ(keys(map), "a;b;");
  // An index past the end is a broken invariant, in the list and in the one-entry form.
  EXPECT_THROW(insert_property_at(map, 3, make_text("z"), a.mask(0x04)), core::InternalError);
  PropertyMap one = property_map_of_one(make_text("a"), a.mask(0x04));
  EXPECT_THROW(insert_property_at(one, 2, make_text("z"), a.mask(0x04)), core::InternalError);
}

// Upserting a list at once leaves what upserting its entries one by one leaves: keys sorted by
// bytes (a prefix first), the last node of a repeated key, the map's own text of a key it held, and
// the smallest form.
TEST(PropertyMaps, UpsertingAListAgreesWithOneByOne) {
  Algebra a;
  const Schema n = a.mask(0x04);
  const Schema s = a.mask(0x10);
  const Schema o = a.mask(0x20);
  struct Row {
    std::vector<std::pair<std::string, Schema>> before;  // upserted one by one first
    std::vector<std::pair<std::string, Schema>> list;
  };
  // The third row mixes the cases of byte order. It comes out as the empty key, Z, t, t1, t10, t2
  // and then the two-byte key, whose first byte 0xC3 lies above the ASCII ones. In the fourth row
  // a ends with s and b with n, the last nodes given for them.
  const std::vector<Row> rows = {
      {{}, {}},
      {{}, {{"b", n}}},
      {{}, {{"t10", n}, {"t1", s}, {"t2", o}, {"t", n}, {"\xC3\xA9", s}, {"Z", o}, {"", n}}},
      {{}, {{"a", n}, {"b", s}, {"a", o}, {"b", n}, {"a", s}}},
      {{}, {{"a", n}, {"a", s}}},
      {{{"m", n}}, {{"z", s}, {"m", o}, {"a", n}}},
      {{{"m", n}, {"c", s}}, {{"c", o}}},
  };
  for (std::size_t row = 0; row < rows.size(); ++row) {
    PropertyMap expected;
    PropertyMap built;
    for (const auto& [key, node] : rows[row].before) {
      const Text text = make_text(key);
      (void)upsert_property(expected, text, node);
      (void)upsert_property(built, text, node);
    }
    std::vector<PropertyEntry> entries;
    for (const auto& [key, node] : rows[row].list) {
      // The map built step by step and the list share this Text, so the key pointers can be
      // compared afterwards. With a separate text for each side, the comparison could not tell
      // which text of a repeated key was kept.
      const Text text = make_text(key);
      (void)upsert_property(expected, text, node);
      entries.push_back(PropertyEntry{text, node});
    }
    upsert_properties(built, std::move(entries));
    EXPECT_EQ(built.form(), expected.form()) << row;
    ASSERT_EQ(built.size(), expected.size()) << row;
    for (std::size_t i = 0; i < built.size(); ++i) {
      EXPECT_EQ(built.entries()[i].key->view(), expected.entries()[i].key->view()) << row;
      // Pointers are compared, not just spellings. The map holds m before the list brings another
      // text for it, and the stored text has to stay while the node is replaced.
      EXPECT_EQ(built.entries()[i].key.get(), expected.entries()[i].key.get()) << row;
      EXPECT_EQ(built.entries()[i].schema.get(), expected.entries()[i].schema.get()) << row;
    }
  }
}

TEST(PropertyMaps, FoldMatchingPatterns) {
  Algebra a;
  const Schema old = a.string(1, {});
  const Schema p = a.string({}, 5);
  const Schema q = a.string({}, {}, {"b"});
  PropertyMap patterns;
  (void)upsert_property(patterns, make_text("^a"), p);
  (void)upsert_property(patterns, make_text("b"), q);
  PropertyMap map = property_map_of_one(make_text("ab"), old);
  // The name ab matches both ^a and b, so it collects three constraints: at least 1 character from
  // its own schema, at most 5 from ^a, and the pattern b.
  fold_matching_patterns(map, patterns, make_text("ab"), a.context);
  EXPECT_EQ(shape(*find_property(map, "ab")),
            shape(intersect(intersect(old, p, a.context), q, a.context)));
  // The check above uses intersect on the expected side too; this one fixes the result as text, so
  // an error common to both sides would show.
  EXPECT_EQ(shape(*find_property(map, "ab")), "String [1,5] pattern b");
  // A name no pattern matches: no entry made, nothing changed.
  fold_matching_patterns(map, patterns, make_text("c"), a.context);
  EXPECT_EQ(keys(map), "ab;");
  // A name only patterns reach gets an entry of their nodes.
  fold_matching_patterns(map, patterns, make_text("b"), a.context);
  // b matches the pattern b but not ^a, so the new entry is q alone, with nothing of p.
  EXPECT_EQ(shape(*find_property(map, "b")), shape(q));
}

TEST(PropertyMaps, PropertySchemaFor) {
  Algebra a;
  ObjectSpec spec;
  // x matches no pattern and px is not declared, so each of the two gets a single schema, and
  // additional applies to neither.
  spec.property("x", a.string(1, {})).pattern("^p", a.string({}, 3)).additional(a.mask(0x04));
  // Declared and matched: both apply.
  EXPECT_EQ(shape(property_schema_for(spec.leaf, "x", a.context)), "String [1,_]");
  EXPECT_EQ(shape(property_schema_for(spec.leaf, "px", a.context)), "String [_,3]");
  // Undeclared and unmatched: additional, or True without one.
  EXPECT_EQ(shape(property_schema_for(spec.leaf, "y", a.context)), "MultiType 4");
  spec.leaf.additional = {};
  EXPECT_EQ(shape(property_schema_for(spec.leaf, "y", a.context)), "True");
}

TEST(KeyConstraints, Admission) {
  Algebra a;
  const Schema ab = a.values({"\"a\"", "\"b\""});
  // A Not stays undecided on names, which lets the rows below mix a definite answer with an open
  // one.
  const Schema opaque = a.negate(a.value("\"z\""));
  struct Row {
    Schema constraint;
    std::string_view name;
    Admission expected;
  };
  // A definite answer wins where the combinator allows it: in anyOf one admitting branch settles
  // a, in allOf one rejecting part settles c. In the other two combinations the open part matters,
  // so the answer is undecided. Mask 0x11 also admits null, which makes no difference because a
  // name is a string.
  const std::vector<Row> rows = {
      {a.any({ab, opaque}), "a", Admission::Admitted},
      {a.any({ab, opaque}), "c", Admission::Undecided},
      {a.all({ab, opaque}), "a", Admission::Undecided},
      {a.all({ab, opaque}), "c", Admission::Rejected},
      {a.mask(0x10), "anything", Admission::Admitted},
      {a.mask(0x11), "anything", Admission::Admitted},
      {a.value("\"a\""), "b", Admission::Rejected},
      {a.string(2, {}, {"^a"}), "ab", Admission::Admitted},
      {a.string(2, {}, {"^a"}), "a", Admission::Rejected},
      {a.ref("Names"), "a", Admission::Undecided},
      // A NameFails violation may carry False (every name fails) or True (none does).
      {shared_false(a.in()), "a", Admission::Rejected},
      {shared_true(a.in()), "a", Admission::Admitted},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(key_constraint_admits(row.constraint, row.name, a.context), row.expected)
        << shape(row.constraint) << " on " << row.name;
  }
  // A range of integers cannot constrain a name, so it counts as a broken invariant and throws;
  // answering Rejected would hide the mistake.
  EXPECT_THROW((void)key_constraint_admits(a.integer(0, 1), "a", a.context), core::InternalError);
}

TEST(KeyConstraints, StringDomainAndFiniteNames) {
  Algebra a;
  const Schema string_or_null = a.mask(0x11);
  // The question is whether the node admits nothing but strings, and mask 0x11 lets null in. In an
  // allOf one part limited to strings is enough for the whole; in an anyOf every branch has to be
  // limited. False qualifies because it admits nothing at all.
  EXPECT_FALSE(within_string_domain(*string_or_null));
  EXPECT_TRUE(within_string_domain(*a.all({string_or_null, a.string(1, {})})));
  EXPECT_FALSE(within_string_domain(*a.any({string_or_null, a.string(1, {})})));
  EXPECT_TRUE(within_string_domain(*shared_false(a.in())));
  EXPECT_TRUE(within_string_domain(*a.values({"\"a\"", "\"b\""})));
  EXPECT_FALSE(within_string_domain(*a.values({"\"a\"", "1"})));

  // No constraint and a length window both leave the names open-ended, so there is no list to
  // give. An empty list would mean something else: that no name is allowed.
  EXPECT_FALSE(finite_key_names({}).has_value());
  EXPECT_FALSE(finite_key_names(a.string(1, {})).has_value());
  EXPECT_EQ(shapes::names(*finite_key_names(a.values({"\"b\"", "\"a\""}))), "a,b");
  EXPECT_THROW((void)finite_key_names(a.value("1")), core::InternalError);

  PropertyMap patterns;
  (void)upsert_property(patterns, make_text("^a"), a.mask(0x04));
  (void)upsert_property(patterns, make_text("b$"), a.mask(0x04));
  const std::vector<CanonicalJson> matched = {json_value("\"ax\""), json_value("\"xb\"")};
  const std::vector<CanonicalJson> unmatched = {json_value("\"ax\""), json_value("\"c\"")};
  const std::vector<CanonicalJson> number = {json_value("1")};
  // Each value needs one matching pattern, not all of them: ax matches ^a and xb matches b$. c
  // matches neither and the number 1 is no name at all, so one such value makes the answer false.
  EXPECT_TRUE(values_match_patterns(matched, patterns, a.context));
  EXPECT_FALSE(values_match_patterns(unmatched, patterns, a.context));
  EXPECT_FALSE(values_match_patterns(number, patterns, a.context));
}

TEST(CountBounds, AdmissibleNamesAndEffectiveSizes) {
  Algebra a;
  ObjectSpec spec;
  // Three names are allowed. b is closed by its False property; d is closed as well but was never
  // among the three, so it must not be subtracted. That leaves a and c, a count of 2.
  spec.names(a.values({"\"a\"", "\"b\"", "\"c\""}))
      .property("b", shared_false(a.in()))
      .property("d", shared_false(a.in()))
      .property("c", a.mask(0x04));
  EXPECT_EQ(shapes::big(admissible_name_count(spec.leaf)), "2");
  spec.max(5);
  EXPECT_EQ(shapes::big(effective_object_sizes(spec.leaf).maximum), "2");
  spec.max(1);
  EXPECT_EQ(shapes::big(effective_object_sizes(spec.leaf).maximum), "1");
  // No finite constraint, no count.
  spec.names(a.string(1, {}));
  EXPECT_FALSE(admissible_name_count(spec.leaf).has_value());
  EXPECT_EQ(shapes::big(effective_object_sizes(spec.leaf).maximum), "1");
  // An absent limit gives way to the one that is present. Of two minimums the larger is the
  // tighter one, the reverse of maximums.
  EXPECT_EQ(shapes::big(tighter_maximum(std::nullopt, numbers::BigInteger::from_u64(3))), "3");
  EXPECT_EQ(shapes::big(tighter_minimum(numbers::BigInteger::from_u64(2),
                                        numbers::BigInteger::from_u64(5))),
            "5");
}

TEST(ObjectValues, AgainstLeaves) {
  Algebra a;
  const Schema opaque = a.negate(a.value("\"z\""));
  struct Row {
    std::string name;
    ObjectSpec spec;
    std::string_view value;
    Admission expected;
  };
  // A violation needs a member that shows it, so {} fails the leaf with NameFails. An undecided
  // name must not end the scan: under the opaque key constraint, a with 1 instead of a string is
  // still rejected, while a with "s" stays undecided. In the UndeclaredValueFails rows a is named
  // and px matches ^p, so their value 1 does not count although it is no string; q with 2 does.
  const std::vector<Row> rows = {
      {"empty object, no constraint", ObjectSpec{}, "{}", Admission::Admitted},
      {"empty object below the minimum", ObjectSpec{}.min(1), "{}", Admission::Rejected},
      {"empty object, a name required", ObjectSpec{}.required({"a"}), "{}", Admission::Rejected},
      {"empty object, a violation", ObjectSpec{}.violation(NameFails{a.value("\"a\"")}), "{}",
       Admission::Rejected},
      {"required name missing", ObjectSpec{}.required({"a", "b"}), R"({"a":1})",
       Admission::Rejected},
      {"declared name also meets its patterns",
       ObjectSpec{}.property("ab", a.mask(0x04)).pattern("^a", a.integer(0, 5)), R"({"ab":7})",
       Admission::Rejected},
      {"declared name within both", ObjectSpec{}.property("ab", a.mask(0x04)).pattern("^a", a.integer(0, 5)),
       R"({"ab":3})", Admission::Admitted},
      {"additional only for undeclared, unmatched names",
       ObjectSpec{}.pattern("^a", a.mask(0x04)).additional(a.mask(0x10)),
       R"({"ax":1,"b":"s"})", Admission::Admitted},
      {"additional rejects", ObjectSpec{}.pattern("^a", a.mask(0x04)).additional(a.mask(0x10)),
       R"({"ax":1,"b":2})", Admission::Rejected},
      {"no additional: any value", ObjectSpec{}.property("a", a.mask(0x04)), R"({"b":[]})",
       Admission::Admitted},
      {"an undecided name does not stop a later rejection",
       ObjectSpec{}.names(opaque).property("a", a.mask(0x10)), R"({"a":1})",
       Admission::Rejected},
      {"an undecided name alone", ObjectSpec{}.names(opaque).property("a", a.mask(0x10)),
       R"({"a":"s"})", Admission::Undecided},
      {"key constraint rejects", ObjectSpec{}.names(a.string({}, 1)), R"({"ab":1})",
       Admission::Rejected},
      {"NameFails witnessed", ObjectSpec{}.violation(NameFails{a.value("\"a\"")}),
       R"({"a":1,"b":1})", Admission::Admitted},
      {"NameFails unwitnessed", ObjectSpec{}.violation(NameFails{a.value("\"a\"")}), R"({"a":1})",
       Admission::Rejected},
      {"PatternValueFails witnessed",
       ObjectSpec{}.violation(PatternValueFails{make_text("^a"), a.mask(0x10)}), R"({"ax":1})",
       Admission::Admitted},
      {"PatternValueFails only by unmatched names",
       ObjectSpec{}.violation(PatternValueFails{make_text("^a"), a.mask(0x10)}), R"({"b":1})",
       Admission::Rejected},
      {"UndeclaredValueFails passes over named and matched members",
       ObjectSpec{}.violation(
           UndeclaredValueFails{{make_text("a")}, {make_text("^p")}, a.mask(0x10)}),
       R"({"a":1,"px":1,"q":"s"})", Admission::Rejected},
      {"UndeclaredValueFails witnessed",
       ObjectSpec{}.violation(
           UndeclaredValueFails{{make_text("a")}, {make_text("^p")}, a.mask(0x10)}),
       R"({"a":1,"q":2})", Admission::Admitted},
  };
  for (const Row& row : rows) {
    const CanonicalJson value = json_value(row.value);
    // The leaf is judged from its fields as the spec filled them, without the builder, so these
    // rows test the admission rules and not the normal form.
    EXPECT_EQ(object_leaf_admits_value(row.spec.leaf, value->value().as_object(), a.context),
              row.expected)
        << row.name;
  }
}

TEST(ObjectBuilder, Table) {
  Algebra a;
  const Schema s = a.string(1, {});
  // One row gives ab the integers from 5 up and matches it with ^a, so folding in this range shows
  // there as 5 to 9.
  const Schema p = a.integer(0, 9);
  const Schema q = a.mask(0x10);
  // Two possible names make the key constraint finite. A maximum of 5 is then dropped because two
  // names cannot exceed it, and a maximum of 1 is dropped once a False property for a leaves b
  // alone.
  const Schema ab = a.values({"\"a\"", "\"b\""});
  const Schema f = shared_false(a.in());
  struct Row {
    std::string name;
    ObjectSpec spec;
    std::string expected;
  };
  // Limits that follow from others are left out: a minimum of 2 beside two required names, or of 1
  // beside a violation, which needs a member anyway. A maximum equal to the number of required
  // names has no room for optional ones, so property b goes. A violation that cannot happen makes
  // the leaf False, as when the schema a name should fail also constrains all names. One that a
  // required name already shows is dropped, as the required a is not "b".
  const std::vector<Row> rows = {
      {"no constraint", ObjectSpec{}, "MultiType 64"},
      {"additional True is none", ObjectSpec{}.additional(shared_true(a.in())), "MultiType 64"},
      {"additional False names the declared properties",
       ObjectSpec{}.property("a", s).property("b", p).additional(f),
       "Object [_,_] names(Enum \"a\" \"b\") properties{a: String [1,_], b: " + shape(p) + "}"},
      {"additional False, a name required that is not declared",
       ObjectSpec{}.property("a", s).property("b", p).additional(f).required({"c"}), "False"},
      {"additional False alone leaves the empty object", ObjectSpec{}.additional(f),
       "Const {}"},
      {"the empty pattern takes every name from additional",
       ObjectSpec{}.pattern("", s).additional(q), "Object [_,_] patterns{: String [1,_]}"},
      {"key constraint False, nothing required", ObjectSpec{}.names(f), "Const {}"},
      {"key constraint False, a name required", ObjectSpec{}.names(f).required({"a"}), "False"},
      {"every string is no constraint", ObjectSpec{}.names(a.mask(0x10)).min(1), "Object [1,_]"},
      {"string or null is every name", ObjectSpec{}.names(a.mask(0x11)).min(1), "Object [1,_]"},
      {"a required name whose property is False", ObjectSpec{}.required({"a"}).property("a", f),
       "False"},
      {"a required name the key constraint rejects",
       ObjectSpec{}.required({"c"}).names(ab), "False"},
      {"minimum above maximum", ObjectSpec{}.min(3).max(2), "False"},
      {"maximum 0", ObjectSpec{}.max(0), "Const {}"},
      {"minimum implied by the required names", ObjectSpec{}.required({"a", "b"}).min(2),
       "Object [_,_] required a,b"},
      {"minimum above the required names", ObjectSpec{}.required({"a", "b"}).min(3),
       "Object [3,_] required a,b"},
      {"maximum above the admissible names", ObjectSpec{}.names(ab).max(5),
       "Object [_,_] names(Enum \"a\" \"b\")"},
      {"maximum at the admissible names", ObjectSpec{}.names(ab).property("a", f).max(1),
       "Object [_,_] names(Enum \"a\" \"b\") properties{a: False}"},
      {"finite names give additional to the undeclared ones",
       ObjectSpec{}.names(ab).property("a", p).additional(s),
       "Object [_,_] names(Enum \"a\" \"b\") properties{a: " + shape(p) + ", b: String [1,_]}"},
      {"maximum at the required names drops the other properties",
       ObjectSpec{}.max(1).required({"a"}).property("a", p).property("b", q),
       "Object [_,1] required a properties{a: " + shape(p) + "}"},
      {"NameFails of the key constraint itself",
       ObjectSpec{}.names(ab).violation(NameFails{ab}), "False"},
      {"NameFails every finite name meets",
       ObjectSpec{}.names(ab).violation(NameFails{a.values({"\"a\"", "\"b\"", "\"c\""})}),
       "False"},
      {"NameFails a required name exhibits",
       ObjectSpec{}.required({"a"}).violation(NameFails{a.value("\"b\"")}),
       "Object [_,_] required a"},
      {"NameFails False, a name required",
       ObjectSpec{}.required({"a"}).violation(NameFails{f}), "Object [_,_] required a"},
      {"PatternValueFails no required name can exhibit",
       ObjectSpec{}.required({"a"}).max(1).violation(PatternValueFails{make_text("^b"), q}),
       "False"},
      {"PatternValueFails a required name may exhibit",
       ObjectSpec{}.required({"ab"}).max(1).violation(PatternValueFails{make_text("^a"), q}),
       "Object [_,1] required ab violations 1"},
      {"any violation with room for no property", ObjectSpec{}.max(0).violation(NameFails{s}),
       "False"},
      {"UndeclaredValueFails against the leaf's own additional",
       ObjectSpec{}.property("a", p).additional(q).violation(
           UndeclaredValueFails{{make_text("a")}, {}, q}),
       "False"},
      {"a violation implies one property", ObjectSpec{}.min(1).violation(NameFails{s}),
       "Object [_,_] violations 1"},
      {"finite names take the pattern schemas",
       ObjectSpec{}.names(a.values({"\"ab\"", "\"c\""})).pattern("^a", p),
       "Object [_,_] names(Enum \"ab\" \"c\") properties{ab: " + shape(p) + "}"},
      {"declared names take the pattern schemas, the patterns stay",
       ObjectSpec{}.property("ab", a.integer(5, {})).pattern("^a", p),
       "Object [_,_] properties{ab: " + shape(a.integer(5, 9)) + "} patterns{^a: " + shape(p) +
           "}"},
      {"True entries go without additional",
       ObjectSpec{}.property("a", shared_true(a.in())).pattern("^b", shared_true(a.in())).min(1),
       "Object [1,_]"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(shape(row.spec.built(a)), row.expected) << row.name;
  }
  EXPECT_FALSE(a.context.inexact);
}

// The built node admits exactly the objects the leaf as written admits, over a pool of leaves and
// a set of sample objects judged directly from the fields, and building it again changes nothing.
TEST(ObjectBuilder, BuiltNodesAdmitWhatTheirLeavesAdmit) {
  Algebra a;
  const Schema s = a.string(1, {});
  const Schema n = a.mask(0x04);
  const Schema ab = a.values({"\"a\"", "\"b\""});
  const Schema f = shared_false(a.in());
  // The pool covers the steps that rewrite a leaf. In the fifth entry, maximum 1 with a required
  // lets the builder drop property b, yet {"a":1,"b":"x"} has to stay rejected, now by the maximum
  // alone.
  const std::vector<ObjectSpec> pool = {
      ObjectSpec{}.property("a", s).additional(f),
      ObjectSpec{}.property("a", s).pattern("^b", n).additional(f),
      ObjectSpec{}.names(ab).additional(n).property("a", s),
      ObjectSpec{}.names(ab).pattern("^a", n).max(1),
      ObjectSpec{}.required({"a"}).property("a", n).property("b", s).max(1),
      ObjectSpec{}.pattern("^a", a.integer(0, 5)).property("ab", n),
      ObjectSpec{}.names(a.string({}, 1)).min(1).violation(NameFails{a.value("\"a\"")}),
      ObjectSpec{}.violation(PatternValueFails{make_text("^a"), s}),
      ObjectSpec{}.property("a", n).additional(s).violation(
          UndeclaredValueFails{{make_text("a")}, {}, s}),
      ObjectSpec{}.names(f),
      ObjectSpec{}.pattern("", s).additional(n),
      ObjectSpec{}.required({"a", "b"}).min(2).names(ab),
  };
  const std::vector<std::string_view> samples = {
      "{}", R"({"a":"x"})", R"({"a":1})", R"({"b":1})", R"({"b":"x"})", R"({"a":"x","b":1})",
      R"({"a":1,"b":"x"})", R"({"ab":3})", R"({"ab":7})", R"({"c":1})", R"({"c":"x"})",
      R"({"a":"","b":2})", R"({"aa":true})"};
  for (const ObjectSpec& spec : pool) {
    const Schema raw = spec.raw(a);
    const Schema built = spec.built(a);
    // The normal form is stable: building a built leaf again gives the same node.
    if (const auto* object = built->as<Object>()) {
      // Some leaves become another kind of node, as a False key constraint becomes Const {}, and
      // then there is no object leaf to build again. For the others a second build must change
      // nothing, or one leaf could end up as different nodes depending on how often it was built.
      EXPECT_EQ(shape(make_object_schema(*object->leaf, a.context)), shape(built));
    }
    for (const std::string_view sample : samples) {
      const json::Value value = *json::read_json(sample);
      EXPECT_EQ(shapes::holds(built, value, a.context), shapes::holds(raw, value, a.context))
          << shape(raw) << " built as " << shape(built) << " on " << sample;
    }
  }
  EXPECT_FALSE(a.context.inexact);
}

TEST(ObjectValues, UnionDropsTheValuesALeafAdmits) {
  Algebra a;
  const Schema leaf = ObjectSpec{}.property("a", a.mask(0x04)).min(1).built(a);
  // {"a":1} has the one property the minimum asks for and an integer under a, so the leaf covers
  // it and the union is the leaf alone. With "x" the value lies outside the leaf and stays as a
  // branch beside it.
  EXPECT_EQ(shape(unite_all({leaf, a.value(R"({"a":1})")}, a.context)), shape(leaf));
  EXPECT_EQ(shape(unite_all({leaf, a.value(R"({"a":"x"})")}, a.context)),
            "AnyOf(" + shape(leaf) + ", Const {\"a\":\"x\"})");
}

// An object member's value tested against a typed group of integers: under draft 4 the group admits
// 3 but not 3.0, so it cannot tell for the value 3, which stands for both; from draft 6 on it admits
// it.
TEST(ObjectValues, MembersInIntegerGroups) {
  for (const Draft draft : {Draft::Draft4, Draft::Draft202012}) {
    Algebra a(draft);
    const Admission integral = draft == Draft::Draft4 ? Admission::Undecided : Admission::Admitted;
    const Schema group = a.integers({"1", "3"});
    EXPECT_EQ(node_admits_value(group, json_value("1"), false, a.context), integral);
    // Neither 2 nor 2.0 is in the group, so both readings of the value agree and the rejection is
    // definite under either draft.
    EXPECT_EQ(node_admits_value(group, json_value("2"), false, a.context),
              Admission::Rejected);
    // raw leaves the group in place as the schema of a, so an open answer for the member has to
    // come out as the answer for the whole object.
    const Schema leaf = ObjectSpec{}.property("a", group).raw(a);
    EXPECT_EQ(object_leaf_admits_value(*leaf->as<Object>()->leaf,
                                       json_value(R"({"a":3})")->value().as_object(),
                                       a.context),
              integral);
  }
}

// With the budget spent, a key constraint that could not be brought into the string domain is
// dropped (the node gets wider, never narrower) and the context is marked inexact.
TEST(ObjectBuilder, SpentBudgetDropsTheKeyConstraint) {
  Algebra a;
  // A mask of string or null has to be intersected with the strings before it can constrain names.
  // The same mask stands in a row of the Table test, where there is budget for that step.
  const ObjectSpec spec = ObjectSpec{}.names(a.mask(0x11)).min(2);
  a.context.intersection_budget = 0;
  EXPECT_EQ(shape(spec.built(a)), "Object [2,_]");
  // The mark is what tells the two outcomes apart: with budget left, this mask also ends without a
  // key constraint, but the flag stays clear.
  EXPECT_TRUE(a.context.inexact);
}

}  // namespace
}  // namespace kestrova::validator::canonical
