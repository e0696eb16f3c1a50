// The texts people read for a reported diagnostic: a title, its effect on coverage, an explanation,
// a suggested fix, the values it is about (detail spans) and, for two kinds, a detail message.
// `describe_diagnostic` never fails: every kind and case has its texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/reported_diagnostics.h"

namespace kestrova::reports {

// One value a diagnostic is about, with the static text written before it.
struct DetailSpan {
  std::string text;
  std::string_view lead;
  friend bool operator==(const DetailSpan&, const DetailSpan&) = default;
};

struct DiagnosticText {
  std::vector<DetailSpan> spans;
  std::string text;  // the explanation, one space, the suggestion
  std::string suggestion;
  std::string_view title;
  std::string_view effect;
  std::optional<std::string_view> detail;  // invalid_schema and unreadable_reference only
};

[[nodiscard]] DiagnosticText describe_diagnostic(const ReportedDiagnostic& diagnostic);

// Whether the suggestions of this kind of diagnostic quote values of the description (a media
// type, a file path, an anchor, a key): those texts are outside input, and a renderer that gives
// the suggestion markup meaning must escape it.
[[nodiscard]] bool suggestion_quotes_values(const DiagnosticKind& kind) noexcept;

// The sentence that says what the diagnostic's location leaves unmeasured.
[[nodiscard]] std::string not_measured_sentence(const ReportedDiagnostic& diagnostic);

// The spans of an unsatisfiable schema's causes.
[[nodiscard]] std::vector<DetailSpan> cause_group_spans(std::string_view lead, const coverage::CauseGroup& group);
[[nodiscard]] std::vector<DetailSpan> cause_side_spans(std::string_view lead, const coverage::CauseSide& side);
[[nodiscard]] std::vector<DetailSpan> cause_sides_spans(const std::vector<coverage::CauseSide>& sides);

}  // namespace kestrova::reports
