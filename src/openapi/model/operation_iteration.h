// Walking the operations of one path item in the order their methods were declared.
//
// A PathItem lists the codes of its methods packed from its first byte; slot i holds the operation
// of the i-th code. The cursor keeps the codes not yet taken in two 64-bit words and shifts one byte
// out per step, so each step is constant work. A code that names no method, a code without a slot
// or an empty slot is a broken invariant of the table and stops the walk as an internal error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "http/methods.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/state.h"

namespace kestrova::openapi {

// One step of a walk: the declared method and its operation.
template <class Operation>
struct OperationStep {
  http::Method method;
  Operation& operation;
};

// `Item` is PathItem or const PathItem; the operations come out with the same constness.
template <class Item>
class BasicOperationCursor {
 public:
  using Operation = std::conditional_t<std::is_const_v<Item>, const OperationCoverage, OperationCoverage>;

  explicit BasicOperationCursor(Item& item) noexcept : item_(&item) {
    for (std::size_t i = 0; i < 8; ++i) {
      low_ |= std::uint64_t{item.method_codes[i]} << (8 * i);
      high_ |= std::uint64_t{item.method_codes[i + 8]} << (8 * i);
    }
  }

  // The next declared method and its operation, or nothing once the declared methods are exhausted.
  [[nodiscard]] std::optional<OperationStep<Operation>> next_operation();

 private:
  Item* item_;
  std::size_t next_slot_ = 0;
  // The codes not yet taken, the next one in the low byte of `low_`.
  std::uint64_t low_ = 0;
  std::uint64_t high_ = 0;
};

using OperationCursor = BasicOperationCursor<PathItem>;
using ConstOperationCursor = BasicOperationCursor<const PathItem>;

namespace detail {
// Whether the byte is one of the nine method codes.
[[nodiscard]] bool is_method_code(std::uint8_t code) noexcept;
[[noreturn]] void raise_invalid_method_index();
[[noreturn]] void raise_missing_operation();
[[noreturn]] void raise_empty_operation_slot();
}  // namespace detail

template <class Item>
std::optional<OperationStep<typename BasicOperationCursor<Item>::Operation>>
BasicOperationCursor<Item>::next_operation() {
  if ((low_ | high_) == 0) return std::nullopt;
  // The list is packed, so the first non-zero byte is the next declared method; a gap (a zero byte
  // before a code) is tolerated by skipping it, as the walk only needs the order.
  while ((low_ & 0xFF) == 0) {
    low_ = (low_ >> 8) | (high_ << 56);
    high_ >>= 8;
  }
  const auto code = static_cast<std::uint8_t>(low_ & 0xFF);
  if (!detail::is_method_code(code)) detail::raise_invalid_method_index();
  low_ = (low_ >> 8) | (high_ << 56);
  high_ >>= 8;
  if (next_slot_ == kPathItemSlots) detail::raise_missing_operation();
  auto& slot = item_->slots[next_slot_++];
  if (!slot) detail::raise_empty_operation_slot();
  return OperationStep<Operation>{static_cast<http::Method>(code), *slot};
}

}  // namespace kestrova::openapi
