/*
 * Checks the log that counts requests which match no documented operation. Each test builds its
 * own UnmatchedRequests, feeds it through log() and inspects the result through size(), overflow()
 * and entries(). An entry is keyed by method name, host and path, and repeated calls with one key
 * add to its count. The last argument of log() separates a freshly recorded request (false) from a
 * merged one (true), and only a merged one can change the stored time.
 */
#include "openapi/model/unmatched_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kestrova::openapi {
namespace {

using http::Method;

// Looks a key up without changing the log and gives nullptr when it is absent. The pointer refers
// to the log's own entry, so it must not outlive the log. Tests that dereference it at once rely
// on the key having been logged.
const UnmatchedRequests::Counts* find(const UnmatchedRequests& log, std::string_view method, std::string_view host,
                                      std::string_view path) {
  const auto found = log.entries().find(UnmatchedRequests::KeyView{method, host, path});
  return found == log.entries().end() ? nullptr : &found->second;
}

TEST(UnmatchedRequestsTest, AKnownKeyAddsToItsCountAndKeepsItsFirstReasonAndTime) {
  UnmatchedRequests log;
  log.log(Method::Get, "api.test", "/x", UnmatchedReason::NoMatchingPath, 1, 10.0, false);
  // The time 5.0 is earlier than 10.0 but is not taken over, because the last argument marks the
  // request as recorded and not merged.
  log.log(Method::Get, "api.test", "/x", UnmatchedReason::MethodNotDocumented, 1, 5.0, false);
  ASSERT_EQ(log.size(), 1u);
  const auto* entry = find(log, "GET", "api.test", "/x");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->count, 2u);
  EXPECT_EQ(entry->first_seen_at, 10.0);
  EXPECT_EQ(entry->reason, UnmatchedReason::NoMatchingPath);
}

TEST(UnmatchedRequestsTest, TimesThatAreNotFiniteCountAsUnknown) {
  UnmatchedRequests log;
  // NaN is stored as 0.0, the value that stands for an unknown time.
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, 1, std::nan(""), false);
  EXPECT_EQ(find(log, "GET", "h", "/p")->first_seen_at, 0.0);
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, 1, 7.0, false);  // recorded: not filled in
  EXPECT_EQ(find(log, "GET", "h", "/p")->first_seen_at, 0.0);
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, 1, 7.0, true);  // merged: filled in
  EXPECT_EQ(find(log, "GET", "h", "/p")->first_seen_at, 7.0);
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, 1, 9.0, true);  // later: kept
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, 1, 0.0, true);  // unknown: kept
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, 1, INFINITY, true);
  EXPECT_EQ(find(log, "GET", "h", "/p")->first_seen_at, 7.0);
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, 1, 3.0, true);  // earlier: replaces
  EXPECT_EQ(find(log, "GET", "h", "/p")->first_seen_at, 3.0);
  // Each of the seven calls above counted, including those whose time was ignored.
  EXPECT_EQ(find(log, "GET", "h", "/p")->count, 7u);
}

TEST(UnmatchedRequestsTest, TheThousandAndFirstKeyOverflowsWhileKnownKeysStillCount) {
  UnmatchedRequests log;
  // Fills the log to its limit of 1000 distinct keys.
  for (int i = 0; i < 1000; ++i) {
    log.log(Method::Get, "h", "/p" + std::to_string(i), UnmatchedReason::NoMatchingPath, 1, 1.0, false);
  }
  // Overflow adds up requests, not calls: 3 from this one plus 1 from the next make 4. The POST is
  // a new key although "/p0" is known, since the method is part of the key.
  log.log(Method::Get, "h", "/new", UnmatchedReason::NoMatchingPath, 3, 1.0, false);
  log.log(Method::Post, "h", "/p0", UnmatchedReason::NoMatchingPath, 1, 1.0, false);
  EXPECT_EQ(log.size(), 1000u);
  EXPECT_EQ(log.overflow(), 4u);
  log.log(Method::Get, "h", "/p999", UnmatchedReason::NoMatchingPath, 1, 1.0, false);
  EXPECT_EQ(find(log, "GET", "h", "/p999")->count, 2u);
  EXPECT_EQ(log.overflow(), 4u);
  // The overflow already holds 4, so adding the maximum must stop at the maximum and not wrap
  // round to 3.
  log.log(Method::Get, "h", "/newer", UnmatchedReason::NoMatchingPath, std::numeric_limits<std::uint64_t>::max(),
          1.0, false);
  EXPECT_EQ(log.overflow(), std::numeric_limits<std::uint64_t>::max());
}

TEST(UnmatchedRequestsTest, CountsSaturate) {
  UnmatchedRequests log;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, max - 1, 1.0, true);
  // A plain sum of max - 1 and 5 would wrap to 3; the count stays at max instead.
  log.log(Method::Get, "h", "/p", UnmatchedReason::NoMatchingPath, 5, 1.0, true);
  EXPECT_EQ(find(log, "GET", "h", "/p")->count, max);
}

TEST(UnmatchedRequestsTest, KeysAreComparedPartByPart) {
  // With the parts joined by 0x1F these two would share one key; a decoded path may hold that byte.
  UnmatchedRequests log;
  // The literal is split after \x1F because a following "c" or "b" would be read as another hex
  // digit of the escape.
  log.log(Method::Get, "a", std::string("b\x1F") + "c", UnmatchedReason::NoMatchingPath, 1, 1.0, false);
  log.log(Method::Get, std::string("a\x1F") + "b", "c", UnmatchedReason::NoMatchingPath, 1, 2.0, false);
  EXPECT_EQ(log.size(), 2u);
  // Codes that name no method share the TRACE name, as they do in every listing.
  log.log(Method::Trace, "h", "/p", UnmatchedReason::NoMatchingPath, 1, 1.0, false);
  log.log(Method::None, "h", "/p", UnmatchedReason::NoMatchingPath, 1, 1.0, false);
  EXPECT_EQ(find(log, "TRACE", "h", "/p")->count, 2u);
  EXPECT_EQ(find(log, "TRACE", "h", "/p")->method, 128u);
}

TEST(UnmatchedRequestsTest, UserInformationNeverReachesTheLog) {
  UnmatchedRequests log;
  // Everything up to the last "@" is dropped and the port is kept. Both hosts therefore become
  // "api.test:8080" and share one entry, even though the second has two "@" signs.
  log.log(Method::Get, "user:secret@api.test:8080", "/x", UnmatchedReason::NoMatchingPath, 1, 1.0, false);
  log.log(Method::Get, "a@b@api.test:8080", "/x", UnmatchedReason::NoMatchingPath, 1, 1.0, true);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.entries().begin()->first.host, "api.test:8080");
  EXPECT_EQ(log.entries().begin()->second.count, 2u);
}

}  // namespace
}  // namespace kestrova::openapi
