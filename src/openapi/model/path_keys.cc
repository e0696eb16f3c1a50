// A key goes to the router only when the router's piece syntax can hold it: no '?' (a query part is
// matched against the query string, which the router never sees) and at most one '{' per piece.
// Everything else, and everything the router refuses (a key with more parameters than it numbers
// included), is kept as a parsed template and tried after the router in the order the keys were
// filed. A key is filed once, when its table entry is made:
// filing it again would only find its own route and record it as a conflict with itself.
#include "openapi/model/path_keys.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "openapi/route/path_templates.h"

namespace kestrova::openapi {
namespace {

// True for "/a/{x}-{y}" and false for "/{x}/{y}", as braces are counted per piece between slashes.
// An empty last piece is examined too, after which `start` passes the size and ends the loop.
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
  // The count grows only when the set gains a new text, so two keys that strip to the same text
  // count once.
  if (std::optional<std::string> fragment_free = strip_template_fragment(key)) {
    if (state.fragment_free_keys.insert(std::move(*fragment_free)).second) ++state.fragment_key_count;
  }
  if (key.find('?') != std::string::npos || has_piece_with_two_braces(key)) {
    keep_fallback_template(state, key);
    return;
  }
  // Reached only by keys that are offered to the router, and set before the insertion, so a key
  // the router then refuses turns it on as well. The lone "/" does not.
  if (key.size() > 1 && key.back() == '/') state.slash_tolerance = true;

  const std::expected<void, RouteRefusal> inserted = state.path_router.insert(key);
  if (inserted) return;
  // The switch only records why the router refused; whatever the kind, the key ends up among the
  // templates kept outside it.
  switch (inserted.error().kind) {
    case RouteRefusalKind::TooManyParameters:
      state.parameter_limit_keys.insert(key);
      break;
    case RouteRefusalKind::Overlap:
      state.route_conflicts.insert_or_assign(key, make_route_conflict(key, inserted.error().overlapped_route));
      break;
    case RouteRefusalKind::Malformed:
      break;
  }
  keep_fallback_template(state, key);
}

// Removes one slash at most: "/a/" becomes "/a", "/a//" becomes "/a/", and "/" stays as it is.
std::string_view without_final_slash(std::string_view path_part) {
  if (path_part.size() > 1 && path_part.back() == '/') path_part.remove_suffix(1);
  return path_part;
}

// One template kept for a key: its path segments, and its query pieces or its fixed values.
struct KeptTemplate {
  // These pointers borrow from the template lists of the state, so a KeptTemplate is usable only
  // while those lists stay unchanged.
  const std::vector<TemplateSegment>* segments = nullptr;
  // Set for a query template, where `fixed_values` is null; a fallback template has it the other
  // way round.
  const std::vector<QueryPiece>* query_pieces = nullptr;
  const std::vector<std::pair<std::string, std::string>>* fixed_values = nullptr;
};

// Visits the fallback templates first and then the query templates, each in the order kept. The
// visit cannot stop the walk, so a visitor that wants the first hit must keep its own flag.
template <class Visit>
void for_each_kept_template(const CoverageState& state, Visit&& visit) {
  for (const PathTemplate& kept : state.fallback_templates) visit(kept.text, KeptTemplate{&kept.segments, nullptr, &kept.fixed_values});
  for (const QueryTemplate& kept : state.query_templates) visit(kept.text, KeptTemplate{&kept.segments, &kept.query_pieces, nullptr});
}

// A false result can leave captures behind, for instance when the path matches but the query does
// not, so callers clear them before the next attempt.
bool match_kept_template(const KeptTemplate& kept, std::string_view path, std::string_view query,
                         RouteCaptures& captures) {
  if (!match_template_pieces(*kept.segments, path, captures)) return false;
  if (kept.fixed_values != nullptr) {
    for (const auto& [name, value] : *kept.fixed_values) captures.push_back({name, value});
  }
  return kept.query_pieces == nullptr || match_query_pieces(*kept.query_pieces, query, captures);
}

// Every piece with a '{' is a parameter to the router, so no route has a literal piece that equals
// this text; a parameter written so in a path reaches a route only through a parameter of its own.
constexpr std::string_view kUniqueText = "{";

// A path the segments match, every parameter written as kUniqueText.
std::string probe_path(const std::vector<TemplateSegment>& segments) {
  std::string path;
  // Segments literal "a", a parameter and literal "b" give "a/{/b"; a segment of pieces "v", a
  // parameter and ".json" gives "v{.json".
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) path += '/';
    const TemplateSegment& segment = segments[i];
    switch (segment.kind) {
      case TemplateSegment::Kind::Literal: path += segment.text; break;
      case TemplateSegment::Kind::Param: path += kUniqueText; break;
      case TemplateSegment::Kind::Pieces:
        for (const TemplatePiece& piece : segment.pieces) {
          path += piece.kind == TemplatePiece::Kind::Literal ? std::string_view(piece.text) : kUniqueText;
        }
        break;
    }
  }
  return path;
}

// A raw query the pieces match, every parameter written as kUniqueText.
std::string probe_query(const std::vector<QueryPiece>& pieces) {
  std::string query;
  // A name-only piece "a", a parameter "q" and a piece "v" with the value "1" give "a&q={&v=1".
  for (const QueryPiece& piece : pieces) {
    if (!query.empty()) query += '&';
    query += piece.name;
    if (piece.kind == QueryPiece::Kind::NameOnly) continue;
    query += '=';
    query += piece.kind == QueryPiece::Kind::Param ? kUniqueText : std::string_view(piece.value);
  }
  return query;
}

// The result points into the table itself, not at a copy; null means that the key has no entry.
const PathItem* path_item_of(const CoverageState& state, std::string_view key) {
  const std::optional<std::size_t> index = find_path_item(state.operations, key);
  if (!index) return nullptr;
  return &(state.operations.begin() + static_cast<std::ptrdiff_t>(*index))->second;
}

bool documents(const CoverageState& state, std::string_view key, http::Method method) {
  const PathItem* item = path_item_of(state, key);
  return item != nullptr && operation_for_method(*item, method) != nullptr;
}

}  // namespace

// Joins the two texts without adding or removing a slash: "/v1" and "/users" give "/v1/users". An
// absent base path counts as empty.
std::string make_path_key(const std::optional<std::string>& base_path, std::string_view path_template) {
  std::string key = base_path.value_or(std::string());
  key += path_template;
  return key;
}

core::MaybeOwnedText prefix_base_path(const CoverageState& state, std::string_view path) {
  // The result may still view the caller's text when nothing has to be derived or prefixed, so
  // `path` must outlive it.
  core::MaybeOwnedText candidate = core::MaybeOwnedText::borrow(path);
  if (path.empty() || path.front() != '/') {
    if (std::optional<std::string> derived = template_path(path)) candidate = core::MaybeOwnedText::own(std::move(*derived));
  }
  if (!state.base_path || state.base_path->empty()) return candidate;
  const std::string_view base = *state.base_path;
  const std::string_view text = candidate.view();
  // The character after the base decides. With base "/v1", "/v1/users" is returned unchanged, but
  // "/v10/users" becomes "/v1/v10/users", since '0' follows the match instead of '/'.
  if (text.starts_with(base) && (text.size() == base.size() || text[base.size()] == '/')) return candidate;
  std::string prefixed;
  prefixed.reserve(base.size() + text.size());
  prefixed += base;
  prefixed += text;
  return core::MaybeOwnedText::own(std::move(prefixed));
}

PathItem& insert_path_item(CoverageState& state, std::string_view path_template) {
  std::string key = make_path_key(state.base_path, path_template);
  // An existing key returns before filing, which keeps each key to a single pass through
  // file_path_key.
  if (auto found = state.operations.find(key); found != state.operations.end()) return found.value();
  file_path_key(state, key);
  // The key is moved into the table here, so filing, which reads it, has to come first.
  return state.operations.try_emplace(std::move(key)).first.value();
}

void keep_fallback_template(CoverageState& state, std::string_view path_key) {
  const std::size_t query = path_key.find('?');
  // Only the path part loses its final slash. "/search/?q={q}" is parsed as path "/search" and
  // query "q={q}", while the stored text remains the whole key, so that a match can be looked up
  // in the operation table.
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

// "/a/#x/b" gives "/a/b": the prefix "/a/" loses its slash because one is put back before "b".
// "/a#x" gives "/a", and "/a/#x" gives "/a/", as a part that ends the text leaves the prefix
// untouched.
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

// The first match wins, without regard to the method. The returned view points at the template's
// text in the state. Captures are cleared after each failed attempt so that leftovers of one
// template cannot mix with the captures of the next.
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

bool match_kept_key(const CoverageState& state, std::string_view key, std::string_view path, std::string_view query,
                    RouteCaptures& captures) {
  captures.clear();
  bool matched = false;
  for_each_kept_template(state, [&](std::string_view text, const KeptTemplate& kept) {
    // Several templates can be kept under one key. The first that matches settles the result, and
    // this test keeps the later ones from clearing its captures.
    if (matched || text != key) return;
    if (match_kept_template(kept, path, query, captures)) {
      matched = true;
    } else {
      captures.clear();
    }
  });
  return matched;
}

// Sends the probe path of each kept template through the router and sees which key answers. If
// "/a/{x}-{y}" is kept and the router holds "/a/{id}", the probe is "/a/{-{"; when "/a/{id}"
// answers it, that key shadows the kept one. Queries are not probed, as the router never sees
// them.
void collect_shadowed_keys(CoverageState& state) {
  // Per kept key, the router key all its templates go to; nothing once one goes nowhere or elsewhere.
  std::unordered_map<std::string_view, std::optional<std::string_view>> taken_by;
  for_each_kept_template(state, [&](std::string_view key, const KeptTemplate& kept) {
    const std::optional<std::string_view> found = state.path_router.lookup(probe_path(*kept.segments));
    const auto [at, inserted] = taken_by.try_emplace(key, found);
    // Disagreement clears the entry for good: a later answer differs from the empty entry and
    // clears it again, and a later miss leaves it empty.
    if (!inserted && at->second != found) at->second = std::nullopt;
  });
  // Walking the table instead of the unordered map puts the keys of each list in table order.
  for (const auto& [key, item] : state.operations) {
    const auto at = taken_by.find(key);
    if (at == taken_by.end() || !at->second) continue;
    auto [shadowed, inserted] = state.shadowed_keys.try_emplace(std::string(*at->second));
    shadowed->second.push_back(key);
  }
}

// Looks through all candidates instead of stopping at the first, because a second match makes the
// choice ambiguous and must yield nothing. The method is tested before the template, so only keys
// that document it can cause ambiguity.
std::optional<std::string_view> shadowed_key_for_method(const CoverageState& state, std::string_view key,
                                                        http::Method method, std::string_view path,
                                                        std::string_view query, RouteCaptures& captures) {
  const auto shadowed = state.shadowed_keys.find(key);
  if (shadowed == state.shadowed_keys.end()) return std::nullopt;
  std::optional<std::string_view> chosen;
  for (const std::string& candidate : shadowed->second) {
    if (!documents(state, candidate, method) || !match_kept_key(state, candidate, path, query, captures)) continue;
    if (chosen) {
      captures.clear();
      return std::nullopt;
    }
    chosen = candidate;
  }
  // The captures of the chosen key's match, made again after the later candidates' attempts.
  if (chosen && !match_kept_key(state, *chosen, path, query, captures)) return std::nullopt;
  if (!chosen) captures.clear();
  return chosen;
}

// Works in three steps: map each shadowed key to the router key above it, gather the templates of
// those keys, then test each documented method in table order. The views in the result point into
// the state's table and its `shadowed_keys`, so they hold only while both stay unchanged.
std::vector<UnreachableRoute> unreachable_operations(const CoverageState& state) {
  std::vector<UnreachableRoute> found;
  if (state.shadowed_keys.empty()) return found;
  std::unordered_map<std::string_view, std::string_view> shadowed_by;
  for (const auto& [router_key, keys] : state.shadowed_keys) {
    for (const std::string& key : keys) shadowed_by.emplace(key, router_key);
  }
  std::unordered_map<std::string_view, std::vector<KeptTemplate>> templates;
  for_each_kept_template(state, [&](std::string_view key, const KeptTemplate& kept) {
    if (shadowed_by.contains(key)) templates[key].push_back(kept);
  });
  // Whether some key of `sharing` other than `key` documents the method and matches the probe.
  const auto taken_by_another = [&](std::string_view key, http::Method method, const std::vector<std::string>& sharing,
                                    std::string_view path, std::string_view query) {
    // Only the match itself matters here; the captures are thrown away.
    RouteCaptures scratch;
    for (const std::string& other : sharing) {
      if (other == key || !documents(state, other, method)) continue;
      for (const KeptTemplate& kept : templates[other]) {
        scratch.clear();
        if (match_kept_template(kept, path, query, scratch)) return true;
      }
    }
    return false;
  };
  for (const auto& [key, item] : state.operations) {
    const auto at = shadowed_by.find(key);
    if (at == shadowed_by.end()) continue;
    const std::string_view by = at->second;
    // The lookup cannot miss, since `by` was taken from the keys of this same map.
    const std::vector<std::string>& sharing = state.shadowed_keys.find(by)->second;
    std::vector<std::pair<std::string, std::string>> probes;
    // One probe per template of the key: a path together with a raw query, which is empty for a
    // fallback template.
    for (const KeptTemplate& kept : templates[key]) {
      probes.emplace_back(probe_path(*kept.segments), kept.query_pieces ? probe_query(*kept.query_pieces) : std::string());
    }
    for (std::size_t i = 0; i < item.method_count(); ++i) {
      const std::uint8_t code = item.method_codes[i];
      // A method listed twice is one operation.
      if (std::find(item.method_codes.begin(), item.method_codes.begin() + static_cast<std::ptrdiff_t>(i), code) !=
          item.method_codes.begin() + static_cast<std::ptrdiff_t>(i)) {
        continue;
      }
      const http::Method method = http::method_from_code(code);
      if (operation_for_method(item, method) == nullptr) continue;
      // Either the router key documents the method itself, or each probe is matched by some other
      // sharing key that does. One unmatched probe is enough to keep the operation reachable. The
      // emptiness test is needed because all_of is true for an empty range. Two keys that match
      // each other's probes are both reported, in line with shadowed_key_for_method, which picks
      // neither when both match.
      const bool unreachable =
          documents(state, by, method) || (!probes.empty() && std::ranges::all_of(probes, [&](const auto& probe) {
            return taken_by_another(key, method, sharing, probe.first, probe.second);
          }));
      if (unreachable) found.push_back(UnreachableRoute{key, method, by});
    }
  }
  return found;
}

}  // namespace kestrova::openapi
