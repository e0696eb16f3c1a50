// Rows are collected in one walk over the operation table (measurable operations only), split into
// untested and tested rows and sorted; every section is then written straight into one buffer.
// Texts from the description reach the document only through code spans or escape_markdown, so a
// path, host, detail or quoted value cannot break a table or start markup, and a control character
// (an ESC of a terminal sequence) is replaced as in the text report.
#include "reports/markdown_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/ascii.h"
#include "coverage/keyword_map.h"
#include "http/methods.h"
#include "openapi/model/operation_iteration.h"
#include "reports/diagnostic_groups.h"
#include "reports/entry_classes.h"
#include "reports/product.h"
#include "reports/reported_diagnostics.h"
#include "reports/unmatched_listing.h"
#include "text/terminal_text.h"

namespace kestrova::reports {
namespace {

using coverage::saturating_add;

constexpr std::string_view kUntestedMark = "\u274C";
constexpr std::string_view kTestedMark = "\u2705";
constexpr std::string_view kWarningMark = "\u26A0\uFE0F";
constexpr std::size_t kTableRows = 10;
constexpr std::size_t kFoldedRows = 40;
constexpr std::size_t kUnmatchedRows = 10;

// Saturates, so a huge sum stays at the maximum instead of wrapping round to a small number.
void add(std::uint64_t& sum, std::uint64_t amount = 1) noexcept { sum = saturating_add(sum, amount); }

// The numeric order matters: tested rows are sorted by it and the section's mark is its minimum,
// so the worst class has to keep the lowest value.
enum class ParameterClass : std::uint8_t { Uncovered = 0, Weak = 1, Sufficient = 2, NoParameters = 3 };

std::string_view class_mark(ParameterClass c) noexcept {
  switch (c) {
    case ParameterClass::Uncovered: return "\U0001F534";
    case ParameterClass::Weak: return "\U0001F7E1";
    // Sufficient and NoParameters share this mark.
    default: return "\U0001F7E2";
  }
}

// Holds views, not copies: the path refers to a key of state.operations, so rows must not outlive
// the state.
struct OperationRow {
  std::string_view method;
  std::string_view path;
  std::uint64_t hits = 0;
  std::uint64_t parameters_full = 0;
  std::uint64_t parameters_total = 0;
  std::uint64_t keywords_full = 0;
  std::uint64_t keywords_total = 0;
  std::uint64_t responses_covered = 0;
  std::uint64_t responses_total = 0;
  std::uint64_t examples_covered = 0;
  std::uint64_t examples_total = 0;
};

// weak_threshold > full / total, in doubles (a NaN threshold is never above).
bool below_weak_threshold(const OperationRow& row, double weak_threshold) noexcept {
  // Callers rule out a total of 0 first, as the division would have no meaning. The threshold is a
  // fraction, not a percentage: 3 of 4 is 0.75, below 0.8, while a ratio equal to the threshold is
  // not weak.
  return weak_threshold > static_cast<double>(row.parameters_full) / static_cast<double>(row.parameters_total);
}

// The order of the tests counts: the first keeps 0 out of the division, and the second makes a row
// with nothing full Uncovered even when the threshold is 0.
ParameterClass parameter_class(const OperationRow& row, double weak_threshold) noexcept {
  if (row.parameters_total == 0) return ParameterClass::NoParameters;
  if (row.parameters_full == 0) return ParameterClass::Uncovered;
  if (below_weak_threshold(row, weak_threshold)) return ParameterClass::Weak;
  return ParameterClass::Sufficient;
}

// collect_row fills parameters_hit and keywords_reached, and add_row fills the rest, so each row
// has to pass once through both. Measured splits into tested and untested, and tested into weak
// and sufficient.
struct Totals {
  std::uint64_t measured = 0;
  std::uint64_t tested = 0;
  std::uint64_t parameters_total = 0;
  std::uint64_t parameters_full = 0;
  std::uint64_t parameters_hit = 0;
  std::uint64_t keywords_total = 0;
  std::uint64_t keywords_full = 0;
  std::uint64_t keywords_reached = 0;
  std::uint64_t responses_total = 0;
  std::uint64_t responses_covered = 0;
  std::uint64_t examples_total = 0;
  std::uint64_t examples_covered = 0;
  std::uint64_t untested = 0;
  std::uint64_t weak = 0;
  std::uint64_t sufficient = 0;
};

void count_response(const openapi::ResponseCoverage& response, OperationRow& row) {
  add(row.responses_total);
  if (response.hits != 0) add(row.responses_covered);
}

OperationRow collect_row(std::string_view method, std::string_view path, const openapi::OperationCoverage& operation,
                         Totals& totals) {
  // Only the first three fields are given; the counters start at 0.
  OperationRow row{method, path, operation.hits};
  for (const openapi::RequestPartCoverage& target : operation.targets) {
    const coverage::KeywordCoverageMap& map = *target.coverage.map;
    // Starts true, so a target without keywords is full as soon as it was hit.
    bool all_full = true;
    for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
      const RequestEntryClass entry = classify_request_entry(map.key(i), map.entry(i));
      if (entry.role == RequestEntryRole::Keyword) {
        add(row.keywords_total);
        // Goes straight into the totals because the row has no field for it; write_heading does
        // not use it, but the 0% keyword notice at the end of the summary does.
        if (entry.touched) add(totals.keywords_reached);
        if (entry.full) {
          add(row.keywords_full);
        } else {
          all_full = false;
        }
      } else if (entry.role == RequestEntryRole::Example) {
        add(row.examples_total);
        if (entry.touched) add(row.examples_covered);
      }
    }
    add(row.parameters_total);
    const bool hit = target.coverage.traced_count != 0;
    if (hit) add(totals.parameters_hit);
    // Both conditions are needed: an untouched target without keywords would otherwise pass as
    // full.
    if (hit && all_full) add(row.parameters_full);
  }
  for (const openapi::ResponseCoverage& response : operation.responses) count_response(response, row);
  if (operation.has_default_response) count_response(operation.default_response, row);
  return row;
}

void add_row(const OperationRow& row, double weak_threshold, Totals& totals) {
  add(totals.measured);
  add(totals.parameters_total, row.parameters_total);
  add(totals.parameters_full, row.parameters_full);
  add(totals.keywords_total, row.keywords_total);
  add(totals.keywords_full, row.keywords_full);
  add(totals.responses_total, row.responses_total);
  add(totals.responses_covered, row.responses_covered);
  add(totals.examples_total, row.examples_total);
  add(totals.examples_covered, row.examples_covered);
  // An untested row still adds its totals above, so it pulls the overall percentages down, but it
  // is neither weak nor sufficient.
  if (row.hits == 0) {
    add(totals.untested);
    return;
  }
  add(totals.tested);
  // Operations without parameters count as sufficient. With a threshold above 0, a row where no
  // parameter is full counts as weak here, although its table mark is that of Uncovered.
  if (row.parameters_total > 0 && below_weak_threshold(row, weak_threshold)) {
    add(totals.weak);
  } else {
    add(totals.sufficient);
  }
}

// Lower numbers come first in the untested table. Methods not named here share the last place and
// are then ordered by path.
int method_priority(std::string_view method) noexcept {
  if (method == "DELETE") return 0;
  if (method == "PATCH") return 1;
  if (method == "POST") return 2;
  if (method == "GET") return 3;
  return 4;
}

bool compare_by_method_priority(const OperationRow& a, const OperationRow& b) noexcept {
  const int x = method_priority(a.method);
  const int y = method_priority(b.method);
  if (x != y) return x < y;
  // Two methods of the last group on one path compare equal; the stable sort in
  // render_markdown_report then keeps them in the order of the walk.
  return a.path < b.path;
}

// The shortest text that reads back as the same double, in fixed notation ("85.7", "100").
std::string shortest_fixed(double value) {
  // Fixed notation is longest at the extremes, 309 digits for the largest double and under 330
  // characters for the tiniest, so 400 holds any value and the conversion cannot run out of room.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// Rounded to the nearest integer, halves away from zero, saturating into an unsigned count.
std::uint64_t round_saturating(double value) noexcept {
  const double rounded = std::round(value);
  // Written as a negation so that NaN ends here too; converting it to an integer would be
  // undefined.
  if (!(rounded > 0)) return 0;
  // The constant is 2^64, the first value that no longer fits. The largest 64-bit integer has no
  // exact double, so it could not serve as the bound itself.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

std::string_view noun(std::uint64_t count) { return count == 1 ? "operation" : "operations"; }

// The branches go from worst to best and each relies on the earlier ones having failed: the
// parameter and partial wordings are reached only when no measured operation is untested.
void write_heading(std::string& out, const Totals& t, bool pr) {
  const std::uint64_t n = t.measured;
  if (n == 0) {
    out += "## No operations to measure.\n";
  } else if (t.untested == n) {
    // The format string is picked at run time, so fmt cannot check it while compiling. Both
    // wordings of a pair must take the same arguments, or the call throws.
    out += fmt::format(fmt::runtime(pr ? "## Merging this PR will leave all {} {} untested. Please review.\n"
                          : "## All {} {} untested. Please review.\n"),
                       n, noun(n));
  } else if (t.untested > 0) {
    // The noun follows the total, not the untested count, which gives "1 of 3 operations".
    out += fmt::format(fmt::runtime(pr ? "## Merging this PR will leave {} of {} {} untested. Please review.\n"
                          : "## {} of {} {} untested. Please review.\n"),
                       t.untested, n, noun(n));
  } else if (t.parameters_total > 0 && t.parameters_full == 0) {
    out += fmt::format(fmt::runtime(pr ? "## Merging this PR leaves all {} {} tested - but 0% parameter coverage. Please review.\n"
                          : "## All {} {} tested - but 0% parameter coverage. Please review.\n"),
                       n, noun(n));
  } else if (t.weak > 0) {
    out += fmt::format(fmt::runtime(pr ? "## Merging this PR leaves all {} {} tested - {} with partial coverage. Please review.\n"
                          : "## All {} {} tested - {} with partial coverage. Please review.\n"),
                       n, noun(n), t.weak);
  } else {
    out += fmt::format("## All {} {} tested.\n", n, noun(n));
  }
}

struct SummaryRow {
  std::string_view label;
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  // Points into options.thresholds, or is null when the dimension has no threshold.
  const ThresholdResult* threshold = nullptr;
};

std::vector<SummaryRow> summary_rows(const Totals& t, const MarkdownReportOptions& options) {
  struct Candidate {
    std::string_view label;
    std::uint64_t covered;
    std::uint64_t total;
    std::uint8_t column;  // 0: always shown
    CoverageDimension dimension;
  };
  // The labels are padded to one width so that the bars line up in the code block. The column
  // numbers are tested against options.columns and so must agree with the bits of MarkdownColumn.
  const Candidate candidates[] = {
      {"Operations  ", t.tested, t.measured, 0, CoverageDimension::Operations},
      {"Parameters  ", t.parameters_full, t.parameters_total, 1, CoverageDimension::Parameters},
      {"Keywords    ", t.keywords_full, t.keywords_total, 2, CoverageDimension::Keywords},
      {"Responses   ", t.responses_covered, t.responses_total, 4, CoverageDimension::Responses},
      {"Examples    ", t.examples_covered, t.examples_total, 8, CoverageDimension::Examples},
  };
  std::vector<SummaryRow> rows;
  for (const Candidate& c : candidates) {
    const ThresholdResult* threshold = nullptr;
    // The first result for a dimension wins; later ones for the same dimension are not shown in
    // the table.
    for (const ThresholdResult& result : options.thresholds) {
      if (result.dimension == c.dimension) {
        threshold = &result;
        break;
      }
    }
    // A threshold brings a row back even when its column was not selected, so a checked figure is
    // never hidden.
    if (c.column != 0 && (options.columns & c.column) == 0 && threshold == nullptr) continue;
    rows.push_back(SummaryRow{c.label, c.covered, c.total, threshold});
  }
  return rows;
}

void write_summary_table(std::string& out, const std::vector<SummaryRow>& rows) {
  // A first pass finds the widest "covered/total" text so that the column can be right-aligned in
  // the second.
  std::size_t width = 0;
  for (const SummaryRow& row : rows) {
    if (row.total != 0) width = std::max(width, fmt::format("{}/{}", row.covered, row.total).size());
  }
  // With no row that has a total, the column still needs room for the "-" written in place of a
  // figure.
  if (width == 0) width = 1;
  for (const SummaryRow& row : rows) {
    out += row.label;
    std::uint64_t filled = 0;
    if (row.total != 0) {
      // Scales to 20 cells and rounds: 7 of 9 gives 15.6 and so 16 cells. A full bar is no proof
      // of full coverage, since 79 of 80 gives 19.75 and also fills 20.
      filled = std::min<std::uint64_t>(
          round_saturating(static_cast<double>(row.covered) / static_cast<double>(row.total) * 20.0), 20);
    }
    for (std::uint64_t i = 0; i < 20; ++i) out += i < filled ? "\u2588" : "\u2591";
    if (row.total != 0) {
      std::string percent;
      if (row.threshold != nullptr && row.threshold->actual) {
        // Cut down to one decimal, not rounded: 79.97 shows as 79.9, so a miss against a minimum
        // of 80 does not look like a pass.
        percent = shortest_fixed(std::floor(*row.threshold->actual * 10.0) / 10.0);
      } else {
        // Without a measured threshold value the percentage is rounded to a whole number: 2 of 3
        // gives 67.
        percent = std::to_string(round_saturating(static_cast<double>(row.covered) * 100.0 / static_cast<double>(row.total)));
      }
      out += fmt::format("  {:>{}}  {:>4}%", fmt::format("{}/{}", row.covered, row.total), width, percent);
    } else {
      out += fmt::format("  {:>{}}", "-", width);
      // Seven blanks replace the two spaces, the four-wide figure and the percent sign of the
      // other rows, which keeps the "min" column aligned.
      if (row.threshold != nullptr) out += "       ";
    }
    if (row.threshold != nullptr) out += fmt::format("  min {}%", shortest_fixed(row.threshold->minimum));
    out += '\n';
  }
}

void write_status_lines(std::string& out, const Totals& t, bool some_uncovered) {
  // With nothing untested or partial the tested line is written even when its count is 0, so the
  // block is never empty.
  if (t.untested == 0 && t.weak == 0) {
    out += fmt::format("`{} {}` tested\n", kTestedMark, t.sufficient);
  } else {
    // The two trailing spaces are a Markdown hard break; without them the next line would run on
    // in the same paragraph.
    if (t.untested != 0) out += fmt::format("`{} {}` untested  \n", kUntestedMark, t.untested);
    if (t.weak != 0) {
      // One tested operation without a single full parameter is enough to give the whole line the
      // Uncovered mark.
      out += fmt::format("`{} {}` partial  \n", some_uncovered ? class_mark(ParameterClass::Uncovered)
                                                             : class_mark(ParameterClass::Weak),
                         t.weak);
    }
    if (t.sufficient != 0) out += fmt::format("`{} {}` tested\n", kTestedMark, t.sufficient);
  }
  out += '\n';
}

struct ColumnFigures {
  std::uint64_t covered;
  std::uint64_t total;
};

ColumnFigures column_figures(const OperationRow& row, MarkdownColumn column) noexcept {
  switch (column) {
    case MarkdownColumn::Parameters: return {row.parameters_full, row.parameters_total};
    case MarkdownColumn::Keywords: return {row.keywords_full, row.keywords_total};
    case MarkdownColumn::Responses: return {row.responses_covered, row.responses_total};
    case MarkdownColumn::Examples: break;
  }
  // Reached for Examples, which leaves the switch by break so that the function has a return at
  // its end.
  return {row.examples_covered, row.examples_total};
}

bool selected(MarkdownColumns columns, MarkdownColumn column) noexcept {
  return (columns & static_cast<std::uint8_t>(column)) != 0;
}

void write_operation_table_header(std::string& out, MarkdownColumns columns) {
  // The first heading cell stays empty, as that column holds the marks.
  out += "| | Method | Path";
  for (MarkdownColumn column : kMarkdownColumnOrder) {
    if (!selected(columns, column)) continue;
    static constexpr std::string_view kTitles[] = {"Parameters", "Keywords", "Responses", "Examples"};
    out += " | ";
    // The title is picked by comparison, not by the enum's number, because the columns are mask
    // bits and not positions.
    out += kTitles[column == MarkdownColumn::Parameters ? 0
                   : column == MarkdownColumn::Keywords ? 1
                   : column == MarkdownColumn::Responses ? 2
                                                          : 3];
  }
  out += " |\n|:---:|--------|------";
  // Goes through the columns with the same filter as the loop above and the one in write_row. If
  // the cell counts of heading and delimiter row differed, Markdown would not read the lines as a
  // table.
  for (MarkdownColumn column : kMarkdownColumnOrder) {
    if (selected(columns, column)) out += "|:---:";
  }
  out += "|\n";
}

void write_row(std::string& out, const OperationRow& row, std::string_view mark, bool untested, MarkdownColumns columns) {
  out += fmt::format("| {} | `{}` | {}", mark, row.method, markdown_code_span(row.path));
  for (MarkdownColumn column : kMarkdownColumnOrder) {
    if (!selected(columns, column)) continue;
    const ColumnFigures figures = column_figures(row, column);
    // An untested row shows 0 covered whatever its own figures say, since no request reached the
    // operation.
    out += untested ? fmt::format(" | 0/{}", figures.total) : fmt::format(" | {}/{}", figures.covered, figures.total);
  }
  out += " |\n";
}

// The first 10 rows, up to 40 more in a folded block, then a line counting the rest.
void write_rows_section(std::string& out, const std::vector<OperationRow>& rows, bool untested,
                        const MarkdownReportOptions& options) {
  auto write_rows = [&](std::size_t from, std::size_t to) {
    // The folded rows form a table of their own, so the heading is written again for them.
    write_operation_table_header(out, options.columns);
    for (std::size_t i = from; i < to; ++i) {
      write_row(out, rows[i], untested ? kUntestedMark : class_mark(parameter_class(rows[i], options.weak_threshold)),
                untested, options.columns);
    }
  };
  write_rows(0, std::min(rows.size(), kTableRows));
  if (rows.size() <= kTableRows) return;
  // With 63 rows, 10 stand open, 40 are folded and `rest` is 13.
  const std::size_t folded = std::min(rows.size() - kTableRows, kFoldedRows);
  const std::size_t rest = rows.size() - kTableRows - folded;
  // The blank line after the summary ends the HTML block; without it the table inside would be
  // shown as raw text.
  out += fmt::format("\n<details>\n<summary>{} more</summary>\n\n", folded);
  write_rows(kTableRows, kTableRows + folded);
  out += "\n</details>\n";
  if (rest > 0) {
    if (options.report_url) {
      out += fmt::format("\n\u2026 and {} more - [view full report]({})\n", rest, *options.report_url);
    } else {
      out += fmt::format("\n\u2026 and {} more\n", rest);
    }
  }
}

std::string count_phrase(std::uint64_t count, std::string_view word) {
  // Adds a plain "s" for any count but 1, 0 included, so it suits only words with a regular
  // plural.
  return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

// A diagnostic's message into a table cell, read as the HTML report reads it: each stretch between
// a pair of backticks a code span of its own (whatever backticks the quoted value holds), the rest
// escaped text.
void append_message_cell(std::string& cell, std::string_view message) {
  while (true) {
    const std::size_t open = message.find('`');
    // Without an opening backtick `close` takes over npos, so the one test below ends the loop for
    // a missing pair as well as for an unclosed one. In "bad `a` in `b" the first pair becomes a
    // span and the rest, with its lone backtick, is escaped.
    const std::size_t close = open == std::string_view::npos ? open : message.find('`', open + 1);
    if (close == std::string_view::npos) break;
    cell += escape_markdown(message.substr(0, open));
    cell += markdown_code_span(message.substr(open + 1, close - open - 1));
    // Goes past the closing backtick, so the next search starts with a fresh pair and not with the
    // end of this one.
    message.remove_prefix(close + 1);
  }
  cell += escape_markdown(message);
}

// The description's problems, or with `recording` the recording's (file_diagnostics).
void write_diagnostics_section(std::string& out, const std::vector<ReportedDiagnostic>& diagnostics,
                               bool recording) {
  const DiagnosticGroups groups = render_diagnostics(diagnostics);
  // Returns before anything is written, so a report without problems has neither the rule nor the
  // heading.
  if (groups.groups.empty()) return;
  std::string counts;
  if (groups.errors != 0) counts = count_phrase(groups.errors, "error");
  if (groups.warnings != 0) {
    if (!counts.empty()) counts += ", ";
    counts += count_phrase(groups.warnings, "warning");
  }
  out += fmt::format("---\n\n### {} {} problems ({})\n\n", kWarningMark, recording ? "Recording" : "Specification",
                     counts);
  std::string_view lead;
  // For the recording one wording serves whatever the severities are; the branches below tell them
  // apart for the description only.
  if (recording) {
    lead = "**Some of what was recorded is left out** - each entry says what is affected.";
  } else if (groups.errors != 0 && groups.warnings != 0) {
    lead = "**Coverage is missing, incomplete or misleading where these appear** - each entry says what is affected.";
  } else if (groups.errors != 0) {
    lead = "**Coverage is missing where these appear** - each entry says what is affected.";
  } else {
    lead = "**Coverage may be incomplete or misleading where these appear** - each entry says what is affected.";
  }
  out += fmt::format("> {}\n\n", lead);
  for (const DiagnosticGroup& group : groups.groups) {
    out += fmt::format("<details><summary><b>{}</b> - {} ({})</summary>\n\n", group.text.title, group.text.effect,
                       group.count);
    // The fixed wording as written; each quoted value (which may hold backticks) a code span of its own.
    for_each_suggestion_piece(
        group.text, [&](std::string_view plain) { out += plain; },
        [&](std::string_view code) { out += markdown_code_span(code, MarkdownPlace::Paragraph); });
    out += "\n\n| Detail | Method | Path | In |\n|--------|--------|------|----|\n";
    for (const DiagnosticSubgroup& subgroup : group.subgroups) {
      // Built once for the subgroup and repeated in the row of each of its diagnostics.
      std::string detail = subgroup.detail.empty() ? std::string() : markdown_code_span(subgroup.detail);
      if (!subgroup.message.empty()) {
        if (!detail.empty()) detail += ": ";
        append_message_cell(detail, subgroup.message);
      }
      for (const ReportedDiagnostic* diagnostic : subgroup.diagnostics) {
        const LocationSegments segments = diagnostic_location_segments(diagnostic->location);
        std::string joined;
        for (std::size_t i = 0; i < segments.segments.size(); ++i) {
          if (i != 0) joined += " / ";
          joined += segments.segments[i];
        }
        // A missing method or path becomes an empty cell, so each row keeps the four cells of the
        // heading.
        out += fmt::format("| {} | {} | {} | {} |\n", detail,
                           segments.method == http::Method::None
                               ? std::string()
                               : fmt::format("`{}`", http::reported_method_name(static_cast<std::uint8_t>(segments.method))),
                           segments.path ? markdown_code_span(*segments.path) : std::string(), escape_markdown(joined));
      }
    }
    out += '\n';
    if (group.left_out != 0) out += fmt::format("_... and {} more of this kind_\n\n", group.left_out);
    out += "</details>\n\n";
  }
}

void write_unmatched_section(std::string& out, const openapi::CoverageState& state) {
  const std::vector<openapi::UnmatchedRequest> entries = list_unmatched_requests(state.unmatched);
  const std::uint64_t dropped = state.dropped_requests;
  // Dropped requests alone are enough for the section; the heading then says 0 and the table has
  // no rows.
  if (entries.empty() && dropped == 0) return;
  std::uint64_t requests = 0;
  // Sums over all groups, not just the ten listed below, so this figure can be far above the group
  // count in the heading.
  for (const openapi::UnmatchedRequest& entry : entries) add(requests, entry.count);
  out += fmt::format("---\n\n### \U0001F50D Unmatched requests ({})\n\n", entries.size());
  out += fmt::format("> **Not counted in coverage above** - {} {} matched no documented operation.\n\n", requests,
                     requests == 1 ? "request" : "requests");
  out += "| Method | Host | Path | Reason | Count |\n|--------|------|------|--------|:---:|\n";
  for (std::size_t i = 0; i < std::min(entries.size(), kUnmatchedRows); ++i) {
    const openapi::UnmatchedRequest& entry = entries[i];
    // Any reason other than NoMatchingPath is shown as an undocumented method.
    out += fmt::format("| `{}` | {} | {} | {} | {} |\n", http::reported_method_name(entry.method),
                       markdown_code_span(entry.host), markdown_code_span(entry.path),
                       entry.reason == openapi::UnmatchedReason::NoMatchingPath ? "no matching path"
                                                                                : "method not documented",
                       entry.count);
  }
  out += '\n';
  if (entries.size() > kUnmatchedRows) {
    // Counts groups, not requests: 14 groups give "4 more groups".
    out += fmt::format("_... and {} more groups_\n\n", entries.size() - kUnmatchedRows);
  }
  // These requests belong to no listed group and are not part of the sum above, which is why they
  // get a line of their own.
  if (const std::uint64_t overflow = state.unmatched.overflow(); overflow != 0) {
    out += fmt::format("_{} further requests not tracked._\n\n", overflow);
  }
  if (dropped != 0) out += fmt::format("_{} requests dropped before matching: unparsable URL or unknown method._\n\n", dropped);
}

void write_footer(std::string& out, const MarkdownReportOptions& options) {
  if (options.report_url) {
    out += fmt::format("\U0001F4CA [View full report]({}) | Powered by [Kestrova]({}) v{}\n", *options.report_url,
                       kProductSite, product_version());
  } else {
    out += fmt::format("Powered by [Kestrova]({}) v{}\n", kProductSite, product_version());
  }
  if (options.sub_text) out += fmt::format("\n<sub>{}</sub>\n", *options.sub_text);
}

}  // namespace

std::string_view markdown_column_name(MarkdownColumn column) noexcept {
  switch (column) {
    case MarkdownColumn::Parameters: return "parameters";
    case MarkdownColumn::Keywords: return "keywords";
    case MarkdownColumn::Responses: return "responses";
    case MarkdownColumn::Examples: break;
  }
  return "examples";
}

// Compares against the same names markdown_column_name gives, so the two stay in step. "KEYWORDS"
// is found; surrounding blanks are not trimmed, and an unknown name gives nullopt.
std::optional<MarkdownColumn> find_markdown_column(std::string_view name) noexcept {
  for (MarkdownColumn column : kMarkdownColumnOrder) {
    if (core::ascii_equal_ignore_case(name, markdown_column_name(column))) return column;
  }
  return std::nullopt;
}

// Follows the fixed column order, not the order in which the columns were chosen, and appends
// nothing when none is selected.
void write_column_names(MarkdownColumns columns, std::string& out) {
  bool first = true;
  for (MarkdownColumn column : kMarkdownColumnOrder) {
    if (!selected(columns, column)) continue;
    if (!first) out += ", ";
    first = false;
    out += markdown_column_name(column);
  }
}

void push_markdown_text(std::string& out, std::string_view text, MarkdownPlace place) {
  // A bar would end a table cell even inside a code span, so it is escaped there; in a paragraph
  // the backslash would show up in the span, so the bar is left alone.
  const std::string_view specials = place == MarkdownPlace::Cell ? "\n\r|" : "\n\r";
  while (!text.empty()) {
    const std::size_t special = text.find_first_of(specials);
    text::append_terminal_safe(out, text.substr(0, special));
    if (special == std::string_view::npos) return;
    // A line break would end the table row, so it becomes a space; a CR LF pair gives two.
    out += text[special] == '|' ? "\\|" : " ";
    text.remove_prefix(special + 1);
  }
}

void push_cell_text(std::string& cell, std::string_view text) { push_markdown_text(cell, text, MarkdownPlace::Cell); }

std::string markdown_code_span(std::string_view text, MarkdownPlace place) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // One backtick longer than the longest run inside, so no run in the text can close the span:
  // a``b is fenced by three.
  const std::string fence(longest + 1, '`');
  // A backtick at either end would merge with the fence. Markdown takes one space off both sides
  // again, so the padding does not show.
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  std::string span = fence;
  if (pad) span.push_back(' ');
  push_markdown_text(span, text, place);
  if (pad) span.push_back(' ');
  span += fence;
  return span;
}

std::string escape_markdown(std::string_view text) {
  // Bars and line breaks are missing here because push_cell_text deals with them: a*b|c becomes
  // a\*b\|c. The listed characters are all ASCII, so a split never falls inside a multi-byte UTF-8
  // character.
  constexpr std::string_view kEscaped = "&*<>[\\]_`";
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    const std::size_t special = text.find_first_of(kEscaped);
    push_cell_text(out, text.substr(0, special));
    if (special == std::string_view::npos) break;
    out.push_back('\\');
    out.push_back(text[special]);
    text.remove_prefix(special + 1);
  }
  return out;
}

bool threshold_missed(const ThresholdResult& result) noexcept {
  // A threshold without a measured value is not missed. The negated comparison makes a NaN value
  // count as missed, which a plain "less than" would let through.
  return result.actual.has_value() && !(*result.actual >= result.minimum);
}

void write_threshold_summary(const std::vector<ThresholdResult>& thresholds, std::string& out) {
  const std::size_t t = thresholds.size();
  // An empty list would read "0 thresholds met"; render_markdown_report asks for this line only
  // when there are thresholds.
  const auto m = static_cast<std::size_t>(std::count_if(thresholds.begin(), thresholds.end(), threshold_missed));
  if (m == 0) {
    out += t == 1 ? std::string("1 threshold met") : fmt::format("{} thresholds met", t);
  } else if (m == t) {
    out += t == 1 ? std::string("1 threshold missed") : fmt::format("{} thresholds missed", m);
  } else {
    out += fmt::format("{} of {} thresholds missed", m, t);
  }
}

std::string render_markdown_report(const openapi::CoverageState& state, const MarkdownReportOptions& options) {
  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(state);
  Totals totals;
  std::vector<OperationRow> untested;
  std::vector<OperationRow> tested;
  // The walk has to finish before any text is written, because the heading at the top already
  // needs the totals of all the operations.
  for (const auto& [key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      // Skipped before anything is counted, so an unmeasurable operation is in neither the totals
      // nor the tables.
      if (!unmeasurable.empty() && unmeasurable.contains({std::string_view(key), step->method})) continue;
      const OperationRow row = collect_row(http::method_name(step->method), key, step->operation, totals);
      add_row(row, options.weak_threshold, totals);
      (row.hits == 0 ? untested : tested).push_back(row);
    }
  }
  std::stable_sort(untested.begin(), untested.end(), compare_by_method_priority);
  std::stable_sort(tested.begin(), tested.end(), [&](const OperationRow& a, const OperationRow& b) {
    // Worst class first, then by path; rows equal in both, such as two methods of one path, keep
    // the order of the walk.
    const ParameterClass x = parameter_class(a, options.weak_threshold);
    const ParameterClass y = parameter_class(b, options.weak_threshold);
    if (x != y) return x < y;
    return a.path < b.path;
  });
  // Starts from the highest value so that the minimum over the rows can only lower it. It is used
  // only when there are tested rows.
  ParameterClass lowest = ParameterClass::NoParameters;
  for (const OperationRow& row : tested) lowest = std::min(lowest, parameter_class(row, options.weak_threshold));
  const bool some_uncovered = std::any_of(tested.begin(), tested.end(), [](const OperationRow& row) {
    return row.parameters_total > 0 && row.parameters_full == 0;
  });

  // An HTML comment, which does not show in the rendered report.
  std::string out = "<!-- kestrova-coverage-report -->\n";
  write_heading(out, totals, options.is_pull_request);
  out += '\n';
  if (!options.thresholds.empty()) {
    out += "**";
    write_threshold_summary(options.thresholds, out);
    out += "**\n\n";
  }
  write_status_lines(out, totals, some_uncovered);
  // The code fence keeps the spacing of the summary table, whose columns line up only in a
  // fixed-width font.
  out += "```\n";
  write_summary_table(out, summary_rows(totals, options));
  out += "```\n";
  // Tells two cases of 0% apart: with no parameter hit at all none "were tested", while with 1 of
  // 3 hit but not full none are "fully covered".
  if (totals.parameters_total > 0 && totals.parameters_full == 0) {
    out += fmt::format("> {} **Parameter coverage is 0%** - {} parameter{} defined but none {}.\n", kWarningMark,
                       totals.parameters_total, totals.parameters_total == 1 ? "" : "s",
                       totals.parameters_hit == 0 ? "were tested" : "fully covered");
  }
  if (totals.keywords_total > 0 && totals.keywords_full == 0) {
    out += fmt::format("> {} **Keyword coverage is 0%** - {} keyword{} defined but none {}.\n", kWarningMark,
                       totals.keywords_total, totals.keywords_total == 1 ? "" : "s",
                       totals.keywords_reached == 0 ? "were tested" : "fully covered");
  }
  out += '\n';
  if (!untested.empty()) {
    out += fmt::format("---\n\n### {} Untested ({})\n\n", kUntestedMark, untested.size());
    write_rows_section(out, untested, true, options);
    out += '\n';
  }
  if (!tested.empty()) {
    out += fmt::format("### {} Tested ({})\n\n", class_mark(lowest), tested.size());
    write_rows_section(out, tested, false, options);
    out += '\n';
  }
  // Splits the problems into those of the description and those of the recording; each list gets
  // its own section below, or none when it is empty.
  const FiledDiagnostics diagnostics = file_diagnostics(collect_diagnostics(state));
  write_diagnostics_section(out, diagnostics.description, false);
  write_diagnostics_section(out, diagnostics.recording, true);
  write_unmatched_section(out, state);
  out += "---\n\n";
  write_footer(out, options);
  return out;
}

}  // namespace kestrova::reports
