/*
 * Checks how coverage figures are counted from hand-built states, how they are held against
 * minimum percentages, and how timelines are put in order. Most counting tests go through one
 * helper, which first collects the operations that cannot be measured and then passes them to the
 * computation together with the operations. The threshold tests fill the statistics directly, so
 * they do not depend on the counting rules. The timeline tests work on bare points and cover
 * signed zeros, NaN and counts near the top of their range.
 */
#include "reports/statistics.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "state_builder.h"

namespace kestrova::reports {
namespace {

using coverage::NeededSides;
using http::Method;
using openapi::ParameterLocation;
using testing::MapBuilder;
using testing::StateBuilder;
using Points = std::vector<TimelinePoint>;

// Both steps read the same state, so a test must finish its state, including refused path
// templates, before calling this.
CoverageStatistics statistics_of(const openapi::CoverageState& state) {
  return compute_statistics(state.operations, collect_unmeasurable_operations(state));
}

TEST(ComputeStatistics, DescriptionWithoutPathsGivesZeros) {
  StateBuilder b;
  const CoverageStatistics s = statistics_of(b.state);
  for (CoverageDimension dimension : kCoverageDimensions) {
    EXPECT_EQ(dimension_figures(s, dimension), (CoveredTotal{0, 0})) << coverage_dimension_name(dimension);
    // With a total of 0 there is no percentage at all, which is different from 0 %. Thresholds
    // depend on that difference.
    EXPECT_FALSE(dimension_percentage(dimension_figures(s, dimension)).has_value());
  }
  EXPECT_TRUE(s.operations.timeline.empty() && s.parameters.timeline.empty() && s.keywords.timeline.empty() &&
              s.examples.timeline.empty() && s.responses.timeline.empty());
}

// Each case is one keyword in one state, so every figure is 0 or 1. A side counts as positive or
// negative once it was seen, needed or not, but full asks only for the needed sides.
TEST(ComputeStatistics, KeywordEntriesByTheSidesTheyNeed) {
  struct Case {
    NeededSides needs;
    std::uint64_t satisfied, violated;
    std::uint64_t positive, negative, partial, full;
  };
  // For example, a keyword that needs only valid values but met three invalid ones gives negative
  // 1 and partial 1, and is not full. With both sides needed, counts 2 and 1 give full 1 and
  // partial 0.
  const Case cases[] = {
      {NeededSides::Both, 0, 0, 0, 0, 0, 0},        {NeededSides::Both, 2, 0, 1, 0, 1, 0},
      {NeededSides::Both, 2, 1, 1, 1, 0, 1},        {NeededSides::ValidOnly, 1, 0, 1, 0, 0, 1},
      {NeededSides::ValidOnly, 0, 3, 0, 1, 1, 0},   {NeededSides::InvalidOnly, 0, 1, 0, 1, 0, 1},
      {NeededSides::InvalidOnly, 4, 0, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    StateBuilder b;
    auto& get = b.operation("/p", Method::Get, 1, 5.0);
    // The target keeps a traced count of 0 and the keyword still counts, so keyword figures come
    // from the entries and not from the target's own hits.
    b.target(get, ParameterLocation::Query, "q", MapBuilder().keyword("/minimum", c.satisfied, c.violated, c.needs).build());
    const CoverageStatistics s = statistics_of(b.state);
    // Names the case in a failure message. The enum is cast to a number so that it prints
    // readably.
    SCOPED_TRACE(::testing::PrintToString(std::make_tuple(static_cast<int>(c.needs), c.satisfied, c.violated)));
    EXPECT_EQ(s.keywords.total, 1u);
    EXPECT_EQ(s.keywords.positive, c.positive);
    EXPECT_EQ(s.keywords.negative, c.negative);
    EXPECT_EQ(s.keywords.partial, c.partial);
    EXPECT_EQ(s.keywords.full, c.full);
  }
}

TEST(ComputeStatistics, FixtureStateGivesEveryGroupAndTimeline) {
  StateBuilder b;
  // This operation carries every request-side target of the test, so the parameter, keyword and
  // example figures below can be traced to the entries that follow.
  auto& get = b.operation("/pets", Method::Get, 3, 100.0);
  // Reached with a valid value; one keyword of two full, one example of two seen.
  b.target(get, ParameterLocation::Query, "limit",
           MapBuilder()
               .subschema("", 3, 0)
               .keyword("/type", 3, 1, NeededSides::Both, 101.0, 104.0)
               .keyword("/maximum", 3, 0)
               .keyword("/$ref", 9, 9)
               .entry("/enum/0", coverage::TargetStatus::Element, NeededSides::Both, 5, 5)
               .subschema("/items", 1, 1)
               .example("/example", 1, 102.0)
               .example("/examples/0")
               .build(),
           3);
  // Reached with an invalid value and no keyword entries: full; saturated at 103.
  b.target(get, ParameterLocation::Header, "X-Id", MapBuilder().subschema("", 0, 1).build(), 1, 103.0);
  // Untouched with no keyword entries: only the total, but its saturation time still counts.
  b.target(get, ParameterLocation::Cookie, "c", MapBuilder().build(), 0, 99.0);
  auto& ok = b.response(get, "200", 2, 100.0, 0.25f);
  b.body(ok, "application/json",
         MapBuilder()
             .keyword("", 2, 0)
             .keyword("/type", 2, 0)
             .keyword("/required", 1, 1)
             .keyword("/properties", 0, 0)
             .keyword("/$ref", 1, 1)
             .example("/example", 1)
             .build());
  // Documented but never hit: it raises the response total and leaves seen, elapsed time and
  // timeline alone.
  b.response(get, "404");
  // The default response counts as the third one. Its 0.5 s and the 0.25 s of "200" make the 0.75
  // s checked below.
  b.default_response(get, 1, 105.0, 0.5f);
  auto& post = b.operation("/pets", Method::Post, 1, 100.0);  // first hit at the same time as GET
  (void)post;
  // Has no hits, so it makes the total 3 while seen stays at 2.
  b.operation("/pets/{id}", Method::Delete);

  const CoverageStatistics s = statistics_of(b.state);
  EXPECT_EQ(s.operations.seen, 2u);
  EXPECT_EQ(s.operations.total, 3u);
  // GET and POST were both first hit at 100, so they make one point with count 2 instead of two
  // points.
  EXPECT_EQ(s.operations.timeline, (Points{{100.0, 2}}));

  // "limit" is the positive and partial target and "X-Id" the negative and full one. The
  // violations of "/type" and "/items" inside "limit" do not make that target negative.
  EXPECT_EQ(s.parameters.total, 3u);
  EXPECT_EQ(s.parameters.positive, 1u);
  EXPECT_EQ(s.parameters.negative, 1u);
  EXPECT_EQ(s.parameters.partial, 1u);
  EXPECT_EQ(s.parameters.full, 1u);
  // The points come from the saturation times. "limit" was left at 0.0 and gives no point.
  EXPECT_EQ(s.parameters.timeline, (Points{{99.0, 1}, {103.0, 1}}));

  // Only "/type" and "/maximum" count. The reference, the enum element and the subschemas hold
  // counts too, but are not keywords here.
  EXPECT_EQ(s.keywords.total, 2u);
  EXPECT_EQ(s.keywords.positive, 2u);
  EXPECT_EQ(s.keywords.negative, 1u);
  EXPECT_EQ(s.keywords.partial, 1u);
  EXPECT_EQ(s.keywords.full, 1u);
  // "/type" was first satisfied at 101 and first violated at 104. It is complete only with the
  // later of the two, so its point is at 104.
  EXPECT_EQ(s.keywords.timeline, (Points{{104.0, 1}}));

  EXPECT_EQ(s.examples.seen, 1u);
  EXPECT_EQ(s.examples.total, 2u);
  EXPECT_EQ(s.examples.timeline, (Points{{102.0, 1}}));

  EXPECT_EQ(s.responses.seen, 2u);
  EXPECT_EQ(s.responses.total, 3u);
  EXPECT_FLOAT_EQ(s.responses.elapsed_total_seconds, 0.75f);
  EXPECT_EQ(s.responses.timeline, (Points{{100.0, 1}, {105.0, 1}}));

  // The empty pointer and "/$ref" are not counted on the response side, nor examples.
  EXPECT_EQ(s.response_keywords.total, 3u);
  // "/type" and "/required" were reached and "/properties" was not. Of these only "/required" was
  // violated.
  EXPECT_EQ(s.response_keywords.reached, 2u);
  EXPECT_EQ(s.response_keywords.violated, 1u);

  // Covered means full here: the partial "limit" adds nothing, which leaves 1 of 3.
  EXPECT_EQ(dimension_figures(s, CoverageDimension::Parameters), (CoveredTotal{1, 3}));
  EXPECT_DOUBLE_EQ(*dimension_percentage(dimension_figures(s, CoverageDimension::Operations)), 200.0 / 3.0);
}

// The empty pointer is skipped for response bodies but not for requests, so the two sides need
// separate rules.
TEST(ComputeStatistics, RequestSideKeywordAtTheEmptyPointerCounts) {
  StateBuilder b;
  auto& get = b.operation("/p", Method::Get);
  b.target(get, ParameterLocation::Query, "q", MapBuilder().keyword("", 1, 1).build());
  EXPECT_EQ(statistics_of(b.state).keywords.full, 1u);
}

TEST(ComputeStatistics, OperationsOnARefusedPathAreLeftOutUntilTheyHaveHits) {
  StateBuilder b;
  // Never hit on a path that cannot be read: the operation goes, and its parameter, keyword and
  // response leave the totals with it.
  auto& unseen = b.operation("/a/{b", Method::Get);
  b.target(unseen, ParameterLocation::Query, "q", MapBuilder().keyword("/type").build());
  b.response(unseen, "200");
  // Same path, but with hits. Those prove it can be matched, so this operation and its response
  // stay in the figures.
  auto& hit = b.operation("/a/{b", Method::Post, 2, 7.0);
  b.response(hit, "200", 2, 7.0);
  b.operation("/ok", Method::Get);
  b.state.unreadable_templates.insert("/a/{b");

  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(b.state);
  EXPECT_EQ(unmeasurable.size(), 1u);
  EXPECT_TRUE(unmeasurable.contains({"/a/{b", Method::Get}));
  const CoverageStatistics s = compute_statistics(b.state.operations, unmeasurable);
  // The two are POST on the refused path and GET "/ok". The one response left is that of the POST.
  EXPECT_EQ(s.operations.total, 2u);
  EXPECT_EQ(s.operations.seen, 1u);
  EXPECT_EQ(s.parameters.total, 0u);
  EXPECT_EQ(s.keywords.total, 0u);
  EXPECT_EQ(s.responses.total, 1u);
}

// The index of a minimum is the position of its dimension, and a place left unset asks for
// nothing. A dimension without data is passed over even if it has a minimum.
TEST(MissedThresholds, OnlyMeasuredDimensionsWithAMinimumAreTested) {
  CoverageStatistics s;
  s.operations = {2, 2, {}};
  s.parameters.full = 1;
  s.parameters.total = 4;
  s.keywords.full = 3;
  s.keywords.total = 4;
  ThresholdMinimums minimums;
  minimums[0] = 100.0;  // met: covered equals total
  minimums[1] = 25.5;   // missed: 25 %
  minimums[2] = 75.0;   // met exactly
  minimums[3] = 50.0;   // examples: nothing to measure, neither met nor missed
  minimums[5] = 10.0;   // response keywords: nothing to measure either
  const std::vector<ThresholdResult> missed = missed_thresholds(s, minimums);
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0].dimension, CoverageDimension::Parameters);
  EXPECT_EQ(missed[0].actual, 25.0);
  EXPECT_EQ(missed[0].minimum, 25.5);
  // Now there are three response keywords and none was reached, so 0 % misses the minimum of 1.
  // Parameters are still missed as well, which is why the last result is the one looked at.
  s.response_keywords = {0, 0, 3};
  minimums[5] = 1.0;
  EXPECT_EQ(missed_thresholds(s, minimums).back().dimension, CoverageDimension::ResponseKeywords);
}

// A minimum is missed only when the percentage is strictly below it. NaN compares false with
// everything, so it can never be missed.
TEST(MissedThresholds, ComparesTheExactQuotientStrictly) {
  struct Case {
    std::uint64_t seen, total;
    double minimum;
    std::optional<double> missed_actual;  // nothing: met
  };
  const Case cases[] = {
      {2, 3, 66.66666666666667, std::nullopt},  // equal to the quotient: met
      {2, 3, 66.7, 66.66666666666667},
      {1, 3, 33.333333333333336, std::nullopt},  // 1 * 100 / 3, not 100 / 3
      {1, 3, 33.33333333333334, 33.333333333333336},
      {3, 3, 100.5, 100.0},                     // above 100: missed whenever there is data
      {0, 3, -1.0, std::nullopt},
      {0, 3, std::nan(""), std::nullopt},        // never missed
      {0, 0, 100.0, std::nullopt},               // nothing to measure
  };
  for (const Case& c : cases) {
    CoverageStatistics s;
    s.operations = {c.seen, c.total, {}};
    ThresholdMinimums minimums;
    minimums[0] = c.minimum;
    const std::vector<ThresholdResult> missed = missed_thresholds(s, minimums);
    if (!c.missed_actual) {
      EXPECT_TRUE(missed.empty()) << c.seen << "/" << c.total << " against " << c.minimum;
      continue;
    }
    ASSERT_EQ(missed.size(), 1u) << c.seen << "/" << c.total << " against " << c.minimum;
    // Compared exactly and not within a tolerance, because a last-digit difference would decide
    // the cases that lie right at the quotient.
    EXPECT_EQ(missed[0].actual, *c.missed_actual);
    EXPECT_EQ(missed[0].minimum, c.minimum);
  }
}

// Covers the sums first and then the values where plain less-than and equality are not enough to
// sort by.
TEST(NormalizeTimeline, SortsInTotalOrderAndMergesEqualTimes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Points timeline{{3, 1}, {1, 1}, {3, 1}};
  normalize_timeline(timeline);
  EXPECT_EQ(timeline, (Points{{1, 1}, {3, 2}}));

  // The zeros compare equal and merge, but in total order the negative one comes first. The merged
  // point keeps its time, so the sign bit is set.
  timeline = {{+0.0, 1}, {-0.0, 1}};
  normalize_timeline(timeline);
  ASSERT_EQ(timeline.size(), 1u);
  EXPECT_TRUE(std::signbit(timeline[0].time));
  EXPECT_EQ(timeline[0].count, 2u);

  // NaN is not equal to itself, so the three NaN points stay apart. The one with the sign bit
  // sorts before 2 and the other two after it.
  timeline = {{nan, 1}, {2, 1}, {nan, 1}, {-nan, 1}};
  normalize_timeline(timeline);
  // Stops the test on a wrong size, since the next checks index up to 3.
  ASSERT_EQ(timeline.size(), 4u);
  EXPECT_TRUE(std::isnan(timeline[0].time) && std::signbit(timeline[0].time));
  EXPECT_EQ(timeline[1].time, 2);
  EXPECT_TRUE(std::isnan(timeline[2].time) && std::isnan(timeline[3].time));

  // The sum of max - 1 and 3 would wrap round to 1. The merged count stops at the maximum instead.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  timeline = {{5, max - 1}, {5, 3}};
  normalize_timeline(timeline);
  EXPECT_EQ(timeline, (Points{{5, max}}));
}

}  // namespace
}  // namespace kestrova::reports
