// The evaluation arena, the recursion keys and the per-call ValidationContext.
#include "validator/node/validation_context.h"

#include <algorithm>
#include <bit>

#include "core/internal_error.h"
#include "core/keyed_hash.h"

namespace kestrova::validator {

namespace {

std::uint64_t memo_seed() noexcept { return core::process_hash_keys().k0; }

}  // namespace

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

constexpr std::size_t kFirstCapacity = 64;
constexpr std::size_t kMaxFirstCapacity = 4096;

// The capacity the last table on this thread would have needed from the start (0: none yet).
thread_local std::size_t first_capacity_hint = 0;
constexpr std::uintptr_t kRemoved = 1;  // the instance word of a removed slot
constexpr std::uintptr_t kActive = 1;   // flags in the low bits of a used slot's instance word
constexpr std::uintptr_t kHasVerdict = 2;
constexpr std::uintptr_t kValid = 4;
constexpr std::uintptr_t kFlags = 7;

}  // namespace

inline std::uint64_t RecursionTable::hash(std::uintptr_t target,
                                          std::uintptr_t instance) const noexcept {
  return (((target ^ seed_) * 0x9e3779b97f4a7c15ULL) ^ instance) * 0xbf58476d1ce4e5b9ULL;
}

inline RecursionTable::Slot* RecursionTable::find(std::uintptr_t target,
                                                  std::uintptr_t instance) noexcept {
  if (!slots_) return nullptr;
  for (std::size_t i = hash(target, instance) >> shift_;; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.target == target && (slot.instance & ~kFlags) == instance) return &slot;
    if (slot.target == 0 && slot.instance == 0) return nullptr;
  }
}

void RecursionTable::reserve_one() {
  const std::size_t capacity = slots_ ? mask_ + 1 : 0;
  // At most half the slots used or removed, so every probe meets an empty slot soon.
  if ((occupied_ + 1) * 2 <= capacity) return;
  // Doubled when the used slots would fill more than a quarter of it (else only the removed slots
  // are dropped).
  std::size_t new_capacity =
      capacity != 0 ? capacity : std::max(kFirstCapacity, first_capacity_hint);
  if ((used_ + 1) * 4 > new_capacity) new_capacity *= 2;
  std::unique_ptr<Slot[]> old = std::move(slots_);
  ++generation_;
  slots_ = std::make_unique<Slot[]>(new_capacity);  // zeroed: all empty
  if (capacity == 0) seed_ = memo_seed();
  mask_ = new_capacity - 1;
  shift_ = static_cast<std::uint32_t>(64 - std::countr_zero(new_capacity));
  occupied_ = used_;
  for (std::size_t i = 0; i < capacity; ++i) {
    const Slot& slot = old[i];
    if (slot.target == 0) continue;
    std::size_t at = hash(slot.target, slot.instance & ~kFlags) >> shift_;
    while (slots_[at].target != 0) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

void RecursionTable::remove(Slot& slot) noexcept {
  --used_;
  std::size_t i = static_cast<std::size_t>(&slot - slots_.get());
  const Slot& next = slots_[(i + 1) & mask_];
  if (next.target != 0 || next.instance != 0) {
    slot = Slot{0, kRemoved};
    return;
  }
  // Followed by an empty slot: no probe passes through here, nor through the removed slots just
  // before it.
  slot = Slot{0, 0};
  --occupied_;
  for (i = (i - 1) & mask_; slots_[i].target == 0 && slots_[i].instance == kRemoved;
       i = (i - 1) & mask_) {
    slots_[i] = Slot{0, 0};
    --occupied_;
  }
}

RecursionTable::~RecursionTable() {
  if (!slots_) return;
  // Room for the peak without a rebuild (see reserve_one).
  first_capacity_hint = std::min(kMaxFirstCapacity, std::bit_ceil(2 * peak_used_ + 2));
}

RecursionTable::Entry RecursionTable::enter(const void* target, const void* instance,
                                            bool use_verdict, Ticket& ticket) {
  const auto t = reinterpret_cast<std::uintptr_t>(target);
  const auto v = reinterpret_cast<std::uintptr_t>(instance);
  core::check_invariant(t != 0 && (v & kFlags) == 0, "recursion key of a null or unaligned value");
  reserve_one();
  Slot* free = nullptr;
  for (std::size_t i = hash(t, v) >> shift_;; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.target == t && (slot.instance & ~kFlags) == v) {
      if ((slot.instance & kActive) != 0) return Entry::Active;
      if (use_verdict && (slot.instance & kHasVerdict) != 0) {
        ++hits_;
        return (slot.instance & kValid) != 0 ? Entry::RememberedValid : Entry::RememberedInvalid;
      }
      slot.instance |= kActive;
      ++active_;
      ticket = Ticket{i, generation_};
      return Entry::Entered;
    }
    if (slot.target != 0) continue;
    if (slot.instance == kRemoved) {
      if (free == nullptr) free = &slot;
      continue;
    }
    // Empty: the key is not in the table.
    if (free == nullptr) {
      free = &slot;
      ++occupied_;
    }
    *free = Slot{t, v | kActive};
    ++used_;
    peak_used_ = std::max(peak_used_, used_);
    ++active_;
    ticket = Ticket{static_cast<std::size_t>(free - slots_.get()), generation_};
    return Entry::Entered;
  }
}

void RecursionTable::leave(const void* target, const void* instance, const Ticket& ticket,
                           std::optional<bool> verdict) noexcept {
  Slot* slot = ticket.generation == generation_
                   ? &slots_[ticket.slot]
                   : find(reinterpret_cast<std::uintptr_t>(target),
                          reinterpret_cast<std::uintptr_t>(instance));
  core::check_invariant(slot != nullptr && (slot->instance & kActive) != 0,
                        "recursion entry left twice");
  slot->instance &= ~kActive;
  --active_;
  if (verdict) {
    if ((slot->instance & kHasVerdict) == 0) ++remembered_;
    slot->instance = (slot->instance & ~kValid) | kHasVerdict | (*verdict ? kValid : 0);
  } else if ((slot->instance & kHasVerdict) == 0) {
    remove(*slot);
  }
}

ValidationContext::ValidationContext() = default;
ValidationContext::~ValidationContext() = default;

EvaluationPathMemo& ValidationContext::evaluation_path_memo() {
  if (!path_memo_) path_memo_ = std::make_unique<EvaluationPathMemo>();
  return *path_memo_;
}

}  // namespace kestrova::validator
