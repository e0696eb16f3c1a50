// Booking the response of a recorded interaction on its operation: the first declared response
// whose status pattern matches (in declaration order), else the default response, else the
// operation's list of unexpected statuses. A matched response then has its body evaluated against
// the media-type target its Content-Type selects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "http/recorded.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/target_reading.h"
#include "text/media_type.h"

namespace kestrova::openapi {

// What response recording reads of an interaction's response.
struct ResponseInput {
  std::optional<std::string_view> body;          // absent when the response has none
  std::optional<std::string_view> content_type;  // absent when the header is missing
  double timestamp = 0.0;
  float elapsed = 0.0f;
  std::uint16_t status = 0;
};

// The body of a response read and traced ahead of its booking (recording.h): the body target of the
// matched response that it books, if any, and its kept reading.
struct KeptResponseBody {
  std::optional<std::size_t> body;    // nothing: the body books no target
  std::unique_ptr<KeptReading> kept;  // set with `body`
};

// Books the response on `operation`; the body of a matched response from `kept` when given (it
// must come from read_response_body on this operation's matched response), else read in place.
void book_response(OperationCoverage& operation, const ResponseInput& input, const KeptResponseBody* kept = nullptr);

// The body target a received media type selects: the first target (in stored order) one of whose
// media ranges covers it, type and subtype compared without regard to ASCII case and "*" matching
// anything; parameters play no part. Stored order wins over specificity.
[[nodiscard]] std::optional<std::size_t> select_response_body(std::span<const ResponseBodyCoverage> bodies,
                                                              const text::MediaType& received);

// The reading of a response body: which body target it books, and what to trace there.
struct ResponseBodyReading {
  std::size_t body = 0;
  TargetReading reading;
};

// The body of a booked response: a JSON-like body decoded as JSON, an XML body by the target's
// hints, to be traced into the selected target, which is booked also when the body does not
// decode. A body of any other media type books only a target whose bodies cannot be decoded at
// all. Nothing without a body, a Content-Type that parses, or a selected target.
[[nodiscard]] std::optional<ResponseBodyReading> read_response_body(std::span<const ResponseBodyCoverage> bodies,
                                                                    const ResponseInput& input);

// What response recording reads of a recorded response taken at `timestamp`; it refers into the
// response.
[[nodiscard]] ResponseInput response_input(const http::RecordedResponse& response, double timestamp);

}  // namespace kestrova::openapi
