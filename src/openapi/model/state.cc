/*
 * Builds an empty coverage state and handles the two levels of its operation table: a path key
 * leads to a position, and a method leads to a slot in the path item there. In a path item,
 * method_codes[n] describes slots[n], and a 0 code ends the list. Adding and looking up both rely
 * on that pairing, so codes must stay packed at the front.
 */
#include "openapi/model/state.h"

#include "core/internal_error.h"

namespace kestrova::openapi {

std::size_t PathItem::method_count() const noexcept {
  std::size_t n = 0;
  while (n < method_codes.size() && method_codes[n] != 0) ++n;
  return n;
}

CoverageState new_coverage_state(std::size_t capacity, std::optional<std::string_view> base_path,
                                 std::optional<std::string_view> location) {
  CoverageState state;
  if (base_path) {
    // When server_base_path gives nothing, base_path stays unset; "/api/" ends as "/api".
    if (std::optional<std::string> normalised = server_base_path(*base_path)) {
      while (!normalised->empty() && normalised->back() == '/') normalised->pop_back();
      state.base_path = std::move(*normalised);
    }
  }
  if (location) state.location = std::string(*location);
  state.operations.reserve(capacity);
  return state;
}

std::optional<std::size_t> find_path_item(const OperationTable& table, std::string_view path_key) {
  if (table.empty()) return std::nullopt;
  // A single entry is compared directly, which saves hashing the key.
  if (table.size() == 1) {
    if (table.begin()->first == path_key) return 0;
    return std::nullopt;
  }
  const auto found = table.find(path_key);
  if (found == table.end()) return std::nullopt;
  return static_cast<std::size_t>(found - table.begin());
}

OperationCoverage* add_operation_slot(PathItem& item, http::Method method) {
  // The code of None is 0, which would end the list and hide the new slot.
  core::check_invariant(method != http::Method::None, "an operation slot needs a method");
  const std::size_t n = item.method_count();
  // There are 16 code bytes but nine slots, so the slot count is the limit; a refused item is left
  // unchanged.
  if (n >= kPathItemSlots) return nullptr;
  item.method_codes[n] = static_cast<std::uint8_t>(method);
  std::optional<OperationCoverage>& slot = item.slots[n];
  if (!slot) {
    slot.emplace();
    slot->default_response.status = StatusPattern();
  }
  return &*slot;
}

OperationCoverage* operation_for_method(PathItem& item, http::Method method) {
  const auto code = static_cast<std::uint8_t>(method);
  if (code == 0) return nullptr;
  // The first match wins, so a method added twice gives its earlier slot.
  for (std::size_t i = 0; i < item.method_codes.size(); ++i) {
    if (item.method_codes[i] != code) continue;
    core::check_invariant(i < kPathItemSlots, "a method is listed beyond the last operation slot");
    return item.slots[i] ? &*item.slots[i] : nullptr;
  }
  return nullptr;
}

const OperationCoverage* operation_for_method(const PathItem& item, http::Method method) {
  // The cast is sound because the other overload writes nothing to the item.
  return operation_for_method(const_cast<PathItem&>(item), method);
}

}  // namespace kestrova::openapi
