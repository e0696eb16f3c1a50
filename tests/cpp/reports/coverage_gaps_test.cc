/*
 * Builds coverage states by hand and checks what is reported as not yet covered. One collector
 * lists gaps of several kinds (operations, responses, parameters, keywords, examples); the other
 * lists request keywords alone. Both are checked through printed(), which turns a record into one
 * line, so a test pins the content and the order together. Whether a single keyword is still open
 * is decided by uncovered_state, which has its own table of cases.
 */
#include "reports/coverage_gaps.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "state_builder.h"

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::ParameterLocation;
using testing::MapBuilder;
using testing::StateBuilder;

// One line per gap: kind, method, path and what the kind carries.
std::vector<std::string> printed(const std::vector<CoverageGap>& gaps) {
  std::vector<std::string> lines;
  for (const CoverageGap& gap : gaps) {
    std::string line = std::string(coverage_gap_kind_name(gap.kind)) + " " +
                       std::string(http::reported_method_name(static_cast<std::uint8_t>(gap.method))) + " " + gap.path;
    // The fields that carry meaning depend on the kind, so each case prints just its own. The
    // default branch serves the keyword kinds and leaves out the location; two parameters of the
    // same name in different places therefore look alike in these lines.
    switch (gap.kind) {
      case CoverageGapKind::OperationUnseen: break;
      case CoverageGapKind::ResponseUncovered: line += " " + gap.status_code; break;
      case CoverageGapKind::ExampleUnseen:
        // A gap may come without an example value, when its pointer leads to nothing in the
        // schema. That shows as none.
        line += " " + gap.parameter + " " + (gap.example ? json::to_compact(*gap.example) : std::string("none"));
        break;
      case CoverageGapKind::ParameterUncovered:
        line += " " + std::string(openapi::parameter_location_name(gap.location)) + " " + gap.parameter;
        break;
      default:
        // The needed sides are printed as a number: 0 for a keyword that needs both and 1 for one
        // that needs valid values only.
        line += " " + gap.parameter + " " + gap.schema_path + " " + std::to_string(static_cast<int>(gap.needs));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> printed(const std::vector<UncoveredKeyword>& keywords) {
  std::vector<std::string> lines;
  for (const UncoveredKeyword& k : keywords) {
    // Indexed by the numeric value of the state, so the names have to follow the order of the
    // enumerators, and a new state needs a name here.
    constexpr const char* kStates[] = {"miss", "needs_invalid", "needs_valid"};
    lines.push_back(std::string(k.method) + " " + k.path + " " +
                    std::string(openapi::parameter_location_name(k.location)) + " " + k.parameter + " " +
                    k.schema_path + " " + kStates[static_cast<int>(k.state)] + " " +
                    std::to_string(static_cast<int>(k.needs)));
  }
  return lines;
}

TEST(UncoveredState, DecidesByCountsAndNeededSides) {
  using coverage::NeededSides;
  using coverage::TargetStatus;
  struct Case {
    std::string_view key;
    TargetStatus status;
    NeededSides needs;
    std::uint64_t satisfied, violated;
    std::optional<UncoveredState> expected;
  };
  // With both counts at 0 a measured keyword is a miss, whichever sides it needs. After that, a
  // side is asked for only if it is needed and still at 0: 1 satisfied and 0 violated is open for
  // Both but done for ValidOnly. The later rows give no state at all: the root key, a $ref at the
  // root, and entries that are not keywords. A $ref deeper down, as in /properties/a/$ref, does
  // count.
  const Case cases[] = {
      {"/type", TargetStatus::Keyword, NeededSides::Both, 0, 0, UncoveredState::Miss},
      {"/type", TargetStatus::Keyword, NeededSides::ValidOnly, 0, 0, UncoveredState::Miss},
      {"/type", TargetStatus::Keyword, NeededSides::InvalidOnly, 0, 0, UncoveredState::Miss},
      {"/type", TargetStatus::Keyword, NeededSides::Both, 1, 0, UncoveredState::NeedsInvalid},
      {"/type", TargetStatus::Keyword, NeededSides::ValidOnly, 1, 0, std::nullopt},
      {"/type", TargetStatus::Keyword, NeededSides::InvalidOnly, 1, 0, UncoveredState::NeedsInvalid},
      {"/type", TargetStatus::Keyword, NeededSides::Both, 0, 1, UncoveredState::NeedsValid},
      {"/type", TargetStatus::Keyword, NeededSides::ValidOnly, 0, 1, UncoveredState::NeedsValid},
      {"/type", TargetStatus::Keyword, NeededSides::InvalidOnly, 0, 1, std::nullopt},
      {"/type", TargetStatus::Keyword, NeededSides::Both, 2, 3, std::nullopt},
      {"", TargetStatus::Keyword, NeededSides::Both, 0, 0, std::nullopt},
      {"/$ref", TargetStatus::Keyword, NeededSides::Both, 0, 0, std::nullopt},
      {"/properties/a/$ref", TargetStatus::Keyword, NeededSides::Both, 0, 0, UncoveredState::Miss},
      {"/enum/0", TargetStatus::Element, NeededSides::Both, 0, 0, std::nullopt},
      {"/example", TargetStatus::ExampleData, NeededSides::ValidOnly, 0, 0, std::nullopt},
      {"/items", TargetStatus::Subschema, NeededSides::Both, 0, 0, std::nullopt},
      {"/format", TargetStatus::NotMeasured, NeededSides::Both, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Fields that are not set here keep their defaults, so the state is decided by the key and
    // these four values.
    coverage::CoverageEntry entry;
    entry.status = c.status;
    entry.needs = c.needs;
    entry.satisfied = c.satisfied;
    entry.violated = c.violated;
    EXPECT_EQ(uncovered_state(c.key, entry), c.expected)
        << c.key << " status " << int(c.status) << " needs " << int(c.needs) << " " << c.satisfied << "/" << c.violated;
  }
}

TEST(CollectCoverageGaps, FreshOperationListsItselfItsResponsesDefaultLastAndItsParameters) {
  StateBuilder b;
  auto& get = b.operation("/pets", Method::Get);
  b.response(get, "200");
  b.response(get, "4XX");
  b.default_response(get);
  b.target(get, ParameterLocation::Query, "limit", MapBuilder().keyword("/type").build());
  // The /type keyword of limit is not in the list. A parameter that was never reached gives one
  // parameter_uncovered line in place of its keywords.
  EXPECT_EQ(printed(collect_coverage_gaps(b.state)),
            (std::vector<std::string>{"operation_unseen GET /pets", "response_uncovered GET /pets 200",
                                      "response_uncovered GET /pets 4XX", "response_uncovered GET /pets default",
                                      "parameter_uncovered GET /pets query limit"}));
}

TEST(CollectCoverageGaps, ReachedTargetListsItsKeywordAndExampleGaps) {
  StateBuilder b;
  // The last argument is the hit count. With one hit the operation is not listed as unseen, and
  // the same holds for the 201 response and the body target below.
  auto& post = b.operation("/pets", Method::Post, 1);
  b.response(post, "201", 1);
  b.default_response(post, 0);
  b.target(post, ParameterLocation::Body, "application/json",
           MapBuilder()
               .subschema("", 1)
               .keyword("/$ref")
               .keyword("/type", 1, 0)                                 // needs_invalid
               .keyword("/minimum", 1, 0, coverage::NeededSides::ValidOnly)  // covered
               .keyword("/maximum", 0, 1)                              // needs_valid
               .keyword("/maxLength", 0, 2, coverage::NeededSides::ValidOnly)  // needs_valid, Positive
               .keyword("/pattern")                                    // miss
               .example("/example", 0)
               .example("/examples/0", 1)
               .example("/examples/5", 0)  // nothing at that pointer
               .build(),
           1, 0.0, testing::schema_value(R"({"example": {"n": 1.50}, "examples": [1]})"));
  // Kinds come in a fixed order: responses, misses, needs_valid, needs_invalid, then examples.
  // Within needs_valid the pointers are sorted by bytes, so /maxLength precedes /maximum, as a
  // capital L sorts before a small i, although the builder added them the other way round. The
  // example keeps its digits as written, 1.50. The pointer /examples/5 is past the end of a
  // one-element array and gives none.
  EXPECT_EQ(printed(collect_coverage_gaps(b.state)),
            (std::vector<std::string>{
                "response_uncovered POST /pets default",
                "keyword_miss POST /pets application/json /pattern 0",
                "keyword_needs_valid POST /pets application/json /maxLength 1",
                "keyword_needs_valid POST /pets application/json /maximum 0",
                "keyword_needs_invalid POST /pets application/json /type 0",
                R"(example_unseen POST /pets application/json {"n":1.50})",
                "example_unseen POST /pets application/json none",
            }));
}

TEST(CollectCoverageGaps, SortsByPathThenMethodNameAndSkipsUnmeasurableOperations) {
  StateBuilder b;
  // The operations are added out of order on purpose. The result is sorted by path first and then
  // by method name, so DELETE, GET and POST on /a come before GET on /b.
  b.operation("/b", Method::Get);
  b.operation("/a", Method::Post);
  b.operation("/a", Method::Get);
  b.operation("/a", Method::Delete);
  b.operation("/a/{b", Method::Get);        // refused by the router, never hit: no gaps
  auto& hit = b.operation("/c/{d", Method::Get, 1);  // refused, but hit: listed like any other
  b.target(hit, ParameterLocation::Path, "d", MapBuilder().build());
  // Being in this set is not enough to drop an operation. The path /a/{b has no hits and
  // disappears from the list, while /c/{d has one and still reports its unreached parameter.
  b.state.unreadable_templates.insert("/a/{b");
  b.state.unreadable_templates.insert("/c/{d");
  EXPECT_EQ(printed(collect_coverage_gaps(b.state)),
            (std::vector<std::string>{"operation_unseen DELETE /a", "operation_unseen GET /a",
                                      "operation_unseen POST /a", "operation_unseen GET /b",
                                      "parameter_uncovered GET /c/{d path d"}));
}

TEST(CollectCoverageGaps, SwaggerBodyIsNamedByItsConsumedMediaType) {
  StateBuilder b;
  auto& put = b.operation("/pets", Method::Put);
  auto& body = b.target(put, ParameterLocation::Body, "pet", MapBuilder().keyword("/type").build());
  // For a Swagger 2 body the parameter name, pet, is replaced in the output by the media type it
  // consumes. The header of the same name keeps its name, which shows that the replacement is
  // limited to the body.
  body.family = openapi::TargetFamily::Swagger2;
  body.body->media_type = "application/xml";
  b.target(put, ParameterLocation::Header, "pet", MapBuilder().keyword("/type").build(), 1);
  const auto lines = printed(collect_coverage_gaps(b.state));
  EXPECT_EQ(lines, (std::vector<std::string>{"operation_unseen PUT /pets",
                                             "parameter_uncovered PUT /pets body application/xml",
                                             "keyword_miss PUT /pets pet /type 0"}));
  // The two collectors differ on unreached parameters. The body was never hit, so the gap list
  // above has just its parameter line, but this list still names its /type keyword.
  EXPECT_EQ(printed(collect_uncovered_keywords(b.state)),
            (std::vector<std::string>{"PUT /pets body application/xml /type miss 0",
                                      "PUT /pets header pet /type miss 0"}));
}

TEST(CollectUncoveredKeywords, ListsRequestKeywordsOnlySortedWithTiesInWalkOrder) {
  StateBuilder b;
  auto& get_b = b.operation("/b", Method::Get, 1);
  b.target(get_b, ParameterLocation::Query, "q", MapBuilder().keyword("/type").build());
  auto& get_a = b.operation("/a", Method::Get, 1);
  b.target(get_a, ParameterLocation::Query, "x",
           MapBuilder().subschema("").keyword("/$ref").keyword("/type", 1, 0).keyword("/enum", 1, 1).build(), 1);
  // Shares method, path, parameter name and pointer with the query parameter above. The sort
  // treats the two as equal and keeps them in the order they were added, query first.
  b.target(get_a, ParameterLocation::Header, "x", MapBuilder().keyword("/type", 0, 1).build(), 1);
  auto& ok = b.response(get_a, "200", 1);
  // A response keyword without hits, which must not show up, since the list is about requests
  // only.
  b.body(ok, "application/json", MapBuilder().keyword("/type").build());
  auto& delete_a = b.operation("/a", Method::Delete);
  // One valid value is enough for /minimum, so only /maximum remains. The operation itself has no
  // hits, which does not hide its keywords.
  b.target(delete_a, ParameterLocation::Path, "id",
           MapBuilder().keyword("/minimum", 1, 0, coverage::NeededSides::ValidOnly).keyword("/maximum").build());
  EXPECT_EQ(printed(collect_uncovered_keywords(b.state)),
            (std::vector<std::string>{"DELETE /a path id /maximum miss 0", "GET /a query x /type needs_invalid 0",
                                      "GET /a header x /type needs_valid 0", "GET /b query q /type miss 0"}));
}

}  // namespace
}  // namespace kestrova::reports
