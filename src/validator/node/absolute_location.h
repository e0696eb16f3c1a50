// The absolute keyword location of a keyword: the URI of the schema resource with the keyword's
// pointer as fragment, held as the referencing layer's shared URI. Only its text is read here, so
// it is kept unparsed. A default-constructed handle means "none".
//
// Keywords whose absolute location is only asked for when they fail or show up in evaluation output
// (the records of the fused array and length checks) keep a LazyAbsoluteLocation: the base URI and
// how much of the Location to leave out, with the URI made on first use and then shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/ref.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator {

using SharedUri = referencing::SharedUri;
using AbsoluteLocation = core::Ref<const SharedUri>;

[[nodiscard]] inline AbsoluteLocation make_absolute_location(std::string text) {
  return AbsoluteLocation::adopt(new SharedUri(std::move(text)));
}

// The base URI with `location` percent-encoded as its fragment; none under "json-schema:".
[[nodiscard]] AbsoluteLocation absolute_location_uri(const SharedUri& base,
                                                     std::string_view location);

// absolute_location_uri of a Location without its first `prefix` bytes (the resource base),
// computed on first use and then shared. Filling is safe from several threads at once; the first
// URI stored wins.
class LazyAbsoluteLocation {
 public:
  LazyAbsoluteLocation() noexcept = default;
  // `base` null: there is no absolute location (the base URI's scheme is "json-schema").
  LazyAbsoluteLocation(AbsoluteLocation base, std::uint64_t prefix) noexcept
      : base_(std::move(base)), prefix_(prefix) {}
  // A cell holding `absolute` already (none when it is null).
  [[nodiscard]] static LazyAbsoluteLocation ready(AbsoluteLocation absolute) noexcept;
  LazyAbsoluteLocation(const LazyAbsoluteLocation&) = delete;
  LazyAbsoluteLocation& operator=(const LazyAbsoluteLocation&) = delete;
  LazyAbsoluteLocation(LazyAbsoluteLocation&& other) noexcept;
  // Only while building, before any thread can read the cell.
  LazyAbsoluteLocation& operator=(LazyAbsoluteLocation&& other) noexcept;
  ~LazyAbsoluteLocation();

  // The absolute location of `location` (the Location this cell was made for).
  [[nodiscard]] AbsoluteLocation get(std::string_view location) const;
  [[nodiscard]] bool is_filled() const noexcept {
    return value_.load(std::memory_order_acquire) != nullptr;
  }

 private:
  AbsoluteLocation base_;
  std::uint64_t prefix_ = 0;
  mutable std::atomic<const SharedUri*> value_{nullptr};
};

}  // namespace kestrova::validator
