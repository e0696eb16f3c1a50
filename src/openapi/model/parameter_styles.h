// The names of parameter styles and collection formats, read into their codes. Shared by the load,
// which reads them from the description, and recording, which reads the collection formats of
// nested Swagger 2.0 items again when it splits a value. A name outside the list is an
// UnexpectedValue detail listing the allowed names.
#pragma once

#include <string_view>

#include "core/result.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"

namespace kestrova::openapi {

// A query style by its exact name ("form", "spaceDelimited", "pipeDelimited", "deepObject").
[[nodiscard]] core::Result<QueryStyle, DiagnosticDetail> query_style_name(std::string_view text);
// A path style by its exact name ("simple", "label", "matrix").
[[nodiscard]] core::Result<PathStyle, DiagnosticDetail> path_style_name(std::string_view text);
// A collection format by its exact name, "multi" included (query and formData parameters).
[[nodiscard]] core::Result<CollectionFormat, DiagnosticDetail> collection_format_name(std::string_view text);
// A collection format by its exact name, without "multi" (nested items, path and header).
[[nodiscard]] core::Result<CollectionFormat, DiagnosticDetail> parse_items_collection_format(std::string_view text);

}  // namespace kestrova::openapi
