// The per-target steps of recording one interaction, called by record_interaction (recording.h):
// reading and tracing a parameter or request-body target, and booking the response.
//
// Stand-in: parameter evaluation, the Swagger 2.0 parameter targets and response recording come
// with their own changes; until then these hooks leave their targets untouched (request bodies and
// querystrings are measured already). Their signatures are the ones record_interaction calls them
// with.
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

// An OpenAPI 3 request-body media type or querystring target is decoded, traced and booked.
// Stand-in until parameter evaluation exists: the other OpenAPI 3 parameter targets are left
// untouched.
void evaluate_parameter(RequestPartCoverage& target, const RouteParameters& route, const http::Interaction& interaction,
                        const QueryMap& query, double time);

// Stand-in until the Swagger 2.0 parameter targets exist: the target is left untouched.
void evaluate_swagger_parameter(RequestPartCoverage& target, const RouteParameters& route,
                                const http::Interaction& interaction, const QueryMap& query,
                                MultipartPartCache& multipart, double time);

// Stand-in until response recording exists: the operation's responses are left untouched.
void record_response(OperationCoverage& operation, const ResponseInput& response);

}  // namespace kestrova::openapi
