/*
 * Joins each registry key with its counters into one flat record, then sorts those records with a
 * single comparator before returning them.
 */
#include "reports/unmatched_listing.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "http/methods.h"

namespace kestrova::reports {

std::vector<openapi::UnmatchedRequest> list_unmatched_requests(const openapi::UnmatchedRequests& registry) {
  std::vector<openapi::UnmatchedRequest> listed;
  listed.reserve(registry.size());
  for (const auto& [key, counts] : registry.entries()) {
    listed.push_back({key.host, key.path, counts.count, counts.first_seen_at, counts.method, counts.reason});
  }
  // Equal counts fall back to the reported method name, host and path; the views spare the tuples
  // a copy of the text. Records that tie on everything keep registry order because the sort is
  // stable.
  std::stable_sort(listed.begin(), listed.end(), [](const openapi::UnmatchedRequest& a, const openapi::UnmatchedRequest& b) {
    if (a.count != b.count) return a.count > b.count;
    return std::tuple(http::reported_method_name(a.method), std::string_view(a.host), std::string_view(a.path)) <
           std::tuple(http::reported_method_name(b.method), std::string_view(b.host), std::string_view(b.path));
  });
  return listed;
}

}  // namespace kestrova::reports
