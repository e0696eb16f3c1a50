// The per-target steps of recording one interaction, called by record_interaction (recording.h)
// and the batch import: reading a parameter or request-body target, tracing and booking it, and
// booking the response.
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
#include "openapi/record/target_reading.h"
#include "openapi/route/query_map.h"

namespace kestrova::openapi {

// Reads a target: an OpenAPI 3 path, query, header or cookie parameter by its schema and style
// (parameter_evaluation.h), a request-body or querystring target by its media type
// (body_evaluation.h); a Swagger 2.0 target by its collection format or, for a body, the request's
// media type (swagger_parameter_evaluation.h). Nothing when the target stays untouched.
[[nodiscard]] std::optional<TargetReading> read_target(const RequestPartCoverage& target, const RouteParameters& route,
                                                       const http::Interaction& interaction, const QueryMap& query,
                                                       MultipartPartCache& multipart);

// read_target, then the reading traced and booked.
void evaluate_target(RequestPartCoverage& target, const RouteParameters& route, const http::Interaction& interaction,
                     const QueryMap& query, MultipartPartCache& multipart, double time);

// Books the response on the operation and traces its body, or books its kept body
// (response_recording.h). An elapsed time that countable_elapsed refuses is not added but counted
// with the response it was booked on; the caller counts it in the state's uncounted_elapsed too.
void record_response(OperationCoverage& operation, const ResponseInput& response,
                     const KeptResponseBody* kept = nullptr);
}  // namespace kestrova::openapi
