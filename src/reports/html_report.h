// The HTML report: one self-contained page with its stylesheet, icon sprite and script inline
// (assets/html-report.css, assets/html-report-icons.svg, assets/html-report.js, embedded at build
// time). The page holds a header with the time stamp and threshold verdict, five summary cards, the
// coverage tools (search, filter chips, expand and collapse), the "Specification problems" section,
// the operation list in named groups with a detail panel per operation, the unmatched requests and
// a footer. The pieces below the page entry are what the page is made of; tests reach them too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/keyed_hash.h"
#include "http/methods.h"
#include "openapi/model/state.h"
#include "reports/html_schema_viewer.h"
#include "reports/reported_diagnostics.h"
#include "reports/statistics.h"

namespace kestrova::reports {

struct HtmlReportOptions {
  std::vector<ThresholdResult> thresholds;
  std::optional<std::string> title;  // "Kestrova Report" when absent
};

// The whole page. Reads the state only; every state gives a page.
[[nodiscard]] std::string render_html_report(const openapi::CoverageState& state, const HtmlReportOptions& options);

// ---- Operation details: targets by location, the parameter sections and inline diagnostics.

struct LocationGroups {
  // path, query, querystring, header, cookie, form data, body: the order the panel shows them in.
  std::array<std::vector<const openapi::RequestPartCoverage*>, 7> lists;
};
void group_targets_by_location(LocationGroups& groups, const openapi::RequestPartCoverage& target);

// The reported diagnostics indexed once per page by where they point, so that each operation reads
// its own instead of walking the whole list (the page stays linear in operations and diagnostics).
// Every list keeps the order of the collected diagnostics.
class PageDiagnostics {
 public:
  using List = std::vector<const ReportedDiagnostic*>;

  PageDiagnostics(const openapi::CoverageState& state, const std::vector<ReportedDiagnostic>& diagnostics);

  // The diagnostics of every place but the document whose path, with the base path put in front
  // (prefix_base_path), is this path key.
  [[nodiscard]] const List& at_path_key(std::string_view path_key) const;
  // The parameter diagnostics whose path text is `path` byte for byte.
  [[nodiscard]] const List& parameters_at(std::string_view path) const;

 private:
  std::unordered_map<std::string, List, core::KeyedTextHash, std::equal_to<>> by_path_key_;
  std::unordered_map<std::string_view, List, core::KeyedTextHash, std::equal_to<>> parameters_by_path_;
};

// The page's schema blocks so far, each as it reads under any block id, with the id of the first
// block that reads so.
using WrittenBlocks = std::unordered_map<std::string, std::uint64_t, core::KeyedTextHash, std::equal_to<>>;

struct SectionContext {
  const PageDiagnostics& diagnostics;
  std::string_view path_key;
  http::Method method = http::Method::None;
  std::uint64_t& block_counter;  // numbers every schema block of the page
  WrittenComponents& written_components;  // the page's Referenced Components entries so far
  WrittenBlocks& written_blocks;
};

void render_parameter_section(const SectionContext& context, std::string& out, std::string_view title,
                              const std::vector<const openapi::RequestPartCoverage*>& targets, bool& head_written);
void render_uncalled_parameter_section(const SectionContext& context, std::string& out, std::string_view title,
                                       const std::vector<const openapi::RequestPartCoverage*>& targets,
                                       bool& head_written);

// The diagnostics of kind parameter naming this operation, parameter location and name, in list order.
[[nodiscard]] std::vector<const ReportedDiagnostic*> target_diagnostics(
    const PageDiagnostics& diagnostics, std::string_view path, http::Method method,
    openapi::ParameterLocation location, std::string_view name);
void render_inline_diagnostics(std::string& out, const std::vector<const ReportedDiagnostic*>& diagnostics);

// ---- The operation list.

// The group an operation is listed under: its first non-blank tag (trimmed), else the first path
// segment that is no version, "api" or parameter (ASCII lower-cased), else "other".
[[nodiscard]] std::string operation_group_name(const openapi::OperationCoverage& operation, std::string_view path_key);

using OperationAnchors =
    std::unordered_map<std::pair<std::string_view, http::Method>, std::string, OperationKeyHash>;
[[nodiscard]] OperationAnchors build_operation_anchors(const openapi::OperationTable& table);

struct RowCounters {
  std::uint32_t covered = 0;
  std::uint32_t partial = 0;
  std::uint32_t uncovered = 0;
  std::uint32_t unmeasurable = 0;
  std::uint32_t deprecated = 0;
};

// Appends the operation list and counts its rows.
void render_operation_list(std::string& out, const openapi::CoverageState& state,
                           const PageDiagnostics& diagnostics,
                           const UnmeasurableOperations& unmeasurable, const OperationAnchors& anchors,
                           RowCounters& counters);

// ---- The sections outside the list; each writes nothing when it has nothing to show.

// The description's problems ("Specification problems", id "diagnostics"), or with `recording` the
// recording's ("Recording problems", id "recording-problems"): the lists file_diagnostics gives.
void render_problems_section(std::string& out, const openapi::CoverageState& state,
                             const std::vector<ReportedDiagnostic>& diagnostics, const OperationAnchors& anchors,
                             bool recording = false);
void render_unmatched_section(std::string& out, const openapi::CoverageState& state);

}  // namespace kestrova::reports
