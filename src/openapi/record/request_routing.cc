/*
 * Turns a request URL into a documented path key in three stages that build on each other.
 * request_path_for_routing makes the text, routing_path_for_request or routing_path_for_key
 * settles the server base path and the final slash by probing the router, and find_route does the
 * lookup that fills the captures. The probes only choose a form of the text and leave captures
 * alone. Texts are borrowed where possible, and captures view the routing text and the query, so
 * those inputs must outlive the results.
 */
#include "openapi/record/request_routing.h"

#include <string>

#include "openapi/model/path_keys.h"

namespace kestrova::openapi {
namespace {

// A lone "/" is kept, and just one slash goes: "/a//" becomes "/a/".
std::string_view without_final_slash(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether `base` prefixes `path` up to a '/' or the end of the path.
bool base_path_prefixes(std::string_view base, std::string_view path) {
  // The boundary test keeps "/v1" from prefixing "/v10/pets" while accepting "/v1" and "/v1/pets".
  return path.starts_with(base) && (path.size() == base.size() || path[base.size()] == '/');
}

std::string server_candidate(std::string_view configured, std::string_view rest) {
  // With no configured base, a request for exactly the server base would leave an empty text; it
  // becomes "/" instead.
  if (configured.empty() && rest.empty()) return "/";
  std::string candidate;
  candidate.reserve(configured.size() + rest.size());
  candidate += configured;
  candidate += rest;
  return candidate;
}

core::MaybeOwnedText decoded(std::string_view text) {
  if (std::optional<std::string> changed = percent_decode_path(text)) return core::MaybeOwnedText::own(std::move(*changed));
  return core::MaybeOwnedText::borrow(text);
}

core::MaybeOwnedText decoded(std::string owned) {
  if (std::optional<std::string> changed = percent_decode_path(owned)) return core::MaybeOwnedText::own(std::move(*changed));
  return core::MaybeOwnedText::own(std::move(owned));
}

}  // namespace

std::optional<std::string_view> route_parameter(const RouteParameters& parameters, std::string_view name) {
  if (parameters.form == RouteParameters::Form::None) return std::nullopt;
  return parameters.captures.find(name);
}

core::MaybeOwnedText request_path_for_routing(const text::Url& url, bool fragment_keys) {
  const std::string_view path = url.pathname();
  if (!fragment_keys) return decoded(path);
  const std::optional<std::string_view> fragment = url.fragment();
  if (fragment && !fragment->empty()) {
    std::string joined;
    joined.reserve(path.size() + 1 + fragment->size());
    joined += path;
    joined += '#';
    joined += *fragment;
    return decoded(std::move(joined));
  }
  if (path.find("%23") == std::string_view::npos) return decoded(path);
  std::string hashes;
  hashes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Near the end substr gives fewer than three characters, so the comparison just fails. After a
    // match, i += 2 and the loop's own step pass the whole escape: "/a%23b" becomes "/a#b".
    if (path.substr(i, 3) == "%23") {
      hashes += '#';
      i += 2;
    } else {
      hashes += path[i];
    }
  }
  return decoded(std::move(hashes));
}

std::optional<std::string_view> route_path(const CoverageState& state, std::string_view path, bool tolerance) {
  if (auto found = state.path_router.lookup(path)) return found;
  if (!tolerance) return std::nullopt;
  // The single "/" is excluded here, since trimming it would look up an empty path.
  if (path.size() > 1 && path.back() == '/') return state.path_router.lookup(path.substr(0, path.size() - 1));
  std::string with_slash(path);
  with_slash += '/';
  return state.path_router.lookup(with_slash);
}

RouteCheck route_accepts_method(const CoverageState& state, std::string_view path, http::Method method) {
  const std::optional<std::string_view> key = state.path_router.lookup(path);
  if (!key) return RouteCheck::NoRoute;
  const std::optional<std::size_t> item = find_path_item(state.operations, *key);
  // A key without a path item still counts as a route, reported as lacking the method.
  if (!item) return RouteCheck::MethodMissing;
  const PathItem& path_item = (state.operations.begin() + static_cast<std::ptrdiff_t>(*item))->second;
  return operation_for_method(path_item, method) ? RouteCheck::Found : RouteCheck::MethodMissing;
}

core::MaybeOwnedText strip_server_base_path(const CoverageState& state, std::string_view path,
                                            std::string_view base_path, const std::vector<ServerEntry>& servers,
                                            bool tolerance) {
  if (servers.empty() || route_path(state, path, tolerance)) return core::MaybeOwnedText::borrow(path);
  for (const ServerEntry& server : servers) {
    if (!base_path_prefixes(server.base_path, path)) continue;
    // With base "/api" and a server at "/v1", "/v1/pets" becomes "/api/pets".
    std::string candidate = server_candidate(base_path, path.substr(server.base_path.size()));
    const std::optional<std::string_view> key = route_path(state, candidate, tolerance);
    if (!key) continue;
    if (!server.path_keys ||
        std::find(server.path_keys->begin(), server.path_keys->end(), *key) != server.path_keys->end()) {
      return core::MaybeOwnedText::own(std::move(candidate));
    }
  }
  // No candidate was accepted, yet the base is still replaced, so that find_route can try the
  // result against the templates kept outside the router. Servers limited to certain keys are
  // passed over, as there is no accepted key to check them with.
  for (const ServerEntry& server : servers) {
    if (server.path_keys || !base_path_prefixes(server.base_path, path)) continue;
    return core::MaybeOwnedText::own(server_candidate(base_path, path.substr(server.base_path.size())));
  }
  return core::MaybeOwnedText::borrow(path);
}

namespace {

// The routing text with the trailing-slash rule and the server base path applied, `check` telling
// how the router takes a candidate.
template <class Check>
core::MaybeOwnedText routing_path_by(const CoverageState& state, std::string_view raw_path, Check&& check) {
  const std::string_view base_path = state.base_path ? std::string_view(*state.base_path) : std::string_view();
  if (!state.slash_tolerance) {
    return strip_server_base_path(state, without_final_slash(raw_path), base_path, state.servers, false);
  }
  // Tolerance matters here: a path that routes in its other slash form counts as routed, so its
  // start is not mistaken for a server base path.
  core::MaybeOwnedText stripped = strip_server_base_path(state, raw_path, base_path, state.servers, true);
  const std::string_view p = stripped.view();
  const RouteCheck first = check(p);
  if (first == RouteCheck::Found) return stripped;
  if (p.ends_with('/')) {
    const std::string_view trimmed = without_final_slash(p);
    // Whether the trimmed form routes is left to find_route. It is copied because it views
    // stripped, which ends with this function.
    if (first == RouteCheck::NoRoute) return core::MaybeOwnedText::own(std::string(trimmed));
    if (check(trimmed) == RouteCheck::Found) {
      return core::MaybeOwnedText::own(std::string(trimmed));
    }
    return stripped;
  }
  std::string with_slash(p);
  with_slash += '/';
  const RouteCheck second = check(std::string_view(with_slash));
  // A slashed form that routes without the method still beats no route at all: if only "/pets/"
  // with GET is documented, POST "/pets" becomes "/pets/" and is seen as an undocumented method
  // rather than an unknown path.
  if (second == RouteCheck::Found || (second == RouteCheck::MethodMissing && first == RouteCheck::NoRoute)) {
    return core::MaybeOwnedText::own(std::move(with_slash));
  }
  return stripped;
}

}  // namespace

core::MaybeOwnedText routing_path_for_request(const CoverageState& state, std::string_view raw_path,
                                              http::Method method) {
  return routing_path_by(state, raw_path,
                         [&](std::string_view path) { return route_accepts_method(state, path, method); });
}

core::MaybeOwnedText routing_path_for_key(const CoverageState& state, std::string_view raw_path,
                                          std::string_view path_key) {
  return routing_path_by(state, raw_path, [&](std::string_view path) {
    const std::optional<std::string_view> key = state.path_router.lookup(path, nullptr);
    if (!key) return RouteCheck::NoRoute;
    // Another key is reported as MethodMissing, so that the other slash form is then used only if
    // it gives path_key itself.
    return *key == path_key ? RouteCheck::Found : RouteCheck::MethodMissing;
  });
}

std::optional<std::string_view> find_route(const CoverageState& state, std::string_view routing_path,
                                           std::optional<std::string_view> query, RouteParameters& parameters) {
  if (auto key = state.path_router.lookup(routing_path, &parameters.captures)) {
    parameters.form = RouteParameters::Form::Router;
    return key;
  }
  if (auto key = match_fallback_templates(state, routing_path, query.value_or(std::string_view()), parameters.captures)) {
    parameters.form = RouteParameters::Form::Fallback;
    return key;
  }
  parameters.form = RouteParameters::Form::None;
  // Clears the captures so that a reused object cannot carry over values of an earlier request.
  parameters.captures.clear();
  return std::nullopt;
}

}  // namespace kestrova::openapi
