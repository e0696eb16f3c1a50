/*
 * Rebuilds a canonical node from the bottom up against the definitions settled so far, so that
 * references to a False definition vanish and combinations that hold references are tried again.
 * resettle_schema dispatches on the kind and recurses through the list and entry helpers; it does
 * not descend into a reference's definition, which keeps its own recursion within the node's tree.
 * A node found unchanged comes back as the same handle, which lets its parent skip a rebuild. Two
 * contexts travel along: `unions` serves the union of an AnyOf and the negation of a Not, while
 * `lookup` answers definitions and serves the other rebuilding.
 */
#include "validator/canonical/algebra/resettle.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/negation.h"
#include "validator/canonical/algebra/object_intersection.h"
#include "validator/canonical/algebra/one_of_reduction.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/references.h"

namespace kestrova::validator::canonical {
namespace {

// Handle identity is tried first, so the structural comparison runs only for nodes held
// separately.
bool same_node(const Schema& a, const Schema& b) { return a == b || schemas_equal(a, b); }

bool same_nodes(std::span<const Schema> a, std::span<const Schema> b) {
  return a.size() == b.size() && std::ranges::equal(a, b, same_node);
}

// The entries must already be sorted with unique keys: entry i goes in at index i, an append
// without a search. Lists from resettle_entries qualify, as they keep the keys and the order of
// the map they came from.
PropertyMap map_of_entries(std::vector<PropertyEntry> entries) {
  PropertyMap map;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    insert_property_at(map, i, std::move(entries[i].key), std::move(entries[i].schema));
  }
  return map;
}

// resettle_schema dereferences its node, so an absent `items` or `additional` has to be caught
// here, and stays absent.
Schema resettled_or_null(const Schema& node, const Definitions& definitions,
                         CanonicalContext& lookup, CanonicalContext& unions) {
  return node ? resettle_schema(node, definitions, lookup, unions) : Schema{};
}

bool resolvable(const CanonicalContext& lookup, const Schema& node) {
  return node && references_resolvable(lookup, node);
}

Schema resettle_array(const Schema& node, const ArrayLeaf& given, const Definitions& definitions,
                      CanonicalContext& lookup, CanonicalContext& unions) {
  ArrayLeaf leaf;
  leaf.lengths = clone_cardinality_bounds(given.lengths);
  leaf.distinctness = given.distinctness;
  leaf.prefix = resettle_list(given.prefix, definitions, lookup, unions);
  leaf.items = resettled_or_null(given.items, definitions, lookup, unions);
  for (const ContainsFacet& facet : given.contains) {
    leaf.contains.push_back(ContainsFacet{resettle_schema(facet.schema, definitions, lookup, unions),
                                          facet.minimum, facet.maximum});
  }
  // A leaf that came back equal is still rebuilt when `lookup` can resolve the references in its
  // items or a contains facet, which gives the builder another pass with those definitions at
  // hand.
  const bool resolves = resolvable(lookup, given.items) ||
                        std::ranges::any_of(given.contains, [&](const ContainsFacet& facet) {
                          return resolvable(lookup, facet.schema);
                        });
  if (!resolves && array_leaves_equal(leaf, given)) return node;
  return make_array_schema(std::move(leaf), lookup);
}

Schema resettle_object(const Schema& node, const ObjectLeaf& given, const Definitions& definitions,
                       CanonicalContext& lookup, CanonicalContext& unions) {
  // No value here means that every entry kept its handle, not that the map is empty.
  std::optional<std::vector<PropertyEntry>> properties =
      resettle_entries(given.properties.entries(), definitions, lookup, unions);
  std::optional<std::vector<PropertyEntry>> patterns =
      resettle_entries(given.pattern_properties.entries(), definitions, lookup, unions);
  Schema additional = resettled_or_null(given.additional, definitions, lookup, unions);
  // Every child came back as itself: the leaf is the given one.
  if (!properties && !patterns && additional.get() == given.additional.get()) return node;
  ObjectLeaf leaf;
  leaf.sizes = clone_cardinality_bounds(given.sizes);
  leaf.required = given.required;
  // The key constraint and the violations are carried over as they stand; only properties,
  // patterns and `additional` are resettled.
  leaf.property_names = given.property_names;
  leaf.properties = properties ? map_of_entries(std::move(*properties)) : given.properties;
  leaf.pattern_properties = patterns ? map_of_entries(std::move(*patterns)) : given.pattern_properties;
  leaf.additional = std::move(additional);
  leaf.violations = clone_violations(given.violations);
  // Children may be new handles and yet equal in structure. Answering the given node then keeps
  // the parent from seeing a change.
  if (object_leaves_equal(leaf, given)) return node;
  return make_object_schema(std::move(leaf), lookup);
}

Schema resettle_one_of(const Schema& node, const OneOf& one, const Definitions& definitions,
                       CanonicalContext& lookup, CanonicalContext& unions) {
  std::vector<Schema> branches = resettle_list(one.branches, definitions, lookup, unions);
  // Resettling can remove the last reference: a Reference and a String, with the reference settled
  // to False, become False and String, which plain reduction can take. The list is passed by copy,
  // because the steps below still need it when a pair cannot be negated and no schema comes back.
  if (std::ranges::none_of(branches, [](const Schema& b) { return contains_reference(b); })) {
    if (std::optional<Schema> reduced = reduce_one_of(branches, definitions, lookup)) {
      return *reduced;
    }
  }
  // Where no value satisfies two branches, "exactly one" and "at least one" mean the same, so the
  // plain union is exact.
  if (branches_pairwise_disjoint(branches, definitions, lookup)) {
    return unite_all(std::move(branches), lookup);
  }
  // Compared before False branches go and the rest is sorted, since the comparison runs position
  // by position.
  if (same_nodes(branches, one.branches)) return node;
  // A False branch can never be the one that matches, so dropping it does not change how many
  // branches a value satisfies.
  remove_false_branches(branches);
  sort_schemas(branches);
  return intern_schema(lookup.interner, OneOf{std::move(branches)});
}

}  // namespace

Schema resettle_schema(const Schema& node, const Definitions& definitions, CanonicalContext& lookup,
                       CanonicalContext& unions) {
  const SchemaKind& kind = node->kind();
  if (const auto* reference = std::get_if<Reference>(&kind)) {
    const Schema settled = lookup_definition(lookup, reference->name->view());
    // Only False is substituted. A definition that is absent or of any other kind leaves the
    // reference in place, so a recursive definition is not unfolded here.
    if (settled && settled->is<False>()) return shared_false(lookup.interner);
    return node;
  }
  if (const auto* array = std::get_if<Array>(&kind)) {
    return resettle_array(node, *array->leaf, definitions, lookup, unions);
  }
  if (const auto* object = std::get_if<Object>(&kind)) {
    return resettle_object(node, *object->leaf, definitions, lookup, unions);
  }
  if (const auto* negated = std::get_if<Not>(&kind)) {
    const Schema body = resettle_schema(negated->body, definitions, lookup, unions);
    if (same_node(body, negated->body)) return node;
    std::optional<Schema> renegated = negate_with_definitions(body, definitions, unions);
    // When the new body cannot be negated, the given node stands with its former body.
    return renegated ? *renegated : node;
  }
  if (const auto* all = std::get_if<AllOf>(&kind)) {
    const std::span<const Schema> given = all->branches.elements();
    std::vector<Schema> operands = resettle_list(given, definitions, lookup, unions);
    // Equal operands are folded again when `lookup` can resolve the references of one of them, so
    // that intersect runs with those definitions available.
    const bool resolves = std::ranges::any_of(
        operands, [&](const Schema& operand) { return references_resolvable(lookup, operand); });
    if (!resolves && same_nodes(operands, given)) return node;
    // The first operand is taken without a check, so an AllOf must hold at least one.
    Schema folded = operands.front();
    for (std::size_t i = 1; i < operands.size(); ++i) {
      folded = intersect(std::move(folded), std::move(operands[i]), lookup);
    }
    return folded;
  }
  if (const auto* any = std::get_if<AnyOf>(&kind)) {
    const std::span<const Schema> given = any->branches.elements();
    std::vector<Schema> operands = resettle_list(given, definitions, lookup, unions);
    // Unlike an AllOf, a union is redone only when an operand changed; a reference that has merely
    // become resolvable does not trigger it.
    if (same_nodes(operands, given)) return node;
    return unite_all(std::move(operands), unions);
  }
  if (const auto* one = std::get_if<OneOf>(&kind)) {
    return resettle_one_of(node, *one, definitions, lookup, unions);
  }
  // MultiType, TypedGroup (its body is a value set), the leaves without children, values, True,
  // False and Raw.
  return node;
}

// The result matches `nodes` in length and order, which the callers need to compare it with the
// given list.
std::vector<Schema> resettle_list(std::span<const Schema> nodes, const Definitions& definitions,
                                  CanonicalContext& lookup, CanonicalContext& unions) {
  std::vector<Schema> out;
  out.reserve(nodes.size());
  for (const Schema& node : nodes) out.push_back(resettle_schema(node, definitions, lookup, unions));
  return out;
}

std::optional<std::vector<PropertyEntry>> resettle_entries(std::span<const PropertyEntry> entries,
                                                           const Definitions& definitions,
                                                           CanonicalContext& lookup, CanonicalContext& unions) {
  std::optional<std::vector<PropertyEntry>> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Schema settled = resettle_schema(entries[i].schema, definitions, lookup, unions);
    // Compares handles, not structure, so an equal but newly built node counts as a change. No
    // list is allocated before the first change.
    if (!out && settled.get() == entries[i].schema.get()) continue;
    if (!out) {
      out.emplace();
      out->reserve(entries.size());
      // The first change copies the unchanged entries before it. With five entries and a change at
      // i = 2, entries 0 and 1 are copied here, then 2, 3 and 4 are pushed, whether changed or
      // not.
      out->assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    out->push_back(PropertyEntry{entries[i].key, std::move(settled)});
  }
  return out;
}

}  // namespace kestrova::validator::canonical
