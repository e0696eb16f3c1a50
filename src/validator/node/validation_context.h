// The per-call state of validation: the ValidationContext with its recursion stacks and memos, and
// the arena of structured evaluation (one EvaluationNode per applied keyword, linked by 32-bit
// indexes: first child, next sibling). The ways to run a node live in schema_node.h.
//
// The arena grows in chunks of 32 nodes; a pushed node never moves. Index 0xFFFFFFFF means "no
// node", so the arena refuses to hand it out: an evaluation may hold at most 0xFFFFFFFF nodes
// (indexes 0 to 0xFFFFFFFE).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/deep_stack.h"
#include "core/ref.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "validator/node/absolute_location.h"
#include "validator/node/error.h"
#include "validator/formats/regex_format.h"
#include "validator/node/location.h"
#include "validator/regex/engines.h"

namespace kestrova::validator {

using Annotations = json::ValueRef;  // null: none

using NodeIndex = std::uint32_t;
inline constexpr NodeIndex kNoNode = std::numeric_limits<NodeIndex>::max();

struct EvaluationNode {
  std::vector<OutputEntry> errors;
  Location evaluation_path;
  Location schema_location;
  Location instance_location;
  AbsoluteLocation absolute_keyword_location;
  Annotations annotations;
  Annotations dropped_annotations;
  NodeIndex first_child = kNoNode;
  NodeIndex next_sibling = kNoNode;
  bool valid = true;
};

struct EvaluationResult {
  bool valid = true;
  std::vector<OutputEntry> errors;  // invalid only; often empty when the children failed
  Annotations annotations;          // valid only
  Annotations dropped_annotations;  // invalid only
  NodeIndex first_child = kNoNode;
  NodeIndex last_child = kNoNode;
  std::uint32_t child_count = 0;
  bool children_all_valid = true;

  [[nodiscard]] static EvaluationResult valid_result(Annotations annotations = {}) {
    EvaluationResult result;
    result.annotations = std::move(annotations);
    return result;
  }
  [[nodiscard]] static EvaluationResult invalid_result(std::vector<OutputEntry> errors,
                                                       Annotations dropped = {}) {
    EvaluationResult result;
    result.valid = false;
    result.errors = std::move(errors);
    result.dropped_annotations = std::move(dropped);
    return result;
  }
};

class EvaluationArena {
 public:
  static constexpr std::size_t kChunkSize = 32;

  // Appends the node and answers its index.
  NodeIndex push(EvaluationNode node);

  [[nodiscard]] std::uint64_t size() const noexcept { return count_; }
  [[nodiscard]] const EvaluationNode& node(NodeIndex index) const;
  [[nodiscard]] EvaluationNode& node(NodeIndex index);
  [[nodiscard]] std::size_t chunk_count() const noexcept { return chunks_.size(); }

 private:
  using Chunk = std::vector<EvaluationNode>;  // capacity kChunkSize, never reallocated
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::uint64_t count_ = 0;
};

// Whether an arena holding `count` nodes may take one more: the next index must not be kNoNode.
[[nodiscard]] constexpr bool arena_has_room(std::uint64_t count) noexcept {
  return count < static_cast<std::uint64_t>(kNoNode);
}

NodeIndex push_evaluation_node(EvaluationArena& arena, EvaluationNode node);

// Children of one result, linked as they are pushed.
class ChildLinker {
 public:
  void push(EvaluationArena& arena, EvaluationNode node);
  // Moves the children's first, last, count and all-valid flag into `result`.
  void finish(EvaluationResult& result) const noexcept;
  [[nodiscard]] bool all_valid() const noexcept { return all_valid_; }

 private:
  NodeIndex first_ = kNoNode;
  NodeIndex last_ = kNoNode;
  std::uint32_t count_ = 0;
  bool all_valid_ = true;
};

// A record an unevaluated keyword's walk is in, on which instance value (identities only), with how
// many reference targets were active when the walk entered it (RecursionTable::active_count): a
// cycle back to it rests on those staying active, not on the ones entered since.
struct RecursionKey {
  const void* node;
  const void* instance;
  std::size_t active = 0;
  friend bool operator==(const RecursionKey& a, const RecursionKey& b) noexcept {
    return a.node == b.node && a.instance == b.instance;
  }
};

// The recursion guard of weakly held reference targets and the is_valid verdicts remembered for
// them, keyed by (target, instance value) identities. A key is "active" while its target is being
// applied to its instance value; is_valid remembers the verdicts of arrays and objects, which stay
// after their key is left. Targets are non-null and instance values aligned to 8 bytes.
//
// Most calls never meet a cycle nor ask twice for one verdict, so neither question may cost much.
// The active keys are a stack (keys leave in the reverse order they entered). An applicator hands
// its subschemas the instance itself or a value inside it (or made from it, as a property name or
// decoded content), never a value further up; so along the stack the instance values only go
// deeper, and the keys of one instance value stand together at the top. A key is active exactly
// when it is in the run of keys at the top whose instance value is its own: a key whose value is
// not the top key's enters at once, without a search.
//
// Verdicts only spare work, so they are kept as a cache may keep them: one slot per key hash in the
// thread's table of verdicts, marked with the call's generation, a later verdict taking the slot of
// an earlier one. A key whose slot holds another key (or another call's) is worked out again; no
// verdict is ever answered for a key it was not given for. Only a key under which another key was
// asked for is worth a slot: one whose target met no reference while it was applied is worked out
// again as cheaply as it was the first time. Nor is a key asked for once, which is most keys: the
// first verdict of a key only sets its bit in a filter by key hash (cleared at the first entry of a
// call), and a key is given a slot when its bit is already set, so a key asked for again is worked
// out twice and answered from its slot after that. Each key is thus worked out at most twice while
// its slot holds (a chain of keys asked for twice over stays linear: the keys under the second
// working are answered from their slots), and until some key is given a slot no entry hashes at
// all. The filter also tells most keys without a verdict before their slot is read. The stack takes
// the storage a finished table on the thread left behind.
//
// A verdict answers for its key only as that key would be worked out where it is asked for. It was
// worked out meeting no key active before it (else it is provisional, never remembered), so it
// answers alike under any other keys active, unless one of them is a key its working reached on
// its value: there that one would be met and taken as holding. Where the working found that key
// holding each time it reached it, taking it as holding answers the same; where it found it failing
// (or its answer is not known: a scalar, an entry point other than is_valid), the verdict may not
// answer. So each verdict keeps the targets its working reached on its value without finding them
// holding (entered, or answered from a verdict, that failed or went untold, and those such a
// verdict kept), as bits by target hash, and each active key the targets of the keys of its value
// active up to it: a verdict whose bits meet those of the top key is worked out again (two targets
// may share a bit: then a verdict is worked out that would have held). Each verdict worked out
// again works out its key's whole subtree once more, and where that nests (a chain of "anyOf"s of
// two references to the next re-entering target, on one value, whose targets share bits) the work
// doubles per link; so a call works out again at most kMostRefused verdicts, and answers the later
// ones as remembered (there, in the open case of a key met again, is_valid may answer otherwise
// than the entry points that do not remember).
class RecursionTable {
 public:
  enum class Entry : std::uint8_t {
    Entered,            // now active: leave() it when done
    Active,             // already being applied further up: nothing changed
    RememberedValid,    // a remembered verdict (asked for one): nothing changed
    RememberedInvalid,
  };

  RecursionTable() noexcept = default;
  // (A table that never had an entry leaves nothing behind: most calls apply no reference.)
  ~RecursionTable() {
    if (generation_ != 0) leave_spare();
  }
  RecursionTable(const RecursionTable&) = delete;
  RecursionTable& operator=(const RecursionTable&) = delete;

  // Where an entered key stands on the stack of active keys, and how many keys had been asked for
  // when it entered.
  struct Ticket {
    std::size_t slot = 0;
    std::uint64_t asked = 0;
    std::size_t floor = kNoFloor;  // the floor of the work around it, put back when it leaves
  };
  static constexpr std::size_t kNoFloor = std::numeric_limits<std::size_t>::max();

  // Marks the key active unless it is already, or (`use_verdict`) a verdict is remembered for it.
  Entry enter(const void* target, const void* instance, bool use_verdict, Ticket& ticket) {
    const auto t = reinterpret_cast<std::uintptr_t>(target);
    const auto v = reinterpret_cast<std::uintptr_t>(instance);
    if (t == 0 || (v & 7) != 0 || generation_ == 0) prepare_entry(t, v);
    ++asked_;
    Key* const top = active_.empty() || active_.back().instance != v ? nullptr : &active_.back();
    if (top != nullptr) {
      if (const std::size_t at = active_slot(t, v); at != kNoFloor) {
        // What is worked out from here on rests on the key at `at` holding.
        if (at + 1 < floor_) floor_ = at + 1;
        return Entry::Active;
      }
    }
    if (use_verdict && remembered_ != 0) {
      const std::uint64_t h = hash(t, v);
      if ((verdict_bits_[filter_word(h)] & filter_bit(h)) != 0) {
        const Slot& slot = verdicts_[slot_of(h)];
        if (slot.generation == generation_ && slot.target == t && (slot.instance & ~kValid) == v) {
          // A verdict holds where no key it reached on its value without finding it holding is
          // active now (that one would be taken as holding there).
          if (top != nullptr && (slot.doubted & top->run) != 0 && refused_ < most_refused_) {
            ++refused_;  // worked out again below
          } else {
            ++hits_;
            const bool valid = (slot.instance & kValid) != 0;
            if (top != nullptr) top->doubted |= slot.doubted | (valid ? 0 : target_bit(t));
            return valid ? Entry::RememberedValid : Entry::RememberedInvalid;
          }
        }
      }
    }
    const std::uint64_t bit = target_bit(t);
    active_.push_back(Key{t, v, 0, top != nullptr ? top->run | bit : bit});
    ticket = Ticket{active_.size() - 1, asked_, floor_};
    floor_ = kNoFloor;
    return Entry::Entered;
  }
  // Ends the key's activity (after Entered; the last key entered leaves first). A verdict that
  // rests on an outer key met again (answered Active, as holding) is not remembered. A verdict given
  // while another key was asked for meanwhile marks the key in the filter; it is remembered when
  // the key's filter bit was already set, that is when the key (or one of the same filter bit) was
  // given a verdict before in this call.
  void leave(const void* target, const void* instance, const Ticket& ticket,
             std::optional<bool> verdict) noexcept {
    const auto t = reinterpret_cast<std::uintptr_t>(target);
    const auto v = reinterpret_cast<std::uintptr_t>(instance);
    if (active_.empty() || ticket.slot != active_.size() - 1 || active_.back().target != t ||
        active_.back().instance != v) {
      left_out_of_order();
    }
    const std::uint64_t doubted = active_.back().doubted;
    active_.pop_back();
    if (!active_.empty() && active_.back().instance == v) {
      active_.back().doubted |= doubted | (verdict.value_or(false) ? 0 : target_bit(t));
    }
    // A verdict that rests on a key entered before this one holding is that key's provisional
    // answer, not this key's own: it is not remembered, and the work around it rests on it too.
    const bool provisional = floor_ <= ticket.slot;
    floor_ = provisional && floor_ < ticket.floor ? floor_ : ticket.floor;
    if (verdict && !provisional && verdicts_ != nullptr && asked_ != ticket.asked) {
      const std::uint64_t h = hash(t, v);
      std::uint64_t& word = verdict_bits_[filter_word(h)];
      const std::uint64_t bit = filter_bit(h);
      if ((word & bit) == 0) {
        word |= bit;
        return;
      }
      verdicts_[slot_of(h)] = Slot{t, v | (*verdict ? kValid : 0), generation_, doubted};
      ++remembered_;
    }
  }

  // Takes the calling thread's verdict slots and spare stack now, unless the call has them already:
  // before a call goes on on another thread, whose storage ends with it.
  void settle_on_thread();

  [[nodiscard]] std::size_t active_count() const noexcept { return active_.size(); }
  // How many keys were asked for so far in the call (enter() calls).
  [[nodiscard]] std::uint64_t asked_count() const noexcept { return asked_; }
  // Notes that the work under way rests on a cycle through an unevaluated keyword's walk that began
  // when `active` keys were active: the keys entered since rest on it, and none of their verdicts
  // is remembered; those active before enclose the whole cycle.
  void note_outer_cycle(std::size_t active) noexcept {
    if (active < floor_) floor_ = active;
  }

  // A stretch of work that is not a key (a trace whose events are to be remembered, TraceMemo):
  // what it rests on is gathered apart from the work around it. One rule decides both what a
  // key's verdict and what a stretch's result may be remembered as: neither may rest on a key
  // that was active before it began (met again and taken as holding) nor on a cycle through an
  // unevaluated keyword's walk.
  [[nodiscard]] std::size_t begin_stretch() noexcept { return std::exchange(floor_, kNoFloor); }
  // Ends the stretch `begin_stretch` answered `saved` for: whether its result is its own (rests on
  // nothing outside it). The work around it rests on whatever the stretch rested on.
  [[nodiscard]] bool end_stretch(std::size_t saved) noexcept {
    const bool own = floor_ == kNoFloor;
    if (saved < floor_) floor_ = saved;
    return own;
  }
  // How many verdicts were given a slot (some may since have lost it).
  [[nodiscard]] std::size_t remembered_count() const noexcept { return remembered_; }
  // How often enter() answered from a remembered verdict.
  [[nodiscard]] std::uint64_t remembered_hits() const noexcept { return hits_; }
  // How many remembered verdicts were worked out again since a key they doubted was active.
  [[nodiscard]] std::uint64_t refused_count() const noexcept { return refused_; }
  // The most verdicts a call works out again (kMostRefused; a test may change it).
  void set_most_refused(std::uint64_t most) noexcept { most_refused_ = most; }
  static constexpr std::uint64_t kMostRefused = 64;

 private:
  // Targets stand in sets of them as one of 64 bits, by hash (two targets may share a bit).
  struct Key {
    std::uintptr_t target;
    std::uintptr_t instance;
    std::uint64_t doubted;  // the targets its working reached on the value without finding them holding
    std::uint64_t run;      // the targets of the keys of the value active up to this one
  };
  // A remembered verdict: the key with kValid in the instance word's low bit, the generation of
  // the call that gave it, and the targets its working doubted on the value.
  struct Slot {
    std::uintptr_t target = 0;
    std::uintptr_t instance = 0;
    std::uint64_t generation = 0;
    std::uint64_t doubted = 0;
  };
  struct Spare;

  static constexpr std::size_t kFilterWords = 256;  // 16,384 bits
  static constexpr std::size_t kSlotBits = 12;      // 4,096 verdict slots per thread
  static constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
  static constexpr std::uintptr_t kValid = 1;  // in a slot's instance word

  // The filter bit and the slot of a key hash come from its high bits: the low bits of a product
  // of aligned addresses hardly vary.
  static std::uint64_t hash(std::uintptr_t target, std::uintptr_t instance) noexcept {
    return ((target * kMultiplier) ^ instance) * 0xbf58476d1ce4e5b9ULL;
  }
  static std::size_t filter_word(std::uint64_t h) noexcept { return static_cast<std::size_t>(h >> 44) & 255; }
  static std::uint64_t filter_bit(std::uint64_t h) noexcept { return std::uint64_t{1} << ((h >> 38) & 63); }
  static std::size_t slot_of(std::uint64_t h) noexcept { return static_cast<std::size_t>(h >> (64 - kSlotBits)); }
  static std::uint64_t target_bit(std::uintptr_t target) noexcept {
    return std::uint64_t{1} << ((target * kMultiplier) >> 58);
  }

  // Checks the key; at the first entry of the call clears the filter, takes a generation and the
  // thread's verdict slots and spare stack (begin_call).
  void prepare_entry(std::uintptr_t target, std::uintptr_t instance);
  void leave_spare() noexcept;
  void begin_call();
  [[noreturn]] static void left_out_of_order();
  // Searches the run of keys of `instance` at the top of the stack: the key's slot, or kNoFloor.
  [[nodiscard]] std::size_t active_slot(std::uintptr_t target, std::uintptr_t instance) const noexcept;

  std::uint64_t generation_ = 0;  // 0 until the first entry
  std::vector<Key> active_;
  // What the work since the innermost active key entered rests on: one more than the lowest slot of
  // an active key met again (answered Active), or 0 after a cycle through an unevaluated walk (which
  // every active key encloses); kNoFloor when nothing. A key's verdict is provisional when this is
  // at most its slot.
  std::size_t floor_ = kNoFloor;
  Slot* verdicts_ = nullptr;  // the thread's; null when they could not be made
  std::array<std::uint64_t, kFilterWords> verdict_bits_;  // keys given a verdict, by hash
  std::size_t remembered_ = 0;
  std::uint64_t asked_ = 0;  // enter() calls
  std::uint64_t hits_ = 0;
  std::uint64_t refused_ = 0;
  std::uint64_t most_refused_ = kMostRefused;
};

// The traces of one call remembered per (reference target, instance value, trace prefix in force),
// for values that are arrays or objects (as the recursion table's verdicts are): the same subschema
// traced on the same value gives the same events and answer, so where references lead to one target
// on one value again (an "anyOf" of two references to the next definition, chained: each link
// doubles the traces) the target's events are given again, gathered per keyword, prefix and outcome
// with how many times each came (TraceEvent::times), without tracing it again (trace_remembered,
// keyword_validator.h).
//
// Most traces are short and trace each target once per value: the memo is asked only once the call
// has taken `remember_from()` steps of its budget (kRememberTracesFrom; a test may lower it), so a
// short trace pays nothing for it. From then on a key's first trace only sets its bit in a filter
// by key hash (cleared at the call's first question); a key whose bit is set already is looked up,
// and if it has no entry it is marked as asked once in its slot of a table by key hash (the bit may
// be another key's), so that only a key really asked for again is remembered, whatever the
// addresses: its next trace is recorded, and the later ones are answered from the record. The
// table keeps the latest key of each slot, so what the memo holds grows with the keys asked for
// again, not with the values traced (a long array of objects behind references asks once per item).
//
// A recorded trace is remembered only if all its events stand at the value itself and it rests on
// nothing outside it: by the recursion table's one rule (RecursionTable::begin_stretch), no
// reference target active before it began met again on its value and taken as holding, no cycle
// through an unevaluated walk; nor if it ran past the call's budget of steps; nor if it asked the
// recursion guard about any key at all (what the guard answers depends on which targets are active,
// which differ where the trace is asked for again: a target under way there is taken as holding,
// where the remembered trace applied it). A recording stops gathering at the first event that rules
// it out, and its key is then marked as one that is traced each time. A target whose trace asked
// the guard (on any value) is passed over for the rest of the call, its traces not asked of the
// memo again: one that can reach a reference back to an enclosing target mostly does, and is then
// never remembered. A target that is active on the value is never asked: the recursion guard
// answers it first.
inline constexpr std::uint64_t kRememberTracesFrom = std::uint64_t{1} << 18;

class TraceMemo {
 public:
  struct Key {
    const void* target;
    const void* instance;
    const void* prefix;  // the trace prefix's text, or null
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Event {
    Location keyword;
    std::optional<Location> prefix;  // the trace prefix in force when it came
    std::uint8_t outcome;            // a TraceOutcome
    std::uint64_t times;
  };
  struct Entry {
    bool valid = true;
    bool undecided = false;
    bool kept = true;  // false: the key's trace could not be remembered, and is traced each time
    std::vector<Event> events;
  };
  enum class Step : std::uint8_t { Trace, Remember, Replay };

  // What to do for `key`: trace (the first time), trace and remember (the second), or give
  // `*found` again.
  [[nodiscard]] Step ask(const Key& key, const Entry*& found);
  void remember(const Key& key, Entry entry);
  // A trace being remembered gathers every event that passes (a hash and a copy of its location
  // each), which only pays where its key is asked for again: one is under way at a time, and a key
  // asked for meanwhile is traced without being remembered (it is asked for again later, when
  // that one has ended, as the links of a chain are). `begin_recording` answers whether one may
  // start; `end_recording` ends it.
  static constexpr std::uint32_t kMaxRecordings = 1;
  [[nodiscard]] bool begin_recording() noexcept {
    if (recordings_ == kMaxRecordings) return false;
    ++recordings_;
    return true;
  }
  void end_recording() noexcept { --recordings_; }
  // How many traces were answered from a remembered one.
  [[nodiscard]] std::uint64_t replays() const noexcept { return replays_; }
  // Whether `target`'s traces are passed over (see above), and passing over them from now on.
  [[nodiscard]] bool passes_over(const void* target) const noexcept;
  void pass_over(const void* target);
  // The steps a call takes before the memo is asked (see above).
  [[nodiscard]] std::uint64_t remember_from() const noexcept { return remember_from_; }
  void set_remember_from(std::uint64_t steps) noexcept { remember_from_ = steps; }

 private:
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  static constexpr std::size_t kFilterWords = 64;  // 4,096 bits
  static constexpr unsigned kAskedOnceBits = 12;   // 4,096 slots of keys asked for once
  static constexpr std::size_t kAskedOnceSlots = std::size_t{1} << kAskedOnceBits;

  std::array<std::uint64_t, kFilterWords> asked_;
  bool cleared_ = false;
  std::vector<Key> asked_once_;  // made at the first key whose filter bit is set; by key hash
  std::unordered_map<Key, Entry, KeyHash> entries_;  // keys asked for again
  std::vector<const void*> passed_over_;  // open addressing, a power of two long; null: free
  std::size_t passed_over_count_ = 0;
  std::uint64_t replays_ = 0;
  std::uint64_t remember_from_ = kRememberTracesFrom;
  std::uint32_t recordings_ = 0;
};

// The pattern searches of one call share a budget sized by the instance the call was given (its
// JSON text's length, worked out by a walk over it at the first search that draws on the budget):
// a body of many short strings pays for its searches as one long string would (regex/engines.h).
// Without an instance (a context made for a part of a call's work) it has the base alone.
class InstanceMatchBudget final : public regex::MatchBudget {
 public:
  void set_subject(const json::Value* instance) noexcept { subject_ = instance; }

 private:
  [[nodiscard]] std::uint64_t subject_bytes() const override;

  const json::Value* subject_ = nullptr;
};

// The length of the instance's JSON text, strings counted without escapes and numbers as written:
// what the match budget of a call over it is sized by. Walks the value without recursing.
[[nodiscard]] std::uint64_t instance_text_bytes(const json::Value& instance);

// instance_text_bytes a stretch at a time: each count() goes on where the last one stopped.
class InstanceTextWalk {
 public:
  InstanceTextWalk() noexcept = default;
  explicit InstanceTextWalk(const json::Value& instance) noexcept : unentered_(&instance) {}

  // Counts on until `bytes` or more are counted, or the whole value is: what it counted.
  [[nodiscard]] std::uint64_t count(std::uint64_t bytes);
  [[nodiscard]] bool done() const noexcept { return unentered_ == nullptr && open_.empty(); }

 private:
  struct Open {
    const json::Value* value;  // an array or an object
    std::size_t next;          // its next item or member
  };

  const json::Value* unentered_ = nullptr;
  std::vector<Open> open_;
};

// The schema nodes a tracing or evaluating call may apply (each node applied to a value is one
// step, and each of its keywords one more): kEvaluationStepsBase, plus kEvaluationStepsPerByte per byte of the instance's JSON text
// (instance_text_bytes) once the base is spent. A schema's work on a value grows with the value,
// so a body many times larger than another may take as many times the steps; but a schema whose
// branches and references apply one subschema to one value over and over (an "anyOf" of two
// references to the next definition, chained) takes steps that double with each link whatever
// the value. Past the budget every node not yet applied answers undecided at once: the call's
// answer is undecided (TraceAnswer), a structured evaluation's root fails with an error naming
// the bound, and `evaluation_given_up` tells the caller, which then books the value as not
// evaluated. is_valid, validate and iter_errors stop at what decides the answer and take a step
// only for each reference they follow that may lead one value to a target again (all but one to a
// complete target of one reference at most, ReferenceValidator::kTakesSteps) and each record an
// unevaluated keyword's walk enters (what they do between two is bounded by the schema's size and
// the value's): past the budget they hold at once, and the call says it gave up
// (Validator::is_valid).
inline constexpr std::uint64_t kEvaluationStepsBase = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kEvaluationStepsPerByte = 256;

class EvaluationBudget {
 public:
  EvaluationBudget() noexcept = default;
  // A budget of `base` steps before the steps per byte (the call's is kEvaluationStepsBase).
  explicit EvaluationBudget(std::uint64_t base) noexcept : left_(base), base_(base) {}

  // Takes one step: false when none is left (and from then on).
  [[nodiscard]] bool take() {
    if (left_ != 0) [[likely]] {
      --left_;
      return true;
    }
    return grow();
  }
  // Takes `steps` steps at once, as that many take() would: false when some was refused.
  [[nodiscard]] bool take(std::uint64_t steps) {
    if (left_ >= steps) [[likely]] {
      left_ -= steps;
      return true;
    }
    return take_one_by_one(steps);
  }
  // Whether some step was refused.
  [[nodiscard]] bool given_up() const noexcept { return given_up_; }
  // Whether the call has taken `steps` steps or more.
  [[nodiscard]] bool taken_at_least(std::uint64_t steps) const noexcept {
    return grown_ || given_up_ || base_ - left_ >= steps;
  }
  // The value whose size the budget grows by; it must outlive the call.
  void set_subject(const json::Value* instance) noexcept {
    subject_ = instance;
    sized_ = {};
  }
  // The steps the call may take in all (sizing the budget by the subject), and before the steps
  // per byte.
  [[nodiscard]] std::uint64_t limit() const;
  [[nodiscard]] std::uint64_t base() const noexcept { return base_; }

 private:
  // Once the base is spent: the steps per byte of the subject, a stretch of its text at a time
  // (most calls on a large body take a small part of what the whole would give, and sizing all of
  // it would cost more than their steps); after those, gives up.
  bool grow();
  bool take_one_by_one(std::uint64_t steps);

  std::uint64_t left_ = kEvaluationStepsBase;
  std::uint64_t base_ = kEvaluationStepsBase;
  const json::Value* subject_ = nullptr;
  InstanceTextWalk sized_;  // how far the steps per byte have reached
  bool grown_ = false;
  bool given_up_ = false;
};

// What a call past its budget says instead of an answer (the error of a structured evaluation's
// root, of validate and of iter_errors).
[[nodiscard]] std::string evaluation_given_up_message(const EvaluationBudget& budget);

// How much of its thread's stack a call leaves unused: what the deepest work between two schema
// nodes may need (a keyword's own checks, its errors and messages, the trace callback), with room
// for the larger frames of sanitized builds.
inline constexpr std::size_t kValidationStackReserve = std::size_t{128} << 10;

// The scratch state of one validation, evaluation or trace call on one thread. Compiled nodes stay
// immutable; everything a call needs to remember lives here. Use a fresh context for each top-level
// call: the remembered is_valid verdicts key on the addresses of instance values, which another
// instance may reuse.
//
// Running a node recurses a few frames per schema level and per reference followed, so how deep a
// call goes is up to the schema (a chain of 10,000 references is 10,000 levels), while the caller's
// thread may have a small stack. Every way to run a node (schema_node.h) and every other walk of
// the call that recurses asks stack_is_low() first; when it answers true the rest of that walk goes
// on on a thread with a deep stack (core/deep_stack.h) while this one waits, and so on again from
// there: any depth is run to the bottom on any thread.
class ValidationContext {
 public:
  ValidationContext();
  ~ValidationContext();
  ValidationContext(const ValidationContext&) = delete;
  ValidationContext& operator=(const ValidationContext&) = delete;

  // Whether fewer than kValidationStackReserve bytes of the running thread's stack remain.
  [[nodiscard]] bool stack_is_low() const noexcept { return core::stack_address() < stack_limit_; }
  // Runs `work` (a walk of this call) on a thread with a deep stack and answers what it answers;
  // an exception it throws is thrown again here.
  template <class Work>
  auto continue_on_deep_stack(Work&& work) -> decltype(work()) {
    // The verdict slots and spare stack the call takes must be this thread's: the new thread's end
    // with it.
    recursions_.settle_on_thread();
    const StackLimitRestore restore{stack_limit_, stack_limit_};
    return core::answer_on_deep_stack([&] {
      stack_limit_ = core::stack_reserve_limit(kValidationStackReserve);
      return work();
    });
  }

  // Weakly held reference targets under way, and the is_valid verdicts remembered for them.
  RecursionTable& recursions() noexcept { return recursions_; }
  // Kept for the unevaluated-items and unevaluated-properties validators: the records their walks
  // are in, with the instance value, each walk's above its base (see UnevaluatedWalk).
  std::vector<RecursionKey>& unevaluated_stack() noexcept { return occasional().unevaluated_stack; }
  [[nodiscard]] std::size_t unevaluated_base() const noexcept { return unevaluated_base_; }
  // Notes that the walk under way met `record`, which an enclosing walk is in for the same instance
  // value.
  void note_unevaluated_cycle(const RecursionKey& record) noexcept {
    unevaluated_cycle_ = true;
    recursions_.note_outer_cycle(record.active);
  }
  EvaluationArena& arena() noexcept { return occasional().arena; }
  [[nodiscard]] const EvaluationArena& arena() const noexcept { return occasional_.arena; }
  EvaluationPathMemo& evaluation_path_memo();
  [[nodiscard]] bool has_evaluation_path_memo() const noexcept { return occasional_.path_memo != nullptr; }
  std::optional<Location>& current_instance_location() noexcept { return occasional().current_instance; }
  std::uint32_t& evaluation_path_calls() noexcept { return path_calls_; }
  // The active prefix of reference traces; empty except while a reference traces its target.
  std::optional<Location>& trace_prefix() noexcept { return occasional_.trace_prefix; }
  // Set by a trace call whose answer is undecided (it rests on a pattern match the engine gave
  // up); read and put back around each call by the callers that fold answers (`traced`,
  // keyword_validator.h).
  bool& trace_undecided() noexcept { return trace_undecided_; }
  // Verdicts of the "regex" format by pattern text, for this call only; its table is made at the
  // first check.
  formats::RegexCheckCache& regex_check_cache() noexcept { return occasional().regex_cache; }
  // The budget every pattern search of the call draws on (see InstanceMatchBudget), sized by the
  // instance `set_match_subject` named, which must outlive the call.
  regex::MatchBudget* match_budget() noexcept { return &match_budget_; }
  // Sizes the call's budgets (patterns and node steps) by `instance`, which must outlive the call.
  void set_match_subject(const json::Value& instance) noexcept {
    match_budget_.set_subject(&instance);
    evaluation_budget_.set_subject(&instance);
  }
  // The steps a tracing or evaluating call may take (see EvaluationBudget); a caller may replace
  // it before the call (keeping the subject set_match_subject gave it).
  EvaluationBudget& evaluation_budget() noexcept { return evaluation_budget_; }
  // The traces of the call's reference targets, remembered (see TraceMemo); made when first asked
  // for, so that a call that never gets that far pays nothing for it.
  TraceMemo& trace_memo();
  // The steps a call takes before its memo is asked (TraceMemo::remember_from), without making it.
  [[nodiscard]] std::uint64_t remember_traces_from() const noexcept {
    return occasional_.trace_memo ? occasional_.trace_memo->remember_from() : kRememberTracesFrom;
  }

 private:
  // Puts the stack limit of the calling thread back once a walk on a deep stack has ended.
  struct StackLimitRestore {
    std::uintptr_t& limit;
    std::uintptr_t saved;
    ~StackLimitRestore() { limit = saved; }
  };

  // What only some calls use (evaluations, traces, the unevaluated keywords, the "regex" format).
  // Each part holds nothing until it is handed out, and its destruction then does nothing: the
  // context destroys them only where one was handed out (or, for the trace prefix, which every
  // reference's trace puts back as it found it, where it is set), so that a call that used none
  // of them (an is_valid over plain keywords, most traces) does not walk them.
  struct Occasional {
    std::vector<RecursionKey> unevaluated_stack;
    EvaluationArena arena;
    std::unique_ptr<EvaluationPathMemo> path_memo;
    std::optional<Location> current_instance;
    std::optional<Location> trace_prefix;
    formats::RegexCheckCache regex_cache;
    std::unique_ptr<TraceMemo> trace_memo;
  };
  Occasional& occasional() noexcept {
    occasional_used_ = true;
    return occasional_;
  }
  void drop_occasional() noexcept;

  std::uintptr_t stack_limit_;  // stack_is_low below this address (never when 0)
  RecursionTable recursions_;
  std::uint32_t path_calls_ = 0;
  bool trace_undecided_ = false;
  bool occasional_used_ = false;  // some part of occasional_ other than the trace prefix was handed out
  InstanceMatchBudget match_budget_;
  EvaluationBudget evaluation_budget_;
  union {
    Occasional occasional_;  // made with the context, destroyed where occasional_used_ or a trace prefix is set
  };
  // The walk under way (UnevaluatedWalk): where its entries start, and whether it met a cycle.
  std::size_t unevaluated_base_ = 0;
  bool unevaluated_cycle_ = false;

  friend class UnevaluatedWalk;
};

// One walk of an unevaluated keyword's records for one instance value: it gathers into one set what
// the records evaluate, following their references and the branches the value satisfies. A record
// met again within the walk adds nothing the walk is not adding already, and is passed over. A
// record that an enclosing walk is in, for the same value, is a cycle through the keyword's own
// check: the enclosing walk asked whether a branch holds, and the branch's answer depends, through
// this keyword, on that walk's record again. Such a check answers as a reference target met again
// on the same value does (node_validator.h): it holds, with every member or item taken as
// evaluated; the walk tells its keyword so (`met_cycle`). Every record entered stays on the stack
// until its walk leaves it, so a record is never entered twice for one value at once and the walks
// end.
class UnevaluatedWalk {
 public:
  explicit UnevaluatedWalk(ValidationContext& context) noexcept
      : context_(context), base_(context.unevaluated_base_), cycle_(context.unevaluated_cycle_) {
    context.unevaluated_base_ = context.occasional_.unevaluated_stack.size();
    context.unevaluated_cycle_ = false;
  }
  ~UnevaluatedWalk() {
    context_.unevaluated_base_ = base_;
    context_.unevaluated_cycle_ = cycle_;
  }
  UnevaluatedWalk(const UnevaluatedWalk&) = delete;
  UnevaluatedWalk& operator=(const UnevaluatedWalk&) = delete;

  [[nodiscard]] bool met_cycle() const noexcept { return context_.unevaluated_cycle_; }

 private:
  ValidationContext& context_;
  std::size_t base_;
  bool cycle_;
};

}  // namespace kestrova::validator
