// Building Locations.
//
// materialize_location walks the LazyLocation chain twice: once to count segments and estimate the
// size, once to collect them (a fixed array of 16 slots, a heap list beyond) so that they can be
// written outermost first; a deep chain is first matched against the thread's last deep one. Evaluation paths of crossings are computed iteratively, outermost
// uncomputed ancestor first, so deep reference chains do not deepen the machine stack.
#include "validator/node/location.h"
#include "core/keyed_hash.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/internal_error.h"
#include "validator/node/validation_context.h"
#include "validator/referencing/pointer.h"

namespace kestrova::validator {

namespace {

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
  auto* made = new (memory) LocationText(text.size());
  if (!text.empty()) std::memcpy(reinterpret_cast<char*>(made + 1), text.data(), text.size());
  return core::Ref<LocationText>::adopt(made);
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
  out.append(location.text());
  append_segment(out, node.segment());
  return Location::from_text(out);
}

Location concat_location(const Location& location, std::string_view raw) {
  if (raw.empty()) return location;
  std::string& out = scratch_text();
  out.reserve(location.text().size() + raw.size());
  out.append(location.text());
  out.append(raw);
  return Location::from_text(out);
}

namespace {

// Chains at least this deep are matched against the thread's last deep chain before being written.
constexpr std::size_t kRememberedDepth = 16;

// The last deep chain materialised on this thread: its segments (names copied), the text and where
// each segment's text ends in it. Errors built on the way back up a deep recursion name the
// ancestors of the location before, one level shorter each time: a chain whose segments equal a
// leading run of these takes its text from here without writing it again, so the n errors of a
// chain n deep do not escape n squared segments. Segments are compared by content, so a match
// never depends on where the chain or its names live.
struct RememberedChain {
  struct Segment {
    LocationSegment::Kind kind;
    std::uint64_t index;
    std::size_t name_begin;
    std::size_t name_size;
    std::size_t text_end;
  };
  std::vector<Segment> segments;
  std::string names;
  std::string text;

  // The length of the text of `chain` (outermost first) when it is a leading run of this one.
  [[nodiscard]] std::optional<std::size_t> prefix_of(const LazyLocation* const* chain,
                                                     std::size_t count) const noexcept {
    if (count == 0 || count > segments.size()) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
      const LocationSegment& segment = chain[i]->segment();
      const Segment& known = segments[i];
      if (segment.kind != known.kind) return std::nullopt;
      if (segment.kind == LocationSegment::Kind::Index) {
        if (segment.index != known.index) return std::nullopt;
      } else if (segment.name.size() != known.name_size ||
                 std::memcmp(segment.name.data(), names.data() + known.name_begin,
                             known.name_size) != 0) {
        return std::nullopt;
      }
    }
    return segments[count - 1].text_end;
  }
};

RememberedChain& remembered_chain() noexcept {
  thread_local RememberedChain chain;
  return chain;
}

Location materialize_deep(const LazyLocation* const* chain, std::size_t count) {
  RememberedChain& remembered = remembered_chain();
  if (const std::optional<std::size_t> end = remembered.prefix_of(chain, count)) {
    return Location::from_text(std::string_view(remembered.text).substr(0, *end));
  }
  remembered.segments.clear();
  remembered.names.clear();
  remembered.text.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const LocationSegment& segment = chain[i]->segment();
    append_segment(remembered.text, segment);
    const std::size_t name_begin = remembered.names.size();
    if (segment.kind == LocationSegment::Kind::Property) remembered.names.append(segment.name);
    remembered.segments.push_back(
        {segment.kind, segment.index, name_begin, segment.name.size(), remembered.text.size()});
  }
  return Location::from_text(remembered.text);
}

}  // namespace

Location materialize_location(const LazyLocation& node) {
  if (node.is_root()) return empty_location();
  if (node.parent()->is_root() && node.segment().kind == LocationSegment::Kind::Index &&
      node.segment().index < 16) {
    return index_locations()[node.segment().index];
  }

  std::size_t count = 0;
  std::size_t estimate = 0;
  for (const LazyLocation* at = &node; !at->is_root(); at = at->parent()) {
    ++count;
    const LocationSegment& segment = at->segment();
    estimate += 1 + (segment.kind == LocationSegment::Kind::Index
                         ? decimal_digit_count(segment.index)
                         : segment.name.size());
  }

  std::array<const LazyLocation*, 16> fixed{};
  std::vector<const LazyLocation*> spilled;
  const LazyLocation** chain = fixed.data();
  if (count > fixed.size()) {
    spilled.resize(count);
    chain = spilled.data();
  }
  std::size_t slot = count;
  for (const LazyLocation* at = &node; !at->is_root(); at = at->parent()) chain[--slot] = at;
  if (count >= kRememberedDepth) return materialize_deep(chain, count);

  std::string& out = scratch_text();
  out.reserve(estimate);  // escapes may still make it grow
  for (std::size_t i = 0; i < count; ++i) append_segment(out, chain[i]->segment());
  return Location::from_text(out);
}

Location path_location(const EvaluationPathNode& node) {
  if (node.path_) return *node.path_;
  if (node.parent_ == nullptr) return *(node.path_ = node.step());
  if (node.parent_->path_) return *(node.path_ = concat_location(*node.parent_->path_, node.step().text()));
  // Only this node's path is made and kept, from the nearest one known: keeping the path of every
  // crossing on the way would cost the square of a long chain's length.
  std::vector<const EvaluationPathNode*> pending;
  const EvaluationPathNode* known = &node;
  for (; known != nullptr && !known->path_; known = known->parent_) pending.push_back(known);
  std::string text(known != nullptr ? known->path_->text() : std::string_view());
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) text.append((*it)->step().text());
  return *(node.path_ = Location::from_text(text));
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
