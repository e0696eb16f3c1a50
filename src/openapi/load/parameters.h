// One Parameter Object to one measured target.
#pragma once

#include "core/result.h"
#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"

namespace kestrova::openapi {

// Reads a Parameter Object (an element of "parameters" or the target of its "$ref") and builds its
// target, or gives the detail of the first check that fails. It never records a diagnostic itself.
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> parse_parameter(LoadContext& context,
                                                                                  const json::Value& parameter);

}  // namespace kestrova::openapi
