// What the object keywords share: a property name kept with its key hash, the table of declared
// properties with their compiled subschemas, and the base of validators that constrain objects only.
//
// A PropertyTable is listed (an ordered vector, scanned by key hash) below 15 declared names and
// hashed from 15 on (open addressing on the key hashes). Every walk yields the present declared properties in the byte order of
// their names, whichever strategy finds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/shared_value.h"
#include "json/value.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator::objects {

inline constexpr std::size_t kHashedTableThreshold = 15;

// A name kept with its member-key hash (json::key_hash), which an instance's keys carry from the
// reader: against a json::Key, hash and length decide before any byte.
struct FingerprintedName {
  std::string name;
  std::uint32_t hash = 0;

  explicit FingerprintedName(std::string text) : name(std::move(text)), hash(json::key_hash(name)) {}

  [[nodiscard]] bool matches(const json::Key& key) const noexcept { return key.equals(name, hash); }
  // The object's member of this name, or null.
  [[nodiscard]] const json::Value* find_in(const json::Object& object) const noexcept {
    return object.find(name, hash);
  }
};

struct PropertyEntry {
  FingerprintedName key;
  SchemaNode node;
};

class PropertyTable {
 public:
  PropertyTable() = default;
  // `hashed` selects the hashed form; entries come in the byte order of their names.
  PropertyTable(std::vector<PropertyEntry> entries, bool hashed);
  // The hashed index holds views into the entries' names, which a move keeps in place.
  PropertyTable(PropertyTable&&) noexcept = default;
  PropertyTable& operator=(PropertyTable&&) noexcept = default;
  PropertyTable(const PropertyTable&) = delete;
  PropertyTable& operator=(const PropertyTable&) = delete;

  [[nodiscard]] bool hashed() const noexcept { return hashed_; }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  // In the byte order of the names.
  [[nodiscard]] const std::vector<PropertyEntry>& entries() const noexcept { return entries_; }
  [[nodiscard, gnu::always_inline]] const SchemaNode* find(const json::Key& key) const noexcept {
    const PropertyEntry* entry = find_entry(key);
    return entry != nullptr ? &entry->node : nullptr;
  }

  // Calls visit(entry, member value) for every declared property the object holds, in the byte
  // order of the names; `visit` answers false to stop. Answers false when it was stopped.
  template <class Visit>
  bool for_each_present(const json::Object& object, Visit&& visit) const;

 private:
  // The entry of an instance key: its hash is at hand and its bytes compare inline (the lookup of
  // every member of a walk, so it is inlined there).
  [[nodiscard, gnu::always_inline]] const PropertyEntry* find_entry(const json::Key& key) const noexcept;

  std::vector<PropertyEntry> entries_;
  // Listed form only: the entries' name hashes side by side, so a scan reads one cache line.
  std::vector<std::uint32_t> hashes_;
  // Hashed form only: a power-of-two table of entry index + 1 (0 for an empty slot), at most half
  // full, probed linearly from the name's hash. The probe lengths depend only on the declared
  // names, so no instance key can lengthen a lookup.
  std::vector<std::uint32_t> slots_;
  bool hashed_ = false;
};

// A JSON array of the names, one string each, in list order.
[[nodiscard]] json::ValueRef names_to_json_array(std::vector<std::string> names);

// The instance location of a child at member `name`: from the evaluation's current instance
// Location when it holds one, else the LazyLocation materialised.
[[nodiscard]] Location member_instance_location(ValidationContext& context,
                                                const LazyLocation& member);

// The keywords that run one subschema per member they take (properties, patternProperties) share
// their error and evaluation walks: `walk(visit)` calls visit(node, name, value) for every member
// taken, in the keyword's order, and stops when visit answers false.
template <class Walk>
void collect_member_errors(const Walk& walk, const LazyLocation& location,
                           const EvaluationPathNode* path, ValidationContext& context,
                           ErrorList& errors) {
  walk([&](const SchemaNode& node, std::string_view name, const json::Value& value) {
    node_iter_errors(node, value, location.push_property(name), path, context, errors);
    return true;
  });
}

// The evaluation of such a walk: one child per member taken, and the taken names (once per visit)
// as the annotation.
template <class Walk>
EvaluationResult evaluate_member_walk(const Walk& walk, std::size_t member_count,
                                      const LazyLocation& location, const EvaluationPathNode* path,
                                      ValidationContext& context) {
  std::vector<std::string> names;
  names.reserve(member_count);
  ChildLinker children;
  walk([&](const SchemaNode& node, std::string_view name, const json::Value& value) {
    names.emplace_back(name);
    const LazyLocation member = location.push_property(name);
    const Location member_location = member_instance_location(context, member);
    children.push(context.arena(),
                  evaluate_child_node(node, value, member, member_location, path, context));
    return true;
  });
  json::ValueRef annotation = names_to_json_array(std::move(names));
  EvaluationResult result = children.all_valid()
                                ? EvaluationResult::valid_result(std::move(annotation))
                                : EvaluationResult::invalid_result({}, std::move(annotation));
  children.finish(result);
  return result;
}

// Applies to objects only, is no reference, and evaluate_entry forwards to evaluate.
class ObjectKeywordValidator : public KeywordValidator {
 public:
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location&, const EvaluationPathNode* path,
                                  ValidationContext& context) const final {
    return evaluate(instance, location, path, context);
  }
  std::optional<ReferenceTarget> reference_target() const final { return std::nullopt; }
  bool applies_to(const json::Value& instance) const final { return instance.is_object(); }
};

inline const PropertyEntry* PropertyTable::find_entry(const json::Key& key) const noexcept {
  const std::uint32_t hash = key.hash();
  if (hashed_) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      const PropertyEntry& entry = entries_[slots_[slot] - 1];
      if (entry.key.matches(key)) return &entry;
    }
    return nullptr;
  }
  for (std::size_t i = 0; i < hashes_.size(); ++i) {
    if (hashes_[i] == hash && entries_[i].key.matches(key)) return &entries_[i];
  }
  return nullptr;
}

template <class Visit>
bool PropertyTable::for_each_present(const json::Object& object, Visit&& visit) const {
  if (entries_.empty()) return true;
  if (hashed_) {
    for (const json::Member& member : object) {
      const PropertyEntry* entry = find_entry(member.key);
      if (entry != nullptr && !visit(*entry, member.value)) return false;
    }
    return true;
  }
  if (object.size() > entries_.size()) {
    // More members than declared names: search the object once per name.
    for (const PropertyEntry& entry : entries_) {
      const json::Value* value = entry.key.find_in(object);
      if (value != nullptr && !visit(entry, *value)) return false;
    }
    return true;
  }
  const std::size_t count = hashes_.size();
  for (const json::Member& member : object) {
    const std::uint32_t hash = member.key.hash();
    for (std::size_t i = 0; i < count; ++i) {
      if (hashes_[i] != hash || !entries_[i].key.matches(member.key)) continue;
      if (!visit(entries_[i], member.value)) return false;
      break;
    }
  }
  return true;
}

}  // namespace kestrova::validator::objects
