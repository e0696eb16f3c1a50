// The keyword coverage map of one measured schema (a parameter's, a request body's or a response
// body's): its coverage targets keyed by JSON Pointer, in the order the builders inserted them, each
// with the outcomes validation booked on it.
//
// How it is used:
// - Builders insert every target once with zero counts; entries are never removed or reordered,
//   so an entry's index (its insertion position, 32 bits) names it for the map's whole life.
// - An entry is a 32-bit id into a key table (`KeyTable`) that the maps of one load share: the key
//   text and what follows from the text alone (its parent pointer, depth, last segment). The map
//   keeps, per entry, its id and its status and needs (one byte), a small index from id to entry,
//   and the counts, which are allocated only when something is booked into the map (most maps of
//   a large description are never booked on). `find_entry` goes text → table id → entry index;
//   code that knows a table id goes straight to `index_of_id`.
// - While an interaction is recorded the tracer books outcomes on entries it finds by the keyword
//   location validation reports. That lookup is the hot path: a small four-way cache keyed by the
//   identity of the location's shared text answers a location seen before without hashing its
//   text, and pins the text it remembers so the address cannot be reused by another location.
//   Validation reports the Locations its compiled keywords hold, so the same few locations come
//   back on every value. A location takes a free way at once; where every way is taken it goes on
//   probation and replaces a way other than the one that answered last only when it comes back,
//   so a location built afresh for one event does not push out the ones reported again and again.
//   (With two ways, three of a map's hundred locations sharing a set, which is likely, pushed each
//   other out on every value.) The cache is sized when a tracer is made for the map
//   (`prepare_location_cache`; a map that is never booked on, as most of a large description's
//   are, carries none) and kept at least as many sets as entries from then on (four ways each);
//   the dependents index and the counts are built then too.
//   So booking allocates nothing once a tracer holds the map.
// - Counters saturate at 2^64 - 1: a merge or one more booking never wraps a full count to zero.
// - Maps are shared between targets through `SharedKeywordMap` (atomic reference count) and copied
//   on write: a writer whose block has another holder first gets a deep copy of its own.
//
// Every map of one `CoverageMap` is read and written only under that map's mutex.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/keyed_hash.h"
#include "core/ref.h"
#include "coverage/analysis/analysis_records.h"
#include "json/value.h"
#include "validator/node/location.h"
#include "validator/referencing/draft.h"

namespace kestrova::coverage {

using validator::referencing::Draft;

// The label entry id of a target whose entries are not numbered yet.
inline constexpr std::uint32_t kNoEntryId = std::numeric_limits<std::uint32_t>::max();

// The key texts of the maps that share it, each under a 32-bit id (its place in the table), with
// what the maps work out from a text alone. Interning a text interns its prefixes cut at '/' too,
// so every key's parent pointer has an id. A table only grows: its texts are copied into blocks of
// its own that never move (a text read from it stays valid as long as the table), so a table of a
// million keys makes a few thousand allocations rather than one per key, and frees them at once.
// While a `SharedKeyTable` holds it open, the maps made with it share it and the thread of its owner
// (a load) alone writes it; afterwards it is only read (any thread), and a map that gains an entry
// then moves to a table of its own first unless it holds the table alone.
class KeyTable : public core::RefCounted<KeyTable> {
 public:
  static constexpr std::uint8_t kNotDependent = 0xFF;
  // What a key's text says.
  struct Facts {
    std::uint32_t parent = kNoEntryId;  // id of the text before the last '/'; none without a '/'
    std::uint32_t depth = 0;            // number of '/'
    std::uint8_t last_dependent = kNotDependent;  // DependentKeyword of the last segment, or none
    bool names_format = false;                    // the last segment is "format"
  };

  // The id of `text`, added (with its prefixes) when absent.
  std::uint32_t intern(std::string_view text);
  [[nodiscard]] std::optional<std::uint32_t> find(std::string_view text) const noexcept {
    return find_hashed(text, core::keyed_hash(text, core::process_hash_keys()));
  }
  [[nodiscard]] std::string_view text(std::uint32_t id) const noexcept { return {keys_[id].text, keys_[id].size}; }
  [[nodiscard]] const Facts& facts(std::uint32_t id) const noexcept { return facts_[id]; }
  [[nodiscard]] std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(keys_.size()); }

 private:
  [[nodiscard]] std::optional<std::uint32_t> find_hashed(std::string_view text, std::uint64_t hash) const noexcept;
  std::uint32_t add(std::string_view text, std::uint64_t hash, std::uint32_t parent);
  void grow();
  // A copy of `text` in the table's blocks.
  const char* keep(std::string_view text);

  friend class SharedKeyTable;
  friend class KeywordCoverageMap;

  // A key: its text in the blocks and the low half of its keyed_hash under the process's keys (its
  // slot holds the high half).
  struct Key {
    const char* text = nullptr;
    std::uint32_t size = 0;
    std::uint32_t hash_low = 0;
  };
  std::vector<Key> keys_;
  std::vector<Facts> facts_;
  // Id + 1 of the key hashed there (0 when free) in the low half, the high half of its hash above, so
  // that a probe passes keys of other hashes without reading them; a power of two.
  std::vector<std::uint64_t> slots_;
  // The blocks holding the key texts, each filled from the front; the last one is being filled.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_free_ = nullptr;
  std::size_t block_left_ = 0;
  std::size_t next_block_ = 0;          // size of the next block
  std::vector<std::size_t> missing_;    // intern's scratch: the cuts of the prefixes it adds
  std::atomic<bool> open_{false};     // a SharedKeyTable holds it open for the writes of its maps
};

// The key table of the maps of one load (the load's analysis state owns it, map_steps.h): a map made
// with it (`KeywordCoverageMap(draft, keys)`) writes its keys into it while this object lives; the
// table itself lives as long as some map holds it.
class SharedKeyTable {
 public:
  SharedKeyTable();
  ~SharedKeyTable();
  SharedKeyTable(const SharedKeyTable&) = delete;
  SharedKeyTable& operator=(const SharedKeyTable&) = delete;

  [[nodiscard]] KeyTable& table() const noexcept { return *table_; }
  [[nodiscard]] const core::Ref<KeyTable>& handle() const noexcept { return table_; }

 private:
  core::Ref<KeyTable> table_;
};

// What an entry stands for. Only keyword targets count towards saturation.
enum class TargetStatus : std::uint8_t {
  Keyword = 0,      // one keyword of a schema node
  Element = 1,      // one element of an "enum", "type" or "required" array
  ExampleData = 2,  // an element of "examples", or the value of "example" or "default"
  Subschema = 3,    // a schema node itself; validation reports its overall outcome there
  NotMeasured = 4,  // a keyword that is present but not asserted
};

// Which outcomes an entry needs before it counts as covered.
enum class NeededSides : std::uint8_t {
  Both = 0,
  ValidOnly = 1,
  InvalidOnly = 2,
};

// The counts of one entry.
struct EntryCounts {
  std::uint64_t satisfied = 0;
  std::uint64_t violated = 0;
  std::uint64_t not_applicable = 0;
  double first_satisfied_at = 0.0;
  double first_violated_at = 0.0;
};

// An entry as read: its counts with its status and needs.
struct CoverageEntry {
  std::uint64_t satisfied = 0;
  std::uint64_t violated = 0;
  std::uint64_t not_applicable = 0;
  double first_satisfied_at = 0.0;  // seconds since the Unix epoch; 0 means never
  double first_violated_at = 0.0;
  TargetStatus status = TargetStatus::Keyword;
  NeededSides needs = NeededSides::Both;

  // Whether the entry has every outcome its `needs` asks for (any `needs` but 1 and 2 is read as
  // both sides).
  [[nodiscard]] bool has_needed_sides() const noexcept {
    switch (needs) {
      case NeededSides::InvalidOnly: return violated != 0;
      case NeededSides::ValidOnly: return satisfied != 0;
      default: return satisfied != 0 && violated != 0;
    }
  }

  friend bool operator==(const CoverageEntry&, const CoverageEntry&) = default;
};

// A schema node whose "$schema" names no known draft, found while the map was built.
struct DialectRecord {
  std::string pointer;
  std::string schema_uri;
  Draft draft = Draft::Draft202012;  // the draft in force where the node was met

  friend bool operator==(const DialectRecord&, const DialectRecord&) = default;
};

// The keywords whose trivially true forms are marked satisfied through their parent node; the code
// only orders the dependents of one parent.
enum class DependentKeyword : std::uint32_t {
  AdditionalProperties = 0,
  AdditionalItems = 1,
  UnevaluatedItems = 2,
  UnevaluatedProperties = 3,
  UniqueItems = 4,
  ExclusiveMaximum = 5,
  ExclusiveMinimum = 6,
  AllOf = 7,
  Properties = 8,
  PatternProperties = 9,
};

// The code of a pointer segment (in its escaped form) that names a dependent keyword.
[[nodiscard]] std::optional<DependentKeyword> dependent_keyword(std::string_view segment) noexcept;

struct DependentLink {
  std::uint32_t parent = 0;
  DependentKeyword keyword = DependentKeyword::AdditionalProperties;
  std::uint32_t dependent = 0;

  friend bool operator==(const DependentLink&, const DependentLink&) = default;
};

// Sorted by parent index, then code; equal pairs keep ascending dependent index.
using DependentsIndex = std::vector<DependentLink>;

[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

class KeywordCoverageMap {
 public:
  explicit KeywordCoverageMap(Draft draft = Draft::Draft202012);
  // A map whose keys go into the shared table of its load.
  KeywordCoverageMap(Draft draft, const SharedKeyTable& keys);

  // ---- Entries.

  [[nodiscard]] std::uint32_t entry_count() const noexcept { return static_cast<std::uint32_t>(ids_.size()); }
  // The index of the entry keyed exactly `key`, or nothing.
  [[nodiscard]] std::optional<std::uint32_t> find_entry(std::string_view key) const noexcept {
    if (!table_) return std::nullopt;
    const std::optional<std::uint32_t> id = table_->find(key);
    if (!id) return std::nullopt;
    return index_of_id(*id);
  }
  // The entry of element `index` of an array keyword: the key `keyword` + "/" + index, built on
  // the stack for keys of ordinary length.
  [[nodiscard]] std::optional<std::uint32_t> find_element_entry(std::string_view keyword,
                                                                std::uint64_t index) const;

  // The key table the map's ids index (nullptr while a map made without one has no entry), the table id of an
  // entry, and the entry of a table id: fixed for the map's life once its builder is done.
  [[nodiscard]] const KeyTable* key_table() const noexcept { return table_.get(); }
  [[nodiscard]] std::uint32_t key_id(std::uint32_t index) const noexcept { return ids_[index]; }
  [[nodiscard]] std::optional<std::uint32_t> index_of_id(std::uint32_t id) const noexcept {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slot_of(id) & mask;; at = (at + 1) & mask) {
      const std::uint32_t held = slots_[at];
      if (held == 0) return std::nullopt;
      if (ids_[held - 1] == id) return held - 1;
    }
  }

  // What booking needs to know about the entry of a location, worked out once per location.
  struct LocatedEntry {
    std::uint32_t index = 0;
    // An "enum" or "type" entry that has element entries (its key followed by "/0" has one).
    bool has_elements = false;
    bool has_dependents = false;  // some entry is marked through this one (mark_dependents)
  };
  // The lookup for a keyword location that validation reports, answered from the location cache
  // when the location was seen before. Allocates nothing. With the schema document the map was
  // built from, working a location out also checks that an "enum" or "type" array there has its
  // element entries: an entry without them is a broken map, never a count quietly lost.
  [[nodiscard]] std::optional<LocatedEntry> locate_entry(const validator::Location& location,
                                                         const json::Value* schema = nullptr) {
    if (location_cache_stale_ || location_cache_.empty()) return locate_and_remember(location, schema);
    const void* identity = location.identity();
    LocationSet& set = location_cache_[set_of(identity)];
    for (std::uint8_t way = 0; way < kLocationWays; ++way) {
      const LocationSlot& slot = set.ways[way];
      if (slot.identity != identity) continue;
      set.recent_way = way;
      if (slot.index == kNoEntryId) return std::nullopt;
      return LocatedEntry{slot.index, slot.has_elements, slot.has_dependents};
    }
    return locate_and_remember(location, schema);
  }

  // The entry as read: counts (zero while none was booked), status and needs.
  [[nodiscard]] CoverageEntry entry(std::uint32_t index) const noexcept {
    CoverageEntry read;
    read.status = status(index);
    read.needs = needs(index);
    if (!counts_.empty()) {
      const EntryCounts& held = counts_[index];
      read.satisfied = held.satisfied;
      read.violated = held.violated;
      read.not_applicable = held.not_applicable;
      read.first_satisfied_at = held.first_satisfied_at;
      read.first_violated_at = held.first_violated_at;
    }
    return read;
  }
  [[nodiscard]] TargetStatus status(std::uint32_t index) const noexcept {
    return static_cast<TargetStatus>(kinds_[index] & 0x0F);
  }
  [[nodiscard]] NeededSides needs(std::uint32_t index) const noexcept {
    return static_cast<NeededSides>(kinds_[index] >> 4);
  }
  // The counts of an entry for writing; the map's counts are allocated on the first call.
  [[nodiscard]] EntryCounts& counts(std::uint32_t index) {
    if (counts_.empty()) counts_.resize(ids_.size());
    return counts_[index];
  }
  // Whether counts were allocated (something was booked or merged into the map).
  [[nodiscard]] bool has_counts() const noexcept { return !counts_.empty(); }
  [[nodiscard]] std::string_view key(std::uint32_t index) const noexcept { return table_->text(ids_[index]); }

  // Inserts a fresh entry unless the key has one; answers whether it did. The first insertion of
  // a key wins.
  bool insert_entry(std::string_view key, TargetStatus status, NeededSides needs);
  // The same for id `id` of `table`: without touching the text when the map indexes that table.
  bool insert_entry_by_id(const KeyTable& table, std::uint32_t id, TargetStatus status, NeededSides needs);
  // Puts a fresh entry under the key, replacing one that is there (keeping its position).
  void assign_entry(std::string_view key, TargetStatus status, NeededSides needs);
  // Changes what an entry needs (the builders' finishing pass); everything derived from the
  // entries is worked out again.
  void adjust_needs(std::uint32_t index, NeededSides needs);

  // ---- Booking outcomes (counts saturate; first times are set when the count was 0; Satisfied and
  // Violated are logged while `log_enabled` is set).

  // `times` outcomes at once count as that many booked one by one (the log keeps one touch).
  void book_satisfied(std::uint32_t index, double time, std::uint64_t times = 1) {
    EntryCounts& target = counts(index);
    if (target.satisfied == 0) target.first_satisfied_at = time;
    target.satisfied = saturating_add(target.satisfied, times);
    if (log_enabled) log_touch(index, 0);
  }
  void book_violated(std::uint32_t index, double time, std::uint64_t times = 1) {
    EntryCounts& target = counts(index);
    if (target.violated == 0) target.first_violated_at = time;
    target.violated = saturating_add(target.violated, times);
    if (log_enabled) log_touch(index, 1);
  }
  void book_not_applicable(std::uint32_t index, std::uint64_t times = 1) {
    EntryCounts& target = counts(index);
    target.not_applicable = saturating_add(target.not_applicable, times);
  }
  // Values the keyword could not decide (TraceOutcome::NotEvaluated): counted as not applicable,
  // and the entry noted in `not_evaluated`.
  void book_not_evaluated(std::uint32_t index, std::uint64_t times = 1) {
    book_not_applicable(index, times);
    note_not_evaluated(index);
  }
  // Notes the entry in `not_evaluated` unless it is there.
  void note_not_evaluated(std::uint32_t index) {
    if (std::find(not_evaluated.begin(), not_evaluated.end(), index) == not_evaluated.end()) {
      not_evaluated.push_back(index);
    }
  }

  // ---- Dependents and saturation.

  // Builds now what booking would otherwise build on first use (the dependents index).
  void prepare_for_booking() { (void)dependents(); }
  // Sizes the location cache for the current entries (lookups work without it, uncached) and
  // builds the dependents index and the counts, so that booking allocates nothing.
  void prepare_location_cache();

  // The dependents index of the current entries, built from scratch.
  [[nodiscard]] DependentsIndex build_dependents_index() const;
  // After a Satisfied outcome on `index`: each dependent that needs only its valid side gets
  // `satisfied` 1 and the time when it had none (and is then noted in `marked_first`), and is
  // logged (also when it had one).
  void mark_dependents(std::uint32_t index, double time) {
    const CachedDependents& cache = dependents();
    const std::uint32_t begin = cache.starts[index];
    const std::uint32_t end = cache.starts[index + 1];
    if (begin != end) mark_dependent_links(begin, end, time);
  }
  // Each dependent's `satisfied` becomes 1 when it is not 0, noted as a mark: how merges of
  // blocks that do not say which counts began with a mark (counts blocks of version 2) leave them.
  void normalise_dependents();
  // Whether the entry's `satisfied` count began with a mark, and setting or clearing that.
  [[nodiscard]] bool is_marked_first(std::uint32_t index) const noexcept {
    return std::find(marked_first.begin(), marked_first.end(), index) != marked_first.end();
  }
  void set_marked_first(std::uint32_t index, bool marked);
  // Moves the cursor past the keyword entries that have their needed sides, from where it stands;
  // sets `saturated` once none lacks one. Does nothing once saturated.
  void advance_saturation() {
    if (saturated) return;
    // Most bookings leave the entry under the cursor lacking; only then is a scan needed.
    if (saturation_cursor < ids_.size()) {
      const auto at = static_cast<std::uint32_t>(saturation_cursor);
      if (status(at) == TargetStatus::Keyword && !has_needed_sides(at)) return;
    }
    scan_saturation();
  }
  // The same scan from index 0, with the flag cleared first.
  void recompute_saturation();

  // ---- Carried for the reports; never interpreted here.

  std::optional<CauseExplanation> unsatisfiable_causes;
  std::vector<DialectRecord> dialect_records;
  // Entries booked while `log_enabled` is set: index * 2 + side (0 satisfied, 1 violated).
  std::vector<std::uint32_t> touched_log;
  std::optional<std::string> declared_dialect;
  Draft draft;
  AnalysisOutcome analysis_outcome;
  // Entries whose keyword left some value undecided (a pattern match the engine gave up), in the
  // order first met.
  std::vector<std::uint32_t> not_evaluated;
  // Dependents whose `satisfied` count began with a mark (mark_dependents found it at 0) rather
  // than with an outcome of their own, in the order marked: their count is their own Satisfied
  // outcomes plus that one mark, which later marks leave alone. A merge needs to know it to add two
  // counts as one map recording both runs would: the own outcomes add up, and the mark counts
  // once, when the run that reached the entry first began with it.
  std::vector<std::uint32_t> marked_first;

  // ---- Progress.

  std::uint64_t saturation_cursor = 0;  // first keyword entry not yet known to be covered
  bool saturated = false;
  bool log_enabled = false;

 private:
  struct CachedDependents {
    DependentsIndex index;
    // The links of entry i are index[starts[i]] to index[starts[i + 1]] (entry count + 1 values).
    std::vector<std::uint32_t> starts;
    std::uint64_t entry_count = 0;  // the count the index was built for; another count is stale
  };

  // One remembered location: its text's identity, the pinned text, and the answer.
  struct LocationSlot {
    const void* identity = nullptr;    // nullptr: the slot is free
    validator::Location pin;
    std::uint32_t index = kNoEntryId;  // kNoEntryId: the location has no entry
    bool has_elements = false;
    bool has_dependents = false;
  };
  static constexpr std::uint8_t kLocationWays = 4;
  struct LocationSet {
    LocationSlot ways[kLocationWays];
    const void* probation = nullptr;  // seen once, not pinned: remembered if it comes back
    std::uint8_t recent_way = 0;      // the way that answered last
    std::uint8_t next_way = 0;        // the way replaced next (unless it answered last)
  };

  static std::uint8_t kind_byte(TargetStatus status, NeededSides needs) noexcept {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(status) | (static_cast<std::uint8_t>(needs) << 4));
  }
  [[nodiscard]] bool has_needed_sides(std::uint32_t index) const noexcept {
    if (counts_.empty()) return false;
    const EntryCounts& held = counts_[index];
    switch (needs(index)) {
      case NeededSides::InvalidOnly: return held.violated != 0;
      case NeededSides::ValidOnly: return held.satisfied != 0;
      default: return held.satisfied != 0 && held.violated != 0;
    }
  }
  static std::size_t slot_of(std::uint32_t id) noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9e3779b97f4a7c15ULL) >> 32);
  }
  // The table this map may add keys to: the open one of this thread, or one it holds alone.
  KeyTable& writable_table();
  bool append_id(std::uint32_t id, TargetStatus status, NeededSides needs);
  void rebuild_slots();
  void size_location_cache();

  void log_touch(std::uint32_t index, std::uint32_t side);
  const CachedDependents& dependents() {
    if (!dependents_cache_ || dependents_cache_->entry_count != ids_.size()) rebuild_dependents();
    return *dependents_cache_;
  }
  void rebuild_dependents();
  void mark_dependent_links(std::uint32_t begin, std::uint32_t end, double time);
  void scan_saturation();
  void entries_changed();
  [[nodiscard]] std::size_t set_of(const void* identity) const noexcept {
    // Shared texts are at least 16-byte aligned allocations; the multiply spreads the rest.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(identity) >> 4);
    return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 32) & (location_cache_.size() - 1);
  }
  [[nodiscard]] std::optional<LocatedEntry> locate_and_remember(const validator::Location& location,
                                                                const json::Value* schema);
  [[nodiscard]] std::optional<LocatedEntry> look_up(std::string_view text, const json::Value* schema);

  core::Ref<KeyTable> table_;           // null until the first entry of a map made without one
  std::vector<std::uint32_t> ids_;      // the table id of each entry, in entry order
  std::vector<std::uint8_t> kinds_;     // status (low four bits) and needs of each entry
  std::vector<std::uint32_t> slots_;    // entry index + 1 by hashed id, 0 when free; a power of two
  std::vector<EntryCounts> counts_;     // empty until something is booked, else one per entry
  std::optional<CachedDependents> dependents_cache_;
  // Empty (not prepared yet), or a power of two no smaller than the entry count.
  std::vector<LocationSet> location_cache_;
  bool location_cache_stale_ = false;  // entries changed since the slots were filled
};

// Books one Satisfied outcome on the map's "/type" entry, when it has one: count, first time and
// log as the tracer books, but no dependents and no saturation advance. A body schema of type
// "file" gets it for each body traced, since validation knows no such type and never satisfies it.
void record_body_type_hit(KeywordCoverageMap& map, double time);

// A keyword coverage map in a reference-counted block that several targets may hold.
class SharedKeywordMap {
 public:
  // Holds no block; reads see an empty map and the first write makes one.
  SharedKeywordMap() noexcept = default;
  explicit SharedKeywordMap(KeywordCoverageMap map);

  [[nodiscard]] const KeywordCoverageMap& get() const noexcept;
  [[nodiscard]] const KeywordCoverageMap& operator*() const noexcept { return get(); }
  [[nodiscard]] const KeywordCoverageMap* operator->() const noexcept { return &get(); }

  // Another handle holds the same block.
  [[nodiscard]] bool is_shared() const noexcept { return block_ && !block_->is_unique(); }
  [[nodiscard]] bool shares_block_with(const SharedKeywordMap& other) const noexcept {
    return block_ == other.block_;
  }

  // The map for writing: in place when this handle holds the block alone, otherwise after this
  // handle was moved to a deep copy of its own (the other holders keep the old block).
  [[nodiscard]] KeywordCoverageMap& writable();

 private:
  struct Block : core::RefCounted<Block> {
    explicit Block(KeywordCoverageMap m) : map(std::move(m)) {}
    KeywordCoverageMap map;
  };
  core::Ref<Block> block_;
};

// How a target holds its map.
struct KeywordMapHandle {
  SharedKeywordMap map;
  // Interactions whose values were traced into the map (recording adds 1 each time; merges add
  // with saturation).
  std::uint64_t traced_count = 0;
  double saturated_at = 0.0;  // interaction time at which the map became saturated; 0: not yet
  std::uint32_t entry_id_base = kNoEntryId;  // label entry id of entry 0
  std::uint8_t log_requested = 0;            // 1: the next traced value logs its touched entries
};

}  // namespace kestrova::coverage
