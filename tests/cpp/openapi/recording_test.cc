#include "openapi/record/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <roaring/roaring.hh>

#include "openapi/load/loader.h"
#include "openapi/model/operation_index.h"
#include "openapi/model/path_keys.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;

using testing::Route;
using testing::state_with;

http::Interaction interaction(Method method, std::string_view url, double time = 1.0,
                              std::optional<std::uint16_t> status = std::nullopt) {
  auto request = http::new_recorded_request(method, url, {}, std::nullopt);
  EXPECT_TRUE(request) << url;
  http::Interaction result{std::move(*request), std::nullopt, time};
  if (status) result.response = http::RecordedResponse{*status, {}, std::nullopt, 0.5f};
  return result;
}

void record(CoverageState& state, const http::Interaction& interaction, std::vector<std::string> labels = {}) {
  record_interaction(state, interaction, labels);
}

OperationCoverage& operation(CoverageState& state, std::string_view key, Method method) {
  const auto index = find_path_item(state.operations, key);
  EXPECT_TRUE(index) << key;
  OperationCoverage* slot = operation_for_method((state.operations.begin() + static_cast<std::ptrdiff_t>(*index)).value(), method);
  EXPECT_NE(slot, nullptr) << key;
  return *slot;
}

// Every entry of the log as "METHOD host path count reason".
std::vector<std::string> unmatched(const CoverageState& state) {
  std::vector<std::string> out;
  for (const auto& [key, counts] : state.unmatched.entries()) {
    out.push_back(std::string(key.method_name) + " " + key.host + " " + key.path + " " + std::to_string(counts.count) +
                  " " + std::string(unmatched_reason_name(counts.reason)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RecordInteractionTest, RoutesToTheDocumentedOperation) {
  struct Case {
    std::vector<Route> routes;
    std::optional<std::string_view> base_path;
    std::vector<ServerEntry> servers;
    Method method;
    std::string_view url;
    std::string_view key;
  };
  const Case cases[] = {
      {{{"/users", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/users/", "/users"},
      {{{"/a", {Method::Get}}, {"/a/", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/a/", "/a/"},
      {{{"/a", {Method::Get}}, {"/a/", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/a", "/a"},
      {{{"/a/", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/a", "/a/"},
      {{{"/users", {Method::Get}}}, "/api", {{"/srv", std::nullopt}}, Method::Get, "http://h/srv/users", "/api/users"},
      {{{"/caf\xC3\xA9", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/caf%C3%A9", "/caf\xC3\xA9"},
      {{{"/a#b", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/a#b", "/a#b"},
      {{{"/a#b", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/a%23b", "/a#b"},
      {{{"/files/{name}.{ext}", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/files/a.b.c",
       "/files/{name}.{ext}"},
      {{{"/search?type=book", {Method::Get}}}, std::nullopt, {}, Method::Get, "http://h/search?x=1&type=book",
       "/search?type=book"},
  };
  for (const Case& c : cases) {
    CoverageState state = state_with(c.routes, c.base_path, c.servers);
    record(state, interaction(c.method, c.url, 5.0));
    EXPECT_EQ(operation(state, c.key, c.method).hits, 1u) << c.url;
    EXPECT_TRUE(state.unmatched.empty()) << c.url << " " << unmatched(state).front();
  }
}

// The router gives a request to one key of a shape. When that key's path item lacks the method,
// the request goes to the one key of the shape (a key refused for it, a query template whose path
// part it matches) that documents the method and whose template fits, read with that key's names;
// with none or several it stays undocumented at the router's key.
TEST(RecordInteractionTest, KeysSharingAShapeTakeTheMethodsTheRoutersKeyLacks) {
  const json::Value document = testing::parse(R"({"openapi": "3.1.0", "paths": {
      "/users/{id}": {"get": {}},
      "/users/{name}": {"delete": {}},
      "/s": {"get": {}},
      "/s?mode=fast": {"post": {}},
      "/t/{a}": {"post": {}},
      "/t/{b}": {"get": {}},
      "/t/{c}": {"get": {}}}})");
  struct Case {
    Method method;
    std::string_view url;
    std::string_view key;  // empty: logged as method_not_documented
  } cases[] = {
      {Method::Delete, "http://h/users/5", "/users/{name}"},
      {Method::Get, "http://h/users/5", "/users/{id}"},
      {Method::Put, "http://h/users/5", ""},
      {Method::Post, "http://h/s?debug&mode=fast", "/s?mode=fast"},
      {Method::Post, "http://h/s?mode=slow", ""},
      {Method::Get, "http://h/s?mode=fast", "/s"},
      {Method::Get, "http://h/t/1", ""},
  };
  for (const Case& c : cases) {
    CoverageState state = load_description(document, std::nullopt, std::nullopt);
    record(state, interaction(c.method, c.url));
    if (c.key.empty()) {
      EXPECT_EQ(unmatched(state).size(), 1u) << c.url;
      EXPECT_NE(unmatched(state).front().find("method_not_documented"), std::string::npos) << c.url;
    } else {
      EXPECT_EQ(operation(state, c.key, c.method).hits, 1u) << c.url;
      EXPECT_TRUE(state.unmatched.empty()) << c.url;
    }
  }
  // The path parameter is read under the name of the key that documents the method.
  CoverageState state = load_description(document, std::nullopt, std::nullopt);
  record(state, interaction(Method::Delete, "http://h/users/5"));
  EXPECT_EQ(testing::entry_counts(testing::target_named(state, "/users/{name}", Method::Delete, "name"), "/type"), "1/0");
}

// Parameters whose schema is "nullable": the text null reads as null, which the prepared schema
// admits, in every location; a parameter that is not nullable keeps it a string.
TEST(RecordInteractionTest, NullableParametersReadTheTextNullAsNull) {
  const json::Value document = testing::parse(R"({"openapi": "3.0.3", "paths": {"/p/{id}": {"get": {
      "parameters": [
        {"name": "id", "in": "path", "required": true, "schema": {"type": "integer", "nullable": true}},
        {"name": "q", "in": "query", "schema": {"type": "integer", "nullable": true}},
        {"name": "h", "in": "header", "schema": {"type": "number", "nullable": true}},
        {"name": "c", "in": "cookie", "schema": {"type": "boolean", "nullable": true}},
        {"name": "strict", "in": "query", "schema": {"type": "integer"}}],
      "responses": {"200": {"description": "ok"}}}}}})");
  CoverageState state = load_description(document, std::nullopt, std::nullopt);
  record(state, testing::request_interaction(Method::Get, "http://h/p/null?q=NULL&strict=null",
                                             {{"h", "null"}, {"cookie", "c=null"}}));
  struct Case {
    std::string_view name;
    std::string_view type;  // satisfied/violated of "type"
  } cases[] = {{"id", "1/0"}, {"q", "1/0"}, {"h", "1/0"}, {"c", "1/0"}, {"strict", "0/1"}};
  for (const Case& c : cases) {
    EXPECT_EQ(testing::entry_counts(testing::target_named(state, "/p/{id}", Method::Get, c.name), "/type"), c.type)
        << c.name;
  }
}

TEST(RecordInteractionTest, HitsCountAndTheFirstTimeStays) {
  CoverageState state = state_with({{"/users", {Method::Get}}});
  record(state, interaction(Method::Get, "http://h/users", 10.0));
  record(state, interaction(Method::Get, "http://h/users", 20.0));
  record(state, interaction(Method::Get, "http://h/users?a=1", 5.0));
  EXPECT_EQ(operation(state, "/users", Method::Get).hits, 3u);
  EXPECT_EQ(operation(state, "/users", Method::Get).first_hit, 10.0);
}

// An elapsed time left out of the sums is counted once per booked response, read in place or
// prepared ahead; a request that reaches no operation books no response and counts nothing.
TEST(RecordInteractionTest, ElapsedTimesLeftOutAreCounted) {
  CoverageState state = state_with({{"/users", {Method::Get}}});
  const auto timed = [](std::string_view url, float elapsed) {
    http::Interaction made = interaction(Method::Get, url, 1.0, 200);
    made.response->elapsed = elapsed;
    return made;
  };
  record(state, timed("http://h/users", -1.0f));
  record(state, timed("http://h/users", 0.25f));
  const http::Interaction nan = timed("http://h/users", std::nanf(""));
  const PreparedInteraction prepared = prepare_interaction(state, nan);
  record_interaction(state, nan, {}, &prepared);
  record(state, timed("http://h/nowhere", -1.0f));
  EXPECT_EQ(state.uncounted_elapsed, 2u);
  const OperationCoverage& users = operation(state, "/users", Method::Get);
  EXPECT_EQ(users.hits, 3u);
  ASSERT_EQ(users.unexpected_responses.size(), 1u);  // the slot documents no response
  EXPECT_EQ(users.unexpected_responses[0].hits, 3u);
  EXPECT_EQ(users.unexpected_responses[0].elapsed_total, 0.25f);
}

TEST(RecordInteractionTest, UnmatchedRequestsAreLoggedWithTheirReason) {
  CoverageState state = state_with({{"/a", {Method::Get}}, {"/b/", {Method::Get}}});
  record(state, interaction(Method::Post, "http://h/a/", 3.0));
  record(state, interaction(Method::Get, "http://api.test:8080/nothing/here", 4.0));
  record(state, interaction(Method::Get, "http://api.test:8080/nothing/here", 2.0));
  record(state, interaction(Method::Get, "http://other.test/nothing/here", 1.0));
  const std::vector<std::string> expected = {
      "GET api.test:8080 /nothing/here 2 no_matching_path",
      "GET other.test /nothing/here 1 no_matching_path",
      "POST h /a 1 method_not_documented",
  };
  EXPECT_EQ(unmatched(state), expected);
  const auto found = state.unmatched.entries().find(UnmatchedRequests::KeyView{"GET", "api.test:8080", "/nothing/here"});
  EXPECT_EQ(found->second.first_seen_at, 4.0);
}

TEST(RecordInteractionTest, LongUnmatchedPathsAreCutAt120Characters) {
  const std::string base = "/" + std::string(118, 'x');
  struct Case {
    std::string path;
    std::string logged;
  };
  const Case cases[] = {
      {base + "y", base + "y"},                                   // 120 characters: whole
      {base + "yz", base + "y..."},                               // 121: cut
      {base + "\xC3\xA9\xC3\xA9", base + "\xC3\xA9..."},          // counted in characters, not bytes
  };
  for (const Case& c : cases) {
    CoverageState state = state_with({{"/a", {Method::Get}}});
    std::string url = "http://h" + c.path;
    if (c.path.find('\xC3') != std::string::npos) url = "http://h" + base + "%C3%A9%C3%A9";
    record(state, interaction(Method::Get, url));
    ASSERT_EQ(state.unmatched.size(), 1u);
    EXPECT_EQ(state.unmatched.entries().begin()->first.path, c.logged);
  }
}

TEST(RecordInteractionTest, UserInformationOfTheUrlIsNeverLogged) {
  CoverageState state = state_with({{"/a", {Method::Get}}});
  record(state, interaction(Method::Get, "https://user:secret@api.test:8443/x"));
  record(state, interaction(Method::Post, "https://user:secret@api.test:8443/a"));
  record(state, interaction(Method::Get, "https://token@api.test:8443/x"));
  const std::vector<std::string> expected = {
      "GET api.test:8443 /x 2 no_matching_path",
      "POST api.test:8443 /a 1 method_not_documented",
  };
  EXPECT_EQ(unmatched(state), expected);
}

// A map with the given entries whose touched log already holds `touched`, as tracing would leave it.
coverage::KeywordMapHandle traced_map(std::size_t entries, std::vector<std::uint32_t> touched) {
  coverage::KeywordCoverageMap map;
  for (std::size_t i = 0; i < entries; ++i) {
    map.insert_entry("/k" + std::to_string(i), coverage::TargetStatus::Keyword, coverage::NeededSides::Both);
  }
  map.touched_log = std::move(touched);
  map.log_enabled = true;
  coverage::KeywordMapHandle handle;
  handle.map = coverage::SharedKeywordMap(std::move(map));
  return handle;
}

std::vector<std::uint32_t> bits(const CoverageState& state, std::string_view label) {
  const auto found = state.labels.labels.find(label);
  EXPECT_NE(found, state.labels.labels.end()) << label;
  std::vector<std::uint32_t> out;
  for (std::uint32_t value : found->second.bits()) out.push_back(value);
  return out;
}

TEST(RecordInteractionTest, LabelsCollectTheOperationTheResponseAndTouchedEntries) {
  CoverageState state = state_with({{"/other", {Method::Get}}, {"/users", {Method::Get}}});
  OperationCoverage& users = operation(state, "/users", Method::Get);
  RequestPartCoverage first;
  first.coverage = traced_map(3, {0, 1, 4, 0});  // entry 0 satisfied and violated, entry 2 satisfied
  users.targets.push_back(std::move(first));
  RequestPartCoverage second;
  second.coverage = traced_map(2, {3});
  users.targets.push_back(std::move(second));
  ResponseCoverage ok;
  ok.status = StatusPattern::from_text("2XX");
  users.responses.push_back(std::move(ok));
  ResponseCoverage odd;
  odd.status = StatusPattern::from_text("0XX");
  users.responses.push_back(std::move(odd));

  record(state, interaction(Method::Get, "http://h/users", 1.0, 204), {"a", "b", "a"});
  // Ids: operations 0 (/other) and 1 (/users); targets from 2 (3 entries) and 5 (2 entries); responses 7, 8.
  const std::vector<std::uint32_t> expected = {2, 4, 5, 8, 13, 14};
  EXPECT_EQ(bits(state, "a"), expected);
  EXPECT_EQ(bits(state, "b"), expected);
  EXPECT_EQ(state.labels.labels.size(), 2u);
  for (const RequestPartCoverage& target : users.targets) {
    EXPECT_EQ(target.coverage.log_requested, 0);
    EXPECT_TRUE(target.coverage.map->touched_log.empty());
    EXPECT_FALSE(target.coverage.map->log_enabled);
  }
  EXPECT_TRUE(state.labels.label_hit_buffer.empty());

  // A status of five digits selects no response (its hundreds are not 0), nor does any status
  // without a match and without a default; the operation id still counts.
  record(state, interaction(Method::Get, "http://h/users", 2.0, 25600), {"c"});
  EXPECT_EQ(bits(state, "c"), std::vector<std::uint32_t>{2});
  users.has_default_response = true;
  users.default_response.entry_id = 9;  // as the index would have numbered it
  record(state, interaction(Method::Get, "http://h/users", 3.0, 1000), {"d"});
  EXPECT_EQ(bits(state, "d"), (std::vector<std::uint32_t>{2, 18}));
}

TEST(RecordInteractionTest, UnlabelledAndUnmatchedInteractionsAddNoIds) {
  CoverageState state = state_with({{"/users", {Method::Get}}});
  OperationCoverage& users = operation(state, "/users", Method::Get);
  RequestPartCoverage target;
  target.coverage = traced_map(1, {});
  target.coverage.map.writable().log_enabled = false;
  users.targets.push_back(std::move(target));

  record(state, interaction(Method::Get, "http://h/users"));
  EXPECT_EQ(users.targets[0].coverage.log_requested, 0);
  EXPECT_TRUE(state.labels.labels.empty());
  EXPECT_FALSE(state.operation_index.built);

  record(state, interaction(Method::Get, "http://h/none"), {"lost"});
  record(state, interaction(Method::Post, "http://h/users"), {"lost", "too"});
  EXPECT_TRUE(bits(state, "lost").empty());
  EXPECT_TRUE(bits(state, "too").empty());
  EXPECT_EQ(users.hits, 1u);
}

TEST(RecordInteractionTest, ASharedMapKeepsItsLogAndGivesNoIds) {
  CoverageState state = state_with({{"/users", {Method::Get}}});
  OperationCoverage& users = operation(state, "/users", Method::Get);
  RequestPartCoverage first;
  first.coverage = traced_map(2, {2});
  RequestPartCoverage second;
  second.coverage = first.coverage;  // the same block: shared
  users.targets.push_back(std::move(first));
  users.targets.push_back(std::move(second));

  record(state, interaction(Method::Get, "http://h/users"), {"a"});
  EXPECT_EQ(bits(state, "a"), std::vector<std::uint32_t>{0});
  EXPECT_EQ(users.targets[0].coverage.map->touched_log, std::vector<std::uint32_t>{2});
  EXPECT_TRUE(users.targets[0].coverage.map->log_enabled);
  EXPECT_EQ(users.targets[0].coverage.log_requested, 0);
  EXPECT_EQ(users.targets[1].coverage.log_requested, 0);
}

TEST(RecordInteractionTest, RefusedLabelsAreSkipped) {
  CoverageState state = state_with({{"/users", {Method::Get}}});
  build_operation_index(state);
  for (std::size_t i = 0; i < kMaxLabels; ++i) ASSERT_TRUE(intern_label(state.labels, "l" + std::to_string(i)));
  record(state, interaction(Method::Get, "http://h/users"), {"new", "l7"});
  EXPECT_EQ(state.labels.label_overflow, 1u);
  EXPECT_EQ(bits(state, "l7"), std::vector<std::uint32_t>{0});
}

}  // namespace
}  // namespace kestrova::openapi
