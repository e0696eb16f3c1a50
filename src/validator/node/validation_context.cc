// The evaluation arena, the recursion keys and the per-call ValidationContext.
#include "validator/node/validation_context.h"

#include <algorithm>
#include <bit>

#include "core/internal_error.h"

namespace kestrova::validator {

NodeIndex EvaluationArena::push(EvaluationNode node) {
  // Index kNoNode must never name a real node, so the arena is full one node before the u32 range
  // runs out.
  core::check_invariant(arena_has_room(count_), "evaluation exceeded u32 nodes");
  if (count_ % kChunkSize == 0) {
    auto chunk = std::make_unique<Chunk>();
    chunk->reserve(kChunkSize);
    chunks_.push_back(std::move(chunk));
  }
  chunks_.back()->push_back(std::move(node));
  return static_cast<NodeIndex>(count_++);
}

const EvaluationNode& EvaluationArena::node(NodeIndex index) const {
  core::check_invariant(index < count_, "evaluation node index out of range");
  return (*chunks_[index / kChunkSize])[index % kChunkSize];
}

EvaluationNode& EvaluationArena::node(NodeIndex index) {
  core::check_invariant(index < count_, "evaluation node index out of range");
  return (*chunks_[index / kChunkSize])[index % kChunkSize];
}

NodeIndex push_evaluation_node(EvaluationArena& arena, EvaluationNode node) {
  return arena.push(std::move(node));
}

void ChildLinker::push(EvaluationArena& arena, EvaluationNode node) {
  const bool valid = node.valid;
  const NodeIndex index = arena.push(std::move(node));
  if (last_ == kNoNode) {
    first_ = index;
  } else {
    arena.node(last_).next_sibling = index;
  }
  last_ = index;
  ++count_;
  all_valid_ = all_valid_ && valid;
}

void ChildLinker::finish(EvaluationResult& result) const noexcept {
  result.first_child = first_;
  result.last_child = last_;
  result.child_count = count_;
  result.children_all_valid = all_valid_;
}

// ---- context ----

namespace {

constexpr std::size_t kFirstIndexCapacity = 64;
constexpr std::uintptr_t kValid = 1;  // in a verdict's instance word

}  // namespace

RecursionTable::~RecursionTable() {
  // Keys still active (a table dropped in the middle of a call) give their counts back.
  for (const Key& key : active_) --thread_counters()[counter_of(hash(key.target, key.instance))];
}

void RecursionTable::prepare_entry(std::uintptr_t target, std::uintptr_t instance) {
  core::check_invariant(target != 0 && (instance & 7) == 0, "recursion key of a null or unaligned value");
  if (!filter_cleared_) {
    verdict_bits_.fill(0);
    filter_cleared_ = true;
  }
}

void RecursionTable::left_out_of_order() { core::raise_internal_error("recursion entry left out of order"); }

bool RecursionTable::is_active(std::uintptr_t target, std::uintptr_t instance) const noexcept {
  for (auto it = active_.rbegin(); it != active_.rend(); ++it) {
    if (it->target == target && it->instance == instance) return true;
  }
  return false;
}

RecursionTable::Entry RecursionTable::remembered_entry(std::uintptr_t target, std::uintptr_t instance) {
  const std::optional<std::size_t> at = find_verdict(target, instance);
  if (!at) return Entry::Entered;
  ++hits_;
  return (verdicts_[*at].instance & kValid) != 0 ? Entry::RememberedValid : Entry::RememberedInvalid;
}

void RecursionTable::remember(std::uintptr_t target, std::uintptr_t instance, std::uint64_t h, bool valid,
                              bool known_new) noexcept {
  std::uint64_t& bits = verdict_bits_[filter_word(h)];
  const std::uint64_t bit = filter_bit(h);
  const std::uintptr_t word = instance | (valid ? kValid : 0);
  try {
    if (!known_new && (bits & bit) != 0) {
      if (const std::optional<std::size_t> at = find_verdict(target, instance)) {
        verdicts_[*at].instance = word;
        return;
      }
    }
    core::check_invariant(verdicts_.size() < std::numeric_limits<std::uint32_t>::max() - 1,
                          "too many remembered verdicts");
    verdicts_.push_back(Verdict{target, word});
    bits |= bit;
  } catch (...) {
    // No room to remember the verdict: it is worked out again when asked.
  }
}

void RecursionTable::grow_index() {
  const std::size_t capacity = index_ ? (index_mask_ + 1) * 2 : kFirstIndexCapacity;
  index_ = std::make_unique<std::uint32_t[]>(capacity);  // zeroed: all empty
  index_mask_ = capacity - 1;
  const std::size_t indexed = indexed_;
  indexed_ = 0;
  for (std::size_t position = 0; position < indexed; ++position) index_verdict(position);
}

void RecursionTable::index_verdict(std::size_t position) {
  const Verdict& verdict = verdicts_[position];
  for (std::size_t i = (hash(verdict.target, verdict.instance & ~kValid) >> 20) & index_mask_;;
       i = (i + 1) & index_mask_) {
    if (index_[i] == 0) {
      index_[i] = static_cast<std::uint32_t>(position + 1);
      break;
    }
  }
  indexed_ = position + 1;
}

std::optional<std::size_t> RecursionTable::find_verdict(std::uintptr_t target, std::uintptr_t instance) {
  if (!index_) grow_index();
  while (indexed_ < verdicts_.size()) {
    // At most half the slots used, so every probe meets an empty slot soon.
    if ((indexed_ + 1) * 2 > index_mask_ + 1) grow_index();
    index_verdict(indexed_);
  }
  for (std::size_t i = (hash(target, instance) >> 20) & index_mask_;; i = (i + 1) & index_mask_) {
    const std::uint32_t at = index_[i];
    if (at == 0) return std::nullopt;
    const Verdict& verdict = verdicts_[at - 1];
    if (verdict.target == target && (verdict.instance & ~kValid) == instance) return at - 1;
  }
}

ValidationContext::ValidationContext() = default;
ValidationContext::~ValidationContext() = default;

EvaluationPathMemo& ValidationContext::evaluation_path_memo() {
  if (!path_memo_) path_memo_ = std::make_unique<EvaluationPathMemo>();
  return *path_memo_;
}

}  // namespace kestrova::validator
