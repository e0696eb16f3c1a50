/*
 * Finds and edits entries in a key-sorted map. Each lookup, removal and upsert first asks
 * search_property for a slot: a hit is read, replaced or taken out in place, and a miss gives the
 * index that insert_property_at needs. Edits move the storage between no entry, one inline entry
 * and a vector. Insertion does not check the index it is given, so a wrong one breaks the ordering
 * that later searches rely on.
 */
#include "validator/canonical/property_map.h"

#include <utility>
#include <vector>

namespace kestrova::validator::canonical {

struct PropertyMapAccess {
  static auto& storage(PropertyMap& map) noexcept { return map.storage_; }
};

PropertySlot search_property(const PropertyMap& map, std::string_view key) {
  const auto entries = map.entries();
  if (entries.empty()) return {};
  std::size_t base = 0;
  std::size_t size = entries.size();
  // Narrows to the last entry whose key is not above `key`, or to entry 0 when all are above. With
  // a, c, e and key d, base moves to c, e is rejected, and the miss answers index 2.
  while (size > 1) {
    const std::size_t half = size / 2;
    if (entries[base + half].key->view() <= key) base += half;
    size -= half;
  }
  const std::string_view at = entries[base].key->view();
  if (at == key) return {base, true};
  return {at > key ? base : base + 1, false};
}

const Schema* find_property(const PropertyMap& map, std::string_view key) {
  const PropertySlot slot = search_property(map, key);
  return slot.found ? &map.entries()[slot.index].schema : nullptr;
}

Schema remove_property(PropertyMap& map, std::string_view key) {
  const PropertySlot slot = search_property(map, key);
  if (!slot.found) return {};
  auto& storage = PropertyMapAccess::storage(map);
  if (auto* one = std::get_if<PropertyEntry>(&storage)) {
    // The node is moved out first, because resetting the storage destroys the entry `one` points
    // to.
    Schema node = std::move(one->schema);
    storage = std::monostate{};
    return node;
  }
  auto* many = std::get_if<std::vector<PropertyEntry>>(&storage);
  core::check_invariant(many != nullptr,
                        "internal error: entered unreachable code: the search found the key, so "
                        "the map holds it");
  Schema node = std::move((*many)[slot.index].schema);
  many->erase(many->begin() + static_cast<std::ptrdiff_t>(slot.index));
  if (many->size() == 1) {
    // Goes through a local, since assigning the storage destroys the vector that holds this entry.
    PropertyEntry last = std::move(many->front());
    storage = std::move(last);
  } else if (many->empty()) {
    storage = std::monostate{};
  }
  return node;
}

Schema upsert_property(PropertyMap& map, Text key, Schema node) {
  const PropertySlot slot = search_property(map, key->view());
  if (slot.found) {
    auto& storage = PropertyMapAccess::storage(map);
    PropertyEntry& entry = storage.index() == 1
                               ? std::get<PropertyEntry>(storage)
                               : std::get<std::vector<PropertyEntry>>(storage)[slot.index];
    return std::exchange(entry.schema, std::move(node));
  }
  insert_property_at(map, slot.index, std::move(key), std::move(node));
  return {};
}

void insert_property_at(PropertyMap& map, std::size_t index, Text key, Schema node) {
  auto& storage = PropertyMapAccess::storage(map);
  PropertyEntry entry{std::move(key), std::move(node)};
  if (storage.index() == 0) {
    storage = std::move(entry);
    return;
  }
  if (auto* one = std::get_if<PropertyEntry>(&storage)) {
    std::vector<PropertyEntry> many;
    many.reserve(2);
    PropertyEntry existing = std::move(*one);
    // With one entry present a miss can only be at 0 or 1, so the index alone decides which goes
    // first.
    if (index == 0) {
      many.push_back(std::move(entry));
      many.push_back(std::move(existing));
    } else {
      many.push_back(std::move(existing));
      many.push_back(std::move(entry));
    }
    storage = std::move(many);
    return;
  }
  auto& many = std::get<std::vector<PropertyEntry>>(storage);
  many.insert(many.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
}

PropertyMap property_map_of_one(Text key, Schema node) {
  PropertyMap map;
  insert_property_at(map, 0, std::move(key), std::move(node));
  return map;
}

}  // namespace kestrova::validator::canonical
