// An OpenAPI 3 Request Body Object to one body target per media type of its "content": the key
// parsed, the "encoding" kept for form bodies, and the declared media types more specific than the
// key that the key covers (so a recorded body goes to the most specific declared media type).
#pragma once

#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"

namespace kestrova::openapi {

// Adds one body target per media type of "content" that has a "schema", in key order; a target
// already there with the same name is replaced in place. A media type whose reference, hydration
// or build fails gets a diagnostic and no target; the others go on. The caller has followed the
// Request Body Object's own "$ref".
void parse_request_body(LoadContext& context, OperationCoverage& slot, const json::Value& request_body,
                        std::vector<Diagnostic>& diagnostics);
}  // namespace kestrova::openapi
