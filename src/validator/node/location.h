// Locations: the JSON Pointers (RFC 6901) that name where a keyword stands in the schema, where a
// value stands in the instance, and the path by which evaluation reached a keyword.
//
// `Location` is an immutable pointer text in one shared allocation (count, length, bytes); copying
// shares it. A Location may also be a leading part of a longer one's text, sharing its bytes (a
// small record of its own, no copy): the locations of one deep path, level by level, share the
// text of the deepest. The root (empty) pointer and the depth-one index pointers /0 to /15 are
// built once per process and shared, so the common shallow cases allocate nothing.
//
// `LazyLocation` is the instance path while validating: one stack record per level, a segment and
// a parent, no text. It becomes a `Location` only when something is reported (an error, an output
// node, a trace consumer that asks). `EvaluationPathNode` is the same idea for reference crossings.
// Once a deep one is written, every record on its way keeps its place in that text, so the errors
// of each level of a chain n deep name their locations without writing them again: the work stays
// linear in the depth.
//
// Joins and materialisation write into a per-thread scratch buffer and copy the result into an
// exact-length shared string; the buffer is borrowed for one operation at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ref.h"
#include "validator/node/absolute_location.h"

namespace kestrova::validator {

class ValidationContext;
class LazyLocation;
class EvaluationPathNode;

// One allocation: the reference count, where the bytes are and their length, then the bytes. Two
// other forms share the bytes of other texts: a leading part of a text holds that text and shows
// its first bytes; a joined text holds the text it follows (any form) and only its own last bytes,
// and writes its whole text out the first time somebody reads it (one writer wins; readers on
// other threads agree on the same bytes). A joined text makes a long location one short step
// longer without copying it; past a few such steps in a row the next one is written out whole.
class LocationText : public core::RefCounted<LocationText> {
 public:
  [[nodiscard]] static core::Ref<LocationText> make(std::string_view text);
  // The first `size` bytes of `text` (at most its length), sharing them.
  [[nodiscard]] static core::Ref<LocationText> leading(const core::Ref<LocationText>& text,
                                                       std::size_t size);
  // `head` followed by `tail`, written out when first read.
  [[nodiscard]] static core::Ref<LocationText> joined(core::Ref<LocationText> head,
                                                      std::string_view tail);
  LocationText(const LocationText&) = delete;
  LocationText& operator=(const LocationText&) = delete;
  ~LocationText();

  [[nodiscard]] std::string_view view() const {
    const char* data = data_.load(std::memory_order_acquire);
    return {data != nullptr ? data : write_out(), size_};
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // The bytes of the text this one is a leading part of that follow its own (none otherwise).
  [[nodiscard]] std::string_view following() const {
    if (!owner_ || joined_) return {};
    return owner_->view().substr(size_);
  }

  // Pairs with the raw allocations of make(), leading() and joined(); a text's own bytes live past
  // the end of the object.
  static void operator delete(void* memory) noexcept { ::operator delete(memory); }

 private:
  friend class Location;
  LocationText(const char* data, std::size_t size, core::Ref<LocationText> owner, bool joined,
               std::uint32_t links) noexcept
      : data_(data), size_(size), owner_(std::move(owner)), joined_(joined), links_(links) {}
  // The whole text of a joined one, written once; returns where it is.
  const char* write_out() const;
  [[nodiscard]] std::string_view own_bytes() const noexcept {
    return {reinterpret_cast<const char*>(this + 1), joined_ ? size_ - owner_->size_ : size_};
  }
  mutable std::atomic<const char*> data_;
  std::size_t size_;
  // The text whose bytes a leading part shows, or the one a joined text follows; empty when the
  // bytes are our own.
  core::Ref<LocationText> owner_;
  bool joined_;
  // How many joined texts lead to bytes of their own through this one (kept short, so releasing
  // a text never goes deep).
  std::uint32_t links_;
};

class Location {
 public:
  // The root pointer, shared.
  Location() noexcept;
  [[nodiscard]] static Location from_text(std::string_view text);

  // A joined text is written out here the first time it is read.
  [[nodiscard]] std::string_view text() const { return text_->view(); }
  [[nodiscard]] bool empty() const noexcept { return text_->size() == 0; }
  // The address of the shared text: stable for as long as any holder keeps it.
  [[nodiscard]] const void* identity() const noexcept { return text_.get(); }
  // This text followed by `raw`, sharing the bytes of the longer text this one is a leading part
  // of when that text goes on with `raw`; nothing otherwise.
  [[nodiscard]] std::optional<Location> extended_in_place(std::string_view raw) const;
  // This text followed by `raw`, holding this one instead of a copy until it is read.
  [[nodiscard]] Location joined(std::string_view raw) const;
  [[nodiscard]] std::size_t text_size() const noexcept { return text_->size(); }
  [[nodiscard]] bool shares_text_with(const Location& other) const noexcept {
    return text_ == other.text_;
  }

  friend bool operator==(const Location& a, const Location& b) {
    return a.text_ == b.text_ || a.text() == b.text();
  }

 private:
  friend class OnceLocation;
  friend Location empty_location() noexcept;
  friend Location materialize_location(const LazyLocation& node);
  friend Location path_location(const EvaluationPathNode& node);
  explicit Location(core::Ref<LocationText> text) noexcept : text_(std::move(text)) {}
  core::Ref<LocationText> text_;
};

[[nodiscard]] Location empty_location() noexcept;

// A cell filled at most once with a Location; readers and a racing filler agree on one value.
class OnceLocation {
 public:
  OnceLocation() noexcept = default;
  OnceLocation(const OnceLocation&) = delete;
  OnceLocation& operator=(const OnceLocation&) = delete;
  OnceLocation(OnceLocation&& other) noexcept
      : value_(other.value_.exchange(nullptr, std::memory_order_relaxed)) {}
  ~OnceLocation();

  [[nodiscard]] bool is_set() const noexcept {
    return value_.load(std::memory_order_acquire) != nullptr;
  }
  // The stored Location, or `make()` stored now when the cell is empty.
  template <class Make>
  [[nodiscard]] Location get_or_init(Make&& make) const {
    if (LocationText* text = value_.load(std::memory_order_acquire)) return share(text);
    return store(make());
  }

 private:
  static Location share(LocationText* text) noexcept;
  Location store(Location made) const;
  mutable std::atomic<LocationText*> value_{nullptr};
};

struct LocationSegment {
  enum class Kind : std::uint8_t { Property, Index };

  Kind kind = Kind::Index;
  std::string_view name;  // borrowed from the instance
  std::uint64_t index = 0;
};

class LazyLocation {
 public:
  // The root; its own segment is never read.
  LazyLocation() noexcept = default;

  // Children borrow `this`: keep them no longer than their parent. Pushing onto a temporary would
  // leave the child pointing at a dead parent, so it does not compile.
  [[nodiscard]] LazyLocation push_property(std::string_view name) const& noexcept {
    return LazyLocation({LocationSegment::Kind::Property, name, 0}, this);
  }
  [[nodiscard]] LazyLocation push_index(std::uint64_t index) const& noexcept {
    return LazyLocation({LocationSegment::Kind::Index, {}, index}, this);
  }
  LazyLocation push_property(std::string_view) const&& = delete;
  LazyLocation push_index(std::uint64_t) const&& = delete;

  [[nodiscard]] const LocationSegment& segment() const noexcept { return segment_; }
  [[nodiscard]] const LazyLocation* parent() const noexcept { return parent_; }
  [[nodiscard]] bool is_root() const noexcept { return parent_ == nullptr; }

 private:
  friend Location materialize_location(const LazyLocation& node);
  LazyLocation(LocationSegment segment, const LazyLocation* parent) noexcept
      : segment_(segment), parent_(parent) {}
  LocationSegment segment_;
  const LazyLocation* parent_ = nullptr;
  // Once a location at or below this record is written deep enough: the text this record's
  // location leads and the length of that location. The record belongs to one evaluation (on one
  // thread at a time, as EvaluationPathNode).
  mutable core::Ref<LocationText> text_;
  mutable std::size_t size_ = 0;
};

// One reference crossing on the evaluation path, built on the stack by a reference validator.
class EvaluationPathNode {
 public:
  EvaluationPathNode(const Location& step, const Location& base,
                     const EvaluationPathNode* parent) noexcept
      : step_(&step), base_(&base), parent_(parent) {}
  EvaluationPathNode(const EvaluationPathNode&) = delete;
  EvaluationPathNode& operator=(const EvaluationPathNode&) = delete;

  [[nodiscard]] const Location& step() const noexcept { return *step_; }
  [[nodiscard]] const Location& base() const noexcept { return *base_; }
  [[nodiscard]] const EvaluationPathNode* parent() const noexcept { return parent_; }

 private:
  friend Location path_location(const EvaluationPathNode& node);
  friend std::uint64_t evaluation_path_node_id(ValidationContext& context,
                                               const EvaluationPathNode& node);
  const Location* step_;
  const Location* base_;
  const EvaluationPathNode* parent_;
  // Filled on first use, or when the path of a crossing below is written: the text this node's
  // path leads and the length of that path. The node belongs to one evaluation (on one thread at a
  // time: see ValidationContext::continue_on_deep_stack).
  mutable core::Ref<LocationText> path_;
  mutable std::size_t path_size_ = 0;
  mutable std::uint64_t id_ = 0;
};

// The evaluation path of an error, kept apart until the error is settled: the crossing's path
// followed directly by the keyword's text relative to the crossing's base.
struct DeferredEvaluationPath {
  Location path;
  Location relative;
};

// Keyed maps that keep evaluation paths cheap in large evaluations (see evaluation_path_location).
class EvaluationPathMemo {
 public:
  EvaluationPathMemo();
  EvaluationPathMemo(const EvaluationPathMemo&) = delete;
  EvaluationPathMemo& operator=(const EvaluationPathMemo&) = delete;

 private:
  friend Location evaluation_path_location(ValidationContext&, const EvaluationPathNode*,
                                           const Location&);
  friend std::uint64_t evaluation_path_node_id(ValidationContext&, const EvaluationPathNode&);

  struct Key {
    std::uint64_t id;
    const void* text;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::uint64_t seed;
    std::size_t operator()(const Key& key) const noexcept;
  };
  std::unordered_map<Key, std::uint64_t, KeyHash> node_ids_;
  std::unordered_map<Key, Location, KeyHash> paths_;
};

[[nodiscard]] Location join_location(const Location& location, std::string_view segment);
[[nodiscard]] Location join_location_index(const Location& location, std::uint64_t index);
[[nodiscard]] Location join_location_segment(const Location& location, const LazyLocation& node);
[[nodiscard]] Location concat_location(const Location& location, std::string_view raw);
[[nodiscard]] Location materialize_location(const LazyLocation& node);
[[nodiscard]] Location path_location(const EvaluationPathNode& node);
[[nodiscard]] DeferredEvaluationPath build_evaluation_path(const EvaluationPathNode& node,
                                                           const Location& keyword);
// The evaluation path of a keyword as one Location; the keyword Location itself without a crossing.
[[nodiscard]] Location evaluation_path_location(ValidationContext& context,
                                                const EvaluationPathNode* node,
                                                const Location& keyword);
[[nodiscard]] std::uint64_t evaluation_path_node_id(ValidationContext& context,
                                                    const EvaluationPathNode& node);
// The absolute location's text when there is one, else the keyword Location; computed once.
[[nodiscard]] Location display_location(const Location& keyword, const AbsoluteLocation& absolute,
                                        const OnceLocation& cell);

// Decimal digits of an unsigned 64-bit value (1 to 20).
[[nodiscard]] unsigned decimal_digit_count(std::uint64_t value) noexcept;

// The call count from which evaluation paths go through the memo.
inline constexpr std::uint32_t kEvaluationPathMemoThreshold = 4096;

}  // namespace kestrova::validator
