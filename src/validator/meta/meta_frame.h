// What every meta-schema validator of src/validator/meta shares: the error builders, the exact
// tests against zero, the simple type names and their option lists, the per-thread caches of the
// "regex", "uri" and "uri-reference" format tests, and the per-thread dynamic scope and re-entry
// guard stacks that "$recursiveRef" and "$dynamicRef" resolve through.
//
// The validators themselves are generated (scripts/gen_meta_validators.py) from the embedded
// meta-schemas; each check of a meta-schema is written out with its keyword location as a literal,
// and every failure becomes a ValidationError through one of the builders below. Errors borrow
// their instance from the checked document and carry no evaluation path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deep_stack.h"
#include "core/internal_error.h"
#include "json/value.h"
#include "validator/node/error.h"
#include "validator/node/location.h"
#include "validator/numbers/bounds.h"
#include "validator/numbers/json_type.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::meta {

// ---- error builders ----
// Each takes over the instance Location, borrows the instance and copies the keyword path text
// (an escaped JSON Pointer into the meta-schema) into a new Location.

// "type" expecting an object or a boolean, at "/type" (the root of drafts 6 and later).
[[nodiscard]] BoxedError meta_root_type_error(Location instance_location,
                                              const json::Value& instance);
[[nodiscard]] BoxedError meta_type_error(std::string_view path, Location instance_location,
                                         const json::Value& instance, numbers::JsonType expected);
// "minItems" with the limit 1.
[[nodiscard]] BoxedError meta_min_items_error(std::string_view path, Location instance_location,
                                              const json::Value& instance);
[[nodiscard]] BoxedError meta_any_of_error(std::string_view path, Location instance_location,
                                           const json::Value& instance, SubschemaErrors branches);
[[nodiscard]] BoxedError meta_format_error(std::string_view path, Location instance_location,
                                           const json::Value& instance, std::string_view format);
// "exclusiveMinimum" at "/properties/multipleOf/exclusiveMinimum".
[[nodiscard]] BoxedError meta_exclusive_minimum_error(Location instance_location,
                                                      const json::Value& instance,
                                                      json::Value limit);
[[nodiscard]] BoxedError meta_minimum_error(std::string_view path, Location instance_location,
                                            const json::Value& instance, json::Value limit);
[[nodiscard]] BoxedError meta_pattern_error(std::string_view path, Location instance_location,
                                            const json::Value& instance, std::string_view pattern);
// "required" naming `name`, for the draft 4 root's "dependencies".
[[nodiscard]] BoxedError meta_dependency_required_error(std::string_view path,
                                                        Location instance_location,
                                                        const json::Value& instance,
                                                        std::string_view name);
[[nodiscard]] BoxedError meta_false_schema_error(std::string_view path, Location instance_location,
                                                 const json::Value& instance);
[[nodiscard]] BoxedError meta_unique_items_error(std::string_view path, Location instance_location,
                                                 const json::Value& instance);
[[nodiscard]] BoxedError meta_enum_error(std::string_view path, Location instance_location,
                                         const json::Value& instance, const json::Value& options);

// Appends one branch's errors to the branch lists of an anyOf error.
void push_branch_errors(SubschemaErrors& branches, ErrorList branch);

// The number 0, the limit of every minimum and exclusiveMinimum error here.
[[nodiscard]] json::Value meta_zero();

// ---- deep documents ----

// The generated walks recurse once per nesting level of the checked document. Each root form first
// asks whether fewer than kMetaStackReserve bytes of the thread's stack remain; if so the rest of
// the walk runs on a fresh thread with a deep stack while this one waits, so any depth the readers
// accept is checked to the bottom, whatever the caller's stack.
inline constexpr std::size_t kMetaStackReserve = std::size_t{96} << 10;

[[nodiscard]] inline bool meta_stack_is_low() noexcept {
  return core::stack_space_below(kMetaStackReserve);
}

// How many "$schema" members the generated walks of this thread met at schema positions since the
// last take (see validate_against_meta_schema).
inline thread_local std::size_t schema_keyword_notes = 0;
inline void note_schema_keyword() noexcept { ++schema_keyword_notes; }
[[nodiscard]] inline std::size_t take_schema_keyword_notes() noexcept {
  return std::exchange(schema_keyword_notes, 0);
}

template <class Walk>
[[nodiscard]] auto continue_on_deep_stack(Walk&& walk) -> decltype(walk()) {
  std::size_t notes = 0;
  auto result = core::answer_on_deep_stack([&] {
    auto answer = walk();
    notes = take_schema_keyword_notes();
    return answer;
  });
  schema_keyword_notes += notes;
  return result;
}

// ---- value tests ----

// The value of a JSON number is above zero / at least zero. A 64-bit machine reading decides when
// the number has one; otherwise the spelling does (the sign, then any non-zero mantissa digit), so
// 1e-1000001 is above zero although no machine reading tells it from 0.
[[nodiscard]] inline bool number_text_above_zero(const json::Number& number) noexcept {
  switch (number.form()) {
    case json::NumberForm::Unsigned: return number.as_u64() != 0;
    case json::NumberForm::Signed: return false;  // negative, or -0
    default: return numbers::number_text_is_positive(number.text());
  }
}
[[nodiscard]] inline bool number_text_at_least_zero(const json::Number& number) noexcept {
  switch (number.form()) {
    case json::NumberForm::Unsigned: return true;
    case json::NumberForm::Signed: return number.as_i64() >= 0;
    default: return numbers::number_text_is_non_negative(number.text());
  }
}

// A string naming one of the seven JSON types: "array", "boolean", "integer", "null", "number",
// "object", "string" (bytes compared, letter case matters).
[[nodiscard]] bool is_simple_type_name(const json::Value& value) noexcept;

// The options of a draft's "simpleTypes" enumeration, parsed once per process from
// kSimpleTypesText.
inline constexpr std::string_view kSimpleTypesText =
    R"(["array","boolean","integer","null","number","object","string"])";
[[nodiscard]] const json::Value& simple_types_options(referencing::Draft draft);

// ---- format tests with per-thread caches ----

// Results of one format test by exact text. Per thread; emptied at the start of each document check
// of its draft (capacity kept); valid and invalid results are both kept.
//
// The texts are copied one after the other into one buffer. The first few of a document are found
// by comparing them (most documents test a handful of texts, and a comparison costs less than a
// hash); past that, through an open-addressing table of their keyed hashes. A test costs at most one
// hash of its text, storing allocates nothing once the buffers have grown, and emptying bumps the
// table's generation instead of visiting it.
class FormatResultCache {
 public:
  // The result stored for `text`; else `test()`, stored and answered.
  template <class Test>
  bool result_for(std::string_view text, Test&& test) {
    std::uint64_t hash = 0;
    if (const bool* known = find(text, hash)) return *known;
    const bool result = test();
    insert(text, hash, result);
    return result;
  }
  void clear() noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  // Texts found by comparison alone; the table indexes them once there are more.
  static constexpr std::size_t kCompared = 8;
  struct Entry {
    std::size_t offset = 0;  // of the text in texts_
    std::size_t length = 0;
    std::uint64_t hash = 0;  // set once the table indexes the entry
    bool result = false;
  };
  struct Slot {
    std::size_t entry = 0;
    std::uint32_t generation = 0;  // the slot is taken when it equals generation_
  };
  [[nodiscard]] std::string_view text_of(const Entry& entry) const noexcept {
    return std::string_view(texts_).substr(entry.offset, entry.length);
  }
  // `hash` is set when the table was searched.
  [[nodiscard]] const bool* find(std::string_view text, std::uint64_t& hash) const noexcept;
  // `text` is not stored yet; `hash` is its hash when find set it.
  void insert(std::string_view text, std::uint64_t hash, bool result);
  void index(std::size_t entry);
  void grow();

  std::string texts_;
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two long, or empty
  std::uint32_t generation_ = 1;
};

// The cached format tests of one draft ("uri" needs a scheme, "uri-reference" does not). Drafts 6
// and 7 keep caches of their own.
[[nodiscard]] bool is_uri_cached(referencing::Draft draft, std::string_view text);
[[nodiscard]] bool is_uri_reference_cached(referencing::Draft draft, std::string_view text);
// The ECMA-262 syntax check of format "regex", with the calling thread's cache (kept across
// documents, emptied when it grows past a bound).
[[nodiscard]] bool check_regex_format(std::string_view text);
// Empties the calling thread's "uri" and "uri-reference" caches of `draft`: called once at the
// start of each document check.
void reset_format_caches(referencing::Draft draft) noexcept;
// How many texts the calling thread's cache holds (for tests).
[[nodiscard]] std::size_t format_cache_size(referencing::Draft draft, bool uri_reference);

// ---- dynamic scope stacks ----

// A per-thread stack with a borrow word: 0 free, -1 held by one push or pop, n > 0 while n lookups
// scan it. No borrow is held across a call of an entry function; a push or pop on a held stack, or a
// lookup on an exclusively held one, is a broken invariant.
template <class Entry>
class ScopeStack {
 public:
  void push(const Entry& entry) {
    Exclusive hold(*this);
    entries_.push_back(entry);
  }
  void pop() {
    Exclusive hold(*this);
    if (!entries_.empty()) entries_.pop_back();
  }
  // The first entry from the bottom (the first pushed) that `wanted` accepts, or null.
  template <class Wanted>
  [[nodiscard]] const Entry* find_first(Wanted&& wanted) {
    core::check_invariant(borrow_ >= 0, "a scope stack is not held while it is scanned");
    struct Shared {
      std::int64_t& word;
      explicit Shared(std::int64_t& borrow) : word(borrow) { ++word; }
      ~Shared() { --word; }
      Shared(const Shared&) = delete;
      Shared& operator=(const Shared&) = delete;
    } hold(borrow_);
    for (const Entry& entry : entries_) {
      if (wanted(entry)) return &entry;
    }
    return nullptr;
  }
  [[nodiscard]] std::size_t depth() const noexcept { return entries_.size(); }
  [[nodiscard]] std::int64_t borrow_word() const noexcept { return borrow_; }
  [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }
  // Replaces the entries (a thread taking over another thread's scope).
  void assign(const std::vector<Entry>& entries) {
    Exclusive hold(*this);
    entries_ = entries;
  }

 private:
  struct Exclusive {
    explicit Exclusive(ScopeStack& stack) : stack(stack) {
      core::check_invariant(stack.borrow_ == 0, "a scope stack is free when it is changed");
      stack.borrow_ = -1;
    }
    ~Exclusive() { stack.borrow_ = 0; }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ScopeStack& stack;
  };
  std::int64_t borrow_ = 0;
  std::vector<Entry> entries_;
};

// An entry function of any form, compared by address.
using EntryFunction = const void*;

// Draft 2019-09: the entered schema's function and whether it declares "$recursiveAnchor": true.
struct RecursiveScopeEntry {
  EntryFunction function = nullptr;
  std::uint8_t recursive_anchor = 0;
  friend bool operator==(const RecursiveScopeEntry&, const RecursiveScopeEntry&) = default;
};
// Draft 2020-12: the dynamic anchor's name and the function.
struct DynamicScopeEntry {
  std::string_view name;
  EntryFunction function = nullptr;
  friend bool operator==(const DynamicScopeEntry&, const DynamicScopeEntry&) = default;
};
// A check in progress: the function and the address of the value it runs on.
struct GuardEntry {
  EntryFunction function = nullptr;
  const json::Value* instance = nullptr;
  friend bool operator==(const GuardEntry&, const GuardEntry&) = default;
};

using DynamicScopeStack201909 = ScopeStack<RecursiveScopeEntry>;
using DynamicScopeStack202012 = ScopeStack<DynamicScopeEntry>;

// The checks in progress under the re-entry guard, in the order they began, with an index of them:
// a nested document runs one guarded check per level, and asking whether one is already running
// costs the same at any depth. The index is an open-addressing table with linear probing. Entries
// leave in the reverse order they came in, so taking out the newest is freeing its slot: the table
// is then exactly what putting the remaining entries in, in order, makes.
class ReentryGuardStack {
 public:
  // Pushes `entry` (present or not).
  void push(const GuardEntry& entry);
  // Takes out the newest entry; nothing on an empty stack.
  void pop() noexcept;
  // Pushes `entry` unless an equal one is on the stack; true when it was already there.
  [[nodiscard]] bool enter_unless_present(const GuardEntry& entry);
  [[nodiscard]] std::size_t depth() const noexcept { return entries_.size(); }
  [[nodiscard]] const std::vector<GuardEntry>& entries() const noexcept { return entries_; }
  // Replaces the entries (a thread taking over another thread's guards).
  void assign(const std::vector<GuardEntry>& entries);

 private:
  [[nodiscard]] std::size_t home_slot(const GuardEntry& entry) const noexcept;
  // Puts the newest entry (already in entries_) into the table.
  void index_newest();
  void rebuild(std::size_t slots);

  std::vector<GuardEntry> entries_;
  std::vector<std::size_t> slot_of_;  // per entry, its slot in table_
  std::vector<std::size_t> table_;    // per slot, the entry's index + 1, or 0 when free
};

// The five forms of a generated check, one dynamic scope stack each.
enum class ScopeForm : std::uint8_t { FirstError, Boolean, EveryError, PropertyName, Item };

// The calling thread's stacks, made on first use and released at thread exit. A stack reached
// while the thread's storage is being torn down is a broken invariant.
[[nodiscard]] DynamicScopeStack201909& recursive_scope_stack(ScopeForm form);
[[nodiscard]] DynamicScopeStack202012& dynamic_scope_stack(ScopeForm form);
[[nodiscard]] ReentryGuardStack& reentry_guard_stack(referencing::Draft draft);

// Draft 2019-09: the bottom-most entry with the recursive anchor; draft 2020-12: the bottom-most
// entry named "meta". Null when there is none.
[[nodiscard]] EntryFunction recursive_anchor_lookup(ScopeForm form);
[[nodiscard]] EntryFunction dynamic_anchor_lookup(ScopeForm form);

// The guard around a dynamic reference's call: entered answers false when (function, instance) is
// already running, and the call is then skipped (it counts as satisfied).
class ReentryGuard {
 public:
  ReentryGuard(referencing::Draft draft, EntryFunction function, const json::Value& instance);
  ~ReentryGuard();
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;
  [[nodiscard]] bool entered() const noexcept { return entered_; }

 private:
  ReentryGuardStack* stack_;
  bool entered_;
};

// ---- deep documents with dynamic scopes ----

// The calling thread's scope stacks and re-entry guards of drafts 2019-09 and 2020-12.
struct ScopeSnapshot {
  std::vector<std::vector<RecursiveScopeEntry>> recursive;
  std::vector<std::vector<DynamicScopeEntry>> dynamic;
  std::vector<GuardEntry> guard_201909;
  std::vector<GuardEntry> guard_202012;
};
[[nodiscard]] ScopeSnapshot take_scope_snapshot();
// Gives the calling thread's stacks the snapshot's entries.
void install_scope_snapshot(const ScopeSnapshot& snapshot);

// continue_on_deep_stack for the checks that resolve references through the scope stacks: the new
// thread starts with the calling thread's entries, so its lookups and guards answer as here. The
// walk leaves the stacks as it found them; the copies end with the thread.
template <class Walk>
[[nodiscard]] auto continue_on_deep_stack_in_scope(Walk&& walk) -> decltype(walk()) {
  const ScopeSnapshot snapshot = take_scope_snapshot();
  return continue_on_deep_stack([&] {
    install_scope_snapshot(snapshot);
    return walk();
  });
}

// ---- meta-schema patterns ----

// A pattern of a meta-schema, compiled once with the backtracking engine (its default step limit).
// A pattern that does not compile matches nothing; a match the engine cannot finish is no match.
class MetaPattern {
 public:
  explicit MetaPattern(std::string_view pattern);
  ~MetaPattern();
  MetaPattern(const MetaPattern&) = delete;
  MetaPattern& operator=(const MetaPattern&) = delete;
  [[nodiscard]] bool matches(std::string_view text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;  // null when the pattern did not compile
};

}  // namespace kestrova::validator::meta
