#include "openapi/recording_steps.h"

#include "openapi/body_evaluation.h"

namespace kestrova::openapi {

void evaluate_parameter(RequestPartCoverage& target, const RouteParameters&, const http::Interaction& interaction,
                        const QueryMap&, double time) {
  switch (target.location) {
    case ParameterLocation::Body:
      evaluate_request_body(target, interaction, time);
      return;
    case ParameterLocation::Querystring:
      evaluate_querystring(target, interaction, time);
      return;
    default:
      // Stand-in until parameter evaluation exists: other parameters are left untouched.
      return;
  }
}

// Stand-in until the Swagger 2.0 parameter targets exist.
void evaluate_swagger_parameter(RequestPartCoverage&, const RouteParameters&, const http::Interaction&,
                                const QueryMap&, MultipartPartCache&, double) {}

// Stand-in until response recording exists.
void record_response(OperationCoverage&, const ResponseInput&) {}

}  // namespace kestrova::openapi
