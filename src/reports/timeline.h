// Timelines: how a count grew over time, as (time, count) points sorted by time with equal times
// merged.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova::reports {

struct TimelinePoint {
  double time = 0.0;  // seconds since the Unix epoch
  std::uint64_t count = 0;

  friend bool operator==(const TimelinePoint&, const TimelinePoint&) = default;
};

// Sorts the points by time in IEEE 754 total order (-0 before +0, negative NaNs first, positive NaNs
// last) and merges each point into the kept point before it when their times are numerically equal
// (so -0 and +0 merge, NaNs never do): the counts add, saturating; the kept point keeps its time.
void normalize_timeline(std::vector<TimelinePoint>& points);

}  // namespace kestrova::reports
