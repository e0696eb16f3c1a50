// The Markdown report: a summary for a pull-request comment. A hidden marker, a one-line verdict,
// optional threshold verdicts, status lines, a fixed-width summary table in a code fence, warnings
// for zero parameter or keyword coverage, the untested and tested operations (at most 50 rows
// each), the description's problems, the unmatched requests and a footer.
//
// The report counts its own figures per operation (it does not use the statistics): a parameter
// is fully covered once it was hit and all its keywords have the outcomes they need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/model/state.h"
#include "reports/statistics.h"

namespace kestrova::reports {

// The optional columns of the operation tables (and rows of the summary table), as flags.
enum class MarkdownColumn : std::uint8_t { Parameters = 1, Keywords = 2, Responses = 4, Examples = 8 };
using MarkdownColumns = std::uint8_t;
inline constexpr MarkdownColumns kAllMarkdownColumns = 15;
inline constexpr MarkdownColumn kMarkdownColumnOrder[] = {MarkdownColumn::Parameters, MarkdownColumn::Keywords,
                                                          MarkdownColumn::Responses, MarkdownColumn::Examples};

// "parameters", "keywords", "responses", "examples".
[[nodiscard]] std::string_view markdown_column_name(MarkdownColumn column) noexcept;
// The column named `name`, ASCII letters compared without regard to case; nothing for any other name.
[[nodiscard]] std::optional<MarkdownColumn> find_markdown_column(std::string_view name) noexcept;
// The names of the set's members in flag order, joined by ", " (nothing for an empty set).
void write_column_names(MarkdownColumns columns, std::string& out);

struct MarkdownReportOptions {
  std::optional<std::string_view> report_url;  // links to the full report; none without it
  std::optional<std::string_view> sub_text;    // small print under the footer, inserted unchanged
  std::vector<ThresholdResult> thresholds;
  double weak_threshold = 1.0;  // a ratio 0..1, used as given
  MarkdownColumns columns = kAllMarkdownColumns;
  bool is_pull_request = false;
};

// The whole document. Reads the state only; cannot fail (a broken operation table is an internal
// error).
[[nodiscard]] std::string render_markdown_report(const openapi::CoverageState& state,
                                                 const MarkdownReportOptions& options);

// Where a text goes: a table cell, where "|" must be written "\|" (GFM reads it so even inside a
// code span), or a paragraph line, where a backslash inside a code span would show.
enum class MarkdownPlace : std::uint8_t { Cell, Paragraph };

// Appends text to a table cell: line feed and carriage return become a space, "|" is written "\|",
// and every other control character (C0, DEL, C1), line or paragraph separator, bidirectional
// override or isolate and invalid byte becomes U+FFFD, the text report's rule for outside text.
void push_cell_text(std::string& cell, std::string_view text);
// The same for a paragraph, where "|" stays as it is.
void push_markdown_text(std::string& out, std::string_view text, MarkdownPlace place);
// An inline code span whose fence is one backtick longer than the text's longest run of backticks,
// with a space inside each fence when the text starts or ends with a backtick; the text goes in
// through push_markdown_text. "``" for an empty text.
[[nodiscard]] std::string markdown_code_span(std::string_view text, MarkdownPlace place = MarkdownPlace::Cell);
// The text with & * < > [ \ ] _ ` escaped by a backslash and the cell rules of push_cell_text.
[[nodiscard]] std::string escape_markdown(std::string_view text);

// "1 threshold met", "3 thresholds missed", "1 of 3 thresholds missed", ...
void write_threshold_summary(const std::vector<ThresholdResult>& thresholds, std::string& out);

// Whether a threshold result is missed: its actual value is present and not at least its minimum
// (so a NaN value misses).
[[nodiscard]] bool threshold_missed(const ThresholdResult& result) noexcept;

}  // namespace kestrova::reports
