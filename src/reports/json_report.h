// The JSON report: the report model written as one compact JSON text, member order fixed at every
// level, optional members left out entirely (never written as null or empty unless the form says
// so). Written in one pass straight from the model; no JSON value tree is built.
#pragma once

#include <string>
#include <vector>

#include "coverage/analysis/analysis_records.h"
#include "openapi/model/state.h"
#include "reports/report_model.h"
#include "reports/reported_diagnostics.h"

namespace kestrova::reports {

// The JSON report of the state as its counts stand (builds the model with build_report_model).
// Compact, UTF-8, no line break at the end. Cannot fail.
[[nodiscard]] std::string write_json_report(openapi::CoverageState& state);

// The document of a model, appended to `out`.
void append_report_document(std::string& out, const CoverageReport& report);

// One element of the report's "diagnostics" array.
void append_diagnostic_object(std::string& out, const ReportedDiagnostic& diagnostic);

// The cause groups of an unsatisfiable schema in order: one group gives itself; the sides of a
// conflict give their groups, a side of alternatives its groups in place. A `false` schema has no
// group (the JSON report writes one cause object for it: its pointer, no keywords, "false_schema").
[[nodiscard]] std::vector<const coverage::CauseGroup*> flatten_cause_groups(const coverage::CauseExplanation& causes);

}  // namespace kestrova::reports
