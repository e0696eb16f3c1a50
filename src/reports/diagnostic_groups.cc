// Groups and subgroups are found by linear search: titles are few, and a group's subgroups are cut
// to 50 only after the pass so that a detail seen again still lands in its own subgroup.
#include "reports/diagnostic_groups.h"

#include <algorithm>

namespace kestrova::reports {

// The lead of the first span is dropped, so spans ("minimum: 5", "—") and ("/a", "at") give
// "minimum: 5 at /a". An empty list gives an empty text.
std::string join_detail_spans(const std::vector<DetailSpan>& spans) {
  std::string joined;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i != 0) joined += ' ';
    if (i != 0 && !spans[i].lead.empty()) {
      joined += spans[i].lead;
      joined += ' ';
    }
    joined += spans[i].text;
  }
  return joined;
}

DiagnosticGroups render_diagnostics(const std::vector<ReportedDiagnostic>& diagnostics) {
  DiagnosticGroups result;
  for (const ReportedDiagnostic& diagnostic : diagnostics) {
    DiagnosticText text = describe_diagnostic(diagnostic);
    // Detail and message are taken before `text` may be moved into a new group below.
    std::string detail = join_detail_spans(text.spans);
    std::string message = text.detail ? std::string(*text.detail) : std::string();
    auto group = std::find_if(result.groups.begin(), result.groups.end(), [&](const DiagnosticGroup& g) {
      return g.severity == diagnostic.severity && g.text.title == text.title && g.text.suggestion == text.suggestion;
    });
    if (group == result.groups.end()) {
      // Adding a group may reallocate the vector and invalidate `group`, so the iterator is taken
      // anew from the end.
      result.groups.push_back(DiagnosticGroup{std::move(text), {}, 0, 0, diagnostic.severity});
      group = result.groups.end() - 1;
    }
    // Counts the diagnostic itself, not its subgroup, so the total still includes those whose
    // subgroup is cut later.
    ++group->count;
    ++(diagnostic.severity == Severity::Warning ? result.warnings : result.errors);
    auto subgroup = std::find_if(group->subgroups.begin(), group->subgroups.end(), [&](const DiagnosticSubgroup& s) {
      return s.detail == detail && s.message == message;
    });
    if (subgroup == group->subgroups.end()) {
      group->subgroups.push_back(DiagnosticSubgroup{{&diagnostic}, std::move(detail), std::move(message)});
    } else {
      subgroup->diagnostics.push_back(&diagnostic);
    }
  }
  // Errors come before warnings, then larger counts first; groups that tie keep the order in which
  // they first appeared.
  std::stable_sort(result.groups.begin(), result.groups.end(), [](const DiagnosticGroup& a, const DiagnosticGroup& b) {
    if (a.severity != b.severity) return a.severity == Severity::Error;
    return a.count > b.count;
  });
  for (DiagnosticGroup& group : result.groups) {
    if (group.subgroups.size() <= kMaxDiagnosticSubgroups) continue;
    // Must be computed before the resize: 53 subgroups give left_out 3 and leave the first 50. It
    // counts subgroups, not diagnostics.
    group.left_out = group.subgroups.size() - kMaxDiagnosticSubgroups;
    group.subgroups.resize(kMaxDiagnosticSubgroups);
  }
  return result;
}

// Fills in as much as the place has: a pathless place gives just its name, a path item its path,
// an operation path and method, and narrower places add segments. A response body with status 200
// adds "200" and its media type. The views borrow from `location`, which must outlive the result.
LocationSegments diagnostic_location_segments(const DiagnosticLocation& location) {
  LocationSegments result;
  if (is_pathless(location.place)) {
    result.segments.push_back(place_name(location.place));
    return result;
  }
  result.path = location.path;
  if (location.place == DiagnosticPlace::PathItem) return result;
  result.method = location.method;
  switch (location.place) {
    case DiagnosticPlace::RequestBody: result.segments.push_back("body"); break;
    case DiagnosticPlace::Parameter:
      result.segments.push_back(openapi::parameter_location_name(location.parameter_location));
      result.segments.push_back(location.name_or_status);
      break;
    case DiagnosticPlace::Response: result.segments.push_back(location.name_or_status); break;
    case DiagnosticPlace::ResponseBody:
      result.segments.push_back(location.name_or_status);
      result.segments.push_back(location.media_type);
      break;
    default: break;
  }
  return result;
}

}  // namespace kestrova::reports
