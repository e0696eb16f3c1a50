// Swagger 2.0 operations. Swagger 2.0 has no request-body object and no "content" maps: bodies are
// "body" and "formData" parameters, whose media type comes from the "consumes" lists, and each
// response has at most one "schema", carried by the media types of the "produces" lists.
#pragma once

#include <string_view>
#include <vector>

#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/load/operations.h"
#include "openapi/model/diagnostics.h"
#include "openapi/model/state.h"
#include "text/media_type.h"

namespace kestrova::openapi {

// Adds one Swagger 2.0 operation when `key` names a measured method.
void parse_swagger_operation(PathItem& item, std::string_view key, std::string_view path, LoadContext& context,
                             const json::Value& operation, const ParameterList& path_parameters);

// Sets the context's consumed and form media types for the operation's "body" parameter.
void apply_swagger_consumes(LoadContext& context, const json::Value& operation);

// The media types the operation's responses may carry, without two of equal essence.
[[nodiscard]] std::vector<text::MediaType> collect_swagger_produces(LoadContext& context, const json::Value& operation,
                                                                   std::vector<Diagnostic>& diagnostics);

}  // namespace kestrova::openapi
