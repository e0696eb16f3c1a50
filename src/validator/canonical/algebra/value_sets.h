// Value sets and node lists: the canonical node of a bag of JSON values, typed groups over value
// sets, and the list steps that union, intersection and settling share.
//
// A value set is False when empty, a Const of one value, the MultiType of null and boolean for
// exactly null, false and true, and otherwise an Enum of the values sorted by
// compare_canonical_json without duplicates (two values in place, more in a list). So false and
// true alone are an Enum, and null alone a Const.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

// Sorts stably by compare_canonical_json and removes each value equal to its predecessor.
void sort_dedup_values(std::vector<CanonicalJson>& values);

// Whether a list sorted by compare_canonical_json holds a value equal to `value` (binary search).
[[nodiscard]] bool sorted_values_contain(std::span<const CanonicalJson> sorted,
                                         const CanonicalJson& value);

[[nodiscard]] Schema make_value_set_schema(Interner& interner, std::vector<CanonicalJson> values);

// The values of type `ty` that `body` admits. `body` is a value set: False gives False; a body
// that is neither Const nor Enum is a broken invariant.
[[nodiscard]] Schema make_typed_group(Interner& interner, numbers::JsonType ty, Schema body);

// The values of a Const or Enum kind, first stored first; any other kind is a broken invariant.
[[nodiscard]] std::vector<CanonicalJson> value_set_members(const SchemaKind& kind);

// Removes the False nodes (the interner's or any other), keeping the order of the rest.
void remove_false_branches(std::vector<Schema>& nodes);

// Sorts stably by compare_schemas.
void sort_schemas(std::vector<Schema>& nodes);

// Every node but the one at `index` (nothing is left out for an index past the end).
[[nodiscard]] std::vector<Schema> schemas_except_index(std::span<const Schema> nodes,
                                                       std::size_t index);

// The names the leaves other than the one at `index` require or declare in `properties`, sorted
// by bytes, without duplicates (pattern keys are not names).
[[nodiscard]] std::vector<Text> collect_other_property_names(std::span<const ObjectLeaf> leaves,
                                                             std::size_t index);

// The node of each leaf alone, in order: make_object_schema of a copy of the leaf.
[[nodiscard]] std::vector<Schema> intersect_each_object_leaf(std::span<const ObjectLeaf> leaves,
                                                           CanonicalContext& context);

}  // namespace kestrova::validator::canonical
