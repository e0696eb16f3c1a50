// Booking the response of a recorded interaction on its operation: the first declared response
// whose status pattern matches (in declaration order), else the default response, else the
// operation's list of unexpected statuses. A matched response then has its body evaluated against
// the media-type target its Content-Type selects.
#pragma once

#include "openapi/coverage_records.h"
#include "openapi/recording_steps.h"

namespace kestrova::openapi {

// Books the response on `operation`.
void book_response(OperationCoverage& operation, const ResponseInput& input);

}  // namespace kestrova::openapi
