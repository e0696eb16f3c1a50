// The coverage figures of one CoverageState: how many operations, parameters, keywords, examples,
// documented responses and response keywords exist, how many recorded traffic has reached, and when
// each was first covered. Operations on a path the router refused that have no hits cannot be
// measured and are left out of every figure; `collect_unmeasurable_operations` finds them first.
// Nothing is cached: each call walks the operation table afresh.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "http/methods.h"
#include "openapi/model/state.h"
#include "reports/timeline.h"

namespace kestrova::reports {

// The dimensions thresholds and reports name, in the order they are tested and listed.
enum class CoverageDimension : std::uint8_t {
  Operations = 0,
  Parameters = 1,
  Keywords = 2,
  Examples = 3,
  Responses = 4,
  ResponseKeywords = 5,
};
inline constexpr CoverageDimension kCoverageDimensions[] = {
    CoverageDimension::Operations, CoverageDimension::Parameters, CoverageDimension::Keywords,
    CoverageDimension::Examples,   CoverageDimension::Responses,  CoverageDimension::ResponseKeywords,
};

// "operations", "parameters", "keywords", "examples", "responses", "response_keywords".
[[nodiscard]] std::string_view coverage_dimension_name(CoverageDimension dimension) noexcept;

// A dimension counted as seen of total.
struct SeenStatistics {
  std::uint64_t seen = 0;
  std::uint64_t total = 0;
  std::vector<TimelinePoint> timeline;
};

// A dimension whose targets are graded positive, negative, partial or full.
struct GradedStatistics {
  std::uint64_t positive = 0;
  std::uint64_t negative = 0;
  std::uint64_t partial = 0;
  std::uint64_t full = 0;
  std::uint64_t total = 0;
  std::vector<TimelinePoint> timeline;
};

struct CoverageStatistics {
  SeenStatistics operations;
  GradedStatistics parameters;
  GradedStatistics keywords;
  SeenStatistics examples;
  struct : SeenStatistics {
    float elapsed_total_seconds = 0.0f;
  } responses;
  struct {
    std::uint64_t reached = 0;
    std::uint64_t violated = 0;
    std::uint64_t total = 0;
  } response_keywords;
};

struct CoveredTotal {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  friend bool operator==(const CoveredTotal&, const CoveredTotal&) = default;
};

// The pair that thresholds test and summaries show for a dimension.
[[nodiscard]] CoveredTotal dimension_figures(const CoverageStatistics& statistics, CoverageDimension dimension) noexcept;

// covered * 100 / total in double precision; nothing when total is 0.
[[nodiscard]] std::optional<double> dimension_percentage(CoveredTotal figures) noexcept;

// One evaluated threshold: the dimension, its percentage (absent when it has nothing to measure) and
// the minimum asked for.
struct ThresholdResult {
  CoverageDimension dimension = CoverageDimension::Operations;
  std::optional<double> actual;
  double minimum = 0.0;
};

// Minimum percentages by dimension, in dimension order; absent means not given.
using ThresholdMinimums = std::array<std::optional<double>, std::size(kCoverageDimensions)>;

// The dimensions whose minimum is greater than their percentage, in dimension order. A dimension
// with total 0, or without a minimum, is not tested.
[[nodiscard]] std::vector<ThresholdResult> missed_thresholds(const CoverageStatistics& statistics,
                                                             const ThresholdMinimums& minimums);

// (path key, method) pairs of operations left out of the statistics. The texts are borrowed from
// the state.
struct OperationKeyHash {
  std::size_t operator()(const std::pair<std::string_view, http::Method>& key) const noexcept {
    return std::hash<std::string_view>()(key.first) * 31 + static_cast<std::size_t>(key.second);
  }
};
using UnmeasurableOperations = std::unordered_set<std::pair<std::string_view, http::Method>, OperationKeyHash>;

[[nodiscard]] UnmeasurableOperations collect_unmeasurable_operations(const openapi::CoverageState& state);

[[nodiscard]] CoverageStatistics compute_statistics(const openapi::OperationTable& table,
                                                    const UnmeasurableOperations& unmeasurable);

}  // namespace kestrova::reports
