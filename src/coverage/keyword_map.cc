#include "coverage/keyword_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>

#include "core/internal_error.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {
namespace {

constexpr std::string_view kEntryCountMessage = "entry count fits in u32";
constexpr std::size_t kSmallestLocationCache = 4;  // pairs

}  // namespace

std::optional<DependentKeyword> dependent_keyword(std::string_view segment) noexcept {
  static constexpr std::array<std::string_view, 10> kNames = {
      "additionalProperties", "additionalItems",  "unevaluatedItems", "unevaluatedProperties",
      "uniqueItems",          "exclusiveMaximum", "exclusiveMinimum", "allOf",
      "properties",           "patternProperties"};
  for (std::size_t code = 0; code < kNames.size(); ++code) {
    if (kNames[code] == segment) return static_cast<DependentKeyword>(code);
  }
  return std::nullopt;
}

SharedKey SharedKeyText::make(std::string_view text) {
  core::check_invariant(text.size() <= std::numeric_limits<std::uint32_t>::max(), "coverage key fits in u32");
  void* memory = ::operator new(sizeof(SharedKeyText) + text.size());
  auto* made = new (memory) SharedKeyText(static_cast<std::uint32_t>(text.size()),
                                          core::keyed_hash(text, core::process_hash_keys()));
  if (!text.empty()) std::memcpy(static_cast<char*>(memory) + sizeof(SharedKeyText), text.data(), text.size());
  return SharedKey::adopt(made);
}

void SharedKeyText::unref() const noexcept {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    auto* self = const_cast<SharedKeyText*>(this);
    self->~SharedKeyText();
    ::operator delete(static_cast<void*>(self));
  }
}

KeywordCoverageMap::KeywordCoverageMap(Draft draft_in)
    : draft(draft_in),
      entries_(0, KeyHash{core::process_hash_keys()}, KeyEqual{}) {}

std::optional<std::uint32_t> KeywordCoverageMap::find_entry(std::string_view key) const noexcept {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return static_cast<std::uint32_t>(found - entries_.begin());
}

std::optional<std::uint32_t> KeywordCoverageMap::find_element_entry(std::string_view keyword,
                                                                    std::uint64_t index) const {
  std::array<char, 20> digits{};
  const char* digits_end = std::to_chars(digits.data(), digits.data() + digits.size(), index).ptr;
  const auto digit_count = static_cast<std::size_t>(digits_end - digits.data());
  const std::size_t size = keyword.size() + 1 + digit_count;
  std::array<char, 256> on_stack;
  std::string long_key;
  char* key = on_stack.data();
  if (size > on_stack.size()) {
    long_key.resize(size);
    key = long_key.data();
  }
  std::memcpy(key, keyword.data(), keyword.size());
  key[keyword.size()] = '/';
  std::memcpy(key + keyword.size() + 1, digits.data(), digit_count);
  return find_entry(std::string_view(key, size));
}

std::optional<KeywordCoverageMap::LocatedEntry> KeywordCoverageMap::look_up(std::string_view text,
                                                                          const json::Value* schema) {
  const std::optional<std::uint32_t> found = find_entry(text);
  if (!found) return std::nullopt;
  const CachedDependents& links = dependents();
  LocatedEntry answer{*found, false, links.starts[*found] != links.starts[*found + 1]};
  if (text.ends_with("/enum") || text.ends_with("/type")) {
    answer.has_elements = find_element_entry(text, 0).has_value();
    if (!answer.has_elements && schema != nullptr) {
      // A single type name, an empty array or a property named "enum" or "type" has no elements;
      // an array with elements but no entry for its first one is a map built wrongly.
      const json::Value* keyword = validator::referencing::resolve_pointer(*schema, text);
      const json::Array* elements = keyword != nullptr ? keyword->if_array() : nullptr;
      if (elements != nullptr && !elements->empty()) {
        core::raise_internal_error(std::string("Coverage entry missing for: ").append(text).append("/0"));
      }
    }
  }
  return answer;
}

std::optional<KeywordCoverageMap::LocatedEntry> KeywordCoverageMap::locate_and_remember(
    const validator::Location& location, const json::Value* schema) {
  if (location_cache_stale_) {
    for (LocationPair& pair : location_cache_) pair = LocationPair{};
    location_cache_stale_ = false;
  }
  const std::optional<LocatedEntry> answer = look_up(location.text(), schema);
  if (location_cache_.empty()) return answer;
  const void* identity = location.identity();
  LocationPair& pair = location_cache_[pair_of(identity)];
  // A free way takes the location at once. When both are taken, a location first goes on
  // probation and replaces the way that did not answer last only when it comes back.
  int way = pair.ways[0].identity == nullptr ? 0 : pair.ways[1].identity == nullptr ? 1 : -1;
  if (way < 0) {
    if (pair.probation != identity) {
      pair.probation = identity;
      return answer;
    }
    way = 1 - pair.recent_way;
  }
  LocationSlot& slot = pair.ways[way];
  slot.identity = identity;
  slot.pin = location;
  slot.index = answer ? answer->index : kNoEntryId;
  slot.has_elements = answer && answer->has_elements;
  slot.has_dependents = answer && answer->has_dependents;
  if (pair.probation == identity) pair.probation = nullptr;
  return answer;
}

void KeywordCoverageMap::prepare_location_cache() {
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(2 * entries_.size(), kSmallestLocationCache));
  if (location_cache_.size() < wanted) location_cache_.resize(wanted);
}

void KeywordCoverageMap::entries_changed() {
  if (!location_cache_.empty()) prepare_location_cache();
  location_cache_stale_ = true;
  dependents_cache_.reset();
}

void KeywordCoverageMap::adjust_needs(std::uint32_t index, NeededSides needs) {
  entry(index).needs = needs;
  entries_changed();
}

bool KeywordCoverageMap::insert_entry(std::string_view key, TargetStatus status, NeededSides needs) {
  return insert_shared_entry(SharedKeyText::make(key), status, needs);
}

bool KeywordCoverageMap::insert_shared_entry(const SharedKey& key, TargetStatus status, NeededSides needs) {
  CoverageEntry fresh;
  fresh.status = status;
  fresh.needs = needs;
  const bool inserted = entries_.try_emplace(key, fresh).second;
  if (inserted) entries_changed();
  return inserted;
}

void KeywordCoverageMap::assign_entry(std::string_view key, TargetStatus status, NeededSides needs) {
  CoverageEntry fresh;
  fresh.status = status;
  fresh.needs = needs;
  if (const auto found = entries_.find(key); found != entries_.end()) {
    entry(static_cast<std::uint32_t>(found - entries_.begin())) = fresh;
  } else {
    entries_.insert_or_assign(SharedKeyText::make(key), fresh);
  }
  entries_changed();
}

void KeywordCoverageMap::log_touch(std::uint32_t index, std::uint32_t side) {
  // index * 2 + side must stay a 32-bit value.
  core::check_invariant(index <= (std::numeric_limits<std::uint32_t>::max() - 1) / 2, kEntryCountMessage);
  touched_log.push_back(index * 2 + side);
}

DependentsIndex KeywordCoverageMap::build_dependents_index() const {
  DependentsIndex index;
  for (std::uint32_t i = 0; i < entry_count(); ++i) {
    const CoverageEntry& candidate = entry(i);
    if (candidate.status != TargetStatus::Keyword || candidate.needs != NeededSides::ValidOnly) continue;
    const std::string_view text = key(i);
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) continue;
    const std::optional<DependentKeyword> code = dependent_keyword(text.substr(slash + 1));
    if (!code) continue;
    const std::optional<std::uint32_t> parent = find_entry(text.substr(0, slash));
    if (!parent) continue;
    index.push_back(DependentLink{*parent, *code, i});
  }
  std::stable_sort(index.begin(), index.end(), [](const DependentLink& a, const DependentLink& b) {
    return a.parent != b.parent ? a.parent < b.parent : a.keyword < b.keyword;
  });
  return index;
}

void KeywordCoverageMap::rebuild_dependents() {
  CachedDependents cache;
  cache.index = build_dependents_index();
  cache.entry_count = entries_.size();
  cache.starts.assign(entries_.size() + 1, 0);
  // Count the links of each parent, then turn the counts into starting positions.
  for (const DependentLink& link : cache.index) ++cache.starts[link.parent + 1];
  for (std::size_t i = 1; i < cache.starts.size(); ++i) cache.starts[i] += cache.starts[i - 1];
  dependents_cache_ = std::move(cache);
}

void KeywordCoverageMap::mark_dependent_links(std::uint32_t begin, std::uint32_t end, double time) {
  for (std::uint32_t position = begin; position < end; ++position) {
    const std::uint32_t dependent_index = dependents_cache_->index[position].dependent;
    CoverageEntry& dependent = entry(dependent_index);
    if (dependent.status != TargetStatus::Keyword || dependent.needs != NeededSides::ValidOnly) continue;
    if (dependent.satisfied == 0) {
      dependent.satisfied = 1;
      dependent.first_satisfied_at = time;
    }
    if (log_enabled) log_touch(dependent_index, 0);
  }
}

void KeywordCoverageMap::normalise_dependents() {
  for (const DependentLink& link : dependents().index) {
    CoverageEntry& dependent = entry(link.dependent);
    if (dependent.satisfied != 0) dependent.satisfied = 1;
  }
}

void KeywordCoverageMap::scan_saturation() {
  const std::uint64_t count = entries_.size();
  for (std::uint64_t i = saturation_cursor; i < count; ++i) {
    const CoverageEntry& candidate = entry(static_cast<std::uint32_t>(i));
    if (candidate.status != TargetStatus::Keyword) continue;
    if (!candidate.has_needed_sides()) {
      saturation_cursor = i;
      return;
    }
  }
  saturated = true;
}

void KeywordCoverageMap::recompute_saturation() {
  saturated = false;
  saturation_cursor = 0;
  advance_saturation();
}

void record_body_type_hit(KeywordCoverageMap& map, double time) {
  if (const std::optional<std::uint32_t> found = map.find_entry("/type")) map.book_satisfied(*found, time);
}

SharedKeywordMap::SharedKeywordMap(KeywordCoverageMap map) : block_(core::make_ref<Block>(std::move(map))) {
  block_->map.prepare_for_booking();
}

const KeywordCoverageMap& SharedKeywordMap::get() const noexcept {
  if (block_) return block_->map;
  static const KeywordCoverageMap empty;
  return empty;
}

KeywordCoverageMap& SharedKeywordMap::writable() {
  if (!block_) {
    block_ = core::make_ref<Block>(KeywordCoverageMap());
  } else if (!block_->is_unique()) {
    block_ = core::make_ref<Block>(block_->map);
  }
  return block_->map;
}

}  // namespace kestrova::coverage
