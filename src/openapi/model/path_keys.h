// Filing the paths of a description: each path key gets its operation-table entry and either a
// route of the state's router or a place among the templates kept outside it; and the lookups that
// recording runs over both.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/maybe_owned_text.h"
#include "http/methods.h"
#include "openapi/model/state.h"
#include "openapi/route/path_router.h"

namespace kestrova::openapi {

// The state's base path (when one is configured) immediately followed by the template.
[[nodiscard]] std::string make_path_key(const std::optional<std::string>& base_path, std::string_view path_template);

// A path from outside the table (a template, a full URL, a path without the base path) as text
// comparable with the table's keys: a text that is not a path starting with '/' gives the path
// template_path derives from it (itself when none; a template's braces stay braces); then the
// configured base path is put in front unless it is absent or empty or already starts the path
// (followed by '/' or the end).
[[nodiscard]] core::MaybeOwnedText prefix_base_path(const CoverageState& state, std::string_view path);

// The path item of a template, created (empty, at the end of the table) when its key is new. A new
// key is filed: keys with '?' or with two '{' in one piece, and keys the router refuses, are kept
// outside the router; a refusal because an equal-shaped route is held is also recorded in
// `route_conflicts`, one because the key holds more parameters than the router numbers in
// `parameter_limit_keys`.
PathItem& insert_path_item(CoverageState& state, std::string_view path_template);

// Keeps a key outside the router: a key with '?' as a query template, any other as a fallback
// template (either without one final '/' in its path part), or, when its path part does not parse,
// in `unreadable_templates`.
void keep_fallback_template(CoverageState& state, std::string_view path_key);

// The template without its first '#' part: the text from the '#' to the next '/' goes, together
// with a '/' just before the '#' when the part does not end the text. Nothing when there is no '#'.
[[nodiscard]] std::optional<std::string> strip_template_fragment(std::string_view path_template);

// The key of the first kept template that matches a request path the router did not route: the
// fallback templates in the order they were kept, then the query templates against the raw query
// text (empty when the request has none). `captures` is cleared and then holds the match's captures
// (path captures, then fixed values or query captures). Nothing when no template matches.
[[nodiscard]] std::optional<std::string_view> match_fallback_templates(const CoverageState& state, std::string_view path,
                                                                       std::string_view query, RouteCaptures& captures);

// Whether some template kept for `key` matches the path and, for a query template, the raw query.
// `captures` is cleared first and then holds the match's captures (path captures, then fixed
// values or query captures).
[[nodiscard]] bool match_kept_key(const CoverageState& state, std::string_view key, std::string_view path,
                                  std::string_view query, RouteCaptures& captures);

// Fills `shadowed_keys` once every path is read. A kept key is shadowed by a router key when the
// router gives that key every path each of its templates matches: the router answers it for a
// path in which every parameter of the template reads as a text no route writes.
void collect_shadowed_keys(CoverageState& state);

// A request and method the router gave to `key`, whose path item does not document the method: the
// one key shadowed by `key` that documents the method and whose template matches the path (and
// query); nothing when none or several do. `captures` then holds that match's captures.
[[nodiscard]] std::optional<std::string_view> shadowed_key_for_method(const CoverageState& state, std::string_view key,
                                                                      http::Method method, std::string_view path,
                                                                      std::string_view query, RouteCaptures& captures);

// The operations of shadowed keys that no request can reach: their method is documented by the
// key that shadows them, or by another key shadowed by it whose template matches every request
// theirs matches (as far as a request with parameters written as unique texts shows). Each with
// the key that shadows it, in table order.
struct UnreachableRoute {
  std::string_view key;
  http::Method method = http::Method::None;
  std::string_view shadowed_by;
};
[[nodiscard]] std::vector<UnreachableRoute> unreachable_operations(const CoverageState& state);

}  // namespace kestrova::openapi
