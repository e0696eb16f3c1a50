/*
 * Computes complements of canonical schemas. negate dispatches on the node kind; leaves and AllOf
 * become a union with one alternative for each way to fail, while AnyOf becomes a conjunction of
 * negated branches. An empty optional means that no complement could be stated, and callers pass
 * it up instead of dropping the alternative, which would lose values. NegationState travels
 * through the recursion with the definitions, the names being expanded, the expansion budget and
 * the choice between strict and opaque answers. negate_with_definitions drives it: strict attempts
 * that expand references come first, then a lenient one that may wrap nodes in Not.
 */
#include "validator/canonical/algebra/negation.h"

#include <algorithm>
#include <utility>

#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/reference_graph.h"
#include "validator/canonical/model/references.h"

namespace kestrova::validator::canonical {
namespace {

// The types other than the numeric ones.
constexpr std::uint8_t kNonNumericTypes = 0x73;
// These three masks give the first alternative of a negated string, array or object leaf: a value
// of another type fails the leaf outright.
constexpr std::uint8_t kAllButString = kAllTypes & ~kStringBit;
constexpr std::uint8_t kAllButArray = kAllTypes & ~kArrayBit;
constexpr std::uint8_t kAllButObject = kAllTypes & ~kObjectBit;
// A running conjunction of negated branches beyond this many alternatives stays opaque.
constexpr std::size_t kConjunctionAlternativeLimit = 16;
// Overlapping pairs of a OneOf beyond this many make its negation none.
constexpr std::size_t kOneOfPairLimit = 64;

// `expanding` is the path of references now being expanded, not a list of all names seen: a name
// that has been popped may be expanded again elsewhere.
bool on_expanding(const NegationState& state, std::string_view name) {
  return std::ranges::any_of(state.expanding,
                             [name](const Text& entry) { return entry->view() == name; });
}

// The opaque Not of `node` when opaque answers are allowed.
std::optional<Schema> opaque_fallback(const Schema& node, const NegationState& state,
                                      CanonicalContext& context) {
  // In a strict attempt an opaque Not counts as failure, which lets negate_with_definitions go on
  // to its next attempt.
  if (state.exact_only) return std::nullopt;
  return intern_schema(context.interner, Not{node});
}

// Admits 1.5 but not 2. It is the part of the numbers that an integer type leaves over.
Schema non_integer_numbers(CanonicalContext& context) {
  NumberLeaf leaf;
  leaf.excludes_integers = true;
  return make_number_schema(std::move(leaf), context);
}

// Integer bounds are inclusive, so a step of one from a limit gives the nearest integer outside
// it.
numbers::BigInteger shifted(const numbers::BigInteger& value, long step) {
  return numbers::BigInteger::from_mpz(value.to_mpz() + step);
}

// True intersected with the negation of each branch in turn. None when a branch cannot be
// negated; the opaque Not of `node` once the running result grows past the alternative limit.
std::optional<Schema> conjunction_of_negations(const Schema& node, std::span<const Schema> branches,
                                               NegationState& state, CanonicalContext& context) {
  // True is neutral for the conjunction, so an empty branch list yields True, the complement of an
  // empty union.
  Schema running = shared_true(context.interner);
  for (const Schema& branch : branches) {
    std::optional<Schema> negated = negate(branch, state, context);
    if (!negated) return std::nullopt;
    running = intersect(std::move(running), std::move(*negated), context);
    // Intersecting unions multiplies their alternatives: five branches with two alternatives each
    // can reach 32. Past 16 the whole node is wrapped in Not, even in a strict attempt, and the
    // partial conjunction is dropped.
    if (const auto* any = running->as<AnyOf>();
        any != nullptr && any->branches.size() > kConjunctionAlternativeLimit) {
      return intern_schema(context.interner, Not{node});
    }
  }
  return running;
}

// A value fails a conjunction by failing at least one branch, so the negated branches are united.
std::optional<Schema> negate_all_of(const Schema& node, const AllOf& all, NegationState& state,
                                    CanonicalContext& context) {
  std::vector<Schema> negations;
  for (const Schema& branch : all.branches.elements()) {
    std::optional<Schema> negated = negate(branch, state, context);
    // One branch without a complement spoils the whole union, since the values failing just that
    // branch would be missing from it.
    if (!negated) return opaque_fallback(node, state, context);
    negations.push_back(std::move(*negated));
  }
  return unite_all(std::move(negations), context);
}

std::optional<Schema> negate_any_of(const Schema& node, const AnyOf& any, NegationState& state,
                                    CanonicalContext& context) {
  // The cycle names are worked out when the first AnyOf is met and then reused; clearing
  // `cycles_pending` marks them as done. A strict attempt sets it together with `definitions`, so
  // the dereference of `definitions` holds there.
  if (state.cycles_pending != nullptr) {
    state.unguarded_cycle_names = unguarded_cycle_names(*state.cycles_pending, *state.definitions);
    state.cycles_pending = nullptr;
  }
  if (!state.unguarded_cycle_names.empty()) {
    std::vector<ReferenceEdge> edges;
    visit_references(node, false, edges);
    for (const ReferenceEdge& edge : edges) {
      // A union that mentions a name on an unguarded cycle is not distributed over its branches.
      // The edge's own `guarded` flag is not consulted here, unlike in negate_one_of.
      if (state.unguarded_cycle_names.contains(edge.target->view())) {
        return opaque_fallback(node, state, context);
      }
    }
  }
  return conjunction_of_negations(node, any.branches.elements(), state, context);
}

// A value fails a OneOf when two or more branches admit it or when none does. The pairwise
// intersections cover the first case and the conjunction of negated branches the second; with
// three branches the pairs are (0,1), (0,2) and (1,2).
std::optional<Schema> negate_one_of(const Schema& node, const OneOf& one, NegationState& state,
                                    CanonicalContext& context) {
  if (!state.expanding.empty()) {
    for (const Schema& branch : one.branches) {
      std::vector<ReferenceEdge> edges;
      visit_references(branch, false, edges);
      for (const ReferenceEdge& edge : edges) {
        // A branch that leads straight back to a name under expansion would have the pairs below
        // intersect a definition whose negation is still being computed. A guarded reference does
        // not stop the work.
        if (!edge.guarded && on_expanding(state, edge.target->view())) {
          return opaque_fallback(node, state, context);
        }
      }
    }
  }
  std::vector<Schema> alternatives;
  for (std::size_t i = 0; i < one.branches.size(); ++i) {
    for (std::size_t j = i + 1; j < one.branches.size(); ++j) {
      Schema both = intersect(one.branches[i], one.branches[j], context);
      // Disjoint branches add nothing to the union and do not count towards the limit.
      if (both->is<False>()) continue;
      // Eleven branches that all overlap give 55 pairs and fit; twelve give 66 and yield none, in
      // lenient mode too.
      if (alternatives.size() == kOneOfPairLimit) return std::nullopt;
      alternatives.push_back(std::move(both));
    }
  }
  // Past the alternative limit this returns the Not of the whole OneOf. Uniting that with the
  // overlaps is still right, because every overlap already lies inside it.
  std::optional<Schema> none_holds = conjunction_of_negations(node, one.branches, state, context);
  if (!none_holds) return std::nullopt;
  alternatives.push_back(std::move(*none_holds));
  return unite_all(std::move(alternatives), context);
}

std::optional<Schema> negate_reference(const Schema& node, const Reference& reference,
                                       NegationState& state, CanonicalContext& context) {
  const std::string_view name = reference.name->view();
  // The complement of an unknown set is exactly its Not.
  if (names_unknown_set(name)) return intern_schema(context.interner, Not{node});
  // This check ends the recursion for a definition that reaches itself. It has to come before the
  // lookup, which would find the same definition and expand it again.
  if (on_expanding(state, name)) return opaque_fallback(node, state, context);
  if (state.definitions == nullptr) return opaque_fallback(node, state, context);
  const auto found = state.definitions->find(name);
  if (found == state.definitions->end()) {
    // The flag tells negate_with_definitions that the failure may be cured by the definitions of
    // an earlier parse.
    state.missing_definition = true;
    return opaque_fallback(node, state, context);
  }
  // The budget counts expansions over the whole attempt and is not given back on return, so it
  // limits total work and not just depth. Once it is spent the answer is none.
  if (state.expansion_budget == 0) return std::nullopt;
  --state.expansion_budget;
  const Schema& definition = found->second;
  push_expanding(state, reference.name);
  std::optional<Schema> expanded = negate(definition, state, context);
  // The pop comes before the result is examined, so the path is restored on failure as well.
  state.expanding.pop_back();
  if (!expanded) return std::nullopt;
  // The expansion gained nothing if it is merely the Not of the definition, as when an AnyOf
  // definition runs past the alternative limit. The answer is then given for the reference itself,
  // which keeps its name in the Not, or is none in a strict attempt. The pointer comparison spares
  // a deep comparison for shared nodes.
  if (const auto* opaque = (*expanded)->as<Not>();
      opaque != nullptr && (opaque->body == definition || schemas_equal(opaque->body, definition))) {
    return opaque_fallback(node, state, context);
  }
  return expanded;
}

}  // namespace

// Collects the names lying on cycles made of unguarded references alone. It finds the cyclic
// components of the whole graph first and then searches inside each one again with the guarded
// edges left out.
std::set<std::string, std::less<>> unguarded_cycle_names(const Schema& node,
                                                         const Definitions& definitions) {
  std::set<std::string, std::less<>> names;
  // Only the definitions `node` reaches: a component holding one of them holds only such names,
  // and negation asks about no other (a definition named "#" would stand in for the root: the
  // whole graph then).
  ReferenceGraph graph;
  if (definitions.contains("#")) {
    graph = build_reference_graph(node, definitions);
  } else {
    add_graph_node(graph, make_text("#"), node);
    // `pending` points at edges stored inside the graph, so adding a node must not move the edges
    // of nodes already there.
    std::vector<const ReferenceEdge*> pending;
    for (const ReferenceEdge& edge : graph.begin()->second.edges) pending.push_back(&edge);
    while (!pending.empty()) {
      // The target is copied before the pop because `pending` no longer holds the edge afterwards.
      const Text target = pending.back()->target;
      pending.pop_back();
      // Skipping names already in the graph is what ends the walk when definitions refer to each
      // other in a ring.
      if (graph.contains(target->view())) continue;
      const auto found = definitions.find(target->view());
      if (found == definitions.end()) continue;
      add_graph_node(graph, target, found->second);
      for (const ReferenceEdge& edge : graph.at(target->view()).edges) pending.push_back(&edge);
    }
  }
  for (const ReferenceComponent& component : reference_components(graph)) {
    if (!component_is_cyclic(component, graph)) continue;
    const ReferenceGraph inside = restrict_reference_graph(component, graph, false);
    // A component that is cyclic only through a guarded edge falls apart in this narrower graph
    // and contributes no name.
    const ReferenceGraph unguarded = restrict_reference_graph(component, inside, true);
    for (const ReferenceComponent& cycle : reference_components(unguarded)) {
      if (!component_is_cyclic(cycle, unguarded)) continue;
      for (const Text& name : cycle) names.emplace(name->view());
    }
  }
  return names;
}

std::optional<Schema> negate_with_definitions(const Schema& node, const Definitions& definitions,
                                              CanonicalContext& context, const Definitions* earlier,
                                              bool* missing) {
  // The flag is saved because the attempts below clear it to learn whether they became inexact
  // themselves.
  const bool was_inexact = context.inexact;
  const auto strict_attempt = [&](const Definitions& known, bool& missed) {
    context.inexact = false;
    NegationState strict;
    strict.definitions = &known;
    strict.cycles_pending = &node;
    std::optional<Schema> exact = negate(node, strict, context);
    const bool attempt_inexact = context.inexact;
    // An attempt without an answer must not mark the context, so its own flag counts only together
    // with a result. An inexactness raised before the call is kept in either case.
    context.inexact = was_inexact || (exact.has_value() && attempt_inexact);
    // A missing definition matters only if the attempt failed; an answer found in spite of it
    // stands.
    missed = !exact && strict.missing_definition;
    return exact;
  };
  bool missed = false;
  std::optional<Schema> exact = strict_attempt(definitions, missed);
  if (!exact && missed && earlier != nullptr && !earlier->empty()) {
    // The names this parse has not filed yet, as the earlier parse filed them.
    Definitions known = definitions;
    // try_emplace leaves existing entries alone, so a definition of the current parse takes
    // precedence over an earlier one of the same name.
    for (const auto& [name, definition] : *earlier) known.try_emplace(name, definition);
    exact = strict_attempt(known, missed);
  }
  // `*missing` is set to true but not cleared here, so the caller has to initialise it. After a
  // retry it reflects names that neither set of definitions holds.
  if (missed && missing != nullptr) *missing = true;
  if (exact) return exact;
  // What the failed attempt raised leaves no trace; the second attempt's flag stays.
  const Definitions none;
  // With no definitions to look up, references are not expanded: they come out as opaque Not
  // nodes. The attempt can still yield none, for instance for a string leaf with content
  // constraints.
  NegationState lenient;
  lenient.definitions = &none;
  lenient.exact_only = false;
  return negate(node, lenient, context);
}

// Each push needs a matching pop_back on `expanding` once the definition is done, as
// negate_reference does; a name left behind would make later references to it look recursive.
void push_expanding(NegationState& state, Text name) { state.expanding.push_back(std::move(name)); }

std::optional<Schema> negate(const Schema& node, NegationState& state, CanonicalContext& context) {
  Interner& interner = context.interner;
  const SchemaKind& kind = node->kind();
  if (const auto* multi = std::get_if<MultiType>(&kind)) {
    return negate_type_mask(multi->mask.bits(), context);
  }
  if (const auto* group = std::get_if<TypedGroup>(&kind)) {
    std::optional<Schema> body = negate(group->body, state, context);
    if (!body) return std::nullopt;
    const auto ty = static_cast<std::uint8_t>(group->ty);
    // A value fails the group by having another type, or by having type `ty` and failing the body.
    // Restricting the negated body to `ty` keeps the two alternatives apart.
    Schema failing_body = intersect(make_multi_type(interner, ty), std::move(*body), context);
    return unite_all({negate_type_mask(ty, context), std::move(failing_body)}, context);
  }
  if (const auto* string = std::get_if<String>(&kind)) return negate_string_leaf(*string->leaf, context);
  if (const auto* integer = std::get_if<Integer>(&kind)) {
    return negate_integer_leaf(*integer->leaf, context);
  }
  if (const auto* number = std::get_if<Number>(&kind)) return negate_number_leaf(*number->leaf, context);
  if (const auto* array = std::get_if<Array>(&kind)) {
    return negate_array_leaf(*array->leaf, state, context);
  }
  if (const auto* object = std::get_if<Object>(&kind)) {
    return negate_object_leaf(*object->leaf, state, context);
  }
  if (const auto* single = std::get_if<Const>(&kind)) {
    // The span views the single value in place; the node owns it and outlives the call.
    return negate_value_set(std::span<const CanonicalJson>(&single->value, 1), context);
  }
  if (const auto* set = std::get_if<Enum>(&kind)) return negate_value_set(set->values.elements(), context);
  if (const auto* negated = std::get_if<Not>(&kind)) {
    // Suppose definition A is the Not of a reference to A. Negating A expands it to this node, and
    // returning the body would name A as its own complement, so the answer is none, in lenient
    // mode as well.
    if (const auto* reference = negated->body->as<Reference>();
        reference != nullptr && on_expanding(state, reference->name->view())) {
      return std::nullopt;
    }
    return negated->body;
  }
  if (const auto* all = std::get_if<AllOf>(&kind)) return negate_all_of(node, *all, state, context);
  if (const auto* any = std::get_if<AnyOf>(&kind)) return negate_any_of(node, *any, state, context);
  if (const auto* one = std::get_if<OneOf>(&kind)) return negate_one_of(node, *one, state, context);
  if (const auto* reference = std::get_if<Reference>(&kind)) {
    return negate_reference(node, *reference, state, context);
  }
  if (std::holds_alternative<True>(kind)) return shared_false(interner);
  if (std::holds_alternative<False>(kind)) return shared_true(interner);
  return std::nullopt;  // Raw
}

// Integers are a subset of the numbers, so the numeric bits cannot simply be flipped. A mask of
// integer and string leaves the non-integral numbers and the other non-numeric types; a mask with
// number leaves nothing numeric.
Schema negate_type_mask(std::uint8_t mask, CanonicalContext& context) {
  const auto rest = static_cast<std::uint8_t>(~mask & kNonNumericTypes);
  if ((mask & kIntegerBit) != 0 && (mask & kNumberBit) == 0) {
    std::vector<Schema> alternatives{non_integer_numbers(context)};
    if (rest != 0) alternatives.push_back(make_multi_type(context.interner, rest));
    return unite_all(std::move(alternatives), context);
  }
  if ((mask & kNumberBit) != 0) {
    return rest == 0 ? shared_false(context.interner) : make_multi_type(context.interner, rest);
  }
  // With neither numeric bit in the mask all numbers are outside it, and the number bit alone
  // admits the integers too.
  return make_multi_type(context.interner, static_cast<std::uint8_t>(rest | kNumberBit));
}

std::optional<Schema> negate_string_leaf(const StringLeaf& leaf, CanonicalContext& context) {
  // Excluded texts are split off first: a string fails the leaf by being one of them or by failing
  // the other constraints. With "a" excluded and a minimum length of 2, the result is the
  // non-strings, "a" itself and the strings shorter than 2. The copy has an empty list, so the
  // recursion goes one level deep.
  if (!leaf.excluded.empty()) {
    std::vector<CanonicalJson> values;
    for (const Text& text : leaf.excluded) {
      values.push_back(to_canonical_json(json::Value::string(std::string(text->view()))));
    }
    StringLeaf rest = leaf;
    rest.excluded.clear();
    std::optional<Schema> rest_negated = negate_string_leaf(rest, context);
    if (!rest_negated) return std::nullopt;
    return unite_all({make_multi_type(context.interner, kAllButString),
                      make_value_set_schema(context.interner, std::move(values)),
                      std::move(*rest_negated)},
                     context);
  }
  // A string leaf has excluded lists for patterns, formats and texts but none for content media
  // types or encodings, so their failure cannot be stated.
  if (!leaf.content_media_types.empty() || !leaf.content_encodings.empty()) return std::nullopt;
  std::vector<Schema> alternatives{make_multi_type(context.interner, kAllButString)};
  // Each constraint gets a leaf of its own because breaking a single one is enough; putting them
  // all in one leaf would demand that all be broken together.
  const auto add = [&](auto fill) {
    StringLeaf alternative;
    fill(alternative);
    alternatives.push_back(make_string_schema(std::move(alternative), context));
  };
  // Lengths from 2 to 5, for example, leave the windows up to 1 and from 6 upwards.
  for (const Bounds& window : complement_cardinality_bounds(leaf.lengths)) {
    add([&](StringLeaf& out) { out.lengths = window; });
  }
  for (const StringFormat& format : leaf.formats) {
    add([&](StringLeaf& out) { out.excluded_formats.push_back(format); });
  }
  for (const StringFormat& format : leaf.excluded_formats) {
    add([&](StringLeaf& out) { out.formats.push_back(format); });
  }
  for (const Text& pattern : leaf.patterns) {
    add([&](StringLeaf& out) { out.excluded_patterns.push_back(pattern); });
  }
  for (const Text& pattern : leaf.excluded_patterns) {
    add([&](StringLeaf& out) { out.patterns.push_back(pattern); });
  }
  return unite_all(std::move(alternatives), context);
}

// Non-numeric values and non-integral numbers fail by type. The remaining alternatives are integer
// leaves that each break one constraint.
Schema negate_integer_leaf(const IntegerLeaf& leaf, CanonicalContext& context) {
  std::vector<Schema> alternatives{make_multi_type(context.interner, kNonNumericTypes),
                                   non_integer_numbers(context)};
  const auto add = [&](IntegerLeaf alternative) {
    alternatives.push_back(make_integer_schema(std::move(alternative), context));
  };
  if (leaf.bounds.minimum) {
    IntegerLeaf below;
    // A minimum of 3 turns into a maximum of 2, and a maximum of 8 below turns into a minimum of
    // 9.
    below.bounds.maximum = shifted(*leaf.bounds.minimum, -1);
    add(std::move(below));
  }
  if (leaf.bounds.maximum) {
    IntegerLeaf above;
    above.bounds.minimum = shifted(*leaf.bounds.maximum, 1);
    add(std::move(above));
  }
  for (const BoundRational& divisor : leaf.multiple_of.members) {
    IntegerLeaf off;
    // One leaf per divisor: under multiple_of 2 and 3, the value 4 fails because of 3 alone and is
    // found in that divisor's leaf.
    off.not_multiple_of.members = normalize_divisor_members({divisor});
    add(std::move(off));
  }
  for (const BoundRational& divisor : leaf.not_multiple_of.members) {
    IntegerLeaf on;
    on.multiple_of = fold_divisors({divisor}, context);
    add(std::move(on));
  }
  return unite_all(std::move(alternatives), context);
}

std::optional<Schema> make_number_range_schema(std::optional<BoundNumber> minimum,
                                               std::optional<BoundNumber> maximum,
                                               CanonicalContext& context) {
  // Ends that the integer bounds cannot represent are refused, because
  // number_leaf_to_integer_schema later relies on the conversion succeeding.
  if (!number_bounds_to_integer_bounds(minimum, maximum)) return std::nullopt;
  NumberLeaf leaf;
  leaf.minimum = std::move(minimum);
  leaf.maximum = std::move(maximum);
  return make_number_schema(std::move(leaf), context);
}

std::optional<Schema> negate_number_leaf(const NumberLeaf& leaf, CanonicalContext& context) {
  std::vector<Schema> alternatives{make_multi_type(context.interner, kNonNumericTypes)};
  if (leaf.minimum) {
    // The limit stays and its inclusiveness flips, so the two sides meet without gap or overlap: a
    // minimum of 5 that includes 5 becomes a maximum of 5 that excludes it.
    BoundNumber limit{parse_canonical_number(leaf.minimum->limit.text()), !leaf.minimum->inclusive};
    std::optional<Schema> below = make_number_range_schema(std::nullopt, std::move(limit), context);
    if (!below) return std::nullopt;
    alternatives.push_back(std::move(*below));
  }
  if (leaf.maximum) {
    BoundNumber limit{parse_canonical_number(leaf.maximum->limit.text()), !leaf.maximum->inclusive};
    std::optional<Schema> above = make_number_range_schema(std::move(limit), std::nullopt, context);
    if (!above) return std::nullopt;
    alternatives.push_back(std::move(*above));
  }
  // If the leaf shuts out integers, each integer is a way to fail it.
  if (leaf.excludes_integers) alternatives.push_back(make_multi_type(context.interner, kIntegerBit));
  for (const BoundRational& divisor : leaf.multiple_of.members) {
    NumberLeaf off;
    off.not_multiple_of.members = normalize_divisor_members({divisor});
    alternatives.push_back(make_number_schema(std::move(off), context));
  }
  for (const BoundRational& divisor : leaf.not_multiple_of.members) {
    NumberLeaf on;
    on.multiple_of = fold_divisors({divisor}, context);
    alternatives.push_back(make_number_schema(std::move(on), context));
  }
  return unite_all(std::move(alternatives), context);
}

std::optional<Schema> negate_array_leaf(const ArrayLeaf& leaf, NegationState& state,
                                        CanonicalContext& context) {
  // When items follow a prefix, they govern just the positions after it. A contains facet looks at
  // all positions, so it could not say that the failing item lies beyond the prefix.
  if (!leaf.prefix.empty() && leaf.items) return std::nullopt;
  std::vector<Schema> alternatives{make_multi_type(context.interner, kAllButArray)};
  const auto add = [&](ArrayLeaf alternative) {
    alternatives.push_back(make_array_schema(std::move(alternative), context));
  };
  if (leaf.distinctness != Distinctness::Unconstrained) {
    ArrayLeaf other;
    // Arrays with a repeat are exactly those whose items are not all distinct, so each demand is
    // the complement of the other.
    other.distinctness = leaf.distinctness == Distinctness::AllDistinct ? Distinctness::SomeRepeated
                                                                         : Distinctness::AllDistinct;
    add(std::move(other));
  }
  for (std::size_t i = 0; i < leaf.prefix.size(); ++i) {
    std::optional<Schema> failing = negate(leaf.prefix[i], state, context);
    if (!failing) return std::nullopt;
    ArrayLeaf position;
    position.prefix.assign(i, shared_true(context.interner));
    position.prefix.push_back(std::move(*failing));
    // An array too short to have position i satisfies that prefix entry, so a failing array must
    // reach it. For i = 2 the leaf has prefix [True, True, negated entry] and a minimum length of
    // 3.
    position.lengths.minimum = numbers::BigInteger::from_u64(i + 1);
    add(std::move(position));
  }
  if (leaf.items) {
    std::optional<Schema> failing = negate(leaf.items, state, context);
    if (!failing) return std::nullopt;
    ArrayLeaf some_item;
    // A facet without counts asks for at least one match, so this reads as some item failing the
    // items schema.
    some_item.contains.push_back(ContainsFacet{std::move(*failing), std::nullopt, std::nullopt});
    add(std::move(some_item));
  }
  for (const ContainsFacet& facet : leaf.contains) {
    // Only a plain "at least one" turns into "every item fails". With a minimum of 2, an array
    // holding a single match fails too, and the items schema below could not express that.
    if (facet.maximum || (facet.minimum && facet.minimum->compare_u64(1) != 0)) return std::nullopt;
    std::optional<Schema> failing = negate(facet.schema, state, context);
    if (!failing) return std::nullopt;
    ArrayLeaf every_item;
    // The empty array is admitted here as well, rightly, since it holds no match.
    every_item.items = std::move(*failing);
    add(std::move(every_item));
  }
  for (const Bounds& window : complement_cardinality_bounds(leaf.lengths)) {
    ArrayLeaf outside;
    outside.lengths = window;
    add(std::move(outside));
  }
  return unite_all(std::move(alternatives), context);
}

namespace {

// The schema a violation of a negated object names: a reference to a definition whose node holds no
// reference stands for that node. A violation holding a reference keeps a document from being
// settled, and with it every definition that only settling finds empty.
Schema violated_schema(const Schema& node, const NegationState& state) {
  const auto* reference = node->as<Reference>();
  if (reference == nullptr || state.definitions == nullptr) return node;
  const auto found = state.definitions->find(reference->name->view());
  // A name without a definition, or one whose definition still holds references, is kept as the
  // reference itself.
  if (found == state.definitions->end() || !found->second || contains_reference(found->second)) return node;
  return found->second;
}

}  // namespace

std::optional<Schema> negate_object_leaf(const ObjectLeaf& leaf, NegationState& state,
                                         CanonicalContext& context) {
  std::vector<Schema> alternatives{make_multi_type(context.interner, kAllButObject)};
  const auto add = [&](ObjectLeaf alternative) {
    alternatives.push_back(make_object_schema(std::move(alternative), context));
  };
  const auto with_violation = [&](ObjectViolation violation) {
    ObjectLeaf alternative;
    alternative.violations.push_back(std::move(violation));
    add(std::move(alternative));
  };
  // The sizes outside the bounds are at most two windows; taking them never fails.
  for (const Bounds& window : complement_cardinality_bounds(leaf.sizes)) {
    ObjectLeaf outside;
    outside.sizes = window;
    add(std::move(outside));
  }
  for (const Text& name : leaf.required) {
    ObjectLeaf without;
    // Giving the property the schema False means no value can stand there, so the leaf admits just
    // the objects without that name.
    without.properties = property_map_of_one(name, shared_false(context.interner));
    add(std::move(without));
  }
  for (const PropertyEntry& entry : leaf.properties.entries()) {
    std::optional<Schema> failing = negate(entry.schema, state, context);
    if (!failing) return std::nullopt;
    ObjectLeaf present;
    // An object lacking the property satisfies its entry, so the failing alternative must also
    // require the name.
    present.required.push_back(entry.key);
    present.properties = property_map_of_one(entry.key, std::move(*failing));
    add(std::move(present));
  }
  // A violation records the schema that some name or value fails, without negating it. Property
  // names, additional and pattern schemas can therefore not make the whole negation none, unlike
  // the declared properties above.
  if (leaf.property_names) with_violation(NameFails{violated_schema(leaf.property_names, state)});
  if (leaf.additional) {
    // The additional schema governs just the properties that no name or pattern declares, so the
    // violation has to carry those lists to know which values it speaks of.
    UndeclaredValueFails undeclared;
    for (const PropertyEntry& entry : leaf.properties.entries()) undeclared.names.push_back(entry.key);
    for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
      undeclared.patterns.push_back(entry.key);
    }
    undeclared.additional = violated_schema(leaf.additional, state);
    with_violation(std::move(undeclared));
  }
  const Schema& anything = shared_true(context.interner);
  // Violations already in the leaf are turned back into ordinary constraints: if it asks that some
  // name fails a schema, its complement asks that all names meet it.
  for (const ObjectViolation& violation : leaf.violations) {
    ObjectLeaf kept;
    if (const auto* names = std::get_if<NameFails>(&violation)) {
      kept.property_names = names->schema;
    } else if (const auto* undeclared = std::get_if<UndeclaredValueFails>(&violation)) {
      // Every undeclared property meets the schema: the declared names and patterns admit anything.
      for (const Text& name : undeclared->names) (void)upsert_property(kept.properties, name, anything);
      for (const Text& pattern : undeclared->patterns) {
        (void)upsert_property(kept.pattern_properties, pattern, anything);
      }
      kept.additional = undeclared->additional;
    } else {
      const auto& pattern = std::get<PatternValueFails>(violation);
      kept.pattern_properties = property_map_of_one(pattern.pattern, pattern.schema);
    }
    add(std::move(kept));
  }
  for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
    // A pattern with the schema True cannot be violated. It matters only in declaring properties,
    // which the undeclared names and patterns above already take into account.
    if (entry.schema->is<True>()) continue;
    with_violation(PatternValueFails{entry.key, violated_schema(entry.schema, state)});
  }
  return unite_all(std::move(alternatives), context);
}

std::optional<Schema> negate_value_set(std::span<const CanonicalJson> values,
                                       CanonicalContext& context) {
  // The mask starts with all types, and each value takes out its own. What remains of that type
  // besides the listed values is added back below as a separate alternative.
  std::uint8_t mask = kAllTypes;
  std::vector<bool> booleans;
  std::vector<BoundNumber> numbers;
  std::vector<CanonicalJson> strings;
  bool empty_array = false;
  bool empty_object = false;
  for (const CanonicalJson& entry : values) {
    const json::Value& value = entry->value();
    if (value.is_null()) {
      // Null is the only value of its type, so nothing has to be added back for it.
      mask &= static_cast<std::uint8_t>(~kNullBit);
    } else if (value.is_bool()) {
      mask &= static_cast<std::uint8_t>(~kBooleanBit);
      booleans.push_back(value.as_bool());
    } else if (value.is_number()) {
      // Both numeric bits go, since the gaps built below cover integers and fractions alike.
      mask &= static_cast<std::uint8_t>(~(kIntegerBit | kNumberBit));
      // The bounds are exclusive, so a listed number is left out of the gap on either side of it.
      numbers.push_back(BoundNumber{parse_canonical_number(value.as_number().text()), false});
    } else if (value.is_string()) {
      mask &= static_cast<std::uint8_t>(~kStringBit);
      strings.push_back(entry);
    } else if (value.is_array()) {
      // The arrays other than a given non-empty one have no single leaf here. For the empty array
      // a minimum length of 1 does the job, and empty objects are handled likewise.
      if (!value.as_array().empty()) return std::nullopt;
      mask &= static_cast<std::uint8_t>(~kArrayBit);
      empty_array = true;
    } else {
      if (!value.as_object().empty()) return std::nullopt;
      mask &= static_cast<std::uint8_t>(~kObjectBit);
      empty_object = true;
    }
  }
  // If all types have been taken out, False stands in, as it adds nothing to the union.
  std::vector<Schema> alternatives{mask == 0 ? shared_false(context.interner)
                                              : make_multi_type(context.interner, mask)};
  if (empty_array) {
    ArrayLeaf non_empty;
    non_empty.lengths.minimum = numbers::BigInteger::from_u64(1);
    alternatives.push_back(make_array_schema(std::move(non_empty), context));
  }
  if (empty_object) {
    ObjectLeaf non_empty;
    non_empty.sizes.minimum = numbers::BigInteger::from_u64(1);
    alternatives.push_back(make_object_schema(std::move(non_empty), context));
  }
  // With only true or only false listed, the opposite value remains; with both listed, no boolean
  // does.
  if (!booleans.empty() && std::ranges::all_of(booleans, [&](bool b) { return b == booleans[0]; })) {
    alternatives.push_back(make_const_schema(context.interner, json::Value::boolean(!booleans[0])));
  }
  if (!numbers.empty()) {
    // The gaps join neighbours, so the numbers must be in ascending order. For 5 and 1 the sorted
    // list gives below 1, between 1 and 5, and above 5.
    std::ranges::stable_sort(numbers, [](const BoundNumber& a, const BoundNumber& b) {
      return compare_number_texts(a, b) < 0;
    });
    const auto add_gap = [&](std::optional<BoundNumber> low, std::optional<BoundNumber> high) {
      std::optional<Schema> gap = make_number_range_schema(std::move(low), std::move(high), context);
      if (gap) alternatives.push_back(std::move(*gap));
      // A gap whose ends cannot be represented makes the whole answer none, because skipping it
      // would lose the numbers inside.
      return gap.has_value();
    };
    if (!add_gap(std::nullopt, numbers.front())) return std::nullopt;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      if (!add_gap(numbers[i - 1], numbers[i])) return std::nullopt;
    }
    if (!add_gap(numbers.back(), std::nullopt)) return std::nullopt;
  }
  if (!strings.empty()) {
    sort_dedup_values(strings);
    StringLeaf others;
    for (const CanonicalJson& text : strings) {
      // All strings go into one leaf, unlike the gaps: a remaining string must differ from every
      // listed one at once.
      others.excluded.push_back(make_text(text->value().as_string()));
    }
    alternatives.push_back(make_string_schema(std::move(others), context));
  }
  return unite_all(std::move(alternatives), context);
}

}  // namespace kestrova::validator::canonical
