// The per-target steps of recording one interaction, called by record_interaction (recording.h):
// reading and tracing a parameter or request-body target, and booking the response.
// The signatures are the ones record_interaction and the batch import call them with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "http/recorded.h"
#include "openapi/coverage_records.h"
#include "openapi/multipart_body.h"
#include "openapi/query_map.h"
#include "openapi/request_routing.h"

namespace kestrova::openapi {

// The multipart parts of one request body, shared by the Swagger 2.0 formData targets of one
// interaction and parsed at most once. The parts refer into the request body.
struct MultipartPartCache {
  enum class State : std::uint8_t { NotParsed, Unavailable, Parsed };
  State state = State::NotParsed;
  std::vector<MultipartPart> parts;  // when Parsed
};

// What response recording reads of an interaction's response.
struct ResponseInput {
  std::optional<std::string_view> body;          // absent when the response has none
  std::optional<std::string_view> content_type;  // absent when the header is missing
  double timestamp = 0.0;
  float elapsed = 0.0f;
  std::uint16_t status = 0;
};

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

// What response recording reads of a recorded response taken at `timestamp`; it refers into the
// response.
[[nodiscard]] ResponseInput response_input(const http::RecordedResponse& response, double timestamp);

}  // namespace kestrova::openapi
