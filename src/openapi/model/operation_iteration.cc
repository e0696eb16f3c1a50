/*
 * Holds the out-of-line helpers of the operation cursor: the test that a byte decodes to a method,
 * and the internal errors that stop a broken walk.
 */
#include "openapi/model/operation_iteration.h"

#include "core/internal_error.h"

namespace kestrova::openapi::detail {

bool is_method_code(std::uint8_t code) noexcept {
  return http::method_from_code(code) != http::Method::None;
}

void raise_invalid_method_index() { core::raise_internal_error("Invalid method index"); }
void raise_missing_operation() { core::raise_internal_error("Missing operation"); }
void raise_empty_operation_slot() { core::raise_internal_error("This operation was inserted"); }

}  // namespace kestrova::openapi::detail
