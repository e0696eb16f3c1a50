/*
 * Checks the steps that lead from a request URL to a documented path key: taking the path out of
 * the URL, swapping a server base path for the application's own, settling the trailing slash, and
 * finding the route with its captured parameters. A last test covers putting the base path in
 * front of a path. Each step is run alone against a table of cases, on hand-made states that hold
 * just the keys, methods, base path and servers the step looks at.
 */
#include "openapi/record/request_routing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/model/path_keys.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;

using testing::Route;
using testing::state_with;

// Copies the view into a string before the parsed URL and the temporary path object are destroyed.
// EXPECT is used since ASSERT macros cannot return from a function with a result.
std::string routing_text(std::string_view url, bool fragment_keys) {
  auto parsed = text::parse_url(url);
  EXPECT_TRUE(parsed) << url;
  return std::string(request_path_for_routing(*parsed, fragment_keys).view());
}

TEST(RequestPathForRoutingTest, DecodesOnlyNonAsciiEscapesAndKeepsFragmentsWhenKeysHoldHashes) {
  struct Case {
    std::string_view url;
    bool fragment_keys;
    std::string_view expected;
  };
  // ASCII escapes such as %20 and %2F stay, so an escaped slash cannot split a segment. One escape
  // that is not UTF-8, as %FF, leaves the whole path undecoded, %C3%A9 included. With fragment
  // keys, %23 becomes '#' only if the URL has no fragment text: "/a%23x#b" keeps its escape, while
  // the empty fragment of "/a%23x#" counts as none and gives "/a#x".
  const Case cases[] = {
      {"http://h/caf%C3%A9", false, "/caf\xC3\xA9"},
      {"http://h/a%20b", false, "/a%20b"},
      {"http://h/caf%C3%A9/%FF", false, "/caf%C3%A9/%FF"},
      {"http://h/a%2Fb%23c", false, "/a%2Fb%23c"},
      {"http://h/a#b", false, "/a"},
      {"http://h/a#b", true, "/a#b"},
      {"http://h/a%23b", true, "/a#b"},
      {"http://h/a%23x#b", true, "/a%23x#b"},
      {"http://h/a%23x#", true, "/a#x"},
      {"http://h/caf%C3%A9#%C3%A9", true, "/caf\xC3\xA9#\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(routing_text(c.url, c.fragment_keys), c.expected) << c.url;
}

TEST(StripServerBasePathTest, ReplacesAServerBasePathThatPrefixesThePath) {
  // The "/" key lets "/srv" alone, whose remainder is empty, end at a real route.
  const CoverageState plain = state_with({{"/users", {Method::Get}}, {"/", {Method::Get}}}, std::nullopt,
                                         {{"/srv", std::nullopt}});
  const CoverageState based = state_with({{"/users", {Method::Get}}}, "/api", {{"/srv", std::nullopt}});
  // An empty server base path strips nothing, yet the application's base path is still put in
  // front: "/users" becomes "/api/users".
  const CoverageState empty_server = state_with({{"/users", {Method::Get}}}, "/api", {{"", std::nullopt}});
  const CoverageState restricted = state_with({{"/users", {Method::Get}}, {"/pets", {Method::Get}}}, std::nullopt,
                                              {{"/srv", std::vector<std::string>{"/pets"}}});
  // Loading never leaves a final '/' on a server base path; a hand-made one strips only itself or
  // a path in which another '/' follows it.
  const CoverageState slashed = state_with({{"/users", {Method::Get}}, {"/x", {Method::Get}}}, std::nullopt,
                                           {{"/srv/", std::nullopt}});
  struct Case {
    const CoverageState* state;
    std::string_view path;
    std::string_view expected;
  };
  // A base path matches only up to a segment boundary, so "/srvx/users" is left alone. Where the
  // state has its own base path, it replaces the stripped one: "/srv/users" turns into
  // "/api/users".
  const Case cases[] = {
      {&slashed, "/srv/", "/"},
      {&slashed, "/srv/users", "/srv/users"},
      {&slashed, "/srv//x", "/x"},
      {&plain, "/srv/users", "/users"},
      {&plain, "/srv", "/"},
      {&plain, "/srvx/users", "/srvx/users"},
      {&plain, "/users", "/users"},
      {&plain, "/srv/unknown", "/unknown"},  // second pass: unrouted candidate of a whole-document server
      {&based, "/srv/users", "/api/users"},
      {&based, "/srv", "/api"},
      {&empty_server, "/users", "/api/users"},
      // A restricted server is used only for its own keys and never unrouted.
      {&restricted, "/srv/pets", "/pets"},
      {&restricted, "/srv/users", "/srv/users"},
      {&restricted, "/srv/none", "/srv/none"},
  };
  for (const Case& c : cases) {
    // An unset base path is passed on as an empty view, which adds nothing in front.
    const std::string_view base = c.state->base_path ? std::string_view(*c.state->base_path) : std::string_view();
    EXPECT_EQ(strip_server_base_path(*c.state, c.path, base, c.state->servers, false).view(), c.expected) << c.path;
  }
}

TEST(RoutingPathForRequestTest, TrailingSlashRegimes) {
  const CoverageState no_slash_keys = state_with({{"/users", {Method::Get}}, {"/", {Method::Get}}});
  const CoverageState both = state_with({{"/a", {Method::Get}}, {"/a/", {Method::Get}}});
  const CoverageState slash_only = state_with({{"/a/", {Method::Get}}});
  const CoverageState mixed = state_with({{"/a", {Method::Get}}, {"/b/", {Method::Get}}});
  // The same path with and without the slash, split by method, so the method decides the form:
  // POST to "/a/" goes to "/a" and GET to "/a" goes to "/a/". PUT is held by neither and leaves
  // "/a" as it came.
  const CoverageState per_method = state_with({{"/a", {Method::Post}}, {"/a/", {Method::Get}}});
  struct Case {
    const CoverageState* state;
    std::string_view path;
    Method method;
    std::string_view expected;
  };
  // Without slash keys a final slash is dropped, except for "/" itself, which would become empty.
  // If both forms serve the method, the path keeps the form it came in; if one form exists, the
  // path takes that form.
  const Case cases[] = {
      {&no_slash_keys, "/users/", Method::Get, "/users"},
      {&no_slash_keys, "/", Method::Get, "/"},
      {&both, "/a/", Method::Get, "/a/"},
      {&both, "/a", Method::Get, "/a"},
      {&slash_only, "/a", Method::Get, "/a/"},
      {&slash_only, "/a", Method::Post, "/a/"},  // the route holds no POST: still the route's form
      {&mixed, "/a/", Method::Get, "/a"},
      {&mixed, "/a/", Method::Post, "/a"},       // no route for /a/: the slash goes
      {&mixed, "/b", Method::Get, "/b/"},
      {&mixed, "/c/", Method::Get, "/c"},
      {&per_method, "/a/", Method::Post, "/a"},
      {&per_method, "/a", Method::Get, "/a/"},
      {&per_method, "/a", Method::Put, "/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(routing_path_for_request(*c.state, c.path, c.method).view(), c.expected)
        << c.path << " " << http::method_name(c.method);
  }
}

TEST(FindRouteTest, RouterFirstThenKeptTemplatesInOrder) {
  // The keys differ in kind: a whole-segment parameter, two parameters inside one segment, a fixed
  // query pair, and a query with both a captured value and a bare name.
  const CoverageState state = state_with({{"/users/{id}", {Method::Get}},
                                          {"/files/{name}.{ext}", {Method::Get}},
                                          {"/search?type=book", {Method::Get}},
                                          {"/find?q={term}&exact", {Method::Get}}});
  struct Case {
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> key;
    std::vector<std::pair<std::string_view, std::string_view>> captures;
  };
  // In "a.b.c" the first parameter ends at the first dot and the last takes the rest, "b.c". Query
  // parts may come in any order and among others, but all parts of the key must be present: "q=x"
  // fails for want of "exact". Values are compared and captured raw, so "bo%6Fk" is not "book" and
  // "x%20y" keeps its escape.
  const Case cases[] = {
      {"/users/7", std::nullopt, "/users/{id}", {{"id", "7"}}},
      {"/files/a.b.c", std::nullopt, "/files/{name}.{ext}", {{"name", "a"}, {"ext", "b.c"}}},
      {"/search", "type=book", "/search?type=book", {}},
      {"/search", "a=1&type=book", "/search?type=book", {}},
      {"/search", "type=bo%6Fk", std::nullopt, {}},
      {"/search", std::nullopt, std::nullopt, {}},
      {"/find", "exact&q=x%20y", "/find?q={term}&exact", {{"term", "x%20y"}}},
      {"/find", "q=x", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // Fresh for every case, so captures or a form left by an earlier route cannot show up in the
    // next check.
    RouteParameters parameters;
    EXPECT_EQ(find_route(state, c.path, c.query, parameters), c.key) << c.path;
    std::vector<std::pair<std::string_view, std::string_view>> captures;
    for (const RouteCapture& capture : parameters.captures) captures.emplace_back(capture.name, capture.value);
    EXPECT_EQ(captures, c.captures) << c.path;
    // The form tells a match from a miss even when nothing is captured, as with
    // "/search?type=book".
    EXPECT_EQ(parameters.form == RouteParameters::Form::None, !c.key.has_value());
    // Looking a parameter up by name must agree with the ordered capture list.
    for (const auto& [name, value] : c.captures) EXPECT_EQ(route_parameter(parameters, name), value);
  }
}

TEST(PrefixBasePathTest, PutsTheBasePathInFrontOfPathsThatLackIt) {
  const CoverageState none = state_with({});
  const CoverageState api = state_with({}, "/api");
  struct Case {
    const CoverageState* state;
    std::string_view path;
    std::string_view expected;
  };
  // A full URL is cut to its path first, even without a base path. The base path is not added
  // twice, but "/apiary" merely starts with the same letters and does get it. "localhost" has no
  // scheme, so it is treated as a path and joined as it stands, with no slash between.
  const Case cases[] = {
      {&none, "/users/{id}", "/users/{id}"},
      {&none, "https://example.com/v1/users", "/v1/users"},
      {&api, "/users", "/api/users"},
      {&api, "/api/users", "/api/users"},
      {&api, "/api", "/api"},
      {&api, "/apiary", "/api/apiary"},
      {&api, "https://example.com/api/users", "/api/users"},
      {&api, "localhost", "/apilocalhost"},
  };
  for (const Case& c : cases) EXPECT_EQ(prefix_base_path(*c.state, c.path).view(), c.expected) << c.path;
}

}  // namespace
}  // namespace kestrova::openapi
