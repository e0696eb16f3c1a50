// The text report for a terminal or a build log: per measured operation, how many of its
// parameter and request-body targets were missed, partly covered and covered, closed by a TOTAL
// row; on request the targets no recorded request carried; the description's problems; and the
// requests that matched no documented operation. And the short per-metric text summary.
//
// Every text taken from the description or from recorded requests (paths, hosts, names, quoted
// values) is written with its control characters replaced (line separators and bidirectional
// overrides too), so a recorded path holding an escape sequence cannot drive the reader's terminal
// nor show itself in another order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "openapi/model/state.h"

namespace kestrova::reports {

// The widest column budget the report accepts; callers refuse anything wider before rendering.
inline constexpr std::uint64_t kMaxTextReportWidth = 65535;

struct TextReportOptions {
  std::uint64_t width = 80;  // the column budget, at most kMaxTextReportWidth
  bool show_missing_parameters = false;
  bool colored = true;
  bool skip_covered = false;
  bool skip_empty = false;
};

// The report. Reads the state only. A width above kMaxTextReportWidth is treated as that width.
[[nodiscard]] std::string render_text_report(const openapi::CoverageState& state, const TextReportOptions& options);

// The short summary: one line per metric (operations, parameters, keywords, examples and response
// keywords only when they have something to measure, responses), then the uncounted requests and
// the number of problems of the description. No line feed at the end.
[[nodiscard]] std::string render_text_summary(const openapi::CoverageState& state, bool colored);

// "85.7%" for 857 tenths, "-" for none.
[[nodiscard]] std::string format_tenths_percent(std::optional<std::uint64_t> tenths);
// The text wrapped in the SGR sequence of the colour code and the reset sequence; the text alone
// for code 0.
[[nodiscard]] std::string format_colored_text(std::string_view text, std::uint8_t code);

// The Operation label cut to `width` columns: head, "...", and a tail that keeps whole path
// segments where they fit.
[[nodiscard]] std::string shorten_operation_label(std::string_view label, std::size_t width);

}  // namespace kestrova::reports
