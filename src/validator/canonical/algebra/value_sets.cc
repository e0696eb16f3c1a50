/*
 * Turns lists of canonical JSON values into interned nodes and back, and supplies list helpers for
 * schema nodes and object leaves. Values are sorted and stripped of duplicates first, because the
 * choice of node depends on how many distinct values remain. Reading the members back, or wrapping
 * a body in a typed group, works on Const and Enum nodes and raises an internal error for kinds it
 * cannot handle.
 */
#include "validator/canonical/algebra/value_sets.h"

#include <algorithm>
#include <string>
#include <utility>

#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/model/debug_text.h"
#include "validator/canonical/model/order.h"

namespace kestrova::validator::canonical {

namespace {

[[noreturn]] void raise_value_set_expected(const SchemaKind& kind) {
  core::raise_internal_error("internal error: entered unreachable code: value-set kind expected: " +
                             debug_text(kind));
}

}  // namespace

void sort_dedup_values(std::vector<CanonicalJson>& values) {
  std::stable_sort(values.begin(), values.end(), [](const CanonicalJson& a, const CanonicalJson& b) {
    return compare_canonical_json(a, b) < 0;
  });
  // std::unique compares neighbours only, so the sort must come first to bring equal values
  // together.
  values.erase(std::unique(values.begin(), values.end(), json_values_equal), values.end());
}

// The span must already be in compare_canonical_json order, as sort_dedup_values leaves it;
// otherwise the binary search can miss a value that is present.
bool sorted_values_contain(std::span<const CanonicalJson> sorted, const CanonicalJson& value) {
  const auto less = [](const CanonicalJson& a, const CanonicalJson& b) {
    return compare_canonical_json(a, b) < 0;
  };
  return std::ranges::binary_search(sorted, value, less);
}

Schema make_value_set_schema(Interner& interner, std::vector<CanonicalJson> values) {
  sort_dedup_values(values);
  if (values.empty()) return shared_false(interner);
  if (values.size() == 1) return intern_schema(interner, Const{std::move(values.front())});
  // Sorted: null sorts first, then false, then true.
  if (values.size() == 3 && values[0]->value().is_null() && values[1]->value().is_bool() &&
      values[2]->value().is_bool()) {
    // With duplicates gone, two booleans after null must be false and true, so the list covers
    // both types in full and a type mask replaces the Enum.
    constexpr auto null_and_boolean = static_cast<std::uint8_t>(numbers::JsonType::Null) |
                                      static_cast<std::uint8_t>(numbers::JsonType::Boolean);
    return intern_schema(interner, MultiType{numbers::JsonTypeSet(null_and_boolean)});
  }
  return intern_schema(interner, Enum{Branches<CanonicalJson>(std::move(values))});
}

Schema make_typed_group(Interner& interner, numbers::JsonType ty, Schema body) {
  // An empty value set arrives here as False and stays False, while a MultiType body, as built
  // from null, false and true, raises.
  if (body->is<False>()) return shared_false(interner);
  if (!body->is<Const>() && !body->is<Enum>()) raise_value_set_expected(body->kind());
  return intern_schema(interner, TypedGroup{ty, std::move(body)});
}

// False raises too, so callers must handle the empty set beforehand.
std::vector<CanonicalJson> value_set_members(const SchemaKind& kind) {
  if (const auto* single = std::get_if<Const>(&kind)) return {single->value};
  const auto* set = std::get_if<Enum>(&kind);
  if (set == nullptr) raise_value_set_expected(kind);
  return set->values.to_vector();
}

void remove_false_branches(std::vector<Schema>& nodes) {
  std::erase_if(nodes, [](const Schema& node) { return node->is<False>(); });
}

void sort_schemas(std::vector<Schema>& nodes) {
  // The pointer test spares a deep comparison when both handles share one node.
  std::stable_sort(nodes.begin(), nodes.end(), [](const Schema& a, const Schema& b) {
    return a.get() != b.get() && compare_schemas(a, b) < 0;
  });
}

std::vector<Schema> schemas_except_index(std::span<const Schema> nodes, std::size_t index) {
  std::vector<Schema> rest;
  rest.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i != index) rest.push_back(nodes[i]);
  }
  return rest;
}

// Gathers required and declared names alike: for leaves naming {a}, {b, a} and {c}, index 0 gives
// a, b, c, since another leaf also names a.
std::vector<Text> collect_other_property_names(std::span<const ObjectLeaf> leaves,
                                               std::size_t index) {
  std::vector<Text> names;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (i == index) continue;
    for (const Text& name : leaves[i].required) names.push_back(name);
    for (const PropertyEntry& entry : leaves[i].properties.entries()) names.push_back(entry.key);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const Text& a, const Text& b) { return a->view() < b->view(); });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const Text& a, const Text& b) { return a->view() == b->view(); }),
              names.end());
  return names;
}

// Leaves are not combined with each other: each yields its own node, in input order.
std::vector<Schema> intersect_each_object_leaf(std::span<const ObjectLeaf> leaves,
                                               CanonicalContext& context) {
  std::vector<Schema> nodes;
  nodes.reserve(leaves.size());
  for (const ObjectLeaf& leaf : leaves) nodes.push_back(make_object_schema(leaf, context));
  return nodes;
}

}  // namespace kestrova::validator::canonical
