#include "openapi/record/recording_steps.h"

#include "openapi/record/body_evaluation.h"
#include "openapi/record/parameter_evaluation.h"
#include "openapi/record/response_recording.h"
#include "openapi/record/swagger_parameter_evaluation.h"

namespace kestrova::openapi {

void evaluate_parameter(RequestPartCoverage& target, const RouteParameters& route, const http::Interaction& interaction,
                        const QueryMap& query, double time) {
  switch (target.location) {
    case ParameterLocation::Body:
      evaluate_request_body(target, interaction, time);
      return;
    case ParameterLocation::Querystring:
      evaluate_querystring(target, interaction, time);
      return;
    default:
      evaluate_parameter_value(target, route, interaction, query, time, nullptr);
  }
}

void evaluate_swagger_parameter(RequestPartCoverage& target, const RouteParameters& route,
                                const http::Interaction& interaction, const QueryMap& query,
                                MultipartPartCache& multipart, double time) {
  evaluate_swagger_value(target, route, interaction, query, multipart, time, nullptr);
}

void record_response(OperationCoverage& operation, const ResponseInput& response) {
  book_response(operation, response);
}

}  // namespace kestrova::openapi
