#include "openapi/response_recording.h"

#include <cstdint>

namespace kestrova::openapi {
namespace {

void book_declared(ResponseCoverage& response, const ResponseInput& input) {
  if (response.hits == 0) response.first_hit_at = input.timestamp;
  response.elapsed_total += input.elapsed;
  if (response.hits != UINT32_MAX) ++response.hits;
  // Stand-in until body decoding exists: the body targets of the response are left untouched.
}

}  // namespace

void book_response(OperationCoverage& operation, const ResponseInput& input) {
  // StatusPattern::matches reads the hundreds as the whole status / 100, so a status above 999
  // matches no declared pattern and falls to the default or the unexpected list.
  for (ResponseCoverage& response : operation.responses) {
    if (response.status.matches(input.status)) {
      book_declared(response, input);
      return;
    }
  }
  if (operation.has_default_response) {
    book_declared(operation.default_response, input);
    return;
  }
  for (UnexpectedResponse& unexpected : operation.unexpected_responses) {
    if (unexpected.status == input.status) {
      unexpected.elapsed_total += input.elapsed;
      if (unexpected.hits != UINT32_MAX) ++unexpected.hits;
      return;
    }
  }
  operation.unexpected_responses.push_back({input.status, input.timestamp, 1, input.elapsed});
}

}  // namespace kestrova::openapi
