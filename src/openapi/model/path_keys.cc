// A key goes to the router only when the router's piece syntax can hold it: no '?' (a query part is
// matched against the query string, which the router never sees) and at most one '{' per piece.
// Everything else, and everything the router refuses, is kept as a parsed template and tried after
// the router in the order the keys were filed. A key is filed once, when its table entry is made:
// filing it again would only find its own route and record it as a conflict with itself.
#include "openapi/model/path_keys.h"

#include <algorithm>

#include "core/internal_error.h"
#include "openapi/route/path_templates.h"

namespace kestrova::openapi {
namespace {

bool has_piece_with_two_braces(std::string_view key) {
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('/', start);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view piece = key.substr(start, end - start);
    if (std::count(piece.begin(), piece.end(), '{') >= 2) return true;
    start = end + 1;
  }
  return false;
}

void file_path_key(CoverageState& state, const std::string& key) {
  if (std::optional<std::string> fragment_free = strip_template_fragment(key)) {
    if (state.fragment_free_keys.insert(std::move(*fragment_free)).second) ++state.fragment_key_count;
  }
  if (key.find('?') != std::string::npos || has_piece_with_two_braces(key)) {
    keep_fallback_template(state, key);
    return;
  }
  if (key.size() > 1 && key.back() == '/') state.slash_tolerance = true;

  const std::expected<void, RouteRefusal> inserted = state.path_router.insert(key);
  if (inserted) return;
  switch (inserted.error().kind) {
    case RouteRefusalKind::TooManyParameters:
      throw core::InternalError("Too many route parameters.");
    case RouteRefusalKind::Overlap:
      state.route_conflicts.insert_or_assign(key, make_route_conflict(key, inserted.error().overlapped_route));
      break;
    case RouteRefusalKind::Malformed:
      break;
  }
  keep_fallback_template(state, key);
}

std::string_view without_final_slash(std::string_view path_part) {
  if (path_part.size() > 1 && path_part.back() == '/') path_part.remove_suffix(1);
  return path_part;
}

}  // namespace

std::string make_path_key(const std::optional<std::string>& base_path, std::string_view path_template) {
  std::string key = base_path.value_or(std::string());
  key += path_template;
  return key;
}

core::MaybeOwnedText prefix_base_path(const CoverageState& state, std::string_view path) {
  core::MaybeOwnedText candidate = core::MaybeOwnedText::borrow(path);
  if (path.empty() || path.front() != '/') {
    if (std::optional<std::string> derived = server_base_path(path)) candidate = core::MaybeOwnedText::own(std::move(*derived));
  }
  if (!state.base_path || state.base_path->empty()) return candidate;
  const std::string_view base = *state.base_path;
  const std::string_view text = candidate.view();
  if (text.starts_with(base) && (text.size() == base.size() || text[base.size()] == '/')) return candidate;
  std::string prefixed;
  prefixed.reserve(base.size() + text.size());
  prefixed += base;
  prefixed += text;
  return core::MaybeOwnedText::own(std::move(prefixed));
}

PathItem& insert_path_item(CoverageState& state, std::string_view path_template) {
  std::string key = make_path_key(state.base_path, path_template);
  if (auto found = state.operations.find(key); found != state.operations.end()) return found.value();
  file_path_key(state, key);
  return state.operations.try_emplace(std::move(key)).first.value();
}

void keep_fallback_template(CoverageState& state, std::string_view path_key) {
  const std::size_t query = path_key.find('?');
  const std::string_view path_part = without_final_slash(path_key.substr(0, query));
  std::optional<std::vector<TemplateSegment>> segments = parse_path_template(path_part);
  if (!segments) {
    state.unreadable_templates.emplace(path_key);
    return;
  }
  if (query == std::string_view::npos) {
    state.fallback_templates.push_back(PathTemplate{std::move(*segments), {}, std::string(path_key)});
  } else {
    state.query_templates.push_back(
        QueryTemplate{std::move(*segments), parse_query_pieces(path_key.substr(query + 1)), std::string(path_key)});
  }
}

std::optional<std::string> strip_template_fragment(std::string_view path_template) {
  const std::size_t hash = path_template.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  std::string_view prefix = path_template.substr(0, hash);
  const std::string_view rest = path_template.substr(hash + 1);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(prefix);
  if (prefix.ends_with('/')) prefix.remove_suffix(1);
  std::string stripped(prefix);
  stripped += '/';
  stripped += rest.substr(slash + 1);
  return stripped;
}

std::optional<std::string_view> match_fallback_templates(const CoverageState& state, std::string_view path,
                                                         std::string_view query, RouteCaptures& captures) {
  captures.clear();
  for (const PathTemplate& kept : state.fallback_templates) {
    if (match_template_pieces(kept.segments, path, captures)) {
      for (const auto& [name, value] : kept.fixed_values) captures.push_back({name, value});
      return kept.text;
    }
    captures.clear();
  }
  for (const QueryTemplate& kept : state.query_templates) {
    if (match_template_pieces(kept.segments, path, captures) && match_query_pieces(kept.query_pieces, query, captures)) {
      return kept.text;
    }
    captures.clear();
  }
  return std::nullopt;
}

}  // namespace kestrova::openapi
