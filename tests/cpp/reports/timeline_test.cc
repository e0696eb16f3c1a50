/*
 * Checks that normalize_timeline sorts points by time in place and sums the counts of equal times.
 * Ordinary times go through a table, while signed zeros and NaNs get tests that read the sign bit,
 * which == cannot see.
 */
#include "reports/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrova::reports {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Counts saturate when merged: kMax - 1 plus 5 stays at kMax, where plain unsigned addition would
// wrap to 3.
TEST(NormalizeTimelineTest, SortsAndMergesEqualTimes) {
  struct Case {
    std::vector<TimelinePoint> given;
    std::vector<TimelinePoint> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{{5, 1}}, {{5, 1}}},
      {{{3, 1}, {1, 1}, {3, 1}}, {{1, 1}, {3, 2}}},
      {{{2, kMax - 1}, {2, 5}}, {{2, kMax}}},
      {{{1, 1}, {1, 2}, {1, 3}, {0, 4}}, {{0, 4}, {1, 6}}},
  };
  for (const Case& c : cases) {
    std::vector<TimelinePoint> points = c.given;
    normalize_timeline(points);
    EXPECT_EQ(points, c.expected);
  }
}

TEST(NormalizeTimelineTest, SignedZerosMergeUnderTheNegativeOne) {
  std::vector<TimelinePoint> points{{+0.0, 1}, {-0.0, 1}};
  normalize_timeline(points);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_TRUE(std::signbit(points[0].time));
  EXPECT_EQ(points[0].count, 2u);
}

TEST(NormalizeTimelineTest, NaNsNeverMergeAndSortByTheirSign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Count 7 marks the one negative NaN, which must come before -1.0; the two positive NaNs stay
  // separate after 1.0.
  std::vector<TimelinePoint> points{{nan, 1}, {1.0, 1}, {nan, 1}, {-nan, 7}, {-1.0, 1}};
  normalize_timeline(points);
  ASSERT_EQ(points.size(), 5u);
  EXPECT_TRUE(std::isnan(points[0].time) && std::signbit(points[0].time));
  EXPECT_EQ(points[0].count, 7u);
  EXPECT_EQ(points[1].time, -1.0);
  EXPECT_EQ(points[2].time, 1.0);
  EXPECT_TRUE(std::isnan(points[3].time) && !std::signbit(points[3].time));
  EXPECT_TRUE(std::isnan(points[4].time) && !std::signbit(points[4].time));
}

}  // namespace
}  // namespace kestrova::reports
