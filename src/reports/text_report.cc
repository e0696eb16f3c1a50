// The parameter table is laid out here rather than by a general table renderer: five columns, the
// first left-aligned and fitted to the width budget, the rest right-aligned with three spaces of
// padding, widths measured in terminal columns (colour sequences take none).
#include "reports/text_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "coverage/keyword_map.h"
#include "http/methods.h"
#include "openapi/model/operation_iteration.h"
#include "reports/diagnostic_groups.h"
#include "reports/entry_classes.h"
#include "reports/reported_diagnostics.h"
#include "reports/statistics.h"
#include "reports/unmatched_listing.h"
#include "text/terminal_text.h"

namespace kestrova::reports {
namespace {

using coverage::saturating_add;
using text::display_width;
using text::terminal_safe;

constexpr std::size_t kMinimumLabelWidth = 9;  // the width of "Operation"
constexpr std::size_t kColumnPadding = 3;
constexpr std::size_t kShownUnmatched = 10;
constexpr std::size_t kShownSubgroups = 3;
constexpr std::size_t kShownDiagnostics = 3;

// Adds without wrapping: a sum that would pass the 64-bit maximum stays there, so a huge recorded
// count cannot turn into a small figure.
void add(std::uint64_t& sum, std::uint64_t amount = 1) noexcept { sum = saturating_add(sum, amount); }

// How the targets of one operation, or of the whole report, fall into the three classes. any_hit
// is true exactly when partial or covered is nonzero, because both classes need a nonzero
// traced_count; `skip_empty` tests it. It is not summed into the totals.
struct TargetCounts {
  std::uint64_t missed = 0;
  std::uint64_t partial = 0;
  std::uint64_t covered = 0;
  bool any_hit = false;
};

enum class TargetClass : std::uint8_t { Missed, Partial, Covered };

// A target is missed until something was traced for it, and the map is dereferenced after that
// test. The first keyword entry that is not full settles on Partial; entries of other roles are
// passed over. A traced target without keyword entries therefore counts as covered.
TargetClass classify_target(const openapi::RequestPartCoverage& target) {
  if (target.coverage.traced_count == 0) return TargetClass::Missed;
  const coverage::KeywordCoverageMap& map = *target.coverage.map;
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    const RequestEntryClass entry = classify_request_entry(map.key(i), map.entry(i));
    if (entry.role == RequestEntryRole::Keyword && !entry.full) return TargetClass::Partial;
  }
  return TargetClass::Covered;
}

TargetCounts count_targets(const openapi::OperationCoverage& operation) {
  TargetCounts counts;
  for (const openapi::RequestPartCoverage& target : operation.targets) {
    switch (classify_target(target)) {
      case TargetClass::Missed: add(counts.missed); break;
      case TargetClass::Partial: add(counts.partial); break;
      case TargetClass::Covered: add(counts.covered); break;
    }
    if (target.coverage.traced_count != 0) counts.any_hit = true;
  }
  return counts;
}

// A finished line of the parameter table before layout. `cover` stays empty when the operation has
// no targets, which prints as "-", and colour 0 means plain text.
struct ParameterTableRow {
  std::optional<double> cover;
  std::uint8_t colour = 0;
  bool is_total = false;
  std::string label;  // terminal-safe
  std::uint64_t missed = 0;
  std::uint64_t partial = 0;
  std::uint64_t total = 0;
};

// The label is taken as it is, so the caller must have made it terminal-safe. `total` is the sum
// of the three classes, so 1 missed, 0 partial and 4 covered give 5 targets and a cover of 80%.
ParameterTableRow make_row(std::string label, const TargetCounts& counts, bool colored, bool is_total) {
  ParameterTableRow row;
  row.label = std::move(label);
  row.is_total = is_total;
  row.missed = counts.missed;
  row.partial = counts.partial;
  row.total = saturating_add(saturating_add(counts.missed, counts.partial), counts.covered);
  if (row.total != 0) {
    const double cover = static_cast<double>(counts.covered) * 100.0 / static_cast<double>(row.total);
    row.cover = cover;
    if (colored) {
      // Green (32) is kept for exactly 100: doubles next to 100 lie further apart than epsilon, so
      // 99.99 falls to yellow (33), which starts at 80. Anything lower is red (31).
      row.colour = std::abs(cover - 100.0) < std::numeric_limits<double>::epsilon() ? 32 : cover >= 80.0 ? 33 : 31;
    }
  }
  return row;
}

// One cell: its plain text (which decides its width) and its colour.
struct Cell {
  std::string text;
  std::uint8_t colour = 0;
};

// Writes no padding. The caller pads from the plain text, since the escape sequences add bytes but
// no columns.
void append_cell(std::string& out, const Cell& cell) {
  if (cell.colour == 0) {
    out += cell.text;
  } else {
    out += format_colored_text(cell.text, cell.colour);
  }
}

// Works in two passes: the cells are built as plain text and measured, then written with padding
// and colour. The last row is taken for the TOTAL row, so `rows` must end with it. The text
// returned has no line feed at its end, which `begin_section` allows for.
std::string render_parameter_table(std::vector<ParameterTableRow>& rows, std::uint64_t budget) {
  // Cells of the header and of every row; column 0 is fitted below.
  std::vector<std::array<Cell, 5>> cells;
  cells.push_back({Cell{"Operation"}, Cell{"Params"}, Cell{"Missed"}, Cell{"Partial"}, Cell{"Cover"}});
  for (const ParameterTableRow& row : rows) {
    cells.push_back({Cell{row.label}, Cell{std::to_string(row.total)}, Cell{std::to_string(row.missed), row.colour},
                     Cell{std::to_string(row.partial), row.colour},
                     Cell{row.cover ? fmt::format("{:.2f}%", *row.cover) : std::string("-"), row.colour}});
  }
  std::array<std::size_t, 5> widths{};
  for (const auto& line : cells) {
    for (std::size_t c = 0; c < 5; ++c) widths[c] = std::max(widths[c], display_width(line[c].text));
  }
  // Column 0 takes what the other columns leave of the budget, at least the header's width.
  std::size_t others = 0;
  // Padding belongs to the column on its right. With count columns no wider than their headers and
  // a widest cover of "100.00%", this gives 9 + 9 + 10 + 10 = 38, so a budget of 80 leaves 42 for
  // the label.
  for (std::size_t c = 1; c < 5; ++c) others += widths[c] + kColumnPadding;
  // The comparison comes before the subtraction because both are unsigned. A budget too small for
  // the other columns gives a label width of 9, and the table is then wider than the budget.
  const std::size_t label_width =
      std::max<std::size_t>(kMinimumLabelWidth, budget > others ? static_cast<std::size_t>(budget - others) : 0);
  const std::size_t table_width = label_width + others;

  std::string out;
  const std::string rule(table_width, '-');
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i != 0) out += '\n';
    const bool total_row = i + 1 == cells.size();
    if (i == 1) out += rule + "\n";
    // When TOTAL is the only row, i is 1 and the rule under the header has just been written; the
    // test i > 1 prevents a second one.
    if (total_row && i > 1) out += rule + "\n";
    std::string label = cells[i][0].text;
    if (display_width(label) > label_width) label = shorten_operation_label(label, label_width);
    out += label;
    out.append(label_width - std::min(label_width, display_width(label)), ' ');
    for (std::size_t c = 1; c < 5; ++c) {
      // widths[c] is the largest width in the column, so the subtraction cannot go below zero and
      // at least three spaces stand before a cell.
      out.append(widths[c] + kColumnPadding - display_width(cells[i][c].text), ' ');
      append_cell(out, cells[i][c]);
    }
  }
  return out;
}

// Opens a section after the one before it with exactly one empty line between them, whether that
// section ended its last line with a line feed (the problems, the unmatched requests) or not (the
// table, the uncovered parameters).
void begin_section(std::string& out) { out += out.ends_with('\n') ? "\n" : "\n\n"; }

// "    {location}: " and the names joined by ", ", wrapped at the width: a name that would pass it
// (with the "," that closes a line) starts a new line under the first name. A name is never cut, so a name wider than the room left
// stands alone on its line.
void write_location_names(std::string& out, std::string_view location, const std::vector<std::string_view>& names,
                          std::uint64_t width) {
  const std::string lead = fmt::format("    {}: ", location);
  out += '\n';
  out += lead;
  std::uint64_t column = lead.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = terminal_safe(names[i]);
    const std::size_t name_width = display_width(name);
    if (i != 0) {
      // A name takes ", " and its width, and one column more for the "," that would close its line
      // unless it is the last name.
      const std::uint64_t needed = 2 + name_width + (i + 1 == names.size() ? 0 : 1);
      if (column + needed > width) {
        out += ",\n";
        out.append(lead.size(), ' ');
        column = lead.size();
      } else {
        out += ", ";
        column += 2;
      }
    }
    out += name;
    column += name_width;
  }
}

// Names the targets with a traced_count of 0; partly covered ones are not listed. `skip_covered`
// needs no counterpart here, because an operation without missed targets forms no group and is
// passed over.
void write_uncovered_parameters(std::string& out, const openapi::CoverageState& state,
                                const UnmeasurableOperations& unmeasurable, bool skip_empty, std::uint64_t width) {
  bool first = true;
  for (const auto& [key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      if (!unmeasurable.empty() && unmeasurable.contains({std::string_view(key), step->method})) continue;
      const openapi::OperationCoverage& operation = step->operation;
      if (skip_empty && !count_targets(operation).any_hit) continue;
      // Groups by location, in the order of each location's first missed target.
      std::vector<std::pair<openapi::ParameterLocation, std::vector<std::string_view>>> groups;
      for (const openapi::RequestPartCoverage& target : operation.targets) {
        if (target.coverage.traced_count != 0) continue;
        // A request body is shown by its media type, so several bodies of one operation can be
        // told apart; a body target without body data falls back to its own name.
        const std::string_view name = target.location == openapi::ParameterLocation::Body && target.body
                                          ? std::string_view(target.body->media_type)
                                          : std::string_view(target.name);
        // A linear search over a vector keeps the groups in order of first appearance, which a map
        // keyed by location would lose.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == target.location; });
        if (group == groups.end()) group = groups.insert(groups.end(), {target.location, {}});
        group->second.push_back(name);
      }
      if (groups.empty()) continue;
      // The title waits for the first operation that has something to list, so a state with
      // nothing uncovered adds no empty section.
      if (first) {
        begin_section(out);
        out += "Uncovered Parameters:";
      }
      first = false;
      out += fmt::format("\n{} {}:", http::method_name(step->method), terminal_safe(key));
      for (const auto& [location, names] : groups) {
        write_location_names(out, openapi::parameter_location_name(location), names, width);
      }
    }
  }
}

// Forms the plural by adding "s" for any count but 1: "1 error", "0 errors", "3 errors". The word
// must therefore be one with a regular plural.
std::string count_phrase(std::uint64_t count, std::string_view word) {
  return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

// Joins the segments with " / " and puts the method and path, if there is a path, in front: GET,
// "/users" and the segments "a" and "b" give "GET /users  a / b". Without a path the method is not
// shown either. The result is not yet terminal-safe; `write_problems` sees to that.
std::string location_line(const LocationSegments& segments) {
  std::string joined;
  for (std::size_t i = 0; i < segments.segments.size(); ++i) {
    if (i != 0) joined += " / ";
    joined += segments.segments[i];
  }
  if (!segments.path) return joined;
  std::string line;
  if (segments.method != http::Method::None) {
    line += http::reported_method_name(static_cast<std::uint8_t>(segments.method));
    line += ' ';
  }
  line += *segments.path;
  if (!segments.segments.empty()) line += "  " + joined;
  return line;
}

// A section of problems under its title ("Specification problems", "Recording problems").
void write_problems(std::string& out, const std::vector<ReportedDiagnostic>& diagnostics, std::string_view title,
                    std::uint64_t width) {
  const DiagnosticGroups groups = render_diagnostics(diagnostics);
  if (groups.groups.empty()) return;
  std::string summary;
  // A kind with a count of zero is left out of the title, so two warnings alone read "(2
  // warnings)" and not "(0 errors, 2 warnings)".
  if (groups.errors != 0) summary = count_phrase(groups.errors, "error");
  if (groups.warnings != 0) {
    if (!summary.empty()) summary += ", ";
    summary += count_phrase(groups.warnings, "warning");
  }
  begin_section(out);
  out += fmt::format("{} ({})\n", title, summary);
  out.append(width, '-');
  out += '\n';
  for (std::size_t g = 0; g < groups.groups.size(); ++g) {
    const DiagnosticGroup& group = groups.groups[g];
    if (g != 0) out += '\n';
    out += fmt::format("{} - {} ({})\n    ", group.text.title, group.text.effect, group.count);
    text::append_terminal_safe(out, group.text.suggestion);
    out += '\n';
    for (std::size_t s = 0; s < std::min(group.subgroups.size(), kShownSubgroups); ++s) {
      const DiagnosticSubgroup& subgroup = group.subgroups[s];
      // A subgroup with neither detail nor message gets no line of its own; its locations then
      // follow directly under the suggestion or the previous subgroup.
      if (!subgroup.detail.empty() || !subgroup.message.empty()) {
        out += "    ";
        text::append_terminal_safe(out, subgroup.detail);
        if (!subgroup.detail.empty() && !subgroup.message.empty()) out += ": ";
        text::append_terminal_safe(out, subgroup.message);
        out += '\n';
      }
      for (std::size_t d = 0; d < std::min(subgroup.diagnostics.size(), kShownDiagnostics); ++d) {
        out += "        ";
        text::append_terminal_safe(out, location_line(diagnostic_location_segments(subgroup.diagnostics[d]->location)));
        out += '\n';
      }
      if (subgroup.diagnostics.size() > kShownDiagnostics) {
        out += fmt::format("        ... and {} more\n", subgroup.diagnostics.size() - kShownDiagnostics);
      }
    }
    // Joins the subgroups cut off here with the number the group itself reports as left out: 5
    // subgroups and a left_out of 2 give 2 + 2 = 4. The comparison guards the unsigned
    // subtraction.
    const std::uint64_t more =
        saturating_add(group.subgroups.size() > kShownSubgroups ? group.subgroups.size() - kShownSubgroups : 0,
                       group.left_out);
    if (more != 0) out += fmt::format("    ... and {} more of this kind\n", more);
  }
}

// The unmatched listing measures its host and path columns with this and pads by it too, so widths
// and padding agree.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  text::for_each_character(text, [&](std::string_view, std::size_t) { ++count; });
  return count;
}

// The first `count` characters of the text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t bytes = 0;
  text::for_each_character(text, [&](std::string_view character, std::size_t) {
    // The callback cannot end the walk, so the remaining characters are visited and ignored.
    // Adding whole character sizes keeps the cut from falling inside a multi-byte character.
    if (count == 0) return;
    --count;
    bytes += character.size();
  });
  return text.substr(0, bytes);
}

// Text longer than the width is written whole, never cut; shortening is up to the caller.
void pad_to(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  const std::size_t count = character_count(text);
  if (count < width) out.append(width - count, ' ');
}

// The first four cells are left-aligned and followed by two spaces; the fifth, the count, is
// right-aligned. Header and rows both pass through here, which keeps them in line.
void format_unmatched_row(std::string& out, const std::array<std::string_view, 5>& cells,
                          const std::array<std::size_t, 5>& widths) {
  std::string line;
  for (std::size_t i = 0; i < 4; ++i) {
    pad_to(line, cells[i], widths[i]);
    line += "  ";
  }
  const std::size_t count = character_count(cells[4]);
  if (count < widths[4]) line.append(widths[4] - count, ' ');
  line += cells[4];
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  out += line;
  out += '\n';
}

std::string_view reason_text(openapi::UnmatchedReason reason) {
  return reason == openapi::UnmatchedReason::NoMatchingPath ? "no matching path" : "method not documented";
}

void write_unmatched(std::string& out, const openapi::CoverageState& state, std::uint64_t width) {
  const std::vector<openapi::UnmatchedRequest> entries = list_unmatched_requests(state.unmatched);
  // Dropped requests alone are enough to open the section, in which case the header stands without
  // rows above the line that reports them.
  if (entries.empty() && state.dropped_requests == 0) return;
  struct Shown {
    std::string_view method;
    std::string host;
    std::string path;
    std::string_view reason;
    std::string count;
  };
  std::vector<Shown> shown;
  for (std::size_t i = 0; i < std::min(entries.size(), kShownUnmatched); ++i) {
    shown.push_back(Shown{http::reported_method_name(entries[i].method), terminal_safe(entries[i].host),
                          terminal_safe(entries[i].path), reason_text(entries[i].reason),
                          std::to_string(entries[i].count)});
  }
  // The starting widths are those of the headings. `reason` can start at 0 because both reason
  // texts are longer than "Reason"; with no rows it is set to 6 below.
  std::size_t method = 6, host = 4, path = 4, reason = 0, count = 5;
  for (const Shown& s : shown) {
    method = std::max(method, s.method.size());
    host = std::max(host, character_count(s.host));
    path = std::max(path, character_count(s.path));
    reason = std::max(reason, s.reason.size());
    count = std::max(count, s.count.size());
  }
  if (shown.empty()) reason = 6;
  // The 8 stands for the four gaps of two spaces. With widths of 6, 11, 16 and 5 this makes 46, so
  // at a width of 80 the path column gets at most 34.
  const std::uint64_t others = static_cast<std::uint64_t>(method) + host + reason + count + 8;
  // Path is the one column that gives way to the width; the others keep the size of their widest
  // cell.
  path = std::min<std::uint64_t>(path, width > others ? width - others : 0);
  const std::array<std::size_t, 5> widths{method, host, path, reason, count};

  const std::string rule = std::string(width, '-') + "\n";
  begin_section(out);
  out += "Unmatched requests (not counted in coverage above)\n";
  out += rule;
  format_unmatched_row(out, {"Method", "Host", "Path", "Reason", "Count"}, widths);
  out += rule;
  for (const Shown& s : shown) {
    std::string cut;
    std::string_view shown_path = s.path;
    // With a path column of 34, a longer path keeps 31 characters and gains "...". A column
    // narrower than 8 leaves the path whole, so that row runs past the width. `cut` is declared
    // outside this block because `shown_path` points into it until the row is written.
    if (path >= 8 && character_count(s.path) > path) {
      cut = std::string(first_characters(s.path, path - 3)) + "...";
      shown_path = cut;
    }
    format_unmatched_row(out, {s.method, s.host, shown_path, s.reason, s.count}, widths);
  }
  if (entries.size() > kShownUnmatched) out += fmt::format("... and {} more groups\n", entries.size() - kShownUnmatched);
  if (const std::uint64_t overflow = state.unmatched.overflow(); overflow != 0) {
    out += fmt::format("({} further requests not tracked)\n", overflow);
  }
  if (state.dropped_requests != 0) {
    out += fmt::format("({} requests dropped before matching: unparsable URL or unknown method)\n", state.dropped_requests);
  }
}

}  // namespace

// The remainder is a single digit, so it needs no zero padding: 1000 gives "100.0%" and 5 gives
// "0.5%".
std::string format_tenths_percent(std::optional<std::uint64_t> tenths) {
  if (!tenths) return "-";
  return fmt::format("{}.{}%", *tenths / 10, *tenths % 10);
}

std::string format_colored_text(std::string_view text, std::uint8_t code) {
  if (code == 0) return std::string(text);
  return fmt::format("\x1b[{}m{}\x1b[0m", code, text);
}

// Picks the tail first and gives the head what is left. At width 20, "GET /api/users/{id}/orders"
// has room 17 beside the dots; 4 columns are set aside for "GET ", leaving 13.
// "/users/{id}/orders" takes 18, "/{id}/orders" takes 12 and fits, so the head gets 5 and the
// result is "GET /.../{id}/orders".
std::string shorten_operation_label(std::string_view label, std::size_t width) {
  const std::size_t room = width >= 3 ? width - 3 : 0;
  std::size_t budget = room;
  if (const std::size_t space = label.find(' '); space != std::string_view::npos) {
    budget = room > space + 1 ? room - (space + 1) : 0;
  }
  std::string_view tail;
  // Slashes are tried from the left, so the first suffix that fits is also the longest one
  // starting at a slash.
  for (std::size_t slash = label.find('/'); slash != std::string_view::npos; slash = label.find('/', slash + 1)) {
    if (display_width(label.substr(slash)) <= budget) {
      tail = label.substr(slash);
      break;
    }
  }
  if (tail.empty()) {
    // The longest suffix at most room - room / 2 wide, taken character by character from the end.
    std::vector<std::pair<std::size_t, std::size_t>> characters;  // (offset, width)
    std::size_t offset = 0;
    text::for_each_character(label, [&](std::string_view c, std::size_t w) {
      characters.emplace_back(offset, w);
      offset += c.size();
    });
    // Without a fitting segment the room is split between both ends, the odd column going to the
    // tail: room 17 allows 9 for the tail and leaves at least 8 for the head.
    const std::size_t limit = room - room / 2;
    std::size_t used = 0;
    std::size_t start = label.size();
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
      if (used + it->second > limit) break;
      used += it->second;
      start = it->first;
    }
    tail = label.substr(start);
  }
  const std::size_t head_limit = room - std::min(room, display_width(tail));
  std::size_t used = 0;
  std::size_t end = 0;
  // Once a character does not fit, later ones must be refused even if they are narrower; otherwise
  // `end` would no longer mark a continuous head.
  bool full = false;
  text::for_each_character(label, [&](std::string_view c, std::size_t w) {
    if (full) return;
    if (used + w > head_limit) {
      full = true;
      return;
    }
    used += w;
    end += c.size();
  });
  return std::string(label.substr(0, end)) + "..." + std::string(tail);
}

std::string render_text_report(const openapi::CoverageState& state, const TextReportOptions& options) {
  // Clamping here also bounds the rules and padding, whose lengths come from the width.
  const std::uint64_t width = std::min(options.width, kMaxTextReportWidth);
  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(state);
  std::vector<ParameterTableRow> rows;
  TargetCounts totals;
  for (const auto& [key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      if (!unmeasurable.empty() && unmeasurable.contains({std::string_view(key), step->method})) continue;
      const TargetCounts counts = count_targets(step->operation);
      // Totals are added before the skip options are tested, so TOTAL also covers the operations
      // hidden from the table.
      add(totals.missed, counts.missed);
      add(totals.partial, counts.partial);
      add(totals.covered, counts.covered);
      // An operation without targets has nothing missed or partial, so `skip_covered` hides it;
      // `skip_empty` does too, as it has no hit.
      if (options.skip_covered && counts.missed == 0 && counts.partial == 0) continue;
      if (options.skip_empty && !counts.any_hit) continue;
      std::string label(http::method_name(step->method));
      label += ' ';
      text::append_terminal_safe(label, key);
      rows.push_back(make_row(std::move(label), counts, options.colored, false));
    }
  }
  rows.push_back(make_row("TOTAL", totals, options.colored, true));

  std::string out = render_parameter_table(rows, width);
  if (options.show_missing_parameters) write_uncovered_parameters(out, state, unmeasurable, options.skip_empty, width);
  const FiledDiagnostics diagnostics = file_diagnostics(collect_diagnostics(state));
  write_problems(out, diagnostics.description, "Specification problems", width);
  write_problems(out, diagnostics.recording, "Recording problems", width);
  write_unmatched(out, state, width);
  return out;
}

std::string render_text_summary(const openapi::CoverageState& state, bool colored) {
  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(state);
  const CoverageStatistics s = compute_statistics(state.operations, unmeasurable);
  struct Row {
    std::string_view label;
    std::uint64_t covered;
    std::uint64_t total;
    std::uint64_t partial;
  };
  std::vector<Row> rows;
  rows.reserve(3);
  rows.push_back({"Operations", s.operations.seen, s.operations.total, 0});
  rows.push_back({"Parameters", s.parameters.full, s.parameters.total, s.parameters.partial});
  rows.push_back({"Keywords", s.keywords.full, s.keywords.total, s.keywords.partial});
  // Examples and response keywords disappear when there is nothing to measure, while the other
  // metrics stay and show "-" as their percentage.
  if (s.examples.total != 0) rows.push_back({"Examples", s.examples.seen, s.examples.total, 0});
  rows.push_back({"Responses", s.responses.seen, s.responses.total, 0});
  if (s.response_keywords.total != 0) {
    rows.push_back({"Response Keywords", s.response_keywords.reached, s.response_keywords.total, 0});
  }
  std::size_t digits = 1;
  for (const Row& row : rows) digits = std::max(digits, std::to_string(row.total).size());

  std::string out;
  for (const Row& row : rows) {
    std::optional<std::uint64_t> permille;
    if (row.total != 0) {
      // covered * 1000 / total without overflow: covered <= total, so split the product.
      const unsigned __int128 product = static_cast<unsigned __int128>(row.covered) * 1000;
      // The 128-bit product cannot overflow, and the division rounds down: 1999 of 2000 gives 999,
      // shown as "99.9%", so "100.0%" means nothing is left uncovered.
      permille = static_cast<std::uint64_t>(product / row.total);
    }
    // Padded to six characters, the length of "100.0%", before any colour is added, since the
    // escape sequences would otherwise count towards the width.
    const std::string percent = fmt::format("{:>6}", format_tenths_percent(permille));
    out += fmt::format("{:<18}  {:>{}}/{:<{}}  ", row.label, row.covered, digits, row.total, digits);
    if (colored && permille) {
      out += format_colored_text(percent, *permille == 1000 ? 32 : *permille >= 800 ? 33 : 31);
    } else {
      out += percent;
    }
    if (row.partial != 0) out += fmt::format("  ({} partial)", row.partial);
    out += '\n';
  }

  // One figure for three kinds of uncounted requests: those listed by group, those beyond the
  // tracked groups and those dropped before matching.
  std::uint64_t unmatched = 0;
  for (const openapi::UnmatchedRequest& entry : list_unmatched_requests(state.unmatched)) add(unmatched, entry.count);
  add(unmatched, state.unmatched.overflow());
  add(unmatched, state.dropped_requests);
  const FiledDiagnostics problems = file_diagnostics(collect_diagnostics(state));
  if (unmatched != 0) out += fmt::format("\n{:<18}  {} (not counted above)\n", "Unmatched requests", unmatched);
  // Remembers whether the empty line after the metrics is already there, so it is written once, by
  // whichever of the closing lines comes first.
  bool spaced = unmatched != 0;
  for (const auto& [label, count] : {std::pair{"Spec problems", problems.description.size()},
                                     std::pair{"Recording problems", problems.recording.size()}}) {
    if (count == 0) continue;
    if (!spaced) out += '\n';
    spaced = true;
    out += fmt::format("{:<18}  {} (see the full report)\n", label, count);
  }
  // Takes off the final line feed. The text cannot be empty here, because the Operations row is
  // always written.
  out.pop_back();
  return out;
}

}  // namespace kestrova::reports
