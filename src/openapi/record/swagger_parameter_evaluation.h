// Measuring one Swagger 2.0 parameter of a recorded request: a path, query, header or formData
// parameter is read by its "type", "items" and "collectionFormat" (collection_formats.h), every
// value it gives is traced through the parameter's compiled schema, and the target is booked once.
// A formData file parameter that is present also books its "type" entry directly, since JSON
// Schema knows no type "file".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/keyword_map.h"
#include "http/recorded.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/bodies/multipart_body.h"
#include "openapi/record/parameter_evaluation.h"
#include "openapi/record/request_routing.h"
#include "openapi/route/query_map.h"

namespace kestrova::openapi {

// Reads a target of the Swagger 2.0 family: path, query and header values by their collection
// format, formData fields of a form-urlencoded or multipart body (the parts parsed once per
// interaction into `multipart`), and the body by the request's own Content-Type. A body target is
// booked whenever the request has a body and a Content-Type header, even when the body cannot be read.
[[nodiscard]] std::optional<TargetReading> read_swagger_value(const RequestPartCoverage& target,
                                                              const RouteParameters& route,
                                                              const http::Interaction& interaction,
                                                              const QueryMap& query, MultipartPartCache& multipart,
                                                              const PathNameRenames* renames);

// The decoded values of every field of an application/x-www-form-urlencoded body whose decoded
// name equals `name` byte for byte, in body order.
[[nodiscard]] std::vector<std::string> collect_form_values(std::string_view body, std::string_view name);

// Whether the parameter's stored schema says "type": "file".
[[nodiscard]] bool is_file_parameter(const RequestPartCoverage& target);


}  // namespace kestrova::openapi
