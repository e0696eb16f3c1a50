/*
 * Rewrites "exactly one of these branches" as a union whenever that can be shown to admit the same
 * values. Without references, the union of the branches is intersected with the negation of each
 * pairwise overlap, under a capped intersection budget; when the budget or the case limit runs
 * out, a sorted OneOf is kept. With references, repeated branches are taken out first, then
 * reference chains are followed and the targets tested for disjointness. Disjoint branches become
 * a plain union, and the rest stays a OneOf. Failed disjointness proofs only cost a simpler form.
 */
#include "validator/canonical/algebra/one_of_reduction.h"

#include <algorithm>
#include <utility>

#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/negation.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/references.h"
#include "validator/numbers/value_hash.h"

namespace kestrova::validator::canonical {
namespace {

bool is_value_set(const Schema& node) { return node->is<Const>() || node->is<Enum>(); }

// How many alternatives a node stands for in a product of cases.
std::size_t case_count(const Schema& node) {
  // The count multiplies when two unions are intersected: 3 branches against 4 can give 12 cases.
  if (const auto* any = node->as<AnyOf>()) return any->branches.size();
  return 1;
}

// Sorting first gives the same branches in a different order the same node.
Schema sorted_one_of(std::vector<Schema> branches, Interner& interner) {
  sort_schemas(branches);
  return intern_schema(interner, OneOf{std::move(branches)});
}

// The type bit of a canonical value; every number counts as integer and number alike.
std::uint8_t value_type_mask(const CanonicalJson& value) {
  const json::Value& v = value->value();
  if (v.is_null()) return kNullBit;
  if (v.is_bool()) return kBooleanBit;
  if (v.is_number()) return kIntegerBit | kNumberBit;
  if (v.is_string()) return kStringBit;
  if (v.is_array()) return kArrayBit;
  return kObjectBit;
}

// Restores the budget and the inexact flag that a reduction found, less what it spent.
class CappedBudget {
 public:
  // The reduction sees at most kReductionIntersections of the caller's budget and starts with a
  // clear inexact flag, so the flag read at the end tells of this reduction alone.
  explicit CappedBudget(CanonicalContext& context)
      : context_(context),
        saved_budget_(context.intersection_budget),
        cap_(std::min(context.intersection_budget, kReductionIntersections)),
        saved_inexact_(context.inexact) {
    context.intersection_budget = cap_;
    context.inexact = false;
  }
  // A copy would settle the same context a second time and overwrite the budget left by the first.
  CappedBudget(const CappedBudget&) = delete;
  CappedBudget& operator=(const CappedBudget&) = delete;
  ~CappedBudget() { restore(); }

  // Gives the caller's budget back, less what was spent, and answers whether any was left.
  bool restore() {
    // Runs once; later calls, the destructor's included, only repeat the answer. With a caller
    // budget of 1000, a cap of 400 and 150 left, the context gets 1000 - 400 + 150 = 750. Spending
    // the cap exactly to zero counts as running out.
    if (restored_) return left_ != 0;
    restored_ = true;
    left_ = context_.intersection_budget;
    raised_ = context_.inexact;
    context_.intersection_budget = saved_budget_ - cap_ + left_;
    context_.inexact = saved_inexact_;
    return left_ != 0;
  }
  [[nodiscard]] bool raised() const noexcept { return raised_; }

 private:
  CanonicalContext& context_;
  std::uint64_t saved_budget_;
  std::uint64_t cap_;
  bool saved_inexact_;
  std::uint64_t left_ = 0;
  bool raised_ = false;
  bool restored_ = false;
};

// Looks for one property name that every object requires and whose allowed values are a finite set
// sharing nothing with the other objects' sets. Objects with a required "kind" of "a", "b" and "c"
// are then disjoint. The two spans run in parallel: each given node must be a reference and its
// target an object.
bool all_fixed_by_discriminator(std::span<const Schema> given, std::span<const Schema> resolved) {
  if (resolved.size() < 2) return false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (!given[i]->is<Reference>() || !resolved[i]->is<Object>()) return false;
  }
  // A name required by all objects is also required by the first, so its list holds every
  // candidate.
  for (const Text& name : resolved.front()->as<Object>()->leaf->required) {
    // One set spans all the objects for this name, so a value met again in a later object rules
    // the name out.
    SeenValues seen;
    const bool fixes = std::ranges::all_of(resolved, [&](const Schema& node) {
      const ObjectLeaf& leaf = *node->as<Object>()->leaf;
      const bool required = std::ranges::any_of(
          leaf.required, [&](const Text& other) { return other->view() == name->view(); });
      if (!required) return false;
      const Schema* property = find_property(leaf.properties, name->view());
      if (property == nullptr || !is_value_set(*property)) return false;
      for (const CanonicalJson& value : value_set_members((*property)->kind())) {
        if (insert_seen_value(seen, value)) return false;
      }
      return true;
    });
    if (fixes) return true;
  }
  return false;
}

}  // namespace

// The hash and the equality below must agree: values that compare equal need equal digests, or a
// repeat would go unnoticed.
std::size_t SeenValueHash::operator()(const CanonicalJson& value) const noexcept {
  return static_cast<std::size_t>(numbers::json_value_digest(value->value()));
}

bool SeenValueEqual::operator()(const CanonicalJson& a, const CanonicalJson& b) const {
  return json_values_equal(a, b);
}

// Answers true when the value was already present, the reverse of what the set's own insert
// reports.
bool insert_seen_value(SeenValues& seen, const CanonicalJson& value) {
  return !seen.insert(value).second;
}

// Returns the non-empty overlaps between branches; an empty result means no two were found to
// overlap. The order is the shared values first, then the remaining pairs.
std::vector<Schema> pairwise_intersections(std::span<const Schema> branches,
                                           CanonicalContext& context) {
  std::vector<Schema> value_sets;
  std::vector<Schema> others;
  for (const Schema& branch : branches) (is_value_set(branch) ? value_sets : others).push_back(branch);

  std::vector<Schema> pairs;
  // One pass replaces intersecting the value sets pair by pair. For {1, 2}, {2, 3} and {3, 4} it
  // collects 2 and 3 into a single node. This relies on each set listing a value once, since a
  // repeat inside one set would look like an overlap.
  SeenValues seen;
  std::vector<CanonicalJson> shared;
  for (const Schema& set : value_sets) {
    for (const CanonicalJson& value : value_set_members(set->kind())) {
      if (insert_seen_value(seen, value)) shared.push_back(value);
    }
  }
  if (!shared.empty()) pairs.push_back(make_value_set_schema(context.interner, std::move(shared)));

  const auto keep = [&](Schema both) {
    if (!both->is<False>()) pairs.push_back(std::move(both));
  };
  for (std::size_t i = 0; i < others.size(); ++i) {
    for (std::size_t j = i + 1; j < others.size(); ++j) keep(intersect(others[i], others[j], context));
    for (const Schema& set : value_sets) keep(intersect(others[i], set, context));
  }
  return pairs;
}

// A value admitted by two or more branches lies in some pairwise overlap, so removing every
// overlap from the union leaves the values with exactly one match. No value is returned when an
// overlap cannot be negated, unless the budget ran out, which yields the OneOf.
std::optional<Schema> reduce_one_of(std::vector<Schema> branches, const Definitions& definitions,
                                    CanonicalContext& context) {
  const std::vector<Schema> given = branches;
  CappedBudget budget(context);
  const std::vector<Schema> pairs = pairwise_intersections(branches, context);
  std::optional<Schema> result = unite_all(std::move(branches), context);
  bool fell_back = false;
  for (const Schema& pair : pairs) {
    std::optional<Schema> excluded = negate_with_definitions(pair, definitions, context);
    if (!excluded) {
      result.reset();
      break;
    }
    // Tested before the intersection, so an oversized product is never built; the test after it
    // catches a result that still has too many cases.
    if (case_count(*result) * case_count(*excluded) > kReductionCases) {
      fell_back = true;
      break;
    }
    result = intersect(std::move(*result), std::move(*excluded), context);
    if (case_count(*result) > kReductionCases) {
      fell_back = true;
      break;
    }
  }
  // An exhausted budget makes the result unusable, so this comes first: the OneOf built from the
  // given branches is returned and the inexact flag stays as the caller had it.
  if (!budget.restore()) return sorted_one_of(given, context.interner);
  if (budget.raised()) context.mark_inexact();
  if (fell_back) return sorted_one_of(given, context.interner);
  return result;
}

// Follows each node until it is no longer a reference, keeping the order of the input; references
// nested deeper are left alone. A cycle and an unknown name both give no result, but only the
// unknown name sets `undefined`.
std::optional<std::vector<Schema>> resolve_reference_chains(std::span<const Schema> nodes,
                                                            const Definitions& first,
                                                            const Definitions* second,
                                                            bool& undefined) {
  std::vector<Schema> resolved;
  resolved.reserve(nodes.size());
  // The names passed on the current chain, to stop at a cycle such as a to b to a. The views stay
  // valid when `current` moves on, because the input nodes and the definitions still hold the
  // references.
  std::vector<std::string_view> passed;
  for (const Schema& node : nodes) {
    passed.clear();
    Schema current = node;
    while (const auto* reference = current->as<Reference>()) {
      const std::string_view name = reference->name->view();
      if (std::ranges::find(passed, name) != passed.end()) return std::nullopt;
      auto found = first.find(name);
      if (found == first.end() && second != nullptr) {
        found = second->find(name);
        // A miss in the second map is turned into the first map's end, so one test below covers
        // both.
        if (found == second->end()) found = first.end();
      }
      if (found == first.end()) {
        undefined = true;
        return std::nullopt;
      }
      passed.push_back(name);
      current = found->second;
    }
    resolved.push_back(std::move(current));
  }
  return resolved;
}

// The mask may be too wide but must not be too narrow: an extra bit only loses a proof of
// disjointness, while a missing bit would let overlapping nodes pass as disjoint.
std::uint8_t node_type_mask(const Schema& node) {
  const SchemaKind& kind = node->kind();
  if (const auto* multi = std::get_if<MultiType>(&kind)) return widened_mask(multi->mask.bits());
  if (const auto* group = std::get_if<TypedGroup>(&kind)) {
    // A number group may hold integral values, which are integers too.
    return widened_mask(static_cast<std::uint8_t>(group->ty));
  }
  if (std::holds_alternative<String>(kind)) return kStringBit;
  if (std::holds_alternative<Integer>(kind)) return kIntegerBit;
  if (std::holds_alternative<Number>(kind)) return kIntegerBit | kNumberBit;
  if (std::holds_alternative<Array>(kind)) return kArrayBit;
  if (std::holds_alternative<Object>(kind)) return kObjectBit;
  if (const auto* single = std::get_if<Const>(&kind)) return value_type_mask(single->value);
  if (const auto* set = std::get_if<Enum>(&kind)) {
    std::uint8_t mask = 0;
    for (const CanonicalJson& value : set->values.elements()) mask |= value_type_mask(value);
    return mask;
  }
  const auto branches_mask = [](std::span<const Schema> branches) {
    std::uint8_t mask = 0;
    for (const Schema& branch : branches) mask |= node_type_mask(branch);
    return mask;
  };
  if (const auto* any = std::get_if<AnyOf>(&kind)) return branches_mask(any->branches.elements());
  if (const auto* one = std::get_if<OneOf>(&kind)) return branches_mask(one->branches);
  if (std::holds_alternative<False>(kind)) return 0;
  return kAllTypes;  // Not, AllOf, Reference, True, Raw
}

// Tries the cheap proof first: type masks without a common bit, then empty pairwise intersections
// for simple kinds, then a discriminating property. False means not proved, not that the nodes
// overlap.
bool resolved_nodes_disjoint(std::span<const Schema> given, std::span<const Schema> resolved,
                             CanonicalContext& context) {
  if (resolved.empty()) return true;
  std::uint8_t seen = 0;
  bool types_apart = true;
  for (const Schema& node : resolved) {
    const std::uint8_t mask = node_type_mask(node);
    // String and integer are apart; integer and number are not, as a number's mask includes the
    // integer bit.
    if ((mask & seen) != 0) types_apart = false;
    seen |= mask;
  }
  if (types_apart) return true;
  const bool plain = std::ranges::all_of(resolved, [](const Schema& node) {
    return node->is<MultiType>() || node->is<String>() || node->is<Integer>() ||
           node->is<Number>() || node->is<Const>() || node->is<Enum>();
  });
  if (plain && pairwise_intersections(resolved, context).empty()) return true;
  return all_fixed_by_discriminator(given, resolved);
}

bool branches_pairwise_disjoint(std::span<const Schema> branches, const Definitions& definitions,
                                CanonicalContext& context) {
  bool undefined = false;
  const std::optional<std::vector<Schema>> resolved =
      resolve_reference_chains(branches, definitions, nullptr, undefined);
  if (!resolved) return false;
  return resolved_nodes_disjoint(branches, *resolved, context);
}

// The result can be a null Schema, when an overlap could not be negated, so callers must test it
// before use. Branch lists left unresolved because a name is undefined are added to `deferred`.
Schema reduce_one_of_branches(std::vector<Schema> branches, const Definitions& definitions,
                              const Definitions& second, std::vector<std::vector<Schema>>& deferred,
                              CanonicalContext& context) {
  if (std::ranges::none_of(branches, [](const Schema& b) { return contains_reference(b); })) {
    return reduce_one_of(std::move(branches), definitions, context).value_or(Schema{});
  }
  remove_false_branches(branches);
  if (branches.size() > 1) sort_schemas(branches);

  // A branch listed twice: every value it admits meets two branches.
  std::vector<Schema> singles;
  std::vector<Schema> duplicates;
  // Sorting has put equal branches next to each other, so each run is one distinct branch. A, A, B
  // gives singles {B} and duplicates {A}, and the result is B without the values of A.
  for (std::size_t start = 0; start < branches.size();) {
    std::size_t end = start + 1;
    while (end < branches.size() && (branches[end] == branches[start] ||
                                     schemas_equal(branches[end], branches[start]))) {
      ++end;
    }
    (end - start == 1 ? singles : duplicates).push_back(branches[start]);
    start = end;
  }
  if (!duplicates.empty()) {
    if (singles.empty()) return shared_false(context.interner);
    std::vector<Schema> excluded;
    for (const Schema& duplicate : duplicates) {
      std::optional<Schema> negated = negate_with_definitions(duplicate, definitions, context);
      if (!negated) break;
      excluded.push_back(std::move(*negated));
    }
    // Only a complete set of negations may be used. If one failed, the untouched `branches`,
    // repeats included, go on to the steps below.
    if (excluded.size() == duplicates.size()) {
      Schema rest =
          reduce_one_of_branches(std::move(singles), definitions, second, deferred, context);
      // A null result is passed on before the intersections, which need a node.
      if (!rest) return rest;
      for (Schema& negated : excluded) rest = intersect(std::move(rest), std::move(negated), context);
      return rest;
    }
  }

  if (branches.size() == 1) return branches.front();
  bool undefined = false;
  const std::optional<std::vector<Schema>> resolved =
      resolve_reference_chains(branches, definitions, &second, undefined);
  if (resolved) {
    // When no value can match two branches, "exactly one" and "at least one" mean the same.
    if (resolved_nodes_disjoint(branches, *resolved, context)) {
      return unite_all(std::move(branches), context);
    }
  } else if (undefined) {
    // Stores a copy, because the branches are moved into the OneOf next. A cyclic chain is not
    // deferred.
    deferred.push_back(branches);
  }
  return intern_schema(context.interner, OneOf{std::move(branches)});
}

}  // namespace kestrova::validator::canonical
