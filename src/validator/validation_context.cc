// The evaluation arena, the recursion keys and the per-call ValidationContext.
#include "validator/validation_context.h"

#include "core/internal_error.h"
#include "core/keyed_hash.h"

namespace kestrova::validator {

namespace {

// Drawn from the process-wide hash keys, so memo hashes agree within one process but must not be
// stored or compared across runs.
std::uint64_t memo_seed() noexcept { return core::process_hash_keys().k0; }

}  // namespace

NodeIndex EvaluationArena::push(EvaluationNode node) {
  // Index kNoNode must never name a real node, so the arena is full one node before the u32 range
  // runs out.
  core::check_invariant(arena_has_room(count_), "evaluation exceeded u32 nodes");
  // True at count 0 and whenever the last chunk is full. The new chunk reserves its whole capacity
  // at once, so appending never reallocates it, and growing chunks_ moves only the owning
  // pointers: references to earlier nodes stay valid.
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
  // Works because push fills each chunk before opening the next: index kChunkSize + 3 is slot 3 of
  // chunk 1.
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
  // Read before the move below, which may leave node's contents unspecified.
  const bool valid = node.valid;
  const NodeIndex index = arena.push(std::move(node));
  if (last_ == kNoNode) {
    first_ = index;
  } else {
    // Siblings form a singly linked list by index, in push order; parents pushed in between do not
    // break it.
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

std::size_t RecursionKeyHash::operator()(const RecursionKey& key) const noexcept {
  // Node and instance are hashed by address, not content, so equal values at different addresses
  // count as different keys.
  std::uint64_t x = seed ^ reinterpret_cast<std::uintptr_t>(key.node);
  x = (x ^ (x >> 31)) * 0x7fb5d329728ea185ULL;
  x ^= reinterpret_cast<std::uintptr_t>(key.instance) + 0x9e3779b97f4a7c15ULL + (x << 6) + (x >> 2);
  x ^= key.marker;
  x = (x ^ (x >> 27)) * 0x81dadef4bc2dd44dULL;
  return static_cast<std::size_t>(x ^ (x >> 33));
}

ValidationContext::ValidationContext() = default;
ValidationContext::~ValidationContext() = default;

IsValidMemo& ValidationContext::ensure_is_valid_memo() {
  // Created on first use; later calls return the same memo, keeping its entries.
  if (!is_valid_memo_) {
    is_valid_memo_ = std::make_unique<IsValidMemo>(16, RecursionKeyHash{memo_seed()});
  }
  return *is_valid_memo_;
}

EvaluationPathMemo& ValidationContext::evaluation_path_memo() {
  if (!path_memo_) path_memo_ = std::make_unique<EvaluationPathMemo>();
  return *path_memo_;
}

}  // namespace kestrova::validator
