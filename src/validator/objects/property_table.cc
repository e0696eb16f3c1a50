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
  if (!hashed_) return;
  index_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key.name, i);
}

const SchemaNode* PropertyTable::find(std::string_view name) const noexcept {
  if (entries_.empty()) return nullptr;
  if (hashed_) {
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &entries_[found->second].node;
  }
  const NameFingerprint print = NameFingerprint::of(name);
  for (const PropertyEntry& entry : entries_) {
    if (entry.key.equals(name, print)) return &entry.node;
  }
  return nullptr;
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
