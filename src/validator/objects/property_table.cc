/*
 * Builds the lookup index of a PropertyTable and supplies two helpers of the member walks: one
 * turns the taken names into the annotation array, the other finds a member's instance location.
 */
#include "validator/objects/property_table.h"

namespace kestrova::validator::objects {

PropertyTable::PropertyTable(std::vector<PropertyEntry> entries, bool hashed)
    : entries_(std::move(entries)), hashed_(hashed) {
  // The name hashes stay parallel to entries_, so index i means the same entry in both.
  if (!hashed_) {
    hashes_.reserve(entries_.size());
    for (const PropertyEntry& entry : entries_) hashes_.push_back(entry.key.hash);
    return;
  }
  // 15 names need 30 slots, so 16 doubles to 32; the empty slots are what ends a probe.
  std::size_t capacity = 16;
  while (capacity < 2 * entries_.size()) capacity *= 2;
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = entries_[i].key.hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

json::ValueRef names_to_json_array(std::vector<std::string> names) {
  json::Array items;
  items.reserve(names.size());
  for (std::string& name : names) items.push_back(json::Value::string(std::move(name)));
  return json::make_shared_value(json::Value(std::move(items)));
}

Location member_instance_location(ValidationContext& context, const LazyLocation& member) {
  if (const std::optional<Location>& current = context.current_instance_location()) {
    return join_location_segment(*current, member);
  }
  return materialize_location(member);
}

}  // namespace kestrova::validator::objects
