/*
 * Checks how the coverage state of an operation is condensed into a report: group totals and
 * percentages, the keywords worth listing, average response times, errors and warnings. Each test
 * fills a StateBuilder, passes an operation or the whole state to the build functions and compares
 * the result, mostly as short strings made by the print overloads. The operation has to be filled
 * before its report is built, and a later change needs a new report.
 */
#include "reports/operation_reports.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "state_builder.h"

namespace kestrova::reports {
namespace {

using coverage::NeededSides;
using http::Method;
using openapi::ParameterLocation;
using testing::MapBuilder;
using testing::StateBuilder;

// Prints covered, partial and total, then the percentage or "-" when there is none. The percentage
// is written unrounded, so the expected strings repeat the same calculation, such as 2.0 * 100.0 /
// 7.0.
std::string print(const PartialGroup& g) {
  return fmt::format("{}/{}/{} {}", g.covered, g.partial, g.total, g.percent ? fmt::format("{}", *g.percent) : "-");
}
std::string print(const CountGroup& g) {
  return fmt::format("{}/{} {}", g.covered, g.total, g.percent ? fmt::format("{}", *g.percent) : "-");
}
// Response keywords are counted by reach: the middle number is how many were violated, and those
// can be among the reached ones too.
std::string print(const ReachGroup& g) {
  return fmt::format("{}/{}/{} {}", g.reached, g.violated, g.total, g.percent ? fmt::format("{}", *g.percent) : "-");
}
// Absent counts and reasons print as "-", which keeps them apart from a real 0. An empty schema
// path leaves a leading space.
std::string print(const KeywordReport& k) {
  return fmt::format("{} {} {} {} {}", k.schema_path, keyword_state_name(k.state),
                     k.valid ? std::to_string(*k.valid) : "-", k.invalid ? std::to_string(*k.invalid) : "-",
                     k.reason.value_or("-"));
}
// Keeps the order of the items, so comparing the result checks the sorting as well as the content.
template <typename T>
std::vector<std::string> print_all(const std::vector<T>& items) {
  std::vector<std::string> out;
  for (const T& item : items) out.push_back(print(item));
  return out;
}

TEST(BuildOperationReport, OperationWithNothingHasEmptyGroupsWithoutPercent) {
  // With a total of zero the percentage is absent, not 0, so an operation that declares nothing
  // does not look uncovered.
  StateBuilder b;
  const OperationReport r = build_operation_report("GET", "/p", b.operation("/p", Method::Get));
  EXPECT_EQ(print(r.coverage.parameters), "0/0/0 -");
  EXPECT_EQ(print(r.coverage.keywords), "0/0/0 -");
  EXPECT_EQ(print(r.coverage.examples), "0/0 -");
  EXPECT_EQ(print(r.coverage.responses), "0/0 -");
  EXPECT_EQ(print(r.coverage.response_keywords), "0/0/0 -");
  EXPECT_TRUE(r.parameters.empty() && r.responses.empty() && r.unexpected_responses.empty() && r.errors.empty() &&
              r.warnings.empty());
}

TEST(BuildOperationReport, KeywordStatesOfARequestTarget) {
  StateBuilder b;
  auto& post = b.operation("/pets", Method::Post, 4);
  post.operation_id = "addPet";
  // Seven entries count: "/required" and "/minimum" are full, "/type", "/maximum" and "/enum"
  // partial, "/a" and the empty pointer missed. A one-sided keyword that saw only the other side
  // is partial, not missed.
  b.target(post, ParameterLocation::Body, "application/json",
           MapBuilder()
               .keyword("/type", 3, 0)                              // partial: needs both
               .keyword("/required", 3, 1)                          // full: not listed
               .keyword("/minimum", 2, 0, NeededSides::ValidOnly)   // full
               .keyword("/maximum", 0, 2, NeededSides::ValidOnly)   // partial
               .keyword("/enum", 2, 0, NeededSides::InvalidOnly)    // partial
               .keyword("/a", 0, 0)                                 // miss
               .keyword("", 0, 0)                                   // miss: the empty pointer counts here
               .keyword("/$ref", 0, 0)                              // never counted
               .not_measured("/format", 2)                          // unsupported, counts nothing
               .not_measured("/pattern", 0)
               .example("/example", 1)
               .example("/examples/0")
               .build(),
           4);
  // A parameter without keyword entries is covered once it received a value.
  b.target(post, ParameterLocation::Header, "X-A", MapBuilder().build(), 1);
  // Without a value it is neither covered nor partial.
  b.target(post, ParameterLocation::Query, "q", MapBuilder().keyword("/type").build(), 0);

  const OperationReport r = build_operation_report("POST", "/pets", post);
  EXPECT_EQ(r.operation_id, "addPet");
  EXPECT_EQ(r.hits, 4u);
  ASSERT_EQ(r.parameters.size(), 3u);
  const ParameterReport& body = r.parameters[0];
  EXPECT_TRUE(body.is_media_type);
  EXPECT_EQ(body.location, ParameterLocation::Body);
  EXPECT_EQ(body.hits, 4u);
  EXPECT_EQ(print(body.coverage), "2/3/7 " + fmt::format("{}", 2.0 * 100.0 / 7.0));
  // Sorted by schema path, with the empty one first. Full keywords and "/$ref" are left out, while
  // the unsupported ones are listed with a reason although they are not in the total of 7.
  EXPECT_EQ(print_all(body.keywords), (std::vector<std::string>{
                                          " miss - - -",
                                          "/a miss - - -",
                                          "/enum partial 2 0 -",
                                          "/format unsupported - - annotation",
                                          "/maximum partial 0 2 -",
                                          "/pattern unsupported - - invalid_pattern",
                                          "/type partial 3 0 -",
                                      }));
  EXPECT_EQ(print(r.parameters[1].coverage), "0/0/0 -");
  EXPECT_FALSE(r.parameters[1].is_media_type);
  // "X-A" is covered, the body is partial and "q" is neither, so 1 of 3 is covered. Keywords add
  // the missed "/type" of "q" to the body's 7, and 2 of 8 gives 25.
  EXPECT_EQ(print(r.coverage.parameters), "1/1/3 " + fmt::format("{}", 100.0 / 3.0));
  EXPECT_EQ(print(r.coverage.keywords), "2/3/8 25");
  EXPECT_EQ(print(r.coverage.examples), "1/2 50");
}

TEST(BuildOperationReport, ResponsesBodiesAndUnexpectedStatuses) {
  StateBuilder b;
  auto& get = b.operation("/pets", Method::Get, 5);
  // The last argument is the summed time in seconds: 0.5 over 2 hits gives an average of 250 ms.
  // The times used here are exact in binary, so the averages can be compared with EXPECT_EQ.
  auto& ok = b.response(get, "2XX", 2, 1.0, 0.5f);
  // In a response body the empty pointer is not counted, unlike in a request target, and neither
  // is "/$ref". Of the remaining 4, "/items" was not reached, and "/required" and "/properties"
  // were violated, which gives 3/2/4 and 75%. The charset is cut from the reported media type.
  b.body(ok, "application/json; charset=utf-8",
         MapBuilder()
             .keyword("", 2, 2)
             .keyword("/type", 2, 0)
             .keyword("/required", 0, 2)
             .keyword("/properties", 1, 1)
             .keyword("/items", 0, 0)
             .keyword("/$ref", 1, 1)
             .example("/example", 1)
             .build(),
         2);
  b.response(get, "404");
  b.default_response(get, 1, 2.0, 0.125f);
  b.unexpected(get, 500, 3, 0.75f);
  b.unexpected(get, 503, 2, 0.0f);
  get.unexpected_responses.back().uncounted_elapsed = 2;  // both its times left out
  get.errors = {"b", "a", "ab"};

  const OperationReport r = build_operation_report("GET", "/pets", get);
  ASSERT_EQ(r.responses.size(), 3u);
  EXPECT_EQ(r.responses[0].status, "2XX");
  EXPECT_EQ(r.responses[0].hits, 2u);
  EXPECT_EQ(r.responses[0].avg_elapsed_ms, 250.0f);
  ASSERT_EQ(r.responses[0].bodies.size(), 1u);
  const BodyReport& body = r.responses[0].bodies[0];
  EXPECT_EQ(body.media_type, "application/json");
  EXPECT_EQ(body.hits, 2u);
  EXPECT_EQ(print(body.coverage), "3/2/4 75");
  // Only keywords with a violation are listed: "/properties" passed and failed and is mixed,
  // "/required" only failed. "/type", which only passed, and the unreached "/items" are left out.
  ASSERT_EQ(body.keywords.size(), 2u);
  EXPECT_EQ(body.keywords[0].schema_path, "/properties");
  EXPECT_EQ(body.keywords[0].state, ResponseKeywordState::Mixed);
  EXPECT_EQ(body.keywords[1].schema_path, "/required");
  EXPECT_EQ(body.keywords[1].state, ResponseKeywordState::Violating);
  EXPECT_EQ(body.keywords[1].invalid, 2u);

  EXPECT_EQ(r.responses[1].status, "404");
  EXPECT_EQ(r.responses[1].hits, 0u);
  EXPECT_FALSE(r.responses[1].avg_elapsed_ms.has_value());
  EXPECT_EQ(r.responses[2].status, "default");
  EXPECT_EQ(r.responses[2].avg_elapsed_ms, 125.0f);

  ASSERT_EQ(r.unexpected_responses.size(), 2u);
  EXPECT_EQ(r.unexpected_responses[0].status, "500");
  EXPECT_EQ(r.unexpected_responses[0].hits, 3u);
  EXPECT_EQ(r.unexpected_responses[0].avg_elapsed_ms, 250.0f);
  EXPECT_TRUE(r.unexpected_responses[0].bodies.empty());
  EXPECT_EQ(r.unexpected_responses[1].hits, 2u);
  // Both hits have their times left out, so there is nothing to average and the value is absent,
  // not 0.
  EXPECT_FALSE(r.unexpected_responses[1].avg_elapsed_ms.has_value());

  // "2XX" and "default" were hit and "404" was not. Unexpected statuses do not enter this total,
  // so 500 and 503 leave it at 3.
  EXPECT_EQ(print(r.coverage.responses), fmt::format("2/3 {}", 200.0 / 3.0));
  EXPECT_EQ(print(r.coverage.response_keywords), "3/2/4 75");
  // Errors come back sorted. The report holds string views and does not own their text, so it must
  // not outlive what they point to.
  EXPECT_EQ(r.errors, (std::vector<std::string_view>{"a", "ab", "b"}));
}

TEST(BuildOperationReport, ShadowedOperationWarnsOnlyWhileUnseen) {
  StateBuilder b;
  auto& get = b.operation("/pets/mine", Method::Get);
  get.shadowed_by = "/pets/{id}";
  const OperationReport unseen = build_operation_report("GET", "/pets/mine", get);
  ASSERT_EQ(unseen.warnings.size(), 1u);
  EXPECT_EQ(unseen.warnings[0].kind, "shadowed");
  EXPECT_EQ(unseen.warnings[0].by, "/pets/{id}");
  // A single hit proves that requests do reach this operation, so the warning is gone from a newly
  // built report even though shadowed_by is still set.
  get.hits = 1;
  EXPECT_TRUE(build_operation_report("GET", "/pets/mine", get).warnings.empty());
}

TEST(BuildOperationReports, EveryOperationInTableAndDeclarationOrder) {
  StateBuilder b;
  b.operation("/b", Method::Post);
  b.operation("/b", Method::Get);
  b.operation("/a{", Method::Delete);  // refused by the router, still reported
  b.state.unreadable_templates.insert("/a{");
  std::vector<std::string> printed;
  // Nothing is sorted here: "/b" stays ahead of "/a{" and POST ahead of GET, as they were added.
  for (const OperationReport& r : build_operation_reports(b.state)) printed.push_back(fmt::format("{} {}", r.method, r.path));
  EXPECT_EQ(printed, (std::vector<std::string>{"POST /b", "GET /b", "DELETE /a{"}));
}

TEST(BuildOperationReports, BrokenMethodListStopsTheCall) {
  StateBuilder b;
  b.operation("/p", Method::Get);
  // The path has a single operation, and this changes an entry of its method list behind the
  // builder's back. The whole call then throws, so no partial list of reports is returned.
  b.state.operations.begin().value().method_codes[1] = 5;
  EXPECT_THROW((void)build_operation_reports(b.state), core::InternalError);
}

}  // namespace
}  // namespace kestrova::reports
