// Report records as Python objects: the coverage triples and summaries, the statistics, the
// diagnostics, the unmatched-request log, the operation reports and the gap lists, each a new dict
// (or list of dicts) with its keys in a fixed order. A key that a record may lack is either always
// left out or always present with None, fixed per key; counts are int, percentages and times float,
// enumerations their names, HTTP methods upper case.
//
// Every conversion needs the thread state attached and calls no Python code of its callers, so it
// may run while the map's lock is held. Each returns a new object, or an empty handle with the
// Python exception set; whatever it built before the failure is released.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "openapi/model/unmatched_requests.h"
#include "python/py_handle.h"
#include "reports/coverage_gaps.h"
#include "reports/label_coverage.h"
#include "reports/operation_reports.h"
#include "reports/report_model.h"
#include "reports/reported_diagnostics.h"
#include "reports/statistics.h"

namespace kestrova::python {

// The dict of CoverageMap.statistic.
[[nodiscard]] PyHandle statistics_object(const reports::CoverageStatistics& statistics);

[[nodiscard]] PyHandle diagnostics_list(std::span<const reports::ReportedDiagnostic> diagnostics);

[[nodiscard]] PyHandle unmatched_list(std::span<const openapi::UnmatchedRequest> entries);

[[nodiscard]] PyHandle operation_report_object(const reports::OperationReport& report);
[[nodiscard]] PyHandle operation_reports_list(std::span<const reports::OperationReport> reports);

// The dict of CoverageMap.build_json_report: the JSON report's members as Python objects.
[[nodiscard]] PyHandle report_object(const reports::CoverageReport& report);

[[nodiscard]] PyHandle coverage_gaps_list(std::span<const reports::CoverageGap> gaps);
[[nodiscard]] PyHandle uncovered_keywords_list(std::span<const reports::UncoveredKeyword> keywords);

// [{"dimension", "actual", "minimum"}, ...] in the given order.
[[nodiscard]] PyHandle threshold_misses_list(std::span<const reports::ThresholdResult> misses);

}  // namespace kestrova::python
