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
#include <vector>

#include "core/ref.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "validator/node/absolute_location.h"
#include "validator/node/error.h"
#include "validator/formats/regex_format.h"
#include "validator/node/location.h"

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

// Which reference target is being applied to which instance value (identities only).
struct RecursionKey {
  const void* node;
  const void* instance;
  std::uint32_t marker = 0;
  friend bool operator==(const RecursionKey&, const RecursionKey&) = default;
};

// The recursion guard of weakly held reference targets and the is_valid verdicts remembered for
// them, in one open-addressed table keyed by (target, instance value) identities: linear probing,
// 16-byte slots, no allocation per entry (the slots are made at the first entry). A key is "active"
// while its target is being applied to its instance value; is_valid remembers the verdicts of arrays
// and objects, which stay after their key is left. A key neither active nor remembered leaves no
// slot behind. Targets are non-null and instance values aligned to 8 bytes. The first table of a
// call is sized for what the previous call on the same thread needed, so that a run of similar
// calls does not grow its table step by step each time.
class RecursionTable {
 public:
  enum class Entry : std::uint8_t {
    Entered,            // now active: leave() it when done
    Active,             // already being applied further up: nothing changed
    RememberedValid,    // a remembered verdict (asked for one): nothing changed
    RememberedInvalid,
  };

  RecursionTable() noexcept = default;
  ~RecursionTable();
  RecursionTable(const RecursionTable&) = delete;
  RecursionTable& operator=(const RecursionTable&) = delete;

  // Where an entered key was put: leave() goes straight there unless the table was rebuilt since.
  struct Ticket {
    std::size_t slot = 0;
    std::uint64_t generation = 0;
  };

  // Marks the key active unless it is already, or (`use_verdict`) a verdict is remembered for it.
  Entry enter(const void* target, const void* instance, bool use_verdict, Ticket& ticket);
  // Ends the key's activity (after Entered), remembering the verdict when one is given.
  void leave(const void* target, const void* instance, const Ticket& ticket,
             std::optional<bool> verdict) noexcept;

  [[nodiscard]] std::size_t active_count() const noexcept { return active_; }
  [[nodiscard]] std::size_t remembered_count() const noexcept { return remembered_; }
  // How often enter() answered from a remembered verdict.
  [[nodiscard]] std::uint64_t remembered_hits() const noexcept { return hits_; }

 private:
  // target 0: empty (instance 0) or removed (instance kRemoved). Otherwise the instance word
  // carries the flags in its low bits.
  struct Slot {
    std::uintptr_t target;
    std::uintptr_t instance;
  };

  [[nodiscard]] std::uint64_t hash(std::uintptr_t target, std::uintptr_t instance) const noexcept;
  // The key's slot, or null.
  [[nodiscard]] Slot* find(std::uintptr_t target, std::uintptr_t instance) noexcept;
  // Makes room for one more slot (allocating or rebuilding the table).
  void reserve_one();
  void remove(Slot& slot) noexcept;

  std::unique_ptr<Slot[]> slots_;
  std::size_t mask_ = 0;      // capacity - 1
  std::uint32_t shift_ = 0;   // 64 - log2(capacity)
  std::size_t occupied_ = 0;  // used and removed slots
  std::size_t used_ = 0;
  std::size_t peak_used_ = 0;
  std::size_t active_ = 0;
  std::size_t remembered_ = 0;
  std::uint64_t hits_ = 0;
  std::uint64_t seed_ = 0;
  std::uint64_t generation_ = 0;  // counts rebuilds
};

// The scratch state of one validation, evaluation or trace call on one thread. Compiled nodes stay
// immutable; everything a call needs to remember lives here. Use a fresh context for each top-level
// call: the remembered is_valid verdicts key on the addresses of instance values, which another
// instance may reuse.
class ValidationContext {
 public:
  ValidationContext();
  ~ValidationContext();
  ValidationContext(const ValidationContext&) = delete;
  ValidationContext& operator=(const ValidationContext&) = delete;

  // Weakly held reference targets under way, and the is_valid verdicts remembered for them.
  RecursionTable& recursions() noexcept { return recursions_; }
  // Kept for the unevaluated-items and unevaluated-properties validators.
  std::vector<RecursionKey>& unevaluated_stack() noexcept { return unevaluated_stack_; }
  EvaluationArena& arena() noexcept { return arena_; }
  [[nodiscard]] const EvaluationArena& arena() const noexcept { return arena_; }
  EvaluationPathMemo& evaluation_path_memo();
  [[nodiscard]] bool has_evaluation_path_memo() const noexcept { return path_memo_ != nullptr; }
  std::optional<Location>& current_instance_location() noexcept { return current_instance_; }
  std::uint32_t& evaluation_path_calls() noexcept { return path_calls_; }
  // The active prefix of reference traces; empty except while a reference traces its target.
  std::optional<Location>& trace_prefix() noexcept { return trace_prefix_; }
  // Verdicts of the "regex" format by pattern text, for this call only; its table is made at the
  // first check.
  formats::RegexCheckCache& regex_check_cache() noexcept { return regex_cache_; }

 private:
  RecursionTable recursions_;
  std::vector<RecursionKey> unevaluated_stack_;
  EvaluationArena arena_;
  std::unique_ptr<EvaluationPathMemo> path_memo_;
  std::optional<Location> current_instance_;
  std::uint32_t path_calls_ = 0;
  std::optional<Location> trace_prefix_;
  formats::RegexCheckCache regex_cache_;
};

}  // namespace kestrova::validator
