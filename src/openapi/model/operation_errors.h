// Error messages that a test suite attaches to documented operations (CoverageMap.record_error).
// They are kept per operation as a set of distinct texts and travel with the exported counts.
#pragma once

#include <string>
#include <string_view>

#include "http/methods.h"
#include "openapi/model/state.h"

namespace kestrova::openapi {

// Adds the message to the operation that `method` and `path` name. The path is a template with or
// without the map's base path, or a full URL whose path is the template; it is compared as a table
// key, never routed. A path or method that names no documented operation drops the message.
void record_operation_error(CoverageState& state, http::Method method, std::string_view path, std::string message);

}  // namespace kestrova::openapi
