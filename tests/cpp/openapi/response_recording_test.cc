/*
 * Checks how an observed response is booked on an operation. The status picks the first matching
 * declared response, else the default one if the operation has it, else an entry per status among
 * the unexpected ones; that entry gathers hits, the time of its first hit and the elapsed sum. If
 * the response has a body and a content type, a body target of the chosen response may then trace
 * it against its schema. The status and timing tests use hand-built operations, the body tests a
 * loaded description.
 */
#include "openapi/record/response_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "openapi/load/loader.h"
#include "openapi/model/path_keys.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

// Sets nothing but the status pattern, so booking here touches no body targets.
ResponseCoverage declared(std::string_view key) {
  ResponseCoverage response;
  response.status = StatusPattern::from_text(key);
  return response;
}

// Elapsed is in seconds, while averages are in milliseconds. Body and content type stay at their
// defaults; the tests that need them set them afterwards.
ResponseInput input(std::uint16_t status, double time, float elapsed = 0.5f) {
  ResponseInput result;
  result.status = status;
  result.timestamp = time;
  result.elapsed = elapsed;
  return result;
}

TEST(BookResponse, FirstMatchingPatternInDeclarationOrder) {
  OperationCoverage operation;
  operation.responses = {declared("200"), declared("2XX")};
  // Matches both patterns, and the earlier entry takes it. With the two swapped, 2XX would count
  // three hits and 200 none.
  book_response(operation, input(200, 1.0));
  book_response(operation, input(204, 2.0));
  book_response(operation, input(204, 3.0, 0.25f));
  EXPECT_EQ(operation.responses[0].hits, 1u);
  EXPECT_EQ(operation.responses[1].hits, 2u);
  // The later hit at 3.0 must not replace the first time. The sum is 0.5 + 0.25.
  EXPECT_EQ(operation.responses[1].first_hit_at, 2.0);
  EXPECT_FLOAT_EQ(operation.responses[1].elapsed_total, 0.75f);
  EXPECT_TRUE(operation.unexpected_responses.empty());
}

TEST(BookResponse, DefaultThenUnexpected) {
  OperationCoverage with_default;
  with_default.responses = {declared("200")};
  // The default entry exists in every operation; this flag is what makes it eligible.
  with_default.has_default_response = true;
  book_response(with_default, input(201, 4.0));
  EXPECT_EQ(with_default.default_response.hits, 1u);
  EXPECT_EQ(with_default.default_response.first_hit_at, 4.0);
  EXPECT_EQ(with_default.responses[0].hits, 0u);

  OperationCoverage without;  // documents no response at all
  book_response(without, input(500, 5.0, 1.0f));
  book_response(without, input(500, 6.0, 2.0f));
  book_response(without, input(404, 7.0));
  // Repeated statuses share an entry, and entries keep the order of first arrival, so 500 stays in
  // front of 404.
  ASSERT_EQ(without.unexpected_responses.size(), 2u);
  EXPECT_EQ(without.unexpected_responses[0].status, 500);
  EXPECT_EQ(without.unexpected_responses[0].hits, 2u);
  EXPECT_EQ(without.unexpected_responses[0].first_hit_at, 5.0);
  EXPECT_FLOAT_EQ(without.unexpected_responses[0].elapsed_total, 3.0f);
  EXPECT_EQ(without.unexpected_responses[1].status, 404);
}

// A time that is not a finite number of seconds, or is below 0, is left out of the sum (the hit still
// counts, and so does the time left out, with its response); a sum saturates at the largest float,
// so every sum stays finite. The average is the mean of the times counted, none where none was.
TEST(BookResponse, OnlyFiniteTimesNotBelowZeroAreAddedAndSumsSaturate) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kLargest = std::numeric_limits<float>::max();
  OperationCoverage operation;
  operation.responses = {declared("200")};
  // Counted are 0.5, 0.25 and -0.0, which does not compare below zero; the other four are left
  // out. That gives 0.75 s over 3 times, or 250 ms, though there are 7 hits. Booking both statuses
  // checks declared and unexpected entries against the same rule.
  for (const float elapsed : {0.5f, kInf, -kInf, std::nanf(""), -1.0f, 0.25f, -0.0f}) {
    book_response(operation, input(200, 1.0, elapsed));
    book_response(operation, input(500, 1.0, elapsed));
  }
  EXPECT_EQ(operation.responses[0].hits, 7u);
  EXPECT_EQ(operation.responses[0].elapsed_total, 0.75f);
  EXPECT_EQ(operation.responses[0].uncounted_elapsed, 4u);
  EXPECT_EQ(average_elapsed_ms(operation.responses[0]), 250.0f);
  ASSERT_EQ(operation.unexpected_responses.size(), 1u);
  EXPECT_EQ(operation.unexpected_responses[0].elapsed_total, 0.75f);
  EXPECT_EQ(operation.unexpected_responses[0].uncounted_elapsed, 4u);
  EXPECT_EQ(average_elapsed_ms(operation.unexpected_responses[0]), 250.0f);

  // The very first time of a new unexpected entry has to pass the same filter; stored unchecked, a
  // NaN would spoil every later sum.
  OperationCoverage first_unexpected;
  book_response(first_unexpected, input(500, 1.0, std::nanf("")));
  EXPECT_EQ(first_unexpected.unexpected_responses[0].elapsed_total, 0.0f);
  EXPECT_EQ(first_unexpected.unexpected_responses[0].uncounted_elapsed, 1u);
  EXPECT_FALSE(average_elapsed_ms(first_unexpected.unexpected_responses[0]).has_value());

  // One time of 1 s and one left out: 1000 ms, not 500; a time left out alone: no average, not 0.
  const struct {
    std::vector<float> times;
    std::optional<float> average;
  } averages[] = {
      {{1.0f, std::nanf("")}, 1000.0f},
      {{std::nanf("")}, std::nullopt},
      {{-1.0f, kInf}, std::nullopt},
      {{0.0f}, 0.0f},
      {{0.5f, 0.25f, -0.5f}, 375.0f},
      {{}, std::nullopt},
  };
  for (const auto& c : averages) {
    // A new operation per case keeps the sums apart. The last case books nothing and so must have
    // no average.
    OperationCoverage booked;
    booked.responses = {declared("200")};
    for (const float elapsed : c.times) book_response(booked, input(200, 1.0, elapsed));
    EXPECT_EQ(average_elapsed_ms(booked.responses[0]), c.average) << c.times.size();
  }

  // The second of these additions would already overflow to infinity; the third shows that a
  // saturated sum stays put.
  for (int i = 0; i < 3; ++i) {
    book_response(operation, input(200, 1.0, kLargest));
    book_response(operation, input(500, 1.0, kLargest));
  }
  EXPECT_EQ(operation.responses[0].elapsed_total, kLargest);
  EXPECT_EQ(operation.unexpected_responses[0].elapsed_total, kLargest);
  // Turning seconds into milliseconds multiplies by 1000, which would overflow here, so the
  // average saturates as well.
  EXPECT_EQ(average_elapsed_ms(kLargest, 1), kLargest);
  EXPECT_EQ(average_elapsed_ms(0.75f, 3), 250.0f);
}

TEST(BookResponse, StatusesAboveThreeDigitsMatchNoPattern) {
  OperationCoverage operation;
  operation.responses = {declared("2XX")};
  book_response(operation, input(25600, 1.0));  // 25600 / 100 = 256 would wrap to 0 in one byte
  // Its last three digits read 200, but a match on those alone would be wrong. As the two statuses
  // differ, each gets its own unexpected entry.
  book_response(operation, input(1200, 1.0));
  EXPECT_EQ(operation.responses[0].hits, 0u);
  ASSERT_EQ(operation.unexpected_responses.size(), 2u);
}

// The two JSON ranges require different properties, so the outcome of "required" tells which of
// them took a body. The XML name "num" differs from the property "n" to show that the schema's
// hints are used.
constexpr std::string_view kDescription = R"({
  "openapi": "3.1.0",
  "info": {"title": "t", "version": "1"},
  "paths": {"/r": {"get": {"responses": {
    "200": {"description": "ok", "content": {
      "application/*": {"schema": {"type": "object", "required": ["a"]}},
      "application/json": {"schema": {"type": "object", "required": ["b"]}},
      "text/xml": {"schema": {"type": "object", "properties": {"n": {"type": "integer", "xml": {"name": "num"}}}}}}},
    "201": {"description": "created", "content": {"text/plain": {"schema": {"type": "string"}}}},
    "202": {"description": "accepted", "content": {"*/*": {"schema": {"type": "string"}}}}
  }}}}
})";

// Owns the loaded state; the references its methods return point into it and are valid as long as
// it lives.
struct Loaded {
  CoverageState state = load_description(testing::parse(kDescription), std::nullopt, std::nullopt);
  OperationCoverage& operation() {
    const auto index = find_path_item(state.operations, "/r");
    return *operation_for_method((state.operations.begin() + static_cast<std::ptrdiff_t>(*index)).value(),
                           http::Method::Get);
  }
  // The response index follows the stored order: 0 is 200, 1 is 201, 2 is 202. A missing target
  // fails the test but still has to return something, so the first body stands in and the list
  // must not be empty.
  ResponseBodyCoverage& body(std::size_t response, std::string_view essence) {
    for (ResponseBodyCoverage& target : operation().responses[response].bodies) {
      if (target.media_type.essence() == essence) return target;
    }
    ADD_FAILURE() << essence;
    return operation().responses[response].bodies.front();
  }
  void respond(std::uint16_t status, std::optional<std::string_view> content_type,
               std::optional<std::string_view> body) {
    ResponseInput in = input(status, 1.0);
    in.content_type = content_type;
    in.body = body;
    book_response(operation(), in);
  }
};

// Gives "satisfied/violated" for one schema keyword, such as "0/1". An unknown pointer gives a
// text that equals no count and names the pointer in the failure message.
std::string counts(const ResponseBodyCoverage& target, std::string_view pointer) {
  const coverage::KeywordCoverageMap& map = target.coverage.map.get();
  const auto index = map.find_entry(pointer);
  if (!index) return "no entry " + std::string(pointer);
  return std::to_string(map.entry(*index).satisfied) + "/" + std::to_string(map.entry(*index).violated);
}

TEST(ResponseBodies, TheFirstStoredRangeTakesTheBody) {
  Loaded loaded;
  // The loader stores the more specific application/json first, so it takes JSON; a
  // problem+json body falls to application/* and is read as JSON too.
  loaded.respond(200, "application/json", R"({"a": 1})");
  loaded.respond(200, "application/problem+json", R"({"b": 1})");
  // Each body holds the property the other range requires, so both count a violation. Had the
  // ranges been swapped, both would read "1/0".
  EXPECT_EQ(counts(loaded.body(0, "application/json"), "/required"), "0/1");
  EXPECT_EQ(counts(loaded.body(0, "application/*"), "/required"), "0/1");
  // An undecodable JSON body books the target and traces nothing.
  loaded.respond(200, "application/json", "{");
  EXPECT_EQ(loaded.body(0, "application/json").coverage.traced_count, 2u);
  EXPECT_EQ(counts(loaded.body(0, "application/json"), "/required"), "0/1");
  // XML is read with the target's hints: the element "num" is the property n.
  loaded.respond(200, "text/xml; charset=utf-8", "<r><num>5</num></r>");
  EXPECT_EQ(counts(loaded.body(0, "text/xml"), "/properties/n/type"), "1/0");
  // No target for text/plain; no body or no Content-Type: the response itself still counts.
  loaded.respond(200, "text/plain", "x");
  loaded.respond(200, std::nullopt, "{}");
  loaded.respond(200, "application/json", std::nullopt);
  // All seven calls above answered 200, including those whose body reached no target.
  EXPECT_EQ(loaded.operation().responses[0].hits, 7u);
  EXPECT_EQ(loaded.body(0, "application/json").coverage.traced_count, 2u);
  EXPECT_EQ(loaded.body(0, "application/*").coverage.traced_count, 1u);
}

TEST(ResponseBodies, UnreadableBodiesCountOnlyForTargetsThatCanReadNothing) {
  Loaded loaded;
  loaded.respond(201, "text/plain", "hello");
  EXPECT_EQ(loaded.body(1, "text/plain").coverage.traced_count, 1u);
  loaded.respond(202, "text/plain", "hello");
  EXPECT_EQ(loaded.body(2, "*/*").coverage.traced_count, 0u);
}

}  // namespace
}  // namespace kestrova::openapi
