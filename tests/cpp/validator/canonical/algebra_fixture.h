// Small node makers for the intersection and union tests.
#pragma once

#include <memory>
#include <string>

#include "json/reader.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/references.h"

namespace kestrova::validator::canonical::shapes {

// Turns short literals such as type bits, JSON text and bounds into schema nodes for tests, all
// held by the one canonical context it owns. Some makers go through the make_* builders, while
// others hand a node straight to intern_schema, so a test can feed an operation a form just as
// written. JSON text is parsed and dereferenced without a check, so it must be well formed.
// References carry only a name; define() supplies the table those names are looked up in.
struct Algebra {
  explicit Algebra(Draft draft = Draft::Draft202012)
      : context(new_canonical_context(regex::BacktrackingSettings{}, false, draft)) {}

  Interner& in() { return context.interner; }
  Schema mask(std::uint8_t bits) { return make_multi_type(in(), bits); }
  Schema value(std::string_view json) { return make_const_schema(in(), *json::read_json(json)); }
  Schema values(std::initializer_list<std::string_view> list) {
    std::vector<CanonicalJson> members;
    for (const std::string_view json : list) {
      members.push_back(to_canonical_json(*json::read_json(json)));
    }
    return make_value_set_schema(in(), std::move(members));
  }
  Schema ref(std::string_view name) { return intern_schema(in(), Reference{make_text(name)}); }
  Schema negate(Schema body) { return intern_schema(in(), Not{std::move(body)}); }
  Schema all(std::vector<Schema> nodes) {
    return intern_schema(in(), AllOf{Branches<Schema>(std::move(nodes))});
  }
  Schema any(std::vector<Schema> nodes) {
    return intern_schema(in(), AnyOf{Branches<Schema>(std::move(nodes))});
  }
  // Unlike values(), the set is wrapped in an Integer typed group, which matters under draft 4,
  // where 1 is an integer and 1.0 is not.
  Schema integers(std::initializer_list<std::string_view> list) {
    return make_typed_group(in(), numbers::JsonType::Integer, values(list));
  }
  Schema one(std::vector<Schema> nodes) { return intern_schema(in(), OneOf{std::move(nodes)}); }
  // A String node interned as given (no normalisation).
  Schema string(std::optional<std::uint64_t> minimum, std::optional<std::uint64_t> maximum,
                std::vector<std::string> patterns = {}) {
    StringLeaf leaf;
    if (minimum) leaf.lengths.minimum = numbers::BigInteger::from_u64(*minimum);
    if (maximum) leaf.lengths.maximum = numbers::BigInteger::from_u64(*maximum);
    for (const std::string& pattern : patterns) leaf.patterns.push_back(make_text(pattern));
    return intern_schema(in(), String{std::move(leaf)});
  }
  // An Integer node interned as given.
  Schema integer(std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum) {
    IntegerLeaf leaf;
    if (minimum) leaf.bounds.minimum = numbers::BigInteger::from_i64(*minimum);
    if (maximum) leaf.bounds.maximum = numbers::BigInteger::from_i64(*maximum);
    return intern_schema(in(), Integer{std::move(leaf)});
  }
  Schema number(std::string_view minimum, bool excludes_integers = false) {
    NumberLeaf leaf;
    // Empty text leaves the lower bound absent, so number("", true) is bounded nowhere and only
    // excludes integers. A bound that is given is inclusive.
    if (!minimum.empty()) leaf.minimum = BoundNumber{json::Number(minimum), true};
    leaf.excludes_integers = excludes_integers;
    return intern_schema(in(), Number{std::move(leaf)});
  }
  Schema object_with_minimum(std::uint64_t minimum) {
    ObjectLeaf leaf;
    leaf.sizes.minimum = numbers::BigInteger::from_u64(minimum);
    return intern_schema(in(), Object{std::move(leaf)});
  }
  void define(std::vector<std::pair<std::string, Schema>> definitions) {
    auto table = std::make_shared<Definitions>();
    for (auto& [name, node] : definitions) table->emplace(name, std::move(node));
    // The new table takes the place of the whole scope, so a second call does not add to the
    // first. References interned earlier stay usable, since they hold names and not nodes.
    replace_context_scope(context, std::move(table), {});
  }

  // Public because tests pass it to the operations and then read its state, such as inexact.
  CanonicalContext context;
};

// A context for steps that only spend its step budget (divisor folds), in tests that have none.
inline CanonicalContext& scratch_context() {
  // Built on the first call in each thread and reused by later calls there, so whatever a step
  // spends carries over to the next caller.
  thread_local CanonicalContext context =
      new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
  return context;
}

}  // namespace kestrova::validator::canonical::shapes
