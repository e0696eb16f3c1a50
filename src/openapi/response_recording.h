// Booking the response of a recorded interaction on its operation: the first declared response
// whose status pattern matches (in declaration order), else the default response, else the
// operation's list of unexpected statuses. A matched response then has its body evaluated against
// the media-type target its Content-Type selects.
#pragma once

#include <span>

#include "openapi/coverage_records.h"
#include "openapi/recording_steps.h"
#include "text/media_type.h"

namespace kestrova::openapi {

// Books the response on `operation`.
void book_response(OperationCoverage& operation, const ResponseInput& input);

// The body target a received media type selects: the first target (in stored order) one of whose
// media ranges covers it, type and subtype compared without regard to ASCII case and "*" matching
// anything; parameters play no part. Stored order wins over specificity.
[[nodiscard]] ResponseBodyCoverage* select_response_body(std::span<ResponseBodyCoverage> bodies,
                                                         const text::MediaType& received);

// The body of a booked response: a JSON-like body decoded as JSON, an XML body by the target's
// hints, traced into the selected target, which is booked also when the body does not decode. A
// body of any other media type books only a target whose bodies cannot be decoded at all. Nothing
// without a body, a Content-Type that parses, or a selected target.
void evaluate_response_body(std::span<ResponseBodyCoverage> bodies, const ResponseInput& input);

}  // namespace kestrova::openapi
