/*
 * Gives each key text a 32-bit id in a hash table that several maps can use, and keeps per map the
 * entries, counts and derived indexes built on those ids. A lookup goes from text to table id to
 * entry index; locations asked for repeatedly are answered from a per-map cache instead. Changing
 * an entry drops the dependents index and marks that cache stale, and both are worked out again on
 * next use. Sharing happens on two levels: handles share whole maps and maps share key tables, and
 * a writer copies what others still hold before changing it.
 */
#include "coverage/keyword_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>
#include <vector>

#include "core/internal_error.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {
namespace {

constexpr std::string_view kEntryCountMessage = "entry count fits in u32";
constexpr std::size_t kSmallestLocationCache = 4;  // sets

}  // namespace

std::optional<DependentKeyword> dependent_keyword(std::string_view segment) noexcept {
  // The position of a name is its DependentKeyword value, so this order must match the
  // enumerators: "allOf" stands at position 7 and AllOf is 7.
  static constexpr std::array<std::string_view, 10> kNames = {
      "additionalProperties", "additionalItems",  "unevaluatedItems", "unevaluatedProperties",
      "uniqueItems",          "exclusiveMaximum", "exclusiveMinimum", "allOf",
      "properties",           "patternProperties"};
  for (std::size_t code = 0; code < kNames.size(); ++code) {
    if (kNames[code] == segment) return static_cast<DependentKeyword>(code);
  }
  return std::nullopt;
}

namespace {

// Must be a power of two, because probes wrap with size - 1 as a mask; the key table and each
// map's entry index both start from it.
constexpr std::size_t kSmallestTable = 16;  // slots
// The key texts' blocks start small, so that a map's own table stays small, and double up to a
// size whose waste at the end of each block stays negligible while the allocator can still place
// it among the holes a load leaves (larger blocks raised the peak of a long chain's load).
constexpr std::size_t kFirstTextBlock = 1024;
constexpr std::size_t kLargestTextBlock = std::size_t{16} << 10;

}  // namespace

namespace {

// A slot of the key table: the key's id + 1 and the high half of its hash.
std::uint64_t key_slot(std::uint32_t id, std::uint64_t hash) noexcept {
  // Storing id + 1 keeps 0 free to mean an empty slot. The low half of the hash is not lost: the
  // key holds it as hash_low.
  return (hash & 0xFFFFFFFF00000000ULL) | (static_cast<std::uint64_t>(id) + 1);
}

}  // namespace

// Linear probing that ends at the first free slot. There is always one, since add grows the table
// before it would be more than three quarters full.
std::optional<std::uint32_t> KeyTable::find_hashed(std::string_view text, std::uint64_t hash) const noexcept {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t high = hash & 0xFFFFFFFF00000000ULL;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const std::uint64_t held = slots_[at];
    if (held == 0) return std::nullopt;
    // The high half of the hash sits in the slot itself, so most other keys are passed without
    // touching keys_; the low half and the text settle the rest.
    if ((held & 0xFFFFFFFF00000000ULL) != high) continue;
    const auto id = static_cast<std::uint32_t>(held & 0xFFFFFFFFULL) - 1;
    const Key& key = keys_[id];
    if (key.hash_low == static_cast<std::uint32_t>(hash) && std::string_view(key.text, key.size) == text) return id;
  }
}

// Doubles the slots (0 to 16, then 32) and places each key again. The full hash is put together
// from the slot's high half and the key's hash_low, so no text is read or hashed; ids do not
// change.
void KeyTable::grow() {
  std::vector<std::uint64_t> slots(std::max(kSmallestTable, slots_.size() * 2), 0);
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t held : slots_) {
    if (held == 0) continue;
    const auto id = static_cast<std::uint32_t>(held & 0xFFFFFFFFULL) - 1;
    const std::uint64_t hash = (held & 0xFFFFFFFF00000000ULL) | keys_[id].hash_low;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = held;
  }
  slots_ = std::move(slots);
}

// Adds a text the table does not hold yet; nothing here checks for a duplicate. The parent must
// have been added before, because the depth is taken from its facts.
std::uint32_t KeyTable::add(std::string_view text, std::uint64_t hash, std::uint32_t parent) {
  // Keeps each id below kNoEntryId and lets id + 1 fit in the low half of a slot.
  core::check_invariant(keys_.size() < std::numeric_limits<std::uint32_t>::max() - 1, "key table fits in u32");
  // Grows before the probe below computes its mask. With 16 slots, the 12th key gives 48 > 48,
  // which is false, and the 13th gives 52 > 48, so the table doubles; the first key gives 4 > 0
  // and creates the slots.
  if ((keys_.size() + 1) * 4 > slots_.size() * 3) grow();
  const auto id = static_cast<std::uint32_t>(keys_.size());
  core::check_invariant(text.size() <= std::numeric_limits<std::uint32_t>::max(), "coverage key fits in u32");
  keys_.push_back(Key{keep(text), static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(hash)});
  Facts facts;
  if (parent != kNoEntryId) {
    facts.parent = parent;
    facts.depth = facts_[parent].depth + 1;
    // A key with a parent contains a '/', so this is its last segment: "format" for
    // "/properties/format". A key without a '/' keeps the default facts.
    const std::string_view last = text.substr(text.rfind('/') + 1);
    if (const std::optional<DependentKeyword> code = dependent_keyword(last)) {
      facts.last_dependent = static_cast<std::uint8_t>(*code);
    }
    facts.names_format = last == "format";
  }
  facts_.push_back(facts);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = key_slot(id, hash);
  return id;
}

// Copies are not null-terminated, so they are only read together with the size held in the key.
// What is left of the previous block stays unused once a text does not fit.
const char* KeyTable::keep(std::string_view text) {
  if (text.empty()) return "";
  if (text.size() > block_left_) {
    // Block sizes run 1024, 2048 and so on up to 16384. A text longer than that gets a block of
    // exactly its own size, and the next block is still at most 16384.
    next_block_ = std::min(kLargestTextBlock, std::max(kFirstTextBlock, next_block_ * 2));
    const std::size_t size = std::max(next_block_, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    block_free_ = blocks_.back().get();
    block_left_ = size;
  }
  char* copy = block_free_;
  std::memcpy(copy, text.data(), text.size());
  block_free_ += text.size();
  block_left_ -= text.size();
  return copy;
}

std::uint32_t KeyTable::intern(std::string_view text) {
  const core::HashKeys& keys = core::process_hash_keys();
  const std::uint64_t text_hash = core::keyed_hash(text, keys);
  if (const std::optional<std::uint32_t> found = find_hashed(text, text_hash)) return *found;
  // The longest prefix that has an id, then every missing prefix from there on, shortest first:
  // no recursion however deep the pointer.
  std::vector<std::size_t>& missing = missing_;
  // Position 0 is the whole text and later positions are ever shorter prefixes. In an empty table
  // "/a/b" gives the cuts 4, 2, 0, and the loop from the back then adds "", "/a" and "/a/b", each
  // as the parent of the next.
  missing.assign(1, text.size());
  std::uint32_t parent = kNoEntryId;
  for (std::size_t cut = text.rfind('/'); cut != std::string_view::npos;) {
    const std::string_view prefix = text.substr(0, cut);
    if (const std::optional<std::uint32_t> found = find_hashed(prefix, core::keyed_hash(prefix, keys))) {
      parent = *found;
      break;
    }
    missing.push_back(cut);
    // A cut at 0 leaves the empty prefix, the root pointer, which has nothing above it.
    cut = cut == 0 ? std::string_view::npos : prefix.rfind('/');
  }
  for (std::size_t i = missing.size(); i-- > 0;) {
    const std::string_view prefix = text.substr(0, missing[i]);
    parent = add(prefix, i == 0 ? text_hash : core::keyed_hash(prefix, keys), parent);
  }
  return parent;
}

SharedKeyTable::SharedKeyTable() : table_(core::make_ref<KeyTable>()) {
  // Relaxed is enough here, as no other thread can know the new table yet.
  table_->open_.store(true, std::memory_order_relaxed);
}
// Pairs with the acquire load in writable_table: a thread that sees the table closed also sees the
// keys written while it was open.
SharedKeyTable::~SharedKeyTable() { table_->open_.store(false, std::memory_order_release); }

KeywordCoverageMap::KeywordCoverageMap(Draft draft_in) : draft(draft_in) {}
KeywordCoverageMap::KeywordCoverageMap(Draft draft_in, const SharedKeyTable& keys)
    : draft(draft_in), table_(keys.handle()) {}

std::optional<std::uint32_t> KeywordCoverageMap::find_element_entry(std::string_view keyword,
                                                                    std::uint64_t index) const {
  // 20 digits hold the largest 64-bit index, 18446744073709551615, so the conversion cannot run
  // out of room.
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
  // An entry has dependents when its range of links, from its own start to the next entry's start,
  // is not empty.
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
  // Slots filled before a change may hold a miss for a key that now has an entry, or outdated
  // flags, so all of them are cleared before any is used or filled.
  if (location_cache_stale_) {
    for (LocationSet& set : location_cache_) set = LocationSet{};
    location_cache_stale_ = false;
  }
  const std::optional<LocatedEntry> answer = look_up(location.text(), schema);
  if (location_cache_.empty()) return answer;
  const void* identity = location.identity();
  LocationSet& set = location_cache_[set_of(identity)];
  // A free way takes the location at once. When every way is taken, a location first goes on
  // probation and replaces a way other than the one that answered last only when it comes back.
  std::uint8_t way = 0;
  while (way < kLocationWays && set.ways[way].identity != nullptr) ++way;
  if (way == kLocationWays) {
    // A set remembers one candidate, so a location is admitted only if no other uncached one came
    // to the set in between: A, B, A leaves A on probation again. The candidate is not pinned, but
    // a reused address can only admit a location early, as the answer is worked out from the text.
    if (set.probation != identity) {
      set.probation = identity;
      return answer;
    }
    // With next_way and recent_way both 1, way 2 is replaced and next_way becomes 3; with
    // recent_way 0 instead, way 1 is replaced and next_way becomes 2.
    way = set.next_way == set.recent_way ? static_cast<std::uint8_t>((set.next_way + 1) % kLocationWays)
                                         : set.next_way;
    set.next_way = static_cast<std::uint8_t>((way + 1) % kLocationWays);
  }
  LocationSlot& slot = set.ways[way];
  slot.identity = identity;
  slot.pin = location;
  // Misses are remembered too, so a location without an entry is not hashed again each time it is
  // reported.
  slot.index = answer ? answer->index : kNoEntryId;
  slot.has_elements = answer && answer->has_elements;
  slot.has_dependents = answer && answer->has_dependents;
  if (set.probation == identity) set.probation = nullptr;
  return answer;
}

void KeywordCoverageMap::size_location_cache() {
  // Rounded up to a power of two because set_of masks with size - 1: 5 entries give 8 sets, and 3
  // give the minimum of 4. The cache never shrinks.
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(ids_.size(), kSmallestLocationCache));
  if (location_cache_.size() < wanted) location_cache_.resize(wanted);
}

void KeywordCoverageMap::prepare_location_cache() {
  size_location_cache();
  (void)dependents();
  // Asking for entry 0 allocates the counts of every entry at once; an empty map has no entry 0 to
  // refer to.
  if (!ids_.empty()) (void)counts(0);
}

// A cache that was never prepared stays empty. Growing one changes the set a location belongs to,
// which the stale flag covers as well. The dependents index is dropped explicitly because its
// entry count check would not notice a change of status or needs.
void KeywordCoverageMap::entries_changed() {
  if (!location_cache_.empty()) size_location_cache();
  location_cache_stale_ = true;
  dependents_cache_.reset();
}

void KeywordCoverageMap::adjust_needs(std::uint32_t index, NeededSides needs) {
  kinds_[index] = kind_byte(status(index), needs);
  entries_changed();
}

// Creates a table on first use, and keeps the current one while it is open or held by this map
// alone. Otherwise the map moves to a new table, so ids read before this call may no longer be
// valid.
KeyTable& KeywordCoverageMap::writable_table() {
  if (!table_) {
    table_ = core::make_ref<KeyTable>();
  } else if (!table_->open_.load(std::memory_order_acquire) && !table_->is_unique()) {
    // Another holder may read the table on another thread: move to a table of this map's keys.
    core::Ref<KeyTable> own = core::make_ref<KeyTable>();
    // Each entry keeps its index and only its id changes. The texts come from the old table, so it
    // is replaced after the loop, and the index from id to entry has to be rebuilt because it
    // hashes ids.
    for (std::uint32_t& id : ids_) id = own->intern(table_->text(id));
    table_ = std::move(own);
    rebuild_slots();
  }
  return *table_;
}

void KeywordCoverageMap::rebuild_slots() {
  // Leaves the index at most half full: 13 entries ask for 26 slots and get 32.
  slots_.assign(std::bit_ceil(std::max<std::size_t>(kSmallestTable, ids_.size() * 2)), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t index = 0; index < ids_.size(); ++index) {
    std::size_t at = slot_of(ids_[index]) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = index + 1;
  }
}

bool KeywordCoverageMap::append_id(std::uint32_t id, TargetStatus status, NeededSides needs) {
  if (index_of_id(id)) return false;
  core::check_invariant(ids_.size() < std::numeric_limits<std::uint32_t>::max() - 1, kEntryCountMessage);
  ids_.push_back(id);
  kinds_.push_back(kind_byte(status, needs));
  // Once allocated, the counts must stay one per entry; before that, the new entry reads as zero
  // without them.
  if (!counts_.empty()) counts_.emplace_back();
  // The new id is already in ids_, so a rebuild places it too; only the other branch has to insert
  // it by hand.
  if (ids_.size() * 4 > slots_.size() * 3) {
    rebuild_slots();
  } else {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = slot_of(id) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint32_t>(ids_.size());
  }
  entries_changed();
  return true;
}

bool KeywordCoverageMap::insert_entry(std::string_view key, TargetStatus status, NeededSides needs) {
  KeyTable& table = writable_table();
  return append_id(table.intern(key), status, needs);
}

bool KeywordCoverageMap::insert_entry_by_id(const KeyTable& table, std::uint32_t id, TargetStatus status,
                                            NeededSides needs) {
  if (table_.get() == &table) {
    (void)writable_table();
    // Checked again because writable_table may have moved this map to another table, where the id
    // would name a different key. The entry then goes in by its text.
    if (table_.get() == &table) return append_id(id, status, needs);
  }
  return insert_entry(table.text(id), status, needs);
}

void KeywordCoverageMap::assign_entry(std::string_view key, TargetStatus status, NeededSides needs) {
  if (const std::optional<std::uint32_t> found = find_entry(key)) {
    kinds_[*found] = kind_byte(status, needs);
    // The entry keeps its index but starts from zero, as a fresh one would.
    if (!counts_.empty()) counts_[*found] = EntryCounts{};
    entries_changed();
  } else {
    (void)insert_entry(key, status, needs);
  }
}

void KeywordCoverageMap::log_touch(std::uint32_t index, std::uint32_t side) {
  // index * 2 + side must stay a 32-bit value.
  core::check_invariant(index <= (std::numeric_limits<std::uint32_t>::max() - 1) / 2, kEntryCountMessage);
  // Entry 5 is logged as 10 when satisfied and as 11 when violated; repeated touches are all kept.
  touched_log.push_back(index * 2 + side);
}

DependentsIndex KeywordCoverageMap::build_dependents_index() const {
  DependentsIndex index;
  for (std::uint32_t i = 0; i < entry_count(); ++i) {
    if (status(i) != TargetStatus::Keyword || needs(i) != NeededSides::ValidOnly) continue;
    const KeyTable::Facts& facts = table_->facts(ids_[i]);
    if (facts.last_dependent == KeyTable::kNotDependent || facts.parent == kNoEntryId) continue;
    // An id for the parent does not mean this map has an entry for it: interning adds prefixes on
    // its own, and other maps may have put keys into a shared table.
    const std::optional<std::uint32_t> parent = index_of_id(facts.parent);
    if (!parent) continue;
    index.push_back(DependentLink{*parent, static_cast<DependentKeyword>(facts.last_dependent), i});
  }
  // Sorting by parent puts the links of one parent side by side, which the start positions in
  // rebuild_dependents rely on.
  std::stable_sort(index.begin(), index.end(), [](const DependentLink& a, const DependentLink& b) {
    return a.parent != b.parent ? a.parent < b.parent : a.keyword < b.keyword;
  });
  return index;
}

void KeywordCoverageMap::rebuild_dependents() {
  CachedDependents cache;
  cache.index = build_dependents_index();
  cache.entry_count = ids_.size();
  cache.starts.assign(ids_.size() + 1, 0);
  // Count the links of each parent, then turn the counts into starting positions.
  for (const DependentLink& link : cache.index) ++cache.starts[link.parent + 1];
  // For 3 entries and links from parents 0, 0 and 2, the counts 0, 2, 0, 1 become the starts 0, 2,
  // 2, 3: entry 0 owns links 0 and 1, entry 1 none, entry 2 link 2.
  for (std::size_t i = 1; i < cache.starts.size(); ++i) cache.starts[i] += cache.starts[i - 1];
  dependents_cache_ = std::move(cache);
}

// Needs the dependents index already built, which mark_dependents sees to. Marks do not cascade:
// the dependents of a marked entry are left alone.
void KeywordCoverageMap::mark_dependent_links(std::uint32_t begin, std::uint32_t end, double time) {
  for (std::uint32_t position = begin; position < end; ++position) {
    const std::uint32_t dependent_index = dependents_cache_->index[position].dependent;
    if (status(dependent_index) != TargetStatus::Keyword || needs(dependent_index) != NeededSides::ValidOnly) continue;
    EntryCounts& dependent = counts(dependent_index);
    // A mark counts only on an untouched entry. A count of 0 becomes 1 and an own outcome
    // afterwards makes it 2, while a count of 3 stays 3.
    if (dependent.satisfied == 0) {
      dependent.satisfied = 1;
      dependent.first_satisfied_at = time;
      marked_first.push_back(dependent_index);
    }
    if (log_enabled) log_touch(dependent_index, 0);
  }
}

void KeywordCoverageMap::normalise_dependents() {
  if (counts_.empty()) return;
  for (const DependentLink& link : dependents().index) {
    EntryCounts& dependent = counts_[link.dependent];
    if (dependent.satisfied != 0) dependent.satisfied = 1;
    set_marked_first(link.dependent, dependent.satisfied != 0);
  }
}

// Keeps each index in the list at most once, and the others in the order they were marked.
void KeywordCoverageMap::set_marked_first(std::uint32_t index, bool marked) {
  const auto found = std::find(marked_first.begin(), marked_first.end(), index);
  if (marked && found == marked_first.end()) marked_first.push_back(index);
  if (!marked && found != marked_first.end()) marked_first.erase(found);
}

void KeywordCoverageMap::scan_saturation() {
  const std::uint64_t count = ids_.size();
  for (std::uint64_t i = saturation_cursor; i < count; ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    if (status(index) != TargetStatus::Keyword) continue;
    if (!has_needed_sides(index)) {
      // The next scan resumes here, which is sound as long as covered entries stay covered;
      // bookings only ever raise counts.
      saturation_cursor = i;
      return;
    }
  }
  // Also reached by a map without any keyword entry, which therefore counts as saturated.
  saturated = true;
}

void KeywordCoverageMap::recompute_saturation() {
  // Must be cleared first, since advance_saturation returns at once on a saturated map.
  saturated = false;
  saturation_cursor = 0;
  advance_saturation();
}

void record_body_type_hit(KeywordCoverageMap& map, double time) {
  if (const std::optional<std::uint32_t> found = map.find_entry("/type")) map.book_satisfied(*found, time);
}

SharedKeywordMap::SharedKeywordMap(KeywordCoverageMap map) : block_(core::make_ref<Block>(std::move(map))) {}

const KeywordCoverageMap& SharedKeywordMap::get() const noexcept {
  if (block_) return block_->map;
  // One empty map serves all handles without a block. A reference to it does not follow the
  // handle, so get() has to be called again after writable().
  static const KeywordCoverageMap empty;
  return empty;
}

KeywordCoverageMap& SharedKeywordMap::writable() {
  if (!block_) {
    block_ = core::make_ref<Block>(KeywordCoverageMap());
  } else if (!block_->is_unique()) {
    // Entries and counts are copied, but both maps still point to the same key table;
    // writable_table separates them when one gains an entry after the table was closed.
    block_ = core::make_ref<Block>(block_->map);
  }
  return block_->map;
}

}  // namespace kestrova::coverage
