/*
 * Resolves the given path text to a table key and adds the message to the error set of the
 * operation found there.
 */
#include "openapi/model/operation_errors.h"

#include "openapi/model/path_keys.h"

namespace kestrova::openapi {

void record_operation_error(CoverageState& state, http::Method method, std::string_view path, std::string message) {
  // The key may borrow from `path`, so it is used only within this call.
  const core::MaybeOwnedText key = prefix_base_path(state, path);
  const std::optional<std::size_t> index = find_path_item(state.operations, key.view());
  if (!index) return;
  PathItem& item = (state.operations.begin() + static_cast<std::ptrdiff_t>(*index)).value();
  if (OperationCoverage* operation = operation_for_method(item, method)) operation->errors.insert(std::move(message));
}

}  // namespace kestrova::openapi
