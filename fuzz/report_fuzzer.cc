// Loads arbitrary bytes as a description (YAML first when the first byte is odd, JSON first
// otherwise) and runs every report over the loaded state: diagnostics with their texts, groups and
// breadcrumbs, statistics, operation reports, coverage gaps, uncovered keywords and the JSON,
// Markdown, HTML and text reports. Nothing may crash, and the figures must agree: each diagnostic lands
// in exactly one group, no group keeps more than 50 subgroups, no covered count exceeds its total,
// every text ends with its suggestion, the gap and keyword lists come sorted and name what the
// operation reports name. The JSON report must read back as JSON, the uncoloured text report must
// hold no control character but line feeds, and the HTML report (titled with the input's first
// bytes) must be UTF-8 holding no character that acts on the display (a control but tab, line feed
// and carriage return, a bidirectional mark or control, a line or paragraph separator), and no row's
// path those three either, whatever the description's paths and values hold.
// Inputs with bit 2 of the first byte set report a state whose responses were each hit once with
// the largest elapsed sum a map keeps, and some elapsed times left out: the averages stay numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <source_location>
#include <string_view>

#include "json/description_text.h"
#include "json/reader.h"
#include "openapi/load/loader.h"
#include "openapi/model/operation_iteration.h"
#include "reports/coverage_gaps.h"
#include "reports/diagnostic_groups.h"
#include "reports/html_report.h"
#include "reports/json_report.h"
#include "reports/markdown_report.h"
#include "reports/operation_reports.h"
#include "reports/statistics.h"
#include "reports/text_report.h"

namespace {

using namespace kestrova::reports;

void check(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "report_fuzzer: check failed at line %u\n", static_cast<unsigned>(where.line()));
  std::abort();
}

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Whether the text is UTF-8 without a character that acts on the display: a C0 control (tab, line
// feed and carriage return apart where `white_space` allows them), DEL, a C1 control, a
// bidirectional mark (U+200E, U+200F, U+061C), embedding, override or isolate (U+202A to U+202E,
// U+2066 to U+2069), a line or paragraph separator (U+2028, U+2029).
bool shows_plainly(std::string_view text, bool white_space) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t c = bytes[i];
    const std::size_t length = c < 0x80                ? 1
                               : c >= 0xC2 && c < 0xE0 ? 2
                               : c >= 0xE0 && c < 0xF0 ? 3
                               : c >= 0xF0 && c < 0xF5 ? 4
                                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    if (length > 1) {
      c &= 0x7Fu >> length;
      for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0u) != 0x80) return false;
        c = (c << 6) | (bytes[i + k] & 0x3Fu);
      }
      const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    const bool space = c == '\t' || c == '\n' || c == '\r';
    if ((c < 0x20 && !(space && white_space)) || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
        c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Every piece of the page from `open` to the next `close`.
template <class Each>
void for_each_piece(std::string_view page, std::string_view open, std::string_view close, Each each) {
  for (std::size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at + 1)) {
    const std::size_t end = page.find(close, at);
    check(end != std::string_view::npos);
    each(page.substr(at, end - at));
  }
}

void check_diagnostics(const kestrova::openapi::CoverageState& state) {
  const std::vector<ReportedDiagnostic> diagnostics = collect_diagnostics(state);
  for (const ReportedDiagnostic& diagnostic : diagnostics) {
    const DiagnosticText text = describe_diagnostic(diagnostic);
    check(!text.title.empty() && !text.effect.empty() && !text.suggestion.empty());
    check(text.text.size() > text.suggestion.size() && text.text.ends_with(text.suggestion));
    (void)diagnostic_location_segments(diagnostic.location);
  }
  const DiagnosticGroups groups = render_diagnostics(diagnostics);
  check(groups.errors + groups.warnings == diagnostics.size());
  std::uint64_t grouped = 0;
  for (const DiagnosticGroup& group : groups.groups) {
    check(group.subgroups.size() <= kMaxDiagnosticSubgroups);
    check(group.left_out == 0 || group.subgroups.size() == kMaxDiagnosticSubgroups);
    std::uint64_t kept = 0;
    for (const DiagnosticSubgroup& subgroup : group.subgroups) {
      check(!subgroup.diagnostics.empty());
      for (const ReportedDiagnostic* d : subgroup.diagnostics) check(d->severity == group.severity);
      kept += subgroup.diagnostics.size();
    }
    check(kept <= group.count && (group.left_out != 0 || kept == group.count));
    grouped += group.count;
  }
  check(grouped == diagnostics.size());
}

void check_statistics(const kestrova::openapi::CoverageState& state) {
  // The unmeasurable operations are exactly the unseen operations of the paths reported unroutable.
  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(state);
  UnmeasurableOperations expected;  // a path item may list one method twice: pairs count once
  for (const ReportedDiagnostic& diagnostic : collect_diagnostics(state)) {
    if (!std::holds_alternative<kinds::Unroutable>(diagnostic.kind) || diagnostic.severity != Severity::Error) continue;
    const auto found = kestrova::openapi::find_path_item(state.operations, diagnostic.location.path);
    check(found.has_value());
    kestrova::openapi::ConstOperationCursor cursor(state.operations.values_container()[*found].second);
    while (const auto step = cursor.next_operation()) {
      if (step->operation.hits == 0) expected.emplace(diagnostic.location.path, step->method);
    }
  }
  check(unmeasurable == expected);
  const CoverageStatistics s = compute_statistics(state.operations, unmeasurable);
  for (CoverageDimension dimension : kCoverageDimensions) {
    const CoveredTotal figures = dimension_figures(s, dimension);
    check(figures.covered <= figures.total);
  }
  check(s.parameters.full + s.parameters.partial <= s.parameters.total);
  check(s.keywords.full + s.keywords.partial <= s.keywords.total);
}

void check_operation_reports(const kestrova::openapi::CoverageState& state) {
  for (const OperationReport& report : build_operation_reports(state)) {
    const OperationSummary& c = report.coverage;
    check(c.parameters.covered + c.parameters.partial <= c.parameters.total);
    check(c.keywords.covered + c.keywords.partial <= c.keywords.total);
    check(c.responses.covered <= c.responses.total);
    check(c.response_keywords.violated <= c.response_keywords.reached);
    check(c.response_keywords.reached <= c.response_keywords.total);
    check(c.parameters.percent.has_value() == (c.parameters.total != 0));
    for (const ResponseReport& response : report.responses) {
      check(!response.avg_elapsed_ms || std::isfinite(*response.avg_elapsed_ms));
    }
    for (const ParameterReport& parameter : report.parameters) {
      for (std::size_t i = 1; i < parameter.keywords.size(); ++i) {
        check(!(parameter.keywords[i].schema_path < parameter.keywords[i - 1].schema_path));
      }
    }
  }
}

void check_rendered_reports(kestrova::openapi::CoverageState& state, std::uint8_t flags, std::string_view title) {
  const std::string json = write_json_report(state);
  check(kestrova::json::read_json(json).has_value());
  MarkdownReportOptions markdown;
  markdown.columns = static_cast<MarkdownColumns>(flags & 15);
  markdown.weak_threshold = (flags & 16) != 0 ? 0.5 : 1.0;
  markdown.is_pull_request = (flags & 32) != 0;
  (void)render_markdown_report(state, markdown);
  TextReportOptions text;
  text.width = (flags & 64) != 0 ? 0 : 60;
  text.colored = false;
  text.show_missing_parameters = true;
  text.skip_covered = (flags & 128) != 0;
  const std::string table = render_text_report(state, text);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto c = static_cast<unsigned char>(table[i]);
    check(c == '\n' || (c >= 0x20 && c != 0x7F));
    // No C1 control character (U+0080 to U+009F) either.
    check(!(c == 0xC2 && i + 1 < table.size() && static_cast<unsigned char>(table[i + 1]) <= 0x9F));
  }
  (void)render_text_summary(state, (flags & 1) != 0);
  // Whatever the description's names, paths and values hold, the page has exactly its own script
  // element and its own style element: no text reaches the page unescaped.
  HtmlReportOptions html;
  html.title = std::string(title);
  const std::string page = render_html_report(state, html);
  check(count_occurrences(page, "<script") == 1 && count_occurrences(page, "</script") == 1);
  check(count_occurrences(page, "<style") == 1 && count_occurrences(page, "</style") == 1);
  check(page.ends_with("</html>\n"));
  // Nothing on the page acts on the display: the page shows each such character as U+FFFD, so none
  // reorders a text or ends the isolate around a path. A row's path, its search text and title keep
  // no white space but spaces either.
  check(shows_plainly(page, true));
  for_each_piece(page, "<span class=\"operation path\"", "</label>",
                 [](std::string_view row) { check(shows_plainly(row, false)); });
}

// On a freshly loaded state nothing is reached: every measurable operation and every target of it
// is a gap, and every keyword an operation report lists as a miss is an uncovered keyword.
void check_gaps(const kestrova::openapi::CoverageState& state) {
  const std::vector<CoverageGap> gaps = collect_coverage_gaps(state);
  for (std::size_t i = 1; i < gaps.size(); ++i) check(!(coverage_gap_key(gaps[i]) < coverage_gap_key(gaps[i - 1])));
  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(state);
  std::size_t operations = 0;
  std::size_t targets = 0;
  for (const auto& [key, item] : state.operations) {
    kestrova::openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      if (unmeasurable.contains({std::string_view(key), step->method})) continue;
      ++operations;
      targets += step->operation.targets.size();
    }
  }
  std::size_t unseen = 0;
  std::size_t uncovered_targets = 0;
  for (const CoverageGap& gap : gaps) {
    unseen += gap.kind == CoverageGapKind::OperationUnseen;
    uncovered_targets += gap.kind == CoverageGapKind::ParameterUncovered;
    check(gap.kind <= CoverageGapKind::ParameterUncovered);
  }
  check(unseen == operations && uncovered_targets == targets);

  const std::vector<UncoveredKeyword> keywords = collect_uncovered_keywords(state);
  for (std::size_t i = 1; i < keywords.size(); ++i) check(!compare_uncovered_keywords(keywords[i], keywords[i - 1]));
  std::size_t misses = 0;
  for (const OperationReport& report : build_operation_reports(state)) {
    for (const ParameterReport& parameter : report.parameters) {
      for (const KeywordReport& keyword : parameter.keywords) {
        misses += keyword.state == KeywordState::Miss && !keyword.schema_path.empty();
      }
    }
  }
  check(keywords.size() == misses);
  for (const UncoveredKeyword& keyword : keywords) check(keyword.state == UncoveredState::Miss);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto document = kestrova::json::parse_specification_text(text, (data[0] & 1) != 0);
  if (!document) return 0;
  kestrova::openapi::CoverageState state =
      kestrova::openapi::load_description(*document, (data[0] & 2) != 0 ? std::optional<std::string_view>("/v1") : std::nullopt,
                                            std::nullopt);
  if ((data[0] & 4) != 0) {
    for (auto entry = state.operations.begin(); entry != state.operations.end(); ++entry) {
      kestrova::openapi::OperationCursor cursor(entry.value());
      while (auto step = cursor.next_operation()) {
        for (kestrova::openapi::ResponseCoverage& response : step->operation.responses) {
          response.hits = 1;
          response.first_hit_at = 1.0;
          response.elapsed_total = std::numeric_limits<float>::max();
        }
      }
    }
    state.uncounted_elapsed = 3;
  }
  check_diagnostics(state);
  check_statistics(state);
  check_operation_reports(state);
  check_rendered_reports(state, static_cast<std::uint8_t>(data[0] * 37u), text.substr(0, 64));
  check_gaps(state);
  return 0;
}
