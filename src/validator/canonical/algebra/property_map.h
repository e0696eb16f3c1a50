// Lookup, removal and insertion on the sorted PropertyMap of an object leaf. Every operation keeps
// the map's forms: no entry is Empty, one entry is held in place (One), two or more are a list
// (Many); keys stay unique and ascending by bytes, a prefix first. Keys are searched by binary
// search on their bytes.
//
// Beside the maps, the small steps on object leaves that the object builder, the object
// intersection and the union share: folding pattern schemas into a property, the node a leaf puts
// on one named property, key constraints (the `property_names` node, which the object builder
// keeps in the string domain) tested against a name, and the count bounds of a leaf.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

// Where `key` stands in the map: its index when found, else the index it would be inserted at.
struct PropertySlot {
  std::size_t index = 0;
  bool found = false;
};
[[nodiscard]] PropertySlot search_property(const PropertyMap& map, std::string_view key);

// The node stored under `key` (borrowed), or null.
[[nodiscard]] const Schema* find_property(const PropertyMap& map, std::string_view key);

// Removes the entry of `key` and answers its node; a null handle (and no change) when absent.
[[nodiscard]] Schema remove_property(PropertyMap& map, std::string_view key);

// Replaces the node of a present key and answers the previous node (the map keeps its own key);
// otherwise inserts the entry at its sorted place and answers a null handle.
[[nodiscard]] Schema upsert_property(PropertyMap& map, Text key, Schema node);

// Inserts at `index`, which the caller found with search_property (a miss): Empty becomes One,
// One a Many of two, a Many grows.
void insert_property_at(PropertyMap& map, std::size_t index, Text key, Schema node);

// A map holding one entry.
[[nodiscard]] PropertyMap property_map_of_one(Text key, Schema node);

// Upserts every entry of `entries`, in order, as upsert_property one by one would (of equal keys
// the later node wins; a key the map holds keeps the map's text). Into an empty map the entries are
// sorted once instead of inserted one by one, which would move half the map per entry.
void upsert_properties(PropertyMap& map, std::vector<PropertyEntry> entries);

// Intersects into the entry of `name` the node of every pattern entry whose pattern matches the
// name, in map order; an entry is made only for a name some pattern matches.
void fold_matching_patterns(PropertyMap& map, const PropertyMap& patterns, const Text& name,
                            CanonicalContext& context);

// The node the leaf puts on the value of a property named `name`: its declared node, else
// `additional` when no pattern matches the name, else True; then every matching pattern's node
// intersected in.
[[nodiscard]] Schema property_schema_for(const ObjectLeaf& leaf, std::string_view name,
                                         CanonicalContext& context);

// Whether `name`, taken as a JSON string, satisfies the key constraint. Opaque parts (Not, OneOf,
// Reference) cannot tell; a format, media type or encoding the system cannot check cannot tell
// either. A constraint outside the string domain is a broken invariant (True and False excepted:
// every name satisfies True and none satisfies False).
[[nodiscard]] Admission key_constraint_admits(const Schema& constraint, std::string_view name,
                                              CanonicalContext& context);

// Whether the node admits nothing but strings, as far as its kind shows.
[[nodiscard]] bool within_string_domain(const SchemaData& node);

// The names of a key constraint that is a Const or an Enum, in stored order; none for an absent
// constraint and for any other kind.
[[nodiscard]] std::optional<std::vector<Text>> finite_key_names(const Schema& constraint);

// Whether every value is a string that some pattern key of `patterns` matches.
[[nodiscard]] bool values_match_patterns(std::span<const CanonicalJson> values,
                                         const PropertyMap& patterns, CanonicalContext& context);

// For a finite key constraint: its number of names less the names whose declared node is False.
[[nodiscard]] std::optional<numbers::BigInteger> admissible_name_count(const ObjectLeaf& leaf);

// The leaf's sizes with the maximum lowered to the admissible name count.
[[nodiscard]] Bounds effective_object_sizes(const ObjectLeaf& leaf);

}  // namespace kestrova::validator::canonical
