/*
 * Logs nine distinct requests and checks the listing's order: highest count first, then reported
 * method name, host and path.
 */
#include "reports/unmatched_listing.h"

#include <gtest/gtest.h>

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::UnmatchedReason;

TEST(ListUnmatchedRequestsTest, OrdersByCountThenMethodNameHostAndPath) {
  openapi::UnmatchedRequests log;
  auto add = [&](Method method, std::string_view host, std::string_view path, std::uint64_t count) {
    log.log(method, host, path, UnmatchedReason::NoMatchingPath, count, 1.0, false);
  };
  add(Method::Get, "b", "/x", 1);
  add(Method::Delete, "b", "/x", 1);
  add(Method::Get, "a", "/y", 1);
  add(Method::Get, "a", "/x", 1);
  // An empty host sorts before "a", so this entry leads the GET group.
  add(Method::Get, "", "/x", 1);
  add(Method::Post, "z", "/z", 5);
  // Method::None is reported as TRACE, so it sorts by that name and lands last, after QUERY.
  add(Method::None, "a", "/x", 1);
  add(Method::Query, "a", "/x", 1);
  // Logged without add, which fixes the reason and the time 1.0; the distinct values here show
  // that both reach the listing, at index 1 because count 2 is second to 5.
  log.log(Method::Put, "a", "/m", UnmatchedReason::MethodNotDocumented, 2, 4.5, false);

  const std::vector<openapi::UnmatchedRequest> listed = list_unmatched_requests(log);
  std::vector<std::string> order;
  for (const auto& entry : listed) {
    order.push_back(std::string(http::reported_method_name(entry.method)) + " " + entry.host + entry.path + " " +
                    std::to_string(entry.count));
  }
  const std::vector<std::string> expected = {
      "POST z/z 5", "PUT a/m 2", "DELETE b/x 1", "GET /x 1", "GET a/x 1",
      "GET a/y 1",  "GET b/x 1", "QUERY a/x 1",  "TRACE a/x 1",
  };
  EXPECT_EQ(order, expected);
  EXPECT_EQ(listed[1].reason, UnmatchedReason::MethodNotDocumented);
  EXPECT_EQ(listed[1].first_seen_at, 4.5);
  EXPECT_EQ(log.size(), 9u);
}

}  // namespace
}  // namespace kestrova::reports
