/*
 * Dispatches a target to the reader for its family and location, then hands the reading, if there
 * is one, to trace_and_book; reading takes the target as const, so only the booking step can
 * change its counts.
 */
#include "openapi/record/recording_steps.h"

#include "openapi/record/body_evaluation.h"
#include "openapi/record/parameter_evaluation.h"
#include "openapi/record/response_recording.h"
#include "openapi/record/swagger_parameter_evaluation.h"

namespace kestrova::openapi {

std::optional<TargetReading> read_target(const RequestPartCoverage& target, const RouteParameters& route,
                                         const http::Interaction& interaction, const QueryMap& query,
                                         MultipartPartCache& multipart) {
  // The family is tested before the location, because a Swagger 2.0 target goes to its own reader
  // even when its location is Body; the multipart cache is used on this path alone.
  if (target.family == TargetFamily::Swagger2) {
    return read_swagger_value(target, route, interaction, query, multipart, nullptr);
  }
  switch (target.location) {
    case ParameterLocation::Body:
      return read_request_body(target, interaction);
    case ParameterLocation::Querystring:
      return read_querystring(target, interaction);
    default:
      return read_parameter_value(target, route, interaction, query, nullptr);
  }
}

void evaluate_target(RequestPartCoverage& target, const RouteParameters& route, const http::Interaction& interaction,
                     const QueryMap& query, MultipartPartCache& multipart, double time) {
  // Without a reading nothing is traced or booked, so the target's counts stay as they were.
  if (std::optional<TargetReading> reading = read_target(target, route, interaction, query, multipart)) {
    trace_and_book(target, *reading, time);
  }
}

void record_response(OperationCoverage& operation, const ResponseInput& response, const KeptResponseBody* kept) {
  book_response(operation, response, kept);
}

}  // namespace kestrova::openapi
