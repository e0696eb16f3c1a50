// The texts people read for a reported diagnostic: a title, its effect on coverage, an explanation,
// a suggested fix, the values it is about (detail spans) and, for three kinds, a detail message.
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

// Where the content of one code span of a suggestion sits: the backticks that fence it stand just
// before `offset` and just after `offset + size`.
struct CodeRange {
  std::size_t offset = 0;
  std::size_t size = 0;
  friend bool operator==(const CodeRange&, const CodeRange&) = default;
};

struct DiagnosticText {
  std::vector<DetailSpan> spans;
  std::string text;  // the explanation, one space, the suggestion
  std::string suggestion;
  // The code spans of `suggestion`, in order. A quoted value of the description may hold backticks
  // itself, so a renderer that gives backticks meaning follows these, never the backticks.
  std::vector<CodeRange> suggestion_code;
  std::string_view title;
  std::string_view effect;
  // invalid_schema and unreadable_reference; uncompilable_pattern where the engine refuses a valid
  // ECMA-262 pattern (its refusal)
  std::optional<std::string_view> detail;
};

[[nodiscard]] DiagnosticText describe_diagnostic(const ReportedDiagnostic& diagnostic);

// Walks the suggestion: `plain(text)` for each stretch outside code spans (fixed wording, written
// as it stands) and `code(content)` for the content of each code span (without its backticks).
template <class Plain, class Code>
void for_each_suggestion_piece(const DiagnosticText& text, Plain plain, Code code) {
  const std::string_view suggestion = text.suggestion;
  std::size_t at = 0;
  for (const CodeRange& range : text.suggestion_code) {
    if (range.offset - 1 > at) plain(suggestion.substr(at, range.offset - 1 - at));
    code(suggestion.substr(range.offset, range.size));
    at = range.offset + range.size + 1;
  }
  if (at < suggestion.size()) plain(suggestion.substr(at));
}

// The sentence that says what the diagnostic's location leaves unmeasured.
[[nodiscard]] std::string not_measured_sentence(const ReportedDiagnostic& diagnostic);

// The spans of an unsatisfiable schema's causes.
[[nodiscard]] std::vector<DetailSpan> cause_group_spans(std::string_view lead, const coverage::CauseGroup& group);
[[nodiscard]] std::vector<DetailSpan> cause_side_spans(std::string_view lead, const coverage::CauseSide& side);
[[nodiscard]] std::vector<DetailSpan> cause_sides_spans(const std::vector<coverage::CauseSide>& sides);

}  // namespace kestrova::reports
