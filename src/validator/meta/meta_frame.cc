/*
 * Turns failed meta-schema checks into errors and holds the state that the checks of one thread
 * share. The builders funnel into an error that points at the checked value, so the document must
 * outlive it. Format caches, scope stacks and guard stacks live in one per-thread object, reached
 * through thread_state(), so none of them needs a lock. A document check first empties its draft's
 * uri caches; dynamic references then push guards and look up the scope stacks while the walk
 * runs. Snapshots copy scopes and guards to another thread when the walk moves there.
 */
#include "validator/meta/meta_frame.h"

#include <algorithm>
#include <array>

#include "core/keyed_hash.h"
#include "json/reader.h"
#include "validator/formats/regex_format.h"
#include "validator/formats/uri_formats.h"
#include "validator/regex/engines.h"
#include "validator/regex/translate.h"

namespace kestrova::validator::meta {
namespace {

using referencing::Draft;

BoxedError build(ValidationErrorKind kind, std::string_view path, Location instance_location,
                 const json::Value& instance) {
  return std::make_unique<ValidationError>(std::move(kind), &instance, std::move(instance_location),
                                           Location::from_text(path));
}

// ---- per-thread state ----

// Everything a thread keeps for the meta-schema checks, made on the thread's first use. Its
// `slot_state` is a plain byte apart from it, so it may still be read after the state itself was
// destroyed at thread exit.
struct ThreadState {
  std::array<FormatResultCache, 4> uri_caches;  // draft 6 uri, uri-reference, draft 7 the same
  formats::RegexCheckCache regex_cache;
  // One stack per ScopeForm, indexed by the enumerator's numeric value, so a new form needs both
  // arrays widened along with the enum.
  std::array<DynamicScopeStack201909, 5> recursive_stacks;
  std::array<DynamicScopeStack202012, 5> dynamic_stacks;
  ReentryGuardStack guard_201909;
  ReentryGuardStack guard_202012;
  ~ThreadState();
};

// Tested before a lookup, and the cache is then emptied whole instead of dropping single entries.
// A pattern seen earlier is simply checked again.
constexpr std::size_t kRegexCacheBound = 4096;

// NotCreated lets reset_format_caches return without building the state just to empty it;
// Destroyed makes thread_state() raise instead of handing out a dead object.
enum class SlotState : std::uint8_t { NotCreated = 0, Alive = 1, Destroyed = 2 };
thread_local SlotState slot_state = SlotState::NotCreated;

// A destructor's body runs before the members are destroyed, so the mark is already set while the
// caches and stacks are being released.
ThreadState::~ThreadState() { slot_state = SlotState::Destroyed; }

ThreadState& thread_state() {
  // Must come before the declaration of `state`: once the object is destroyed, passing that
  // declaration again would not make a new one.
  if (slot_state == SlotState::Destroyed) {
    core::raise_internal_error("the meta-schema check's per-thread state is alive");
  }
  thread_local ThreadState state;
  // Set on each call, which changes nothing after the first, since Destroyed was ruled out above.
  // It follows the construction, so a constructor that throws leaves NotCreated behind.
  slot_state = SlotState::Alive;
  return state;
}

std::size_t uri_cache_index(Draft draft, bool uri_reference) {
  core::check_invariant(draft == Draft::Draft6 || draft == Draft::Draft7,
                        "only drafts 6 and 7 assert the uri formats");
  // Draft 6 uses cells 0 (uri) and 1 (uri-reference), draft 7 cells 2 and 3; a draft 7
  // uri-reference gives 2 + 1 = 3.
  return (draft == Draft::Draft7 ? 2 : 0) + (uri_reference ? 1 : 0);
}

bool cached_uri_test(Draft draft, bool uri_reference, std::string_view text) {
  FormatResultCache& cache = thread_state().uri_caches[uri_cache_index(draft, uri_reference)];
  return cache.result_for(text, [&] {
    // The scan settles what it can; only an Undecided text leaves the switch and goes to the full
    // check below. Either way result_for stores the answer, so a repeated text costs neither until
    // the cache is cleared.
    switch (formats::scan_uri(text, !uri_reference)) {
      case formats::UriScan::Valid: return true;
      case formats::UriScan::Invalid: return false;
      case formats::UriScan::Undecided: break;
    }
    return uri_reference ? formats::is_valid_uri_reference(text) : formats::is_valid_uri(text);
  });
}

json::Value parse_simple_types() {
  auto parsed = json::read_json(kSimpleTypesText);
  // The text is a constant of the program, so a failure here is an internal error and not a
  // validation result.
  if (!parsed || !parsed->is_array()) core::raise_internal_error("Failed to parse enum options");
  return std::move(*parsed);
}

}  // namespace

// ---- builders ----

BoxedError meta_root_type_error(Location instance_location, const json::Value& instance) {
  // The type set is a bit mask, so the two accepted types are joined with a bitwise or.
  numbers::JsonTypeSet expected(static_cast<std::uint8_t>(
      static_cast<std::uint8_t>(numbers::JsonType::Boolean) |
      static_cast<std::uint8_t>(numbers::JsonType::Object)));
  return build(ValidationErrorKind::type(ExpectedTypes::several(expected)), "/type",
               std::move(instance_location), instance);
}

BoxedError meta_type_error(std::string_view path, Location instance_location,
                           const json::Value& instance, numbers::JsonType expected) {
  return build(ValidationErrorKind::type(ExpectedTypes::one(expected)), path,
               std::move(instance_location), instance);
}

BoxedError meta_min_items_error(std::string_view path, Location instance_location,
                                const json::Value& instance) {
  return build(ValidationErrorKind::min_items(1), path, std::move(instance_location), instance);
}

BoxedError meta_any_of_error(std::string_view path, Location instance_location,
                             const json::Value& instance, SubschemaErrors branches) {
  return build(ValidationErrorKind::any_of(std::move(branches)), path,
               std::move(instance_location), instance);
}

BoxedError meta_format_error(std::string_view path, Location instance_location,
                             const json::Value& instance, std::string_view format) {
  return format_error(Location::from_text(path), {}, std::move(instance_location), instance,
                      format);
}

BoxedError meta_exclusive_minimum_error(Location instance_location, const json::Value& instance,
                                        json::Value limit) {
  return build(ValidationErrorKind::exclusive_minimum(std::move(limit)),
               "/properties/multipleOf/exclusiveMinimum", std::move(instance_location), instance);
}

BoxedError meta_minimum_error(std::string_view path, Location instance_location,
                              const json::Value& instance, json::Value limit) {
  return build(ValidationErrorKind::minimum(std::move(limit)), path, std::move(instance_location),
               instance);
}

BoxedError meta_pattern_error(std::string_view path, Location instance_location,
                              const json::Value& instance, std::string_view pattern) {
  return build(ValidationErrorKind::pattern(std::string(pattern)), path,
               std::move(instance_location), instance);
}

BoxedError meta_dependency_required_error(std::string_view path, Location instance_location,
                                          const json::Value& instance, std::string_view name) {
  // The name is copied into a JSON string, so the error does not depend on the caller's view
  // staying valid.
  return build(ValidationErrorKind::required(json::Value::string(std::string(name))), path,
               std::move(instance_location), instance);
}

BoxedError meta_false_schema_error(std::string_view path, Location instance_location,
                                   const json::Value& instance) {
  return build(ValidationErrorKind::false_schema(), path, std::move(instance_location), instance);
}

BoxedError meta_unique_items_error(std::string_view path, Location instance_location,
                                   const json::Value& instance) {
  return build(ValidationErrorKind::unique_items(), path, std::move(instance_location), instance);
}

BoxedError meta_enum_error(std::string_view path, Location instance_location,
                           const json::Value& instance, const json::Value& options) {
  return build(ValidationErrorKind::enumeration(options), path, std::move(instance_location),
               instance);
}

void push_branch_errors(SubschemaErrors& branches, ErrorList branch) {
  branches.push_back(std::move(branch));
}

json::Value meta_zero() { return json::Value::integer(0); }

// ---- value tests ----

bool is_simple_type_name(const json::Value& value) noexcept {
  const std::string* text = value.if_string();
  if (text == nullptr) return false;
  // The length picks the candidates, so at most three comparisons run: "string" has 6 bytes and is
  // compared with "number" and "object" first, while a text of 3 bytes is refused without any.
  switch (text->size()) {
    case 4: return *text == "null";
    case 5: return *text == "array";
    case 6: return *text == "number" || *text == "object" || *text == "string";
    case 7: return *text == "boolean" || *text == "integer";
    default: return false;
  }
}

const json::Value& simple_types_options(Draft draft) {
  // One cell per draft, as each draft's meta-schema spells its own list.
  static const json::Value cells[5] = {parse_simple_types(), parse_simple_types(),
                                       parse_simple_types(), parse_simple_types(),
                                       parse_simple_types()};
  // A draft value of 5 or more falls back to the last cell, so the index never leaves the array.
  const auto index = static_cast<std::size_t>(draft);
  return cells[index < 5 ? index : 4];
}

// ---- format caches ----

const bool* FormatResultCache::find(std::string_view text, std::uint64_t& hash) const noexcept {
  // With up to eight entries `hash` stays 0, which tells index() later that it still has to
  // compute it. The returned pointer leads into entries_ and holds only until the next insert or
  // clear.
  if (entries_.size() <= kCompared) {
    for (const Entry& entry : entries_) {
      if (entry.length == text.size() && text_of(entry) == text) return &entry.result;
    }
    return nullptr;
  }
  hash = core::keyed_hash(text, core::process_hash_keys());
  // The slot count is a power of two, so the mask replaces a division: 32 slots give the mask 31,
  // and probing wraps from slot 31 to slot 0.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    // A slot of an older generation counts as free and ends the search. That is sound because
    // entries are never removed one by one, so no gap opens within a probe chain.
    if (slot.generation != generation_) return nullptr;
    const Entry& entry = entries_[slot.entry];
    // Comparing the hashes first spares most text comparisons; the text still decides, as two
    // texts may share a hash.
    if (entry.hash == hash && text_of(entry) == text) return &entry.result;
  }
}

void FormatResultCache::insert(std::string_view text, std::uint64_t hash, bool result) {
  // Read before the new entry is added: it tells whether the earlier entries are already in the
  // table.
  const bool searched = entries_.size() > kCompared;
  // The offset is the buffer's end before the append, so these two steps must keep their order.
  // Offsets, unlike pointers, stay right when the buffer moves.
  entries_.push_back({texts_.size(), text.size(), hash, result});
  texts_.append(text);
  if (entries_.size() <= kCompared) return;
  // At most half the slots are taken, so every search ends at a free one.
  if (entries_.size() * 2 > slots_.size()) {
    // Indexes all entries, the new one included. The ninth text meets an empty table (18 > 0) and
    // makes 32 slots; the seventeenth (34 > 32) makes 64. After a clear the 32 slots remain, so
    // the next ninth text takes the branch below instead.
    grow();
  } else if (!searched) {
    // The compared entries go into the table (its slots are free since the last emptying).
    for (std::size_t entry = 0; entry < entries_.size(); ++entry) index(entry);
  } else {
    index(entries_.size() - 1);
  }
}

void FormatResultCache::index(std::size_t entry) {
  Entry& indexed = entries_[entry];
  // A compared entry has no hash yet (a true hash of 0 is only computed again).
  if (indexed.hash == 0) indexed.hash = core::keyed_hash(text_of(indexed), core::process_hash_keys());
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = indexed.hash & mask;
  while (slots_[at].generation == generation_) at = (at + 1) & mask;
  slots_[at] = Slot{entry, generation_};
}

void FormatResultCache::grow() {
  // Fresh slots carry generation 0, which generation_ never keeps, so all of them are free. The
  // old positions are useless under the new mask, hence the full reindexing.
  slots_.assign(std::max<std::size_t>(32, slots_.size() * 2), Slot{});
  generation_ = 1;
  for (std::size_t entry = 0; entry < entries_.size(); ++entry) index(entry);
}

void FormatResultCache::clear() noexcept {
  texts_.clear();
  entries_.clear();
  // Raising the generation frees every slot at once without touching the table.
  if (++generation_ == 0) {
    // After 2^32 clears a stale slot could look taken again: start the slots afresh.
    for (Slot& slot : slots_) slot.generation = 0;
    generation_ = 1;
  }
}

bool is_uri_cached(Draft draft, std::string_view text) { return cached_uri_test(draft, false, text); }

bool is_uri_reference_cached(Draft draft, std::string_view text) {
  return cached_uri_test(draft, true, text);
}

bool check_regex_format(std::string_view text) {
  // Kept across documents (patterns repeat from schema to schema), forgotten past a bound.
  formats::RegexCheckCache& cache = thread_state().regex_cache;
  if (cache.size() >= kRegexCacheBound) cache.clear();
  return formats::is_valid_regex_cached(cache, text);
}

void reset_format_caches(Draft draft) noexcept {
  // Without live state there is nothing to empty, and thread_state() would either build it
  // needlessly or raise within a noexcept function.
  if (slot_state != SlotState::Alive) return;
  ThreadState& state = thread_state();
  // Other drafts have no uri caches, and uri_cache_index would reject them as a broken invariant.
  if (draft == Draft::Draft6 || draft == Draft::Draft7) {
    state.uri_caches[uri_cache_index(draft, false)].clear();
    state.uri_caches[uri_cache_index(draft, true)].clear();
  }
}

std::size_t format_cache_size(Draft draft, bool uri_reference) {
  return thread_state().uri_caches[uri_cache_index(draft, uri_reference)].size();
}

// ---- scope stacks ----

void ReentryGuardStack::push(const GuardEntry& entry) {
  entries_.push_back(entry);
  index_newest();
}

void ReentryGuardStack::pop() noexcept {
  if (entries_.empty()) return;
  // The newest entry was placed last, so no remaining entry probed past its slot and freeing it
  // breaks no chain. Freeing an older entry's slot could hide entries placed after it.
  table_[slot_of_.back()] = 0;
  slot_of_.pop_back();
  entries_.pop_back();
}

bool ReentryGuardStack::enter_unless_present(const GuardEntry& entry) {
  // Before the first push there is no table, and a mask taken from size 0 would be meaningless.
  if (!table_.empty()) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = home_slot(entry); table_[at] != 0; at = (at + 1) & mask) {
      // Slots hold the entry's index plus one, which leaves 0 to mean free.
      if (entries_[table_[at] - 1] == entry) return true;
    }
  }
  push(entry);
  return false;
}

void ReentryGuardStack::assign(const std::vector<GuardEntry>& entries) {
  entries_ = entries;
  // The old slots describe the replaced entries, so the index is made anew, starting from the
  // current size to keep room already gained.
  rebuild(table_.size());
}

// Needs a non-empty table, since the mask comes from its size.
std::size_t ReentryGuardStack::home_slot(const GuardEntry& entry) const noexcept {
  // Addresses are aligned and close together: multiplying spreads their bits, and the top ones
  // pick the slot.
  const auto function = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(entry.function));
  const auto instance = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(entry.instance));
  // The function is multiplied before the two are joined, so swapping both addresses does not give
  // the same value. After the shift, a table of 32 slots is indexed by bits 32 to 36 of the
  // product.
  const std::uint64_t mixed = (instance ^ (function * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(mixed >> 32) & (table_.size() - 1);
}

void ReentryGuardStack::index_newest() {
  // At most half the slots are taken, so every search ends at a free one.
  if (entries_.size() * 2 > table_.size()) {
    // The newest entry is already in entries_, so the rebuild places it too and nothing is left to
    // do. The first push makes 32 slots, the seventeenth 64.
    rebuild(std::max<std::size_t>(32, table_.size() * 2));
    return;
  }
  const std::size_t mask = table_.size() - 1;
  std::size_t at = home_slot(entries_.back());
  while (table_[at] != 0) at = (at + 1) & mask;
  table_[at] = entries_.size();
  // slot_of_ runs parallel to entries_; pop relies on its last element being the newest entry's
  // slot.
  slot_of_.push_back(at);
}

// Doubles the wanted size until at most half the slots are used: 40 entries with 32 slots go to 64
// and then 128. Sizes start at 32 and only double, which keeps them powers of two for the masks.
void ReentryGuardStack::rebuild(std::size_t slots) {
  while (slots < 32 || entries_.size() * 2 > slots) slots = std::max<std::size_t>(32, slots * 2);
  table_.assign(slots, 0);
  slot_of_.clear();
  // In stack order, so that taking out the newest is freeing its slot.
  const std::size_t mask = slots - 1;
  for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
    std::size_t at = home_slot(entries_[entry]);
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = entry + 1;
    slot_of_.push_back(at);
  }
}

DynamicScopeStack201909& recursive_scope_stack(ScopeForm form) {
  return thread_state().recursive_stacks[static_cast<std::size_t>(form)];
}

DynamicScopeStack202012& dynamic_scope_stack(ScopeForm form) {
  return thread_state().dynamic_stacks[static_cast<std::size_t>(form)];
}

ReentryGuardStack& reentry_guard_stack(Draft draft) {
  core::check_invariant(draft == Draft::Draft201909 || draft == Draft::Draft202012,
                        "only drafts 2019-09 and 2020-12 guard dynamic references");
  ThreadState& state = thread_state();
  // Guards are kept per draft, while the scope stacks are kept per form; checks sharing a guard
  // stack are told apart by function and instance address.
  return draft == Draft::Draft201909 ? state.guard_201909 : state.guard_202012;
}

EntryFunction recursive_anchor_lookup(ScopeForm form) {
  // The scan starts at the outermost schema, so with the flags 0, 1, 1 from the bottom up the
  // second entry wins, not the newest. The entry is read at once, before a push could move it.
  const RecursiveScopeEntry* found = recursive_scope_stack(form).find_first(
      [](const RecursiveScopeEntry& entry) { return entry.recursive_anchor == 1; });
  return found == nullptr ? nullptr : found->function;
}

EntryFunction dynamic_anchor_lookup(ScopeForm form) {
  const DynamicScopeEntry* found = dynamic_scope_stack(form).find_first(
      [](const DynamicScopeEntry& entry) { return entry.name == "meta"; });
  return found == nullptr ? nullptr : found->function;
}

// The stack is declared before entered_ and so is set before it is used here. Values are matched
// by address: an equal value elsewhere in the document is a different check and is entered.
ReentryGuard::ReentryGuard(Draft draft, EntryFunction function, const json::Value& instance)
    : stack_(&reentry_guard_stack(draft)),
      entered_(!stack_->enter_unless_present(GuardEntry{function, &instance})) {}

ReentryGuard::~ReentryGuard() {
  // A guard that was refused pushed nothing; popping then would take out the entry of a check
  // still running. Guards must end in reverse order of their start, on the thread that made them.
  if (entered_) stack_->pop();
}

ScopeSnapshot take_scope_snapshot() {
  ThreadState& state = thread_state();
  ScopeSnapshot snapshot;
  // The copies follow the array order, so position i in the snapshot stands for the same form when
  // it is installed.
  for (const DynamicScopeStack201909& stack : state.recursive_stacks) {
    snapshot.recursive.push_back(stack.entries());
  }
  for (const DynamicScopeStack202012& stack : state.dynamic_stacks) {
    snapshot.dynamic.push_back(stack.entries());
  }
  snapshot.guard_201909 = state.guard_201909.entries();
  snapshot.guard_202012 = state.guard_202012.entries();
  return snapshot;
}

void install_scope_snapshot(const ScopeSnapshot& snapshot) {
  ThreadState& state = thread_state();
  // Stops at the shorter of the two, so a snapshot with fewer stacks leaves the remaining ones as
  // they were.
  for (std::size_t i = 0; i < state.recursive_stacks.size() && i < snapshot.recursive.size(); ++i) {
    state.recursive_stacks[i].assign(snapshot.recursive[i]);
  }
  for (std::size_t i = 0; i < state.dynamic_stacks.size() && i < snapshot.dynamic.size(); ++i) {
    state.dynamic_stacks[i].assign(snapshot.dynamic[i]);
  }
  // A snapshot carries only the guard entries; assign builds the lookup table for them on this
  // thread.
  state.guard_201909.assign(snapshot.guard_201909);
  state.guard_202012.assign(snapshot.guard_202012);
}

// ---- patterns ----

struct MetaPattern::Compiled {
  core::Ref<regex::BacktrackingRegex> regex;
};

MetaPattern::MetaPattern(std::string_view pattern) {
  const auto translated = regex::translate_ecma_pattern(pattern);
  // Leaving compiled_ null here, or when the build below fails, is how a pattern that cannot be
  // used is recorded; the constructor itself reports nothing.
  if (!translated) return;
  auto built = regex::build_backtracking_regex(translated->text(), regex::BacktrackingSettings{});
  if (built) compiled_ = std::make_unique<Compiled>(Compiled{std::move(*built)});
}

// Defaulted here, where Compiled is a complete type, because the unique_ptr must be able to delete
// it.
MetaPattern::~MetaPattern() = default;

bool MetaPattern::matches(std::string_view text) const {
  // The null test comes first and guards the dereference after it.
  return compiled_ != nullptr && regex::is_match(*compiled_->regex, text).matched();
}

}  // namespace kestrova::validator::meta
