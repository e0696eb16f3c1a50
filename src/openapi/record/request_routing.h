// From a recorded request's URL to the path key of the documented path it belongs to.
//
// The routing text is the URL's serialised path with only the escapes of non-ASCII bytes decoded
// ('#' and the fragment kept when some key holds '#'). A server base path at its start is replaced
// by the map's own base path, which every key begins with. The router then matches the text
// exactly; the templates it cannot hold are tried after it. Every text here stays a view of its
// input unless a slash, a base path or a '#' has to be added.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/maybe_owned_text.h"
#include "http/methods.h"
#include "openapi/model/state.h"
#include "openapi/route/path_router.h"
#include "openapi/route/servers.h"
#include "text/url.h"

namespace kestrova::openapi {

// The path parameters a match captured: none (nothing matched), the router's captures, or the
// captures of a template kept outside the router (path captures, then its fixed values or query
// captures). Names and values are views into the router or template and into the routing text or
// query.
struct RouteParameters {
  enum class Form : std::uint8_t { None, Router, Fallback };
  Form form = Form::None;
  RouteCaptures captures;
};

// The value captured for the parameter, or nothing.
[[nodiscard]] std::optional<std::string_view> route_parameter(const RouteParameters& parameters,
                                                              std::string_view name);

enum class RouteCheck : std::uint8_t {
  Found,          // a route, and its path item documents the method
  MethodMissing,  // a route, but not for this method
  NoRoute,
};

// The text routed for the URL. `fragment_keys`: some path key holds '#'; then a non-empty fragment
// is appended after '#' (a "%23" of the path staying as it is), or, without one, every "%23" of the
// path becomes '#'.
[[nodiscard]] core::MaybeOwnedText request_path_for_routing(const text::Url& url, bool fragment_keys);

// The path key the router finds for the path. With `tolerance`, a miss is looked up once more
// without its final '/' (a path longer than one character ending in '/') or with one added.
[[nodiscard]] std::optional<std::string_view> route_path(const CoverageState& state, std::string_view path,
                                                         bool tolerance);

// Whether the router finds the path (exactly) and its path item documents the method.
[[nodiscard]] RouteCheck route_accepts_method(const CoverageState& state, std::string_view path, http::Method method);

// The path with a server base path replaced by the configured one (empty when none): unchanged
// when there are no servers or the path routes as it is; else the first server whose base path
// prefixes the path (followed by '/' or the end) and whose candidate routes to a key the server
// applies to; else the candidate of the first server for every path that prefixes it, unrouted;
// else unchanged.
[[nodiscard]] core::MaybeOwnedText strip_server_base_path(const CoverageState& state, std::string_view path,
                                                          std::string_view base_path,
                                                          const std::vector<ServerEntry>& servers, bool tolerance);

// The text to route for a raw routing text and method: the trailing-slash rule and the server base
// path applied. Without keys that end in '/', one final '/' is dropped before the base path is
// stripped; with them, the form with or without one final '/' that reaches a documented operation
// wins.
[[nodiscard]] core::MaybeOwnedText routing_path_for_request(const CoverageState& state, std::string_view raw_path,
                                                            http::Method method);

// routing_path_for_request for a request recorded against a known path key: a candidate is taken
// when the router gives that key, and read as another route when the router gives another key.
[[nodiscard]] core::MaybeOwnedText routing_path_for_key(const CoverageState& state, std::string_view raw_path,
                                                        std::string_view path_key);

// The path key of the routing path and its captures: the router's exact match, else the first kept
// template that matches (path templates, then query templates against the raw query). Nothing when
// no key matches; `parameters` is then of the None form.
[[nodiscard]] std::optional<std::string_view> find_route(const CoverageState& state, std::string_view routing_path,
                                                         std::optional<std::string_view> query,
                                                         RouteParameters& parameters);

}  // namespace kestrova::openapi
