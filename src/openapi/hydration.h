// The one way the load hydrates a schema against the description: parameter, body and response
// schemas go through hydrate_in_document, which picks the document the schema stands in.
//
// Stand-in until schema hydration exists: the schema is given back unchanged, so "$ref" inside
// schemas is not yet copied into them.
#pragma once

#include "core/result.h"
#include "json/value.h"
#include "openapi/diagnostics.h"
#include "openapi/load_context.h"

namespace kestrova::openapi {

// Stand-in until schema hydration exists.
[[nodiscard]] core::Result<json::Value, DiagnosticDetail> hydrate_in_document(LoadContext& context,
                                                                              json::Value schema,
                                                                              const LoadedDocument* entered);

// Hydrates against the document the load has currently entered (the root document when none).
[[nodiscard]] core::Result<json::Value, DiagnosticDetail> hydrate_parameter_schema(LoadContext& context,
                                                                                   json::Value schema);

}  // namespace kestrova::openapi
