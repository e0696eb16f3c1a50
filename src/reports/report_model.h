// The whole content of the JSON report as one structure: identity texts, the creation time, the
// summary of the measurable operations, one summary per label, the diagnostics, every operation's
// report, the unmatched requests and the two counters of requests that were not kept or not matched.
//
// Texts are borrowed from the state or are constants (generated_at and the unmatched copies aside),
// so a model lives no longer than the caller's hold on the map's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "openapi/model/state.h"
#include "reports/label_coverage.h"
#include "reports/operation_reports.h"
#include "reports/reported_diagnostics.h"

namespace kestrova::reports {

// Suggestions: the model has room for them and the writer knows their form, but nothing here
// derives any, so every model built by build_report_model leaves them absent.
enum class SuggestionPolarity : std::uint8_t { Valid = 0, Invalid = 1 };
enum class UncoveredReason : std::uint8_t { Unsupported = 0, Unsatisfiable = 1, Exhausted = 2, Heavy = 3 };

struct SuggestionGap {
  std::string parameter;
  std::string pointer;
  SuggestionPolarity polarity = SuggestionPolarity::Valid;
};
struct SuggestedRequest {
  SuggestionPolarity polarity = SuggestionPolarity::Valid;
  json::Value value;
  std::vector<std::uint64_t> covers;  // indexes into the suggestion's gaps
};
struct UncoveredGap {
  std::uint64_t gap = 0;
  UncoveredReason reason = UncoveredReason::Unsupported;
};
struct Suggestion {
  std::string method;
  std::string path;
  openapi::ParameterLocation location = openapi::ParameterLocation::Query;
  std::optional<std::string> media_type;
  std::vector<SuggestionGap> gaps;
  std::vector<SuggestedRequest> requests;
  std::uint64_t hidden = 0;
  std::vector<UncoveredGap> uncovered;
};

struct CoverageReport {
  std::string_view schema_uri;
  std::string_view version;
  std::string_view kestrova_version;
  std::optional<std::string_view> schema_location;
  std::string generated_at;
  CoverageSummary summary;
  std::vector<std::pair<std::string_view, CoverageSummary>> labels;  // ascending by name, byte by byte
  std::vector<ReportedDiagnostic> diagnostics;
  std::vector<OperationReport> operations;
  std::vector<openapi::UnmatchedRequest> unmatched;
  std::uint64_t unmatched_overflow = 0;
  std::uint64_t dropped_requests = 0;
  std::optional<std::vector<Suggestion>> suggestions;
};

// The report of the state as its counts stand. Changes no counter; the only thing it may set is
// the cached response-keyword bits of the label summaries. A broken method list of a path item
// stops the build as an internal error.
[[nodiscard]] CoverageReport build_report_model(openapi::CoverageState& state);

// UTC time to the nanosecond: 2025-03-07T12:00:00Z, 2025-03-07T12:00:00.25Z (trailing zeros of the
// fraction dropped, no fraction for a whole second).
[[nodiscard]] std::string format_generated_at(std::chrono::system_clock::time_point time);

}  // namespace kestrova::reports
