// Walking one path item of the description into its operations: a "$ref" target first, then the
// item's own members, each read by the operation parser of the document's family (operations.h for
// OpenAPI 3, swagger_operations.h for Swagger 2.0).
#pragma once

#include <string_view>

#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/state.h"

namespace kestrova::openapi {

// Reads the members of one path item into `item`: a "$ref" target first (it sorts before the
// method names), then the item's own operations, then "additionalOperations" (OpenAPI 3 only).
// Swagger 2.0 documents get Swagger operations.
void parse_path_item(PathItem& item, std::string_view path, const json::Value& path_item, LoadContext& context);

}  // namespace kestrova::openapi
