// The unmatched-request log as reports list it.
#pragma once

#include <vector>

#include "openapi/model/unmatched_requests.h"

namespace kestrova::reports {

// Copies of every entry, sorted by count (larger first), then method name, host and path (byte by
// byte, a proper prefix first). The log is not changed.
[[nodiscard]] std::vector<openapi::UnmatchedRequest> list_unmatched_requests(
    const openapi::UnmatchedRequests& registry);

}  // namespace kestrova::reports
