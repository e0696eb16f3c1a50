// Diagnostics grouped for display: one group per sort of problem (severity, title and suggestion),
// one subgroup per distinct detail and message, errors first and larger groups first; and the breadcrumb of a
// diagnostic's location. A group keeps at most 50 subgroups, so a report stays bounded however many
// diagnostics a description has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/diagnostic_texts.h"

namespace kestrova::reports {

inline constexpr std::size_t kMaxDiagnosticSubgroups = 50;

struct DiagnosticSubgroup {
  std::vector<const ReportedDiagnostic*> diagnostics;  // borrowed from the diagnostics list
  std::string detail;
  // The diagnostics' own message (DiagnosticText::detail: what an invalid schema or an unreadable
  // file was found to hold), empty for the kinds that carry none. Its code spans are fenced with
  // single backticks, as the HTML report reads them.
  std::string message;
};

struct DiagnosticGroup {
  DiagnosticText text;  // the texts of the group's first diagnostic
  std::vector<DiagnosticSubgroup> subgroups;
  std::uint64_t count = 0;
  std::uint64_t left_out = 0;
  Severity severity = Severity::Error;
};

struct DiagnosticGroups {
  std::vector<DiagnosticGroup> groups;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

// The list must outlive the groups.
[[nodiscard]] DiagnosticGroups render_diagnostics(const std::vector<ReportedDiagnostic>& diagnostics);

// A diagnostic's spans joined into one text: a span shows its value alone when it is the first or
// its lead is empty, else its lead, a space and the value; the pieces are joined with spaces.
[[nodiscard]] std::string join_detail_spans(const std::vector<DetailSpan>& spans);

struct LocationSegments {
  std::vector<std::string_view> segments;
  std::optional<std::string_view> path;
  http::Method method = http::Method::None;
};

[[nodiscard]] LocationSegments diagnostic_location_segments(const DiagnosticLocation& location);

}  // namespace kestrova::reports
