// An OpenAPI 3 Request Body Object to one body target per media type.
//
// Stand-in until the request-body model of path routing exists: each "content" media type (its
// "$ref" followed) is measured by its "schema" through build_media_type_target, itself a stand-in;
// encodings and media-type checks are not read yet.
#pragma once

#include <vector>

#include "json/value.h"
#include "openapi/coverage_records.h"
#include "openapi/diagnostics.h"
#include "openapi/load_context.h"

namespace kestrova::openapi {

// Appends one body target per accepted media type of "content" to the slot's targets, in key order;
// every flaw becomes a diagnostic of subject RequestBody or RequestBodyMediaType.
void parse_request_body(LoadContext& context, OperationCoverage& slot, const json::Value& request_body,
                        std::vector<Diagnostic>& diagnostics);

}  // namespace kestrova::openapi
