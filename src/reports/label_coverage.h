// How much of the description the traffic recorded under one label covers, measured against the
// totals of the whole description.
//
// A label's bitmap holds 2 × id for an operation hit, a response match or a satisfied keyword entry
// and 2 × id + 1 for a violated keyword entry (ids from the operation index). The summary reads the
// entries the way the statistics do, with "count above 0" replaced by "the label's bit is set"; only
// the operations named by the bitmap and the targets it touched are walked, and the totals are
// those of the statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "openapi/model/state.h"
#include "reports/operation_reports.h"
#include "reports/statistics.h"

namespace kestrova::reports {

// Totals of the suggestions made for a summary: absent, present without figures (written as null),
// or present with its three counts.
struct SuggestionCounts {
  std::uint64_t requests = 0;
  std::uint64_t covered = 0;
  std::uint64_t uncovered = 0;
};
struct SuggestionTotals {
  bool present = false;
  std::optional<SuggestionCounts> counts;  // only when present
};

// The six groups of a coverage summary, and room for suggestion totals (absent in every summary
// this library builds).
struct CoverageSummary {
  CountGroup operations;
  PartialGroup parameters;
  PartialGroup keywords;
  CountGroup examples;
  CountGroup responses;
  ReachGroup response_keywords;
  SuggestionTotals suggestion_totals;
};

// Fills the percent of each of the six groups from its counts.
void complete_summary(CoverageSummary& summary) noexcept;

// The summary of one label of `state.labels` (its name and bitmap). Builds the state's cached
// bitmap of response-side keyword ids on first use. A broken operation index stops the call as an
// internal error ("operation count fits in u32", "operation ids point into the map").
[[nodiscard]] std::pair<std::string_view, CoverageSummary> label_coverage(
    std::string_view name, const openapi::LabelBitmap& bitmap, openapi::CoverageState& state,
    const UnmeasurableOperations& unmeasurable, const CoverageStatistics& statistics);

}  // namespace kestrova::reports
