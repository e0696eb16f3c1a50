#include "openapi/response_recording.h"

#include <gtest/gtest.h>

namespace kestrova::openapi {
namespace {

ResponseCoverage declared(std::string_view key) {
  ResponseCoverage response;
  response.status = StatusPattern::from_text(key);
  return response;
}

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
  book_response(operation, input(200, 1.0));
  book_response(operation, input(204, 2.0));
  book_response(operation, input(204, 3.0, 0.25f));
  EXPECT_EQ(operation.responses[0].hits, 1u);
  EXPECT_EQ(operation.responses[1].hits, 2u);
  EXPECT_EQ(operation.responses[1].first_hit_at, 2.0);
  EXPECT_FLOAT_EQ(operation.responses[1].elapsed_total, 0.75f);
  EXPECT_TRUE(operation.unexpected_responses.empty());
}

TEST(BookResponse, DefaultThenUnexpected) {
  OperationCoverage with_default;
  with_default.responses = {declared("200")};
  with_default.has_default_response = true;
  book_response(with_default, input(201, 4.0));
  EXPECT_EQ(with_default.default_response.hits, 1u);
  EXPECT_EQ(with_default.default_response.first_hit_at, 4.0);
  EXPECT_EQ(with_default.responses[0].hits, 0u);

  OperationCoverage without;  // documents no response at all
  book_response(without, input(500, 5.0, 1.0f));
  book_response(without, input(500, 6.0, 2.0f));
  book_response(without, input(404, 7.0));
  ASSERT_EQ(without.unexpected_responses.size(), 2u);
  EXPECT_EQ(without.unexpected_responses[0].status, 500);
  EXPECT_EQ(without.unexpected_responses[0].hits, 2u);
  EXPECT_EQ(without.unexpected_responses[0].first_hit_at, 5.0);
  EXPECT_FLOAT_EQ(without.unexpected_responses[0].elapsed_total, 3.0f);
  EXPECT_EQ(without.unexpected_responses[1].status, 404);
}

TEST(BookResponse, StatusesAboveThreeDigitsMatchNoPattern) {
  OperationCoverage operation;
  operation.responses = {declared("2XX")};
  book_response(operation, input(25600, 1.0));  // 25600 / 100 = 256 would wrap to 0 in one byte
  book_response(operation, input(1200, 1.0));
  EXPECT_EQ(operation.responses[0].hits, 0u);
  ASSERT_EQ(operation.unexpected_responses.size(), 2u);
}

}  // namespace
}  // namespace kestrova::openapi
