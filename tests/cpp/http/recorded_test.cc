/*
 * Builds recorded requests from a method, URL text, headers and an optional body, then places one
 * in an interaction whose response may be absent. URL text that does not parse comes back as an
 * error value for the caller to inspect, while Method::None throws.
 */
#include "http/recorded.h"

#include <gtest/gtest.h>

#include "core/internal_error.h"

namespace kestrova::http {
namespace {

HeaderMap sample_headers() {
  HeaderMap headers;
  headers.insert("Content-Type", "application/json");
  headers.insert("X-Trace", "abc");
  return headers;
}

TEST(NewRecordedRequest, KeepsHeadersAndBodyOfAnAbsoluteUrl) {
  // The explicit length 7 keeps the NUL inside the body. Built from the bare literal, the string
  // would end after the five bytes before it, and the test could not show that a body is kept
  // whole.
  auto request = new_recorded_request(Method::Post, "https://api.example.com:8443/users/7?x=1#top",
                                      sample_headers(), std::string("{\"a\":\0}", 7));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, Method::Post);
  EXPECT_EQ(request->url.scheme(), "https");
  EXPECT_EQ(request->url.hostname(), "api.example.com");
  EXPECT_EQ(request->url.port(), 8443);
  EXPECT_EQ(request->url.pathname(), "/users/7");
  EXPECT_EQ(request->url.query(), "x=1");
  EXPECT_EQ(request->url.fragment(), "top");
  EXPECT_EQ(request->headers, sample_headers());
  ASSERT_TRUE(request->body);
  EXPECT_EQ(*request->body, std::string("{\"a\":\0}", 7));

  // A missing body stays missing; it does not turn into an empty string.
  auto without_body = new_recorded_request(Method::Get, "http://h/", HeaderMap{}, std::nullopt);
  ASSERT_TRUE(without_body);
  EXPECT_FALSE(without_body->body);
}

TEST(NewRecordedRequest, FailsWithTheUrlParsersError) {
  auto relative = new_recorded_request(Method::Get, "/users", sample_headers(), std::string("x"));
  ASSERT_FALSE(relative);
  // Comparing with the parser's own result for the same text shows that its error is passed on
  // unchanged.
  EXPECT_EQ(relative.error(), text::parse_url("/users").error());
  EXPECT_EQ(relative.error().kind, text::UrlErrorKind::RelativeUrlWithoutBase);
  EXPECT_FALSE(new_recorded_request(Method::Get, "", HeaderMap{}, std::nullopt));
}

TEST(NewRecordedRequest, RefusesANonMethod) {
  EXPECT_THROW((void)new_recorded_request(Method::None, "http://h/", HeaderMap{}, std::nullopt),
               core::InternalError);
}

TEST(Interaction, HoldsAnOptionalResponse) {
  auto request = new_recorded_request(Method::Get, "http://h/a", HeaderMap{}, std::nullopt);
  ASSERT_TRUE(request);
  // The request is moved into the interaction, so it must not be read through the old variable
  // afterwards.
  Interaction interaction{std::move(*request), std::nullopt, 1700000000.5};
  EXPECT_FALSE(interaction.response);
  interaction.response = RecordedResponse{404, sample_headers(), std::nullopt, 0.25f};
  EXPECT_EQ(interaction.response->status, 404);
  EXPECT_EQ(find_header_ignore_case(interaction.response->headers, "x-trace"), "abc");
}

}  // namespace
}  // namespace kestrova::http
