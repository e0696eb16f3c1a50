// Object leaves written field by field for the object tests, and a direct judge of what a canonical
// node admits (the kinds the algebra tests use), read from the node's fields without the algebra.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/code_points.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/leaf_intersection.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/patterns.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical::shapes {

// Builds object leaves through chained calls and decides by plain recursion whether a JSON value
// satisfies a canonical node. ObjectSpec gathers one leaf, which leaves either interned as written
// or through the object builder, so a test picks whether the builder gets to act on it. The judge
// is a pair of functions calling each other: one dispatches on the kind of node, the other walks
// the members of an object and goes back to the first for names and values. Both pass along one
// context, used for definitions and patterns. A node kind the judge does not cover records a test
// failure.
struct ObjectSpec {
  ObjectLeaf leaf;

  // Bounds the number of members. A bound that is not set stays absent, which the expected shapes
  // print as `_`.
  ObjectSpec& min(std::uint64_t n) {
    leaf.sizes.minimum = numbers::BigInteger::from_u64(n);
    return *this;
  }
  ObjectSpec& max(std::uint64_t n) {
    leaf.sizes.maximum = numbers::BigInteger::from_u64(n);
    return *this;
  }
  // Names in name order.
  ObjectSpec& required(std::initializer_list<std::string_view> names) {
    // Appends in the order given, without sorting or dropping duplicates, so the order in the leaf
    // is the caller's responsibility.
    for (const std::string_view name : names) leaf.required.push_back(make_text(name));
    return *this;
  }
  ObjectSpec& names(Schema node) {
    leaf.property_names = std::move(node);
    return *this;
  }
  ObjectSpec& property(std::string_view name, Schema node) {
    (void)upsert_property(leaf.properties, make_text(name), std::move(node));
    return *this;
  }
  ObjectSpec& pattern(std::string_view pattern, Schema node) {
    (void)upsert_property(leaf.pattern_properties, make_text(pattern), std::move(node));
    return *this;
  }
  ObjectSpec& additional(Schema node) {
    leaf.additional = std::move(node);
    return *this;
  }
  ObjectSpec& violation(ObjectViolation v) {
    leaf.violations.push_back(std::move(v));
    return *this;
  }
  // The leaf interned as written, and the node the builder makes of it.
  [[nodiscard]] Schema raw(Algebra& a) const { return intern_schema(a.in(), Object{leaf}); }
  [[nodiscard]] Schema built(Algebra& a) const { return make_object_schema(leaf, a.context); }
};

// The text must be valid JSON, because the parse result is dereferenced without a check.
inline CanonicalJson json_value(std::string_view text) {
  return to_canonical_json(*json::read_json(text));
}

// Declared ahead because object_holds needs it for names and member values, while holds itself
// calls object_holds for Object nodes.
inline bool holds(const Schema& node, const json::Value& value, CanonicalContext& context);

inline bool object_holds(const ObjectLeaf& leaf, const json::Object& object,
                         CanonicalContext& context) {
  if (!bounds_admit_count(leaf.sizes, numbers::BigInteger::from_u64(object.size()))) return false;
  for (const Text& name : leaf.required) {
    if (!object.contains(name->view())) return false;
  }
  const auto matches = [&](std::string_view pattern, std::string_view name) {
    return expect_compiled_pattern(pattern, name, context);
  };
  for (const json::Member& member : object) {
    const std::string_view name = member.key.view();
    // A null key constraint admits every name. Otherwise the name is judged as a JSON string
    // value, so any node kind holds understands can constrain names.
    if (leaf.property_names &&
        !holds(leaf.property_names, json::Value::string(std::string(name)), context)) {
      return false;
    }
    bool matched = false;
    // Every matching pattern applies, so the loop goes on after a match: with ^a and ^ab both
    // present, the name "abc" has to satisfy both nodes.
    for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
      if (!matches(entry.key->view(), name)) continue;
      matched = true;
      if (!holds(entry.schema, member.value, context)) return false;
    }
    // A declared name answers to its own node in addition to the patterns above, while
    // `additional` is reached only when the name is neither declared nor matched. With property x,
    // pattern ^a and additional False, "x" and "ab" escape the False and "c" is refused.
    if (const Schema* declared = find_property(leaf.properties, name)) {
      if (!holds(*declared, member.value, context)) return false;
    } else if (!matched && leaf.additional && !holds(leaf.additional, member.value, context)) {
      return false;
    }
  }
  // A violation asks for at least one member that breaks the given constraint. Each is searched
  // for separately, so one member may witness several, and an empty object fails any leaf that
  // carries a violation.
  for (const ObjectViolation& violation : leaf.violations) {
    bool witnessed = false;
    for (const json::Member& member : object) {
      const std::string_view name = member.key.view();
      if (const auto* v = std::get_if<NameFails>(&violation)) {
        // The witness is a name the schema refuses: with Const "a" as schema, {"a":1} has no
        // witness and {"a":1,"b":2} has "b".
        witnessed = !holds(v->schema, json::Value::string(std::string(name)), context);
      } else if (const auto* v = std::get_if<PatternValueFails>(&violation)) {
        witnessed = matches(v->pattern->view(), name) && !holds(v->schema, member.value, context);
      } else {
        // A violation that is neither of the two kinds tested above must be this one; std::get
        // throws on any other, so a new alternative needs its own branch before this point.
        const auto& u = std::get<UndeclaredValueFails>(violation);
        bool skipped = false;
        // Listed names and names reached by a listed pattern cannot be witnesses, whatever their
        // value; only the remaining members are held against `additional`.
        for (const Text& n : u.names) skipped = skipped || n->view() == name;
        for (const Text& p : u.patterns) skipped = skipped || matches(p->view(), name);
        witnessed = !skipped && !holds(u.additional, member.value, context);
      }
      if (witnessed) break;
    }
    if (!witnessed) return false;
  }
  return true;
}

inline bool holds(const Schema& node, const json::Value& value, CanonicalContext& context) {
  if (node->is<True>()) return true;
  if (node->is<False>()) return false;
  const CanonicalJson canonical = to_canonical_json(value);
  if (const auto* multi = node->as<MultiType>()) {
    return (widened_mask(multi->mask.bits()) & value_type_bit(canonical)) != 0;
  }
  // Both kinds are read as a list of values, and equality is decided on canonical values, not on
  // the JSON text.
  if (node->is<Const>() || node->is<Enum>()) {
    for (const CanonicalJson& member : value_set_members(node->kind())) {
      if (json_values_equal(member, canonical)) return true;
    }
    return false;
  }
  // An empty list of branches would admit nothing here, whereas the AllOf loop below would admit
  // everything.
  if (const auto* any = node->as<AnyOf>()) {
    for (const Schema& branch : any->branches.elements()) {
      if (holds(branch, value, context)) return true;
    }
    return false;
  }
  if (const auto* all = node->as<AllOf>()) {
    for (const Schema& branch : all->branches.elements()) {
      if (!holds(branch, value, context)) return false;
    }
    return true;
  }
  if (const auto* negated = node->as<Not>()) return !holds(negated->body, value, context);
  if (const auto* reference = node->as<Reference>()) {
    // A missing definition is reported and counts as refusal. Followed references are not
    // remembered, so definitions must not lead back to themselves on the same value.
    const Schema target = lookup_definition(context, reference->name->view());
    if (!target) ADD_FAILURE() << "no definition for " << shape(node);
    return target && holds(target, value, context);
  }
  if (const auto* integer = node->as<Integer>()) return integer_leaf_admits(*integer->leaf, canonical);
  if (const auto* number = node->as<Number>()) {
    return value_fits_number_leaf(*number->leaf, canonical);
  }
  if (const auto* string = node->as<String>()) {
    const std::string* text = value.if_string();
    if (text == nullptr) return false;
    const StringLeaf& leaf = *string->leaf;
    // Length is counted in code points, not bytes: "é" takes two bytes in UTF-8 but counts as 1
    // when precomposed.
    if (!bounds_admit_count(leaf.lengths,
                            numbers::BigInteger::from_u64(core::code_point_count(*text)))) {
      return false;
    }
    for (const Text& pattern : leaf.patterns) {
      if (!expect_compiled_pattern(pattern->view(), *text, context)) return false;
    }
    // Exclusions and formats are not judged. The recorded failure makes the test fail even though
    // the function goes on to answer true.
    if (!leaf.excluded_patterns.empty() || !leaf.excluded.empty() || !leaf.formats.empty()) {
      ADD_FAILURE() << "no direct judge for " << shape(node);
    }
    return true;
  }
  if (const auto* object = node->as<Object>()) {
    const json::Object* members = value.if_object();
    return members != nullptr && object_holds(*object->leaf, *members, context);
  }
  // The false returned here would turn into true under a Not, so it is the recorded failure, not
  // the verdict, that exposes a node kind without a judge.
  ADD_FAILURE() << "no direct judge for " << shape(node);
  return false;
}

}  // namespace kestrova::validator::canonical::shapes
