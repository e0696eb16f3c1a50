/*
 * Orders the points of a timeline and compacts them in place, a write index trailing the read
 * index.
 */
#include "reports/timeline.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "coverage/keyword_map.h"

namespace kestrova::reports {
namespace {

// The time's bits read as a signed integer that orders like the IEEE 754 total order.
std::int64_t total_order_key(double time) noexcept {
  auto bits = std::bit_cast<std::int64_t>(time);
  // Flipping all but the sign bit reverses the negative numbers, so -2 sorts before -1.
  if (bits < 0) bits ^= std::numeric_limits<std::int64_t>::max();
  return bits;
}

}  // namespace

void normalize_timeline(std::vector<TimelinePoint>& points) {
  // An empty list must leave here, since the final resize would give it a point.
  if (points.size() < 2) return;
  std::stable_sort(points.begin(), points.end(), [](const TimelinePoint& a, const TimelinePoint& b) {
    return total_order_key(a.time) < total_order_key(b.time);
  });
  std::size_t kept = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i].time == points[kept].time) {
      points[kept].count = coverage::saturating_add(points[kept].count, points[i].count);
    } else {
      points[++kept] = points[i];
    }
  }
  points.resize(kept + 1);
}

}  // namespace kestrova::reports
