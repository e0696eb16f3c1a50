// Files path keys as a loaded description would and routes request paths through the router and
// the kept templates. The input is lines: path templates up to the first empty line, request paths
// (with an optional "?query") after it.
//
// The router is checked against the template matcher, which reads the same keys independently:
// whatever route the router answers must match the path as a template, with the same captures;
// and when any key the router holds matches a path as a template, the router must answer some
// route. Keys with a catch-all are left out of the comparison (templates have no catch-all).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"
#include "openapi/route/path_templates.h"

namespace {

using namespace kestrova::openapi;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size() && lines.size() < 256) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool same_captures(const RouteCaptures& a, const RouteCaptures& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool is_kept(const CoverageState& state, std::string_view key) {
  for (const PathTemplate& kept : state.fallback_templates) {
    if (kept.text == key) return true;
  }
  for (const QueryTemplate& kept : state.query_templates) {
    if (kept.text == key) return true;
  }
  return state.unreadable_templates.contains(std::string(key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> lines = lines_of(std::string_view(reinterpret_cast<const char*>(data), size));
  CoverageState state = new_coverage_state(lines.size(), std::nullopt, std::nullopt);
  std::size_t line = 0;
  for (; line < lines.size() && !lines[line].empty(); ++line) {
    insert_path_item(state, lines[line]);  // never fails: a key the router refuses is kept outside it
    (void)strip_template_fragment(lines[line]);
  }

  // A key refused for its parameter count is still matched, by its template.
  for (const std::string& key : state.parameter_limit_keys) {
    if (!is_kept(state, key) || state.unreadable_templates.contains(key)) std::abort();
  }

  std::vector<std::pair<std::string_view, std::vector<TemplateSegment>>> routed;
  for (const auto& [key, item] : state.operations) {
    if (is_kept(state, key) || key.find("{*") != std::string::npos) continue;
    std::optional<std::vector<TemplateSegment>> segments = parse_path_template(key);
    if (!segments) std::abort();  // the router holds only keys whose braces are closed
    routed.emplace_back(key, std::move(*segments));
  }

  RouteCaptures captures;
  RouteCaptures expected;
  for (++line; line < lines.size(); ++line) {
    const std::string_view request = lines[line];
    const std::size_t question = request.find('?');
    const std::string_view path = request.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : request.substr(question + 1);

    const std::optional<std::string_view> found = state.path_router.lookup(path, &captures);
    if (found) {
      if (!find_path_item(state.operations, *found)) std::abort();
      if (found->find("{*") == std::string_view::npos) {
        expected.clear();
        const std::optional<std::vector<TemplateSegment>> segments = parse_path_template(*found);
        if (!segments || !match_template_pieces(*segments, path, expected)) std::abort();
        if (!same_captures(captures, expected)) std::abort();
      }
    } else {
      for (const auto& [key, segments] : routed) {
        expected.clear();
        if (match_template_pieces(segments, path, expected)) std::abort();
      }
    }

    if (const std::optional<std::string_view> kept = match_fallback_templates(state, path, query, captures)) {
      if (!find_path_item(state.operations, *kept)) std::abort();
      for (const RouteCapture& capture : captures) {
        const bool in_path = capture.value.data() >= path.data() &&
                             capture.value.data() + capture.value.size() <= path.data() + path.size();
        const bool in_query = capture.value.data() >= query.data() &&
                              capture.value.data() + capture.value.size() <= query.data() + query.size();
        if (!capture.value.empty() && !in_path && !in_query) std::abort();
      }
    }
  }
  return 0;
}
