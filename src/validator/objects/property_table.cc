#include "validator/objects/property_table.h"

#include <cstring>

namespace kestrova::validator::objects {

namespace {

std::uint64_t read_le(const char* bytes, std::size_t count) noexcept {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return word;
}

}  // namespace

NameFingerprint NameFingerprint::of(std::string_view name) noexcept {
  NameFingerprint print;
  const std::size_t n = name.size();
  print.length = n;
  if (n >= 8) {
    print.head = read_le(name.data(), 8);
    print.tail = read_le(name.data() + n - 8, 8);
  } else if (n >= 4) {
    print.head = read_le(name.data(), 4);
    print.tail = read_le(name.data() + n - 4, 4);
  } else {
    print.head = read_le(name.data(), n);
  }
  return print;
}

bool FingerprintedName::equals(std::string_view candidate,
                               const NameFingerprint& candidate_print) const noexcept {
  if (!(fingerprint == candidate_print)) return false;
  // Up to 16 bytes the head and tail words cover every byte.
  if (candidate.size() <= 16) return true;
  return std::memcmp(name.data() + 8, candidate.data() + 8, candidate.size() - 16) == 0;
}

PropertyTable::PropertyTable(std::vector<PropertyEntry> entries, bool hashed)
    : entries_(std::move(entries)), hashed_(hashed) {
  if (!hashed_) {
    hashes_.reserve(entries_.size());
    for (const PropertyEntry& entry : entries_) hashes_.push_back(entry.key.hash);
    return;
  }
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

const PropertyEntry* PropertyTable::find_entry(std::string_view name,
                                               std::uint32_t hash) const noexcept {
  if (hashed_) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      const PropertyEntry& entry = entries_[slots_[slot] - 1];
      if (entry.key.hash == hash && entry.key.name == name) return &entry;
    }
    return nullptr;
  }
  for (std::size_t i = 0; i < hashes_.size(); ++i) {
    if (hashes_[i] == hash && entries_[i].key.name == name) return &entries_[i];
  }
  return nullptr;
}

const SchemaNode* PropertyTable::find(std::string_view name) const noexcept {
  const PropertyEntry* entry = find_entry(name, json::key_hash(name));
  return entry != nullptr ? &entry->node : nullptr;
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
