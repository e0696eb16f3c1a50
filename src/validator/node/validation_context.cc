// The evaluation arena, the recursion keys and the per-call ValidationContext.
#include "validator/node/validation_context.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <string>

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

// A finished table leaves a stack of at most this many keys to the next call on its thread.
constexpr std::size_t kSpareKeys = std::size_t{1} << 16;

}  // namespace

// The thread's verdict slots and generations, and the stack a finished table left behind (empty,
// its capacity kept).
struct RecursionTable::Spare {
  std::unique_ptr<Slot[]> slots;
  std::uint64_t last_generation = 0;
  std::vector<Key> active;

  static Spare& of_thread() noexcept {
    thread_local Spare spare;
    return spare;
  }
};

void RecursionTable::leave_spare() noexcept {
  // Tables nest on a thread (a call inside a call): the outer one, finishing last, keeps its stack
  // if it is the larger.
  Spare& spare = Spare::of_thread();
  if (active_.capacity() > spare.active.capacity() && active_.capacity() <= kSpareKeys) {
    active_.clear();
    spare.active.swap(active_);
  }
}

void RecursionTable::prepare_entry(std::uintptr_t target, std::uintptr_t instance) {
  core::check_invariant(target != 0 && (instance & 7) == 0, "recursion key of a null or unaligned value");
  if (generation_ == 0) begin_call();
}

void RecursionTable::settle_on_thread() {
  if (generation_ == 0) begin_call();
}

void RecursionTable::begin_call() {
  verdict_bits_.fill(0);
  Spare& spare = Spare::of_thread();
  // Every call of the thread, nested ones included, has a generation of its own: a slot filled by
  // another call never answers for this one.
  generation_ = ++spare.last_generation;
  if (!spare.slots) {
    try {
      spare.slots = std::make_unique<Slot[]>(std::size_t{1} << kSlotBits);
    } catch (...) {
      // No room for verdicts: they are worked out again when asked.
    }
  }
  verdicts_ = spare.slots.get();
  active_.swap(spare.active);
}

void RecursionTable::left_out_of_order() { core::raise_internal_error("recursion entry left out of order"); }

std::size_t RecursionTable::active_slot(std::uintptr_t target, std::uintptr_t instance) const noexcept {
  // The keys of one instance value stand together at the top of the stack (see the class).
  for (std::size_t i = active_.size(); i > 0 && active_[i - 1].instance == instance; --i) {
    if (active_[i - 1].target == target) return i - 1;
  }
  return kNoFloor;
}

namespace {

// The text length of a value that is not an array or an object.
std::uint64_t scalar_text_bytes(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return 4;
    case json::Kind::Bool: return value.as_bool() ? 4 : 5;
    case json::Kind::Number: return value.number_text().size();
    case json::Kind::String: return value.as_string().size() + 2;
    case json::Kind::Array:
    case json::Kind::Object: break;
  }
  return 0;
}

}  // namespace

std::uint64_t instance_text_bytes(const json::Value& instance) {
  // A string, number or literal: no walk.
  if (!instance.is_array() && !instance.is_object()) return scalar_text_bytes(instance);
  return InstanceTextWalk(instance).count(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t InstanceTextWalk::count(std::uint64_t bytes) {
  std::uint64_t counted = 0;
  // Arrays and objects are kept open with the place to go on from; a scalar is counted where it
  // is met, which is most of a large body.
  const auto enter = [&](const json::Value& value) {
    if (const json::Array* array = value.if_array()) {
      counted += 1 + std::max<std::size_t>(array->size(), 1);  // brackets and commas
      open_.push_back({&value, 0});
    } else if (const json::Object* object = value.if_object()) {
      counted += 1 + std::max<std::size_t>(object->size(), 1);  // braces and commas
      open_.push_back({&value, 0});
    } else {
      counted += scalar_text_bytes(value);
    }
  };
  if (unentered_ != nullptr) {
    enter(*unentered_);
    unentered_ = nullptr;
  }
  while (!open_.empty() && counted < bytes) {
    Open& top = open_.back();
    if (const json::Array* array = top.value->if_array()) {
      if (top.next == array->size()) {
        open_.pop_back();
      } else {
        enter((*array)[top.next++]);
      }
    } else {
      const json::Object& object = top.value->as_object();
      if (top.next == object.size()) {
        open_.pop_back();
      } else {
        const json::Member& member = object.begin()[top.next++];
        counted += member.key.size() + 3;  // quotes and colon
        enter(member.value);
      }
    }
  }
  return counted;
}

std::uint64_t InstanceMatchBudget::subject_bytes() const {
  return subject_ == nullptr ? 0 : instance_text_bytes(*subject_);
}

namespace {

// TraceMemo::KeyHash, in line where ask() takes it (every trace of a reference target once the memo
// is asked).
[[gnu::always_inline]] inline std::uint64_t memo_key_hash(const TraceMemo::Key& key) noexcept {
  const auto word = [](const void* pointer) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)); };
  std::uint64_t h = word(key.target) * 0x9e3779b97f4a7c15ULL;
  h = (h ^ word(key.instance)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ word(key.prefix)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

}  // namespace

std::size_t TraceMemo::KeyHash::operator()(const Key& key) const noexcept {
  return static_cast<std::size_t>(memo_key_hash(key));
}

TraceMemo::Step TraceMemo::ask(const Key& key, const Entry*& found) {
  if (!cleared_) {
    asked_.fill(0);
    cleared_ = true;
  }
  const std::uint64_t h = memo_key_hash(key);
  std::uint64_t& word = asked_[(h >> 58) & (kFilterWords - 1)];
  const std::uint64_t bit = std::uint64_t{1} << ((h >> 52) & 63);
  if ((word & bit) == 0) {
    word |= bit;
    return Step::Trace;
  }
  if (!entries_.empty()) {
    if (const auto at = entries_.find(key); at != entries_.end()) {
      const Entry& entry = at->second;
      if (!entry.kept) return Step::Trace;  // its trace could not be remembered
      found = &entry;
      ++replays_;
      return Step::Replay;
    }
  }
  // The bit may be another key's: this key is marked as asked once in its slot, so that only a key
  // really asked for again is remembered (what remembering costs is paid where it pays, whatever the
  // addresses). A slot holds one key, the latest: the marks cost a fixed table however many values
  // the call traces, each asked for once (the items of a long array).
  if (asked_once_.empty()) asked_once_.resize(kAskedOnceSlots);
  Key& slot = asked_once_[static_cast<std::size_t>(h >> (64 - kAskedOnceBits))];
  if (slot == key) {
    slot = Key{};
    return Step::Remember;
  }
  slot = key;
  return Step::Trace;
}

void TraceMemo::remember(const Key& key, Entry entry) { entries_.insert_or_assign(key, std::move(entry)); }

namespace {

std::size_t target_slot(const void* target) noexcept {
  const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(target));
  return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 32);
}

}  // namespace

bool TraceMemo::passes_over(const void* target) const noexcept {
  if (passed_over_.empty()) return false;
  const std::size_t mask = passed_over_.size() - 1;
  for (std::size_t at = target_slot(target) & mask;; at = (at + 1) & mask) {
    if (passed_over_[at] == target) return true;
    if (passed_over_[at] == nullptr) return false;
  }
}

void TraceMemo::pass_over(const void* target) {
  if (passes_over(target)) return;
  if ((passed_over_count_ + 1) * 2 > passed_over_.size()) {
    std::vector<const void*> grown(std::max<std::size_t>(16, passed_over_.size() * 2), nullptr);
    const std::size_t mask = grown.size() - 1;
    for (const void* kept : passed_over_) {
      if (kept == nullptr) continue;
      std::size_t at = target_slot(kept) & mask;
      while (grown[at] != nullptr) at = (at + 1) & mask;
      grown[at] = kept;
    }
    passed_over_ = std::move(grown);
  }
  const std::size_t mask = passed_over_.size() - 1;
  std::size_t at = target_slot(target) & mask;
  while (passed_over_[at] != nullptr) at = (at + 1) & mask;
  passed_over_[at] = target;
  ++passed_over_count_;
}

bool EvaluationBudget::grow() {
  if (!given_up_ && subject_ != nullptr) {
    if (!grown_) sized_ = InstanceTextWalk(*subject_);
    grown_ = true;
    // A stretch of 4 KiB of text gives a mebibyte of steps: the walk's cost is nothing beside
    // theirs.
    constexpr std::uint64_t kStretch = std::uint64_t{1} << 12;
    while (!sized_.done()) {
      const std::uint64_t bytes = sized_.count(kStretch);
      left_ = bytes > std::numeric_limits<std::uint64_t>::max() / kEvaluationStepsPerByte
                  ? std::numeric_limits<std::uint64_t>::max()
                  : bytes * kEvaluationStepsPerByte;
      if (left_ != 0) {
        --left_;
        return true;
      }
    }
  }
  grown_ = true;
  given_up_ = true;
  return false;
}

bool EvaluationBudget::take_one_by_one(std::uint64_t steps) {
  for (; steps != 0; --steps) {
    if (!take()) return false;
  }
  return true;
}

std::string evaluation_given_up_message(const EvaluationBudget& budget) {
  return "Evaluation given up: the call took more steps than its budget allows (" +
         std::to_string(budget.base()) + " plus " + std::to_string(kEvaluationStepsPerByte) +
         " per byte of the instance)";
}

std::uint64_t EvaluationBudget::limit() const {
  const std::uint64_t bytes = subject_ == nullptr ? 0 : instance_text_bytes(*subject_);
  return base_ + bytes * kEvaluationStepsPerByte;
}

ValidationContext::ValidationContext() : stack_limit_(core::stack_reserve_limit(kValidationStackReserve)) {
  ::new (static_cast<void*>(&occasional_)) Occasional;
}
ValidationContext::~ValidationContext() {
  if (occasional_used_ || occasional_.trace_prefix.has_value()) [[unlikely]] drop_occasional();
}

[[gnu::noinline]] void ValidationContext::drop_occasional() noexcept { std::destroy_at(&occasional_); }

TraceMemo& ValidationContext::trace_memo() {
  std::unique_ptr<TraceMemo>& memo = occasional().trace_memo;
  if (!memo) memo = std::make_unique<TraceMemo>();
  return *memo;
}

EvaluationPathMemo& ValidationContext::evaluation_path_memo() {
  std::unique_ptr<EvaluationPathMemo>& memo = occasional().path_memo;
  if (!memo) memo = std::make_unique<EvaluationPathMemo>();
  return *memo;
}

}  // namespace kestrova::validator
