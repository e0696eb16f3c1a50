#include "openapi/recording_steps.h"

namespace kestrova::openapi {

// Stand-in until parameter evaluation exists.
void evaluate_parameter(RequestPartCoverage&, const RouteParameters&, const http::Interaction&, const QueryMap&,
                        double) {}

// Stand-in until the Swagger 2.0 parameter targets exist.
void evaluate_swagger_parameter(RequestPartCoverage&, const RouteParameters&, const http::Interaction&,
                                const QueryMap&, MultipartPartCache&, double) {}

// Stand-in until response recording exists.
void record_response(OperationCoverage&, const ResponseInput&) {}

}  // namespace kestrova::openapi
