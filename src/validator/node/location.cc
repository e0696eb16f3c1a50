// Building Locations.
//
// materialize_location walks the LazyLocation chain up to the nearest record that already knows its
// text (or the root), collecting the records on the way (a fixed array of 16 slots, a heap list
// beyond) so that they can be written outermost first. A chain at least 16 deep is written once
// into a text every record on it then leads: the location of any of them is a leading part of it,
// so the errors of every level of a deep recursion name their locations at constant cost each.
// Evaluation paths of crossings are computed iteratively in the same way, outermost uncomputed
// ancestor first, so deep reference chains do not deepen the machine stack and each crossing on the
// way keeps its leading part of the text.
#include "validator/node/location.h"
#include "core/keyed_hash.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/internal_error.h"
#include "validator/node/validation_context.h"
#include "validator/referencing/pointer.h"

namespace kestrova::validator {

namespace {

// From this length on, a location made one step longer holds the shorter one instead of a copy.
constexpr std::size_t kJoinedFrom = 256;

// At most this many joined texts in a row.
constexpr std::uint32_t kMostLinks = 32;

// A path this many crossings or fewer beyond a long known one holds it; a longer run is written
// out once, and its crossings lead that text.
constexpr std::size_t kJoinedCrossings = 4;

// The per-thread text buffer every join writes into before copying the result out. Each join
// clears it, writes its text and copies it into the Location before it returns; nothing it calls in
// between writes to the buffer.
std::string& scratch_text() noexcept {
  thread_local std::string text;
  text.clear();
  return text;
}

void append_index(std::string& out, std::uint64_t index) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, index);
  out.append(digits, result.ptr);
}

void append_segment(std::string& out, const LocationSegment& segment) {
  out.push_back('/');
  if (segment.kind == LocationSegment::Kind::Index) {
    append_index(out, segment.index);
  } else {
    referencing::push_pointer_token(out, segment.name);
  }
}

const std::array<Location, 16>& index_locations() {
  static const std::array<Location, 16> table = [] {
    std::array<Location, 16> built;
    for (std::uint64_t i = 0; i < built.size(); ++i) {
      built[i] = join_location_index(Location(), i);
    }
    return built;
  }();
  return table;
}

std::uint64_t process_seed() noexcept { return core::process_hash_keys().k0; }

std::string_view relative_keyword_text(const EvaluationPathNode& node, const Location& keyword) {
  const std::string_view text = keyword.text();
  const std::string_view base = node.base().text();
  if (text.size() >= base.size() && text.starts_with(base)) return text.substr(base.size());
  return text;
}

}  // namespace

core::Ref<LocationText> LocationText::make(std::string_view text) {
  if (text.size() > std::numeric_limits<std::size_t>::max() / 2 - sizeof(LocationText)) {
    core::raise_internal_error("capacity overflow");
  }
  void* memory = ::operator new(sizeof(LocationText) + text.size());
  char* bytes = static_cast<char*>(memory) + sizeof(LocationText);
  auto* made = new (memory) LocationText(bytes, text.size(), {}, false, 0);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  return core::Ref<LocationText>::adopt(made);
}

core::Ref<LocationText> LocationText::leading(const core::Ref<LocationText>& text,
                                              std::size_t size) {
  if (size >= text->size_) return text;
  // A leading part of a leading part shares the bytes' owner directly, so holders never chain.
  core::Ref<LocationText> owner = text->owner_ && !text->joined_ ? text->owner_ : text;
  const char* bytes = owner->view().data();
  const std::uint32_t links = owner->links_;
  void* memory = ::operator new(sizeof(LocationText));
  auto* made = new (memory) LocationText(bytes, size, std::move(owner), false, links);
  return core::Ref<LocationText>::adopt(made);
}

core::Ref<LocationText> LocationText::joined(core::Ref<LocationText> head, std::string_view tail) {
  if (tail.empty()) return head;
  if (head->links_ >= kMostLinks) {
    std::string whole(head->view());
    whole.append(tail);
    return make(whole);
  }
  if (tail.size() > std::numeric_limits<std::size_t>::max() / 2 - sizeof(LocationText) - head->size_) {
    core::raise_internal_error("capacity overflow");
  }
  void* memory = ::operator new(sizeof(LocationText) + tail.size());
  char* bytes = static_cast<char*>(memory) + sizeof(LocationText);
  std::memcpy(bytes, tail.data(), tail.size());
  const std::size_t size = head->size_ + tail.size();
  const std::uint32_t links = head->links_ + 1;
  auto* made = new (memory) LocationText(nullptr, size, std::move(head), true, links);
  return core::Ref<LocationText>::adopt(made);
}

LocationText::~LocationText() {
  if (!joined_) return;
  if (const char* written = data_.load(std::memory_order_acquire)) delete[] written;
}

const char* LocationText::write_out() const {
  // The joined texts down to the first one whose bytes are known, written outermost first.
  std::vector<const LocationText*> tails;
  const LocationText* at = this;
  while (at->joined_ && at->data_.load(std::memory_order_acquire) == nullptr) {
    tails.push_back(at);
    at = at->owner_.get();
  }
  auto bytes = std::make_unique<char[]>(size_);
  const std::string_view head = at->view();
  std::memcpy(bytes.get(), head.data(), head.size());
  std::size_t end = head.size();
  for (auto it = tails.rbegin(); it != tails.rend(); ++it) {
    const std::string_view tail = (*it)->own_bytes();
    std::memcpy(bytes.get() + end, tail.data(), tail.size());
    end += tail.size();
  }
  const char* expected = nullptr;
  if (data_.compare_exchange_strong(expected, bytes.get(), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    return bytes.release();
  }
  return expected;  // another reader wrote it first; its bytes are the same
}

std::optional<Location> Location::extended_in_place(std::string_view raw) const {
  const std::string_view after = text_->following();
  if (after.size() < raw.size() || after.substr(0, raw.size()) != raw) return std::nullopt;
  return Location(LocationText::leading(text_->owner_, text_->size_ + raw.size()));
}

Location Location::joined(std::string_view raw) const {
  return Location(LocationText::joined(text_, raw));
}

Location::Location() noexcept : Location(empty_location()) {}

Location Location::from_text(std::string_view text) {
  if (text.empty()) return empty_location();
  return Location(LocationText::make(text));
}

Location empty_location() noexcept {
  // Built once; every root Location shares it.
  static const core::Ref<LocationText> root = LocationText::make({});
  return Location(root);
}

OnceLocation::~OnceLocation() {
  if (LocationText* text = value_.load(std::memory_order_relaxed)) text->unref();
}

Location OnceLocation::share(LocationText* text) noexcept {
  text->ref();
  return Location(core::Ref<LocationText>::adopt(text));
}

Location OnceLocation::store(Location made) const {
  LocationText* text = made.text_.get();
  text->ref();  // the cell's own reference
  LocationText* expected = nullptr;
  if (value_.compare_exchange_strong(expected, text, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    return made;
  }
  text->unref();  // another thread filled it first; its value wins
  return share(expected);
}

unsigned decimal_digit_count(std::uint64_t value) noexcept {
  static constexpr std::uint64_t kPowers[] = {
      10ULL,
      100ULL,
      1000ULL,
      10000ULL,
      100000ULL,
      1000000ULL,
      10000000ULL,
      100000000ULL,
      1000000000ULL,
      10000000000ULL,
      100000000000ULL,
      1000000000000ULL,
      10000000000000ULL,
      100000000000000ULL,
      1000000000000000ULL,
      10000000000000000ULL,
      100000000000000000ULL,
      1000000000000000000ULL,
      10000000000000000000ULL,
  };
  unsigned digits = 1;
  for (const std::uint64_t power : kPowers) {
    if (value < power) return digits;
    ++digits;
  }
  return digits;
}

Location join_location(const Location& location, std::string_view segment) {
  std::string& out = scratch_text();
  out.reserve(location.text().size() + 1 + segment.size());
  out.append(location.text());
  out.push_back('/');
  referencing::push_pointer_token(out, segment);
  return Location::from_text(out);
}

Location join_location_index(const Location& location, std::uint64_t index) {
  std::string& out = scratch_text();
  out.reserve(location.text().size() + 21);
  out.append(location.text());
  out.push_back('/');
  append_index(out, index);
  return Location::from_text(out);
}

Location join_location_segment(const Location& location, const LazyLocation& node) {
  std::string& out = scratch_text();
  if (location.text_size() >= kJoinedFrom) {
    append_segment(out, node.segment());
    return location.joined(out);
  }
  out.append(location.text());
  append_segment(out, node.segment());
  return Location::from_text(out);
}

Location concat_location(const Location& location, std::string_view raw) {
  if (raw.empty()) return location;
  if (std::optional<Location> shared = location.extended_in_place(raw)) return *std::move(shared);
  if (location.text_size() >= kJoinedFrom) return location.joined(raw);
  std::string& out = scratch_text();
  out.reserve(location.text().size() + raw.size());
  out.append(location.text());
  out.append(raw);
  return Location::from_text(out);
}

namespace {

// Chains at least this deep are written once into a text that every record on them leads.
constexpr std::size_t kSharedDepth = 16;

}  // namespace

Location materialize_location(const LazyLocation& node) {
  if (node.is_root()) return empty_location();
  if (node.text_) {
    if (node.size_ < node.text_->size()) node.text_ = LocationText::leading(node.text_, node.size_);
    return Location(node.text_);
  }
  if (node.parent()->is_root() && node.segment().kind == LocationSegment::Kind::Index &&
      node.segment().index < 16) {
    return index_locations()[node.segment().index];
  }

  std::size_t count = 0;
  std::size_t estimate = 0;
  const LazyLocation* at = &node;
  for (; !at->is_root() && !at->text_; at = at->parent()) {
    ++count;
    const LocationSegment& segment = at->segment();
    estimate += 1 + (segment.kind == LocationSegment::Kind::Index
                         ? decimal_digit_count(segment.index)
                         : segment.name.size());
  }
  const LazyLocation* known = at->is_root() ? nullptr : at;

  std::array<const LazyLocation*, 16> fixed{};
  std::vector<const LazyLocation*> spilled;
  const LazyLocation** chain = fixed.data();
  if (count > fixed.size()) {
    spilled.resize(count);
    chain = spilled.data();
  }
  std::size_t slot = count;
  for (const LazyLocation* on = &node; on != at; on = on->parent()) chain[--slot] = on;

  if (known != nullptr && known->size_ >= kJoinedFrom) {
    // Below a long known location (another branch of a deep one): its text is held, not copied.
    const Location head = materialize_location(*known);
    std::string& out = scratch_text();
    out.reserve(estimate);
    for (std::size_t i = 0; i < count; ++i) append_segment(out, chain[i]->segment());
    Location made = head.joined(out);
    node.text_ = made.text_;
    node.size_ = made.text_size();
    return made;
  }
  std::string& out = scratch_text();
  if (known != nullptr) {
    out.reserve(known->size_ + estimate);
    out.append(known->text_->view().substr(0, known->size_));
  } else {
    out.reserve(estimate);  // escapes may still make it grow
  }
  if (known == nullptr && count < kSharedDepth) {
    for (std::size_t i = 0; i < count; ++i) append_segment(out, chain[i]->segment());
    return Location::from_text(out);
  }
  // Deep: each record on the way notes where its own location ends, then all of them lead the
  // one text written here (the ancestors of a deep error report errors of their own next).
  for (std::size_t i = 0; i < count; ++i) {
    append_segment(out, chain[i]->segment());
    chain[i]->size_ = out.size();
  }
  core::Ref<LocationText> text = LocationText::make(out);
  for (std::size_t i = 0; i < count; ++i) chain[i]->text_ = text;
  return Location(std::move(text));
}

Location path_location(const EvaluationPathNode& node) {
  if (node.path_) {
    if (node.path_size_ < node.path_->size()) {
      node.path_ = LocationText::leading(node.path_, node.path_size_);
    }
    return Location(node.path_);
  }
  if (node.parent_ == nullptr) {
    node.path_ = node.step().text_;
    node.path_size_ = node.path_->size();
    return node.step();
  }
  // The crossings from the nearest one known down to this one are written once, into a text each
  // of them then leads: the paths of every crossing of a long chain cost its length, not its square.
  std::vector<const EvaluationPathNode*> pending;
  const EvaluationPathNode* known = &node;
  for (; known != nullptr && !known->path_; known = known->parent_) pending.push_back(known);
  if (known == nullptr) {
    // The outermost crossing's path is its step.
    known = pending.back();
    pending.pop_back();
    known->path_ = known->step().text_;
    known->path_size_ = known->path_->size();
  }
  // The crossings whose paths the text known already goes on with share it as they are.
  {
    Location base = path_location(*known);
    while (!pending.empty()) {
      std::optional<Location> longer = base.extended_in_place(pending.back()->step().text());
      if (!longer) break;
      base = *std::move(longer);
      pending.back()->path_ = base.text_;
      pending.back()->path_size_ = base.text_size();
      pending.pop_back();
    }
    if (pending.empty()) return base;
    // A long path one or a few crossings longer holds the known one instead of a copy of it.
    if (base.text_size() >= kJoinedFrom && pending.size() <= kJoinedCrossings) {
      while (!pending.empty()) {
        base = base.joined(pending.back()->step().text());
        pending.back()->path_ = base.text_;
        pending.back()->path_size_ = base.text_size();
        pending.pop_back();
      }
      return base;
    }
  }
  std::string text;
  const EvaluationPathNode* last = pending.back()->parent_;
  text.append(last->path_->view().substr(0, last->path_size_));
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    text.append((*it)->step().text());
    (*it)->path_size_ = text.size();
  }
  if (text.empty()) {
    for (const EvaluationPathNode* each : pending) each->path_ = empty_location().text_;
    return empty_location();
  }
  core::Ref<LocationText> made = LocationText::make(text);
  for (const EvaluationPathNode* each : pending) each->path_ = made;
  return Location(std::move(made));
}

DeferredEvaluationPath build_evaluation_path(const EvaluationPathNode& node,
                                             const Location& keyword) {
  return {path_location(node), Location::from_text(relative_keyword_text(node, keyword))};
}

std::uint64_t evaluation_path_node_id(ValidationContext& context, const EvaluationPathNode& node) {
  if (node.id_ != 0) return node.id_;
  EvaluationPathMemo& memo = context.evaluation_path_memo();
  std::vector<const EvaluationPathNode*> pending;
  for (const EvaluationPathNode* at = &node; at != nullptr && at->id_ == 0; at = at->parent_) {
    pending.push_back(at);
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const EvaluationPathNode& current = **it;
    const std::uint64_t parent_id = current.parent_ ? current.parent_->id_ : 0;
    const EvaluationPathMemo::Key key{parent_id, current.step().identity()};
    const auto [entry, inserted] = memo.node_ids_.try_emplace(key, memo.node_ids_.size() + 1);
    current.id_ = entry->second;
  }
  return node.id_;
}

Location evaluation_path_location(ValidationContext& context, const EvaluationPathNode* node,
                                  const Location& keyword) {
  if (node == nullptr) return keyword;
  std::uint32_t& calls = context.evaluation_path_calls();
  if (calls != std::numeric_limits<std::uint32_t>::max()) ++calls;
  if (calls < kEvaluationPathMemoThreshold) {
    return concat_location(path_location(*node), relative_keyword_text(*node, keyword));
  }
  const std::uint64_t id = evaluation_path_node_id(context, *node);
  EvaluationPathMemo& memo = context.evaluation_path_memo();
  const EvaluationPathMemo::Key key{id, keyword.identity()};
  if (const auto found = memo.paths_.find(key); found != memo.paths_.end()) return found->second;
  Location computed = concat_location(path_location(*node), relative_keyword_text(*node, keyword));
  memo.paths_.emplace(key, computed);
  return computed;
}

Location display_location(const Location& keyword, const AbsoluteLocation& absolute,
                          const OnceLocation& cell) {
  return cell.get_or_init([&] {
    return absolute ? Location::from_text(absolute->text()) : keyword;
  });
}

EvaluationPathMemo::EvaluationPathMemo()
    : node_ids_(16, KeyHash{process_seed()}), paths_(16, KeyHash{process_seed() ^ 0x9e3779b97f4a7c15ULL}) {}

std::size_t EvaluationPathMemo::KeyHash::operator()(const Key& key) const noexcept {
  // splitmix64 over the seeded pair
  std::uint64_t x = seed ^ key.id ^ (reinterpret_cast<std::uintptr_t>(key.text) * 0xbf58476d1ce4e5b9ULL);
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<std::size_t>(x);
}

}  // namespace kestrova::validator
