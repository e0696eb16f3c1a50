// Recording into one map from many threads through the entry the Python methods use once they
// have detached from the interpreter. Run under ThreadSanitizer as well (scripts/test).
#include "map/map_recording.h"

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "openapi/model/path_keys.h"

namespace kestrova::map {
namespace {

using http::Method;

// The base path ends up in the stored keys: with "/api", the entry inserted as "/users/{id}" is
// later found under "/api/users/{id}". Only GET is documented on both paths, so a POST to "/users"
// matches a path but no operation.
std::unique_ptr<MapRecord> users_map(std::optional<std::string_view> base_path = std::nullopt) {
  auto record = std::make_unique<MapRecord>();
  record->state = openapi::new_coverage_state(2, base_path, std::nullopt);
  openapi::PathItem& users = openapi::insert_path_item(record->state, "/users");
  EXPECT_NE(openapi::add_operation_slot(users, Method::Get), nullptr);
  openapi::PathItem& user = openapi::insert_path_item(record->state, "/users/{id}");
  EXPECT_NE(openapi::add_operation_slot(user, Method::Get), nullptr);
  return record;
}

// Builds an interaction that has no response; the given time is what later shows up in fields such
// as first_hit.
http::Interaction interaction(Method method, std::string_view url, double time) {
  auto request = http::new_recorded_request(method, url, {}, std::nullopt);
  EXPECT_TRUE(request) << url;
  return http::Interaction{std::move(*request), std::nullopt, time};
}

// The key must be the stored template, base path included, not a concrete URL path. The returned
// reference points into the record and no lock is taken here, so call this only when no other
// thread is recording.
openapi::OperationCoverage& operation(MapRecord& record, std::string_view key, Method method) {
  const auto index = openapi::find_path_item(record.state.operations, key);
  EXPECT_TRUE(index) << key;
  openapi::PathItem& item = (record.state.operations.begin() + static_cast<std::ptrdiff_t>(*index)).value();
  openapi::OperationCoverage* slot = openapi::operation_for_method(item, method);
  EXPECT_NE(slot, nullptr) << key;
  return *slot;
}

// Sums the counts instead of counting entries, because repeats of one method, path and reason
// share an entry: two POSTs to "/users" give one entry with count 2.
std::uint64_t unmatched_count(const MapRecord& record) {
  std::uint64_t total = 0;
  for (const auto& [key, counts] : record.state.unmatched.entries()) total += counts.count;
  return total;
}

TEST(MapRecordingTest, EightThreadsRecordEveryInteractionExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10'000;
  auto record = users_map();
  const http::Interaction list = interaction(Method::Get, "http://localhost/users", 2.0);
  const http::Interaction one = interaction(Method::Get, "http://localhost/users/7", 3.0);
  const http::Interaction missing = interaction(Method::Get, "http://localhost/nowhere", 4.0);
  const http::Interaction undocumented = interaction(Method::Post, "http://localhost/users", 5.0);
  const std::vector<std::string> labels = {"smoke", "smoke", "thread"};

  // Holds every thread until all eight have started, so that their recording loops overlap instead
  // of running one after another.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const std::vector<std::string> none;
      for (int i = 0; i < kPerThread; ++i) {
        // The offset by t makes neighbouring threads record different interactions at the same
        // step. Since 10,000 is a multiple of 4, each thread still picks each interaction exactly
        // 2,500 times.
        const http::Interaction* chosen[] = {&list, &one, &missing, &undocumented};
        record_into_map(*record, *chosen[(i + t) % 4], i % 2 == 0 ? labels : none);
      }
    });
  }
  // Joining comes before the checks because they read the state without the lock.
  for (std::thread& thread : threads) thread.join();

  // 8 * 10,000 / 4 = 20,000 recordings of each interaction; a lost or doubled update shifts one of
  // the totals below.
  constexpr std::uint64_t kEach = kThreads * kPerThread / 4;
  EXPECT_EQ(operation(*record, "/users", Method::Get).hits, kEach);
  EXPECT_EQ(operation(*record, "/users/{id}", Method::Get).hits, kEach);
  // Both the unknown path and the undocumented method land here, hence twice 20,000.
  EXPECT_EQ(unmatched_count(*record), 2 * kEach);
  // "smoke" is passed twice per call and by every thread, yet is stored once beside "thread".
  EXPECT_EQ(record->state.labels.labels.size(), 2u);
  EXPECT_FALSE(record->lock.poisoned());
}

// Poison is only a mark: neither recording nor adding an error is refused because of it.
TEST(MapRecordingTest, PoisonedMapStillRecords) {
  auto record = users_map();
  record->lock.poison();
  record_into_map(*record, interaction(Method::Get, "http://localhost/users", 1.0), {});
  EXPECT_EQ(operation(*record, "/users", Method::Get).hits, 1u);
  add_operation_error(*record, Method::Get, "/users", "boom");
  EXPECT_EQ(operation(*record, "/users", Method::Get).errors.size(), 1u);
}

TEST(MapRecordingTest, ErrorsReachTheOperationByTemplateKey) {
  auto record = users_map("/api");
  struct Case {
    Method method;
    std::string_view path;
    std::size_t errors_on_user;  // messages on GET /api/users/{id} afterwards
  };
  // The cases run in order against one record, so the counts are cumulative: the first adds
  // "timeout" and the rest must leave the total at 1.
  const Case cases[] = {
      {Method::Get, "/users/{id}", 1},                       // the base path put in front
      {Method::Get, "/api/users/{id}", 1},                   // already there; the same text once
      {Method::Get, "http://localhost/api/users/{id}", 1},   // a full URL's path
      {Method::Get, "/users/42", 1},                         // a concrete path is not routed
      {Method::Delete, "/users/{id}", 1},                    // undocumented method: dropped
  };
  for (const Case& c : cases) {
    add_operation_error(*record, c.method, c.path, "timeout");
    EXPECT_EQ(operation(*record, "/api/users/{id}", Method::Get).errors.size(), c.errors_on_user) << c.path;
  }
  // A different text on the same operation is kept as a second message.
  add_operation_error(*record, Method::Get, "/users/{id}", "refused");
  EXPECT_EQ(operation(*record, "/api/users/{id}", Method::Get).errors.size(), 2u);
  // Errors that found no operation are not logged as unmatched traffic either.
  EXPECT_EQ(unmatched_count(*record), 0u);
}

TEST(MapRecordingTest, BatchForAnUndocumentedOperationIsLoggedUnmatched) {
  auto record = users_map();
  const std::vector<http::Interaction> batch = {interaction(Method::Post, "http://localhost/users", 1.0),
                                                interaction(Method::Post, "http://localhost/users", 2.0)};
  EXPECT_TRUE(import_into_map(*record, Method::Post, "/users", batch, {}, true).empty());
  // The method and path arguments decide where the batch is counted, not the requests inside it:
  // these are POSTs to "/users" but are logged as GET "/elsewhere".
  EXPECT_TRUE(import_into_map(*record, Method::Get, "/elsewhere", batch, {}, true).empty());
  std::vector<std::string> logged;
  for (const auto& [key, counts] : record->state.unmatched.entries()) {
    logged.push_back(std::string(key.method_name) + " " + key.path + " " + std::to_string(counts.count) + " " +
                     std::string(openapi::unmatched_reason_name(counts.reason)));
  }
  // Sorted so that the comparison does not depend on the order of the unmatched entries.
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{"GET /elsewhere 2 no_matching_path",
                                              "POST /users 2 method_not_documented"}));
  EXPECT_TRUE(import_into_map(*record, Method::Get, "/users", batch, {}, false).empty());
  EXPECT_EQ(operation(*record, "/users", Method::Get).hits, 2u);
  // The batch holds times 1.0 and 2.0, and the earlier one is kept.
  EXPECT_EQ(operation(*record, "/users", Method::Get).first_hit, 1.0);
}

}  // namespace
}  // namespace kestrova::map
