// Locations: the JSON Pointers (RFC 6901) that name where a keyword stands in the schema, where a
// value stands in the instance, and the path by which evaluation reached a keyword.
//
// `Location` is an immutable pointer text in one shared allocation (count, length, bytes); copying
// shares it. The root (empty) pointer and the depth-one index pointers /0 to /15 are built once per
// process and shared, so the common shallow cases allocate nothing.
//
// `LazyLocation` is the instance path while validating: one stack record per level, a segment and
// a parent, no text. It becomes a `Location` only when something is reported (an error, an output
// node, a trace consumer that asks). `EvaluationPathNode` is the same idea for reference crossings.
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

// One allocation: the reference count and length, then the bytes.
class LocationText : public core::RefCounted<LocationText> {
 public:
  [[nodiscard]] static core::Ref<LocationText> make(std::string_view text);

  [[nodiscard]] std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(this + 1), size_};
  }

  // Pairs with the raw allocation of make(); the bytes live past the end of the object.
  static void operator delete(void* memory) noexcept { ::operator delete(memory); }

 private:
  explicit LocationText(std::size_t size) noexcept : size_(size) {}
  std::size_t size_;
};

class Location {
 public:
  // The root pointer, shared.
  Location() noexcept;
  [[nodiscard]] static Location from_text(std::string_view text);

  [[nodiscard]] std::string_view text() const noexcept { return text_->view(); }
  [[nodiscard]] bool empty() const noexcept { return text_->view().empty(); }
  // The address of the shared text: stable for as long as any holder keeps it.
  [[nodiscard]] const void* identity() const noexcept { return text_.get(); }
  [[nodiscard]] bool shares_text_with(const Location& other) const noexcept {
    return text_ == other.text_;
  }

  friend bool operator==(const Location& a, const Location& b) noexcept {
    return a.text() == b.text();
  }

 private:
  friend class OnceLocation;
  friend Location empty_location() noexcept;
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
  constexpr LazyLocation() noexcept = default;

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
  constexpr LazyLocation(LocationSegment segment, const LazyLocation* parent) noexcept
      : segment_(segment), parent_(parent) {}
  LocationSegment segment_;
  const LazyLocation* parent_ = nullptr;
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
  // Filled on first use; the node belongs to one evaluation (on one thread at a time: see
  // ValidationContext::continue_on_deep_stack).
  mutable std::optional<Location> path_;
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
