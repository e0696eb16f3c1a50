// The per-target steps of recording one interaction, called by record_interaction (recording.h):
// reading and tracing a parameter or request-body target, and booking the response.
// The signatures are the ones record_interaction and the batch import call them with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "http/recorded.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/bodies/multipart_body.h"
#include "openapi/record/request_routing.h"
#include "openapi/record/response_recording.h"
#include "openapi/route/query_map.h"

namespace kestrova::openapi {

// Reads and traces an OpenAPI 3 target: path, query, header and cookie parameters by their schema
// and style (parameter_evaluation.h); request-body and querystring targets by their media type
// (body_evaluation.h).
void evaluate_parameter(RequestPartCoverage& target, const RouteParameters& route, const http::Interaction& interaction,
                        const QueryMap& query, double time);

// Reads and traces a Swagger 2.0 target: path, query, header and formData parameters by their
// collection format, body parameters by the request's media type (swagger_parameter_evaluation.h).
void evaluate_swagger_parameter(RequestPartCoverage& target, const RouteParameters& route,
                                const http::Interaction& interaction, const QueryMap& query,
                                MultipartPartCache& multipart, double time);

// Books the response on the operation and traces its body (response_recording.h).
void record_response(OperationCoverage& operation, const ResponseInput& response);
}  // namespace kestrova::openapi
