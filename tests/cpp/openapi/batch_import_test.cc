/*
 * Checks how a batch of recorded interactions, imported against one named method and path
 * template, moves the counters of a coverage state and which keyword events come back. A test
 * loads a small description into a fresh state, builds its interactions, runs the import, then
 * reads the state and the flattened event texts. The state lives through the whole test, so where
 * a test imports twice, the second set of expected counts builds on the first.
 */
#include "openapi/record/batch_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "openapi/load/loader.h"
#include "openapi/model/path_keys.h"
#include "openapi/record/recording.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;
using testing::parse;

// Both templates fit the URL path /pets/mine, which lets a test tell the named operation from the
// one a router would choose. An id of 0 passes the type but fails the minimum, and the name q|x
// holds the character that separates the fields of an event text.
constexpr std::string_view kDescription = R"({
  "openapi": "3.1.0",
  "info": {"title": "t", "version": "1"},
  "paths": {
    "/pets/{id}": {"get": {
      "parameters": [
        {"name": "id", "in": "path", "required": true, "schema": {"type": "integer", "minimum": 1}},
        {"name": "q|x", "in": "query", "schema": {"type": "string"}}
      ],
      "responses": {"200": {"description": "ok"}}
    }},
    "/pets/mine": {"get": {"responses": {"200": {"description": "ok"}}}}
  }
})";

// The response stays empty here; tests that need a status, headers or a body assign one
// afterwards. The time is what first_hit is later compared with.
http::Interaction interaction(std::string_view url, double time = 1.0) {
  auto request = http::new_recorded_request(Method::Get, url, {}, std::nullopt);
  EXPECT_TRUE(request) << url;
  return http::Interaction{std::move(*request), std::nullopt, time};
}

// The result refers to the counters inside the state, not to a copy, so it must not outlive that
// state.
OperationCoverage& operation(CoverageState& state, std::string_view key) {
  const auto index = find_path_item(state.operations, key);
  EXPECT_TRUE(index) << key;
  return *operation_for_method((state.operations.begin() + static_cast<std::ptrdiff_t>(*index)).value(), Method::Get);
}

// Order and duplicates are kept, so a test can count repeated events. An outcome other than
// Satisfied or Violated reads as "skipped".
std::vector<std::string> texts(const std::vector<KeywordEvent>& events) {
  std::vector<std::string> out;
  for (const KeywordEvent& event : events) {
    const char* outcome = event.outcome == validator::TraceOutcome::Satisfied  ? "valid"
                          : event.outcome == validator::TraceOutcome::Violated ? "invalid"
                                                                               : "skipped";
    out.push_back(event.text + " " + outcome);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

TEST(BatchImport, ElapsedTimesLeftOutAreCounted) {
  CoverageState state = load_description(parse(kDescription), std::nullopt, std::nullopt);
  std::vector<http::Interaction> batch;
  for (const float elapsed : {0.5f, -2.0f, std::numeric_limits<float>::infinity()}) {
    batch.push_back(interaction("http://h/pets/5", 1.0));
    batch.back().response = http::RecordedResponse{200, {}, std::nullopt, elapsed};
  }
  EXPECT_TRUE(import_batch_interactions(state, Method::Get, "/pets/{id}", batch, {}, false).empty());
  // The two left out are -2.0 and infinity. Their interactions still count as hits, which gives
  // three hits but a total of 0.5, a value a float holds exactly, so plain equality works below.
  EXPECT_EQ(state.uncounted_elapsed, 2u);
  EXPECT_EQ(operation(state, "/pets/{id}").responses[0].hits, 3u);
  EXPECT_EQ(operation(state, "/pets/{id}").responses[0].elapsed_total, 0.5f);
}

TEST(BatchImport, EventsPerInteractionAgainstTheCountsJustBefore) {
  CoverageState state = load_description(parse(kDescription), std::nullopt, std::nullopt);
  // %7C is the encoded '|', so the query name has to be decoded before it can match the parameter
  // q|x. The ids 5, 0 and 0 give one interaction that meets the minimum of 1 and two that miss it.
  const std::vector<http::Interaction> batch = {interaction("http://h/pets/5?q%7Cx=a", 3.0),
                                                interaction("http://h/pets/0", 4.0),
                                                interaction("http://h/pets/0", 5.0)};
  const std::vector<std::string> events = texts(import_batch_interactions(state, Method::Get, "/pets/{id}",
                                                                                 batch, {}, true));
  EXPECT_TRUE(contains(events, "kestrova|schema|GET|/pets/{id}|path|id|/type valid"));
  EXPECT_TRUE(contains(events, "kestrova|schema|GET|/pets/{id}|path|id|/minimum valid"));
  // The second and third interactions each give the same "invalid" event.
  EXPECT_EQ(std::count(events.begin(), events.end(), "kestrova|schema|GET|/pets/{id}|path|id|/minimum invalid"), 2);
  // A '|' inside a field is not escaped.
  EXPECT_TRUE(contains(events, "kestrova|schema|GET|/pets/{id}|query|q|x|/type valid"));
  const OperationCoverage& pets = operation(state, "/pets/{id}");
  EXPECT_EQ(pets.hits, 3u);
  EXPECT_EQ(pets.first_hit, 3.0);

  // Without events the counters move the same way and nothing is answered.
  EXPECT_TRUE(import_batch_interactions(state, Method::Get, "/pets/{id}", batch, {}, false).empty());
  // The same batch adds 3 to the 3 hits already there, while the time of the first hit stays at
  // 3.0.
  EXPECT_EQ(operation(state, "/pets/{id}").hits, 6u);
  EXPECT_EQ(operation(state, "/pets/{id}").first_hit, 3.0);
}

TEST(BatchImport, PathParametersComeFromTheOperationsOwnTemplate) {
  CoverageState state = load_description(parse(kDescription), std::nullopt, std::nullopt);
  // The router gives /pets/mine to its own key; the named operation's template still reads id=mine.
  std::vector<std::string> events = texts(import_batch_interactions(
      state, Method::Get, "/pets/{id}", std::vector{interaction("http://h/pets/mine")}, {}, true));
  // The text "mine" is no integer, so the type check fails. The hit still goes to the named
  // operation, and /pets/mine stays at 0.
  EXPECT_TRUE(contains(events, "kestrova|schema|GET|/pets/{id}|path|id|/type invalid"));
  EXPECT_EQ(operation(state, "/pets/{id}").hits, 1u);
  EXPECT_EQ(operation(state, "/pets/mine").hits, 0u);
  // A URL that fits no template is counted without path values.
  events = texts(import_batch_interactions(state, Method::Get, "/pets/{id}",
                                                  std::vector{interaction("http://h/other/path")}, {}, true));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(operation(state, "/pets/{id}").hits, 2u);
}

TEST(BatchImport, ResponseEventsCarryTheStatusKeyOrDefault) {
  constexpr std::string_view kResponses = R"({
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {"/r": {"get": {"responses": {
      "2XX": {"description": "ok", "content": {"application/json": {"schema": {"type": "object"}}}},
      "default": {"description": "d", "content": {"application/json": {"schema": {"type": "string"}}}}
    }}}}
  })";
  CoverageState state = load_description(parse(kResponses), std::nullopt, std::nullopt);
  std::vector<http::Interaction> batch;
  // 201 falls under the range key 2XX, while 500 has no key of its own and goes to default. Both
  // carry the body {}, an object, so it passes the first schema and fails the second, which wants
  // a string.
  for (std::uint16_t status : {201, 500}) {
    http::Interaction one = interaction("http://h/r");
    http::HeaderMap headers;
    headers.insert("Content-Type", "application/json");
    one.response = http::RecordedResponse{status, std::move(headers), std::string("{}"), 0.1f};
    batch.push_back(std::move(one));
  }
  const std::vector<std::string> events =
      texts(import_batch_interactions(state, Method::Get, "/r", batch, {}, true));
  EXPECT_TRUE(contains(events, "kestrova|response|GET|/r|2XX|application/json|/type valid"));
  EXPECT_TRUE(contains(events, "kestrova|response|GET|/r|default|application/json|/type invalid"));
}

TEST(BatchImport, UndocumentedOperationsAreLoggedUnmatched) {
  CoverageState state = load_description(parse(kDescription), std::nullopt, std::nullopt);
  const std::vector<http::Interaction> batch = {interaction("http://user:pw@h/pets/1"), interaction("http://h/x")};
  // The path /pets/{id} is described but has no POST, whereas /nowhere is not described at all, so
  // the two calls end with different reasons.
  EXPECT_TRUE(import_batch_interactions(state, Method::Post, "/pets/{id}", batch, {}, true).empty());
  EXPECT_TRUE(import_batch_interactions(state, Method::Get, "/nowhere", batch, {}, true).empty());
  std::vector<std::string> logged;
  // Two interactions per call still leave one entry per call, because the logged path is the
  // template passed in, not the path of the URL. The host comes without the user:pw@ part.
  for (const auto& [key, counts] : state.unmatched.entries()) {
    logged.push_back(key.host + " " + key.path + " " + std::string(unmatched_reason_name(counts.reason)));
  }
  // Sorting frees the comparison from the order in which entries() yields its keys.
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{"h /nowhere no_matching_path", "h /pets/{id} method_not_documented"}));
  EXPECT_EQ(operation(state, "/pets/{id}").hits, 0u);
}

TEST(BatchImport, LabelsTakeTheOperationOncePerBatch) {
  CoverageState state = load_description(parse(kDescription), std::nullopt, std::nullopt);
  const std::vector<std::string> labels = {"run"};
  const std::vector<http::Interaction> batch = {interaction("http://h/pets/5"), interaction("http://h/pets/6")};
  (void)import_batch_interactions(state, Method::Get, "/pets/{id}", batch, labels, false);
  const LabelBitmap& bitmap = state.labels.labels.begin()->second;
  // An operation's place in the bitmap is twice its entry id. The label must not spread to
  // /pets/mine, which the batch never named.
  EXPECT_TRUE(bitmap.contains(operation(state, "/pets/{id}").entry_id * 2));
  EXPECT_FALSE(bitmap.contains(operation(state, "/pets/mine").entry_id * 2));
  // No label hit is left waiting in the buffer once the import returns, so the bitmap can be read
  // at once.
  EXPECT_TRUE(state.labels.label_hit_buffer.empty());
  // The touched entries of the path target joined the label too.
  EXPECT_GT(bitmap.cardinality(), 1u);
}

}  // namespace
}  // namespace kestrova::openapi
