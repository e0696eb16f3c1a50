// Lookup, removal and insertion on the sorted PropertyMap of an object leaf. Every operation keeps
// the map's forms: no entry is Empty, one entry is held in place (One), two or more are a list
// (Many); keys stay unique and ascending by bytes, a prefix first. Keys are searched by binary
// search on their bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "validator/canonical/schema.h"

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

}  // namespace kestrova::validator::canonical
