/*
 * Checks how path templates become keys of a coverage state and how request paths find their way
 * back to them. insert_path_item files a key in the router, in the fallback or query templates, or
 * among the unreadable ones, and a key the router refuses for its shape is also recorded as a
 * conflict. Requests take the same route in reverse: the router is asked first, and the kept
 * templates only when it has no answer. The last tests load whole descriptions and follow a
 * request from its path to the key, the path item and the operation.
 */
#include "openapi/route/path_router.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/internal_error.h"
#include "openapi/load/loader.h"
#include "openapi/model/path_keys.h"
#include "test_support.h"

// Counts the allocations of the current thread while a test asks for it; the router promises none
// for a lookup of a path that only meets literal pieces.
namespace {
// Raised only around the measured lookups, because gtest and the tests' own strings allocate too.
// Both variables are thread_local, so other threads neither disturb the count nor need a lock.
thread_local bool counting_allocations = false;
thread_local std::size_t allocations = 0;
}  // namespace

// The replacements allocate with malloc, so freeing is right; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // The default operator new[] calls this function, so arrays are counted as well. Over-aligned
  // allocations go through other overloads and are not.
  if (counting_allocations) ++allocations;
  // malloc(0) may return null, but operator new must return a non-null pointer even for size zero,
  // so one byte is requested instead.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
// Since C++14 a delete expression may pass the size and pick this overload, so it has to release
// memory the same way as the unsized one.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace kestrova::openapi {
namespace {

using http::Method;
using testing::parse;

using Captures = std::vector<std::pair<std::string, std::string>>;

// Copies names and values into owned strings, in capture order, so that a comparison also checks
// the order of the captures.
Captures to_pairs(const RouteCaptures& captures) {
  Captures pairs;
  for (const RouteCapture& capture : captures) pairs.emplace_back(capture.name, capture.value);
  return pairs;
}

// Where a key ended up after filing.
std::string filed_as(const CoverageState& state, std::string_view key) {
  // The labels are appended instead of returned at the first hit, so a key held in two places
  // shows both: a refused route reads "conflict fallback".
  std::string where;
  if (state.route_conflicts.contains(std::string(key))) where += "conflict ";
  // There is no break after a hit, so a template kept twice would read "fallbackfallback" and fail
  // the comparison with the expected text.
  for (const PathTemplate& kept : state.fallback_templates) {
    if (kept.text == key) where += "fallback";
  }
  for (const QueryTemplate& kept : state.query_templates) {
    if (kept.text == key) where += "query";
  }
  if (state.unreadable_templates.contains(std::string(key))) where += "unreadable";
  // The router itself is not asked: "router" means that the key was found nowhere else.
  // FilesEachKeyOnceWhereverItsRouteGoes therefore checks the size of path_router as well.
  return where.empty() ? "router" : where;
}

TEST(PathKeyTest, BasePathIsPrefixedAsIs) {
  struct Case {
    std::optional<std::string> base_path;
    std::string path_template;
    std::string key;
  };
  // Slashes at the end of the base path go, and the template is appended without a slash being
  // added: "/api//" and "/users" give "/api/users", but "/api" and "users" give "/apiusers". A
  // base path of "/" adds nothing.
  const Case cases[] = {
      {std::nullopt, "/users/{id}", "/users/{id}"},
      {"/api/", "/users/{id}", "/api/users/{id}"},
      {"/api//", "/users", "/api/users"},
      {"/api", "users", "/apiusers"},
      {"/", "/users", "/users"},
      {std::nullopt, "users", "users"},
  };
  for (const Case& c : cases) {
    CoverageState state = new_coverage_state(1, c.base_path, std::nullopt);
    insert_path_item(state, c.path_template);
    // Fatal on failure, because the next line dereferences begin().
    ASSERT_EQ(state.operations.size(), 1u);
    EXPECT_EQ(state.operations.begin()->first, c.key) << c.path_template;
    EXPECT_EQ(make_path_key(state.base_path, c.path_template), c.key);
  }
}

// Inserts each key twice into a fresh state. The second insertion has to find the first one's path
// item and must not add an operation, a route or a conflict.
TEST(InsertPathItemTest, FilesEachKeyOnceWhereverItsRouteGoes) {
  struct Case {
    const char* key;
    const char* filed_as;
    bool slash_tolerance;
  };
  // A closing brace without an opening one is plain text to the router, as in "/x}y", while an
  // opening brace that is never closed makes the key unreadable. Of these keys only "/users/"
  // turns slash_tolerance on: the root "/" does not, nor does a key with a slash at its end that
  // is kept outside the router.
  const Case cases[] = {
      {"/users/{id}", "router", false},
      {"/files/{*path}", "router", false},
      {"/x}y", "router", false},
      {"/", "router", false},
      {"/users/", "router", true},
      {"/files/{name}.{ext}", "fallback", false},
      {"/a/{x}{y}", "fallback", false},
      {"/{{x}}", "fallback", false},
      {"/files/{name}.{ext}/", "fallback", false},  // two braces in a piece: never given to the router
      {"/{id}.json", "fallback", false},            // text around a parameter
      {"/{}", "fallback", false},                   // empty parameter
      {"/a/{*rest}/b", "fallback", false},          // catch-all before the end
      {"/a/{*}", "fallback", false},                // catch-all without a name
      {"/a/{b}}", "fallback", false},
      {"/search?q={term}", "query", false},
      {"/search/?q={term}", "query", false},
      {"/a/{b", "unreadable", false},
      {"/a/{b}c{/", "unreadable", false},
  };
  for (const Case& c : cases) {
    CoverageState state = new_coverage_state(1, std::nullopt, std::nullopt);
    PathItem& item = insert_path_item(state, c.key);
    // Comparing addresses shows that the second call returned the existing item and not an equal
    // new one.
    EXPECT_EQ(&insert_path_item(state, c.key), &item) << c.key;
    EXPECT_EQ(state.operations.size(), 1u) << c.key;
    EXPECT_EQ(filed_as(state, c.key), c.filed_as) << c.key;
    EXPECT_EQ(state.slash_tolerance, c.slash_tolerance) << c.key;
    // The string_view makes == compare the text; two const char* would be compared by address.
    EXPECT_EQ(state.path_router.size(), std::string_view(c.filed_as) == "router" ? 1u : 0u) << c.key;
    EXPECT_TRUE(state.route_conflicts.empty()) << c.key;  // filing a key twice is no conflict
  }
}

TEST(InsertPathItemTest, RecordsConflictsWithTheRenamesOfTheRefusedKey) {
  struct Case {
    std::vector<const char*> keys;  // the last one is refused
    const char* conflicts_with;
    // Maps a parameter name of the refused key to the name the routed key has at the same
    // position. Names that agree are left out: "/a/{p}/b/{y}" against "/a/{x}/b/{y}" records p to
    // x and nothing for y. Catch-all names keep their star.
    std::unordered_map<std::string, std::string> renames;
  };
  const Case cases[] = {
      {{"/users/{id}", "/users/{user_id}"}, "/users/{id}", {{"user_id", "id"}}},
      {{"/a/{x}/b/{y}", "/a/{p}/b/{y}"}, "/a/{x}/b/{y}", {{"p", "x"}}},
      // A later pair with the same name replaces the earlier value.
      {{"/a/{x}/{y}", "/a/{p}/{p}"}, "/a/{x}/{y}", {{"p", "y"}}},
      {{"/a/{x}/{x}", "/a/{y}/{z}"}, "/a/{x}/{x}", {{"y", "x"}, {"z", "x"}}},
      {{"/files/{*path}", "/files/{*rest}"}, "/files/{*path}", {{"*rest", "*path"}}},
      // The conflict is with the first route of the shape, whatever came between.
      {{"/v/{a}", "/v/{a}/w", "/v/{b}"}, "/v/{a}", {{"b", "a"}}},
  };
  for (const Case& c : cases) {
    CoverageState state = new_coverage_state(c.keys.size(), std::nullopt, std::nullopt);
    for (const char* key : c.keys) insert_path_item(state, key);
    const std::string refused = c.keys.back();
    ASSERT_EQ(state.route_conflicts.size(), 1u) << refused;
    const RouteConflict& conflict = state.route_conflicts.at(refused);
    EXPECT_EQ(conflict.conflicts_with, c.conflicts_with) << refused;
    EXPECT_EQ(conflict.parameter_renames, c.renames) << refused;
    // A refused key is still kept as a fallback template, and the next check shows that it has its
    // own entry in the operations too.
    EXPECT_EQ(filed_as(state, refused), "conflict fallback");
    EXPECT_EQ(state.operations.size(), c.keys.size());
  }

  // The refused key's requests go to the route that holds the shape.
  CoverageState state = new_coverage_state(2, std::nullopt, std::nullopt);
  insert_path_item(state, "/users/{id}");
  insert_path_item(state, "/users/{user_id}");
  RouteCaptures captures;
  EXPECT_EQ(state.path_router.lookup("/users/5", &captures), "/users/{id}");
  EXPECT_EQ(to_pairs(captures), (Captures{{"id", "5"}}));
}

TEST(InsertPathItemTest, KeysWithTwentySixParametersAreKeptOutsideTheRouterAndStillMatched) {
  // Builds numbered parameters: template_with(2, "/tail") gives "/{p0}/{p1}/tail".
  auto template_with = [](int parameters, const char* tail) {
    std::string text;
    for (int i = 0; i < parameters; ++i) text += "/{p" + std::to_string(i) + "}";
    return text + tail;
  };
  // Builds the matching path: path_with(2, "/tail") gives "/v0/v1/tail", so parameter p1 has to
  // capture v1.
  auto path_with = [](int pieces, const char* tail) {
    std::string text;
    for (int i = 0; i < pieces; ++i) text += "/v" + std::to_string(i);
    return text + tail;
  };
  CoverageState state = new_coverage_state(8, std::nullopt, std::nullopt);
  // Twenty-five parameters are the most the router takes here, so this key and the next one are
  // routed and the ones with 26 and 300 are not.
  insert_path_item(state, template_with(25, ""));
  insert_path_item(state, template_with(25, "/{*rest}"));  // a catch-all is not counted
  EXPECT_EQ(state.path_router.size(), 2u);
  insert_path_item(state, template_with(26, ""));
  insert_path_item(state, template_with(300, "/tail"));
  EXPECT_EQ(filed_as(state, template_with(26, "")), "fallback");
  EXPECT_EQ(filed_as(state, template_with(300, "/tail")), "fallback");
  // A key the router cannot read is refused as such, whatever it counts.
  insert_path_item(state, template_with(25, "/{x}.json"));
  EXPECT_EQ(filed_as(state, template_with(25, "/{x}.json")), "fallback");
  // Keys kept outside the router before it counts are not numbered.
  insert_path_item(state, template_with(26, "/{a}{b}"));
  EXPECT_EQ(filed_as(state, template_with(26, "/{a}{b}")), "fallback");
  // The whole set is compared, so it also shows that the two keys with mixed pieces are missing
  // from it, although they too have more than 25 parameters.
  EXPECT_EQ(state.parameter_limit_keys,
            (std::unordered_set<std::string>{template_with(26, ""), template_with(300, "/tail")}));
  EXPECT_EQ(state.path_router.size(), 2u);
  // Two routed keys and four kept outside the router: where a key is filed does not change whether
  // it has an entry in the operations.
  EXPECT_EQ(state.operations.size(), 6u);

  // Every value is captured under its name by the kept template; the routed keys keep theirs.
  RouteCaptures captures;
  EXPECT_EQ(match_fallback_templates(state, path_with(26, ""), "", captures), template_with(26, ""));
  ASSERT_EQ(captures.size(), 26u);
  EXPECT_EQ(captures[25].name, "p25");
  EXPECT_EQ(captures[25].value, "v25");
  EXPECT_EQ(match_fallback_templates(state, path_with(300, "/tail"), "", captures), template_with(300, "/tail"));
  EXPECT_EQ(captures.size(), 300u);
  EXPECT_EQ(state.path_router.lookup(path_with(25, ""), &captures), template_with(25, ""));
  // The router is asked directly, so the kept template with 26 parameters plays no part. The first
  // 25 pieces fill the parameters and the last one goes to the catch-all.
  EXPECT_EQ(state.path_router.lookup(path_with(26, ""), &captures), template_with(25, "/{*rest}"));
}

TEST(PathRouterTest, LookupPrefersLiteralsThenParametersThenCatchAlls) {
  PathRouter router;
  for (const char* route : {"/users/me", "/users/{id}", "/users/", "/users/{id}/posts/{post}", "/a/b/c", "/a/{x}/d",
                            "/files/readme", "/files/{name}", "/files/{*path}", "/", "/a#x", "/Caf\xC3\xA9"}) {
    ASSERT_TRUE(router.insert(route).has_value()) << route;
  }
  struct Case {
    const char* path;
    std::optional<std::string> route;
    Captures captures;
  };
  // Paths are compared as they stand: letter case matters and "%C3%A9" is not decoded. An empty
  // piece satisfies neither a parameter nor a catch-all, so "/users//posts/1" and "/files/" find
  // nothing. "/users/me/posts/9" first meets the literal "me", which leads no further, and then
  // goes back to {id} with the value "me".
  const Case cases[] = {
      {"/users/me", "/users/me", {}},
      {"/users/7", "/users/{id}", {{"id", "7"}}},
      {"/users/", "/users/", {}},
      {"/users", std::nullopt, {}},
      {"/Users/me", std::nullopt, {}},
      {"/users/me/posts/9", "/users/{id}/posts/{post}", {{"id", "me"}, {"post", "9"}}},
      {"/users/7/posts/", std::nullopt, {}},
      {"/users/7/posts", std::nullopt, {}},
      {"/users//posts/1", std::nullopt, {}},
      // The literal branch fails one piece later; the parameter branch is tried then.
      {"/a/b/d", "/a/{x}/d", {{"x", "b"}}},
      {"/a/b/c", "/a/b/c", {}},
      {"/files/readme", "/files/readme", {}},
      {"/files/x", "/files/{name}", {{"name", "x"}}},
      {"/files/readme/x", "/files/{*path}", {{"path", "readme/x"}}},
      {"/files/a/b/", "/files/{*path}", {{"path", "a/b/"}}},
      {"/files/", std::nullopt, {}},
      {"/files", std::nullopt, {}},
      {"/", "/", {}},
      {"", std::nullopt, {}},
      {"/a#x", "/a#x", {}},
      {"/Caf\xC3\xA9", "/Caf\xC3\xA9", {}},
      {"/Caf%C3%A9", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    RouteCaptures captures;
    // A leftover entry shows that a successful lookup replaces the contents of the list and does
    // not append to them.
    captures.push_back({"stale", "value"});
    const std::optional<std::string_view> found = router.lookup(c.path, &captures);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.route) << c.path;
    if (found) {
      EXPECT_EQ(to_pairs(captures), c.captures) << c.path;
    }
    // The form without a capture list has to choose the same route, or miss in the same way.
    EXPECT_EQ(router.lookup(c.path), found) << c.path;
  }
}

TEST(PathRouterTest, RefusesWhatItCannotReadAndLeavesNothingBehind) {
  PathRouter router;
  ASSERT_TRUE(router.insert("/a/{x}").has_value());
  struct Case {
    const char* route;
    RouteRefusalKind kind;
  };
  // The overlap depends on the shape and not on the names, so inserting "/a/{x}" itself again is
  // refused just like "/a/{y}".
  const Case cases[] = {
      {"/a/{y}", RouteRefusalKind::Overlap},  {"/a/{x}", RouteRefusalKind::Overlap},
      {"/a/{}", RouteRefusalKind::Malformed}, {"/a/{x}.json", RouteRefusalKind::Malformed},
      {"/a/{x", RouteRefusalKind::Malformed}, {"/a/{*x}/b", RouteRefusalKind::Malformed},
  };
  for (const Case& c : cases) {
    const auto refused = router.insert(c.route);
    ASSERT_FALSE(refused.has_value()) << c.route;
    EXPECT_EQ(refused.error().kind, c.kind) << c.route;
    // Only an overlap names the route that is in the way; for a malformed route the field stays
    // empty.
    EXPECT_EQ(refused.error().overlapped_route, c.kind == RouteRefusalKind::Overlap ? "/a/{x}" : "") << c.route;
  }
  EXPECT_EQ(router.size(), 1u);
  // Had the refused "/a/{x}.json" left anything behind, this path could match it literally. It has
  // to be an ordinary value of {x} instead. In the same way "/a/q/b" would betray remains of
  // "/a/{*x}/b".
  EXPECT_EQ(router.lookup("/a/{x}.json"), "/a/{x}");
  EXPECT_FALSE(router.lookup("/a/q/b"));
}

TEST(PathRouterTest, DeepRoutesAndManyCapturesLeaveTheInlineRoom) {
  PathRouter router;
  std::string route;
  std::string path;
  Captures expected;
  // Even pieces are literals and odd ones parameters, so the route starts "/s0/{p1}/s2/{p3}" and
  // has 20 captures over 40 pieces.
  for (int i = 0; i < 40; ++i) {
    route += i % 2 ? "/{p" + std::to_string(i) + "}" : "/s" + std::to_string(i);
    path += i % 2 ? "/v" + std::to_string(i) : "/s" + std::to_string(i);
    if (i % 2) expected.emplace_back("p" + std::to_string(i), "v" + std::to_string(i));
  }
  ASSERT_TRUE(router.insert(route).has_value());
  ASSERT_TRUE(router.insert(route + "/{*rest}").has_value());
  RouteCaptures captures;
  EXPECT_EQ(router.lookup(path, &captures), route);
  EXPECT_EQ(to_pairs(captures), expected);
  const std::string longer = path + "/x/y";  // captures are views into the path
  EXPECT_EQ(router.lookup(longer, &captures), route + "/{*rest}");
  // The slash before the catch-all is a separator and not part of its value, so the rest is "x/y".
  expected.emplace_back("rest", "x/y");
  EXPECT_EQ(to_pairs(captures), expected);
  // The same capture list serves a small lookup afterwards.
  ASSERT_TRUE(router.insert("/one/{p}").has_value());
  EXPECT_EQ(router.lookup("/one/1", &captures), "/one/{p}");
  EXPECT_EQ(to_pairs(captures), (Captures{{"p", "1"}}));
}

TEST(PathRouterTest, LiteralLookupsAllocateNothing) {
  PathRouter router;
  // Puts 200 literal siblings with two routes each under the root, so the lookups below have to
  // pick from a wide choice and also try a literal beside a parameter.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(router.insert("/resource" + std::to_string(i) + "/{id}/items/{item}").has_value());
    ASSERT_TRUE(router.insert("/resource" + std::to_string(i) + "/search").has_value());
  }
  RouteCaptures captures;
  // The paths are built before the counting starts, because these strings may allocate themselves.
  const std::string literal = "/resource123/search";
  const std::string parameters = "/resource7/abc/items/42";
  allocations = 0;
  counting_allocations = true;
  const auto literal_found = router.lookup(literal, &captures);
  const auto parameters_found = router.lookup(parameters, &captures);
  // A miss is measured too: "abc" is taken by {id}, then "other" does not match "items".
  const auto missing = router.lookup("/resource7/abc/other/42", &captures);
  // Counting ends before the first expectation, since gtest may allocate while it compares and
  // reports.
  counting_allocations = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(literal_found, "/resource123/search");
  EXPECT_EQ(parameters_found, "/resource7/{id}/items/{item}");
  EXPECT_FALSE(missing);
}

TEST(StripTemplateFragmentTest, RemovesTheFirstFragmentPart) {
  // The part taken out runs from the first '#' up to the next '/' or to the end, and later ones
  // stay: "/a#x/b#y" gives "/a/b#y". If a slash stands on both sides of the cut, one of them goes,
  // so "/a/#frag/c" gives "/a/c". Text without '#' gives no value.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/a/b", std::nullopt},  {"/a#frag", "/a"},       {"/a/#frag", "/a/"},   {"/a/b#frag/c", "/a/b/c"},
      {"/a/#frag/c", "/a/c"},  {"/a#x#y/c", "/a/c"},    {"/a#x/b#y", "/a/b#y"}, {"#", ""},
      {"#x/y", "/y"},          {"/a/#/c", "/a/c"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(strip_template_fragment(text), expected) << text;
}

TEST(InsertPathItemTest, CountsDistinctFragmentFreeForms) {
  CoverageState state = new_coverage_state(4, std::nullopt, std::nullopt);
  insert_path_item(state, "/a#x/c");
  insert_path_item(state, "/a#y/c");
  // "/a#x/c" and "/a#y/c" both reduce to "/a/c" and count once. Below, "/b#z" adds a second form,
  // and "/plain" adds none because it has no fragment.
  EXPECT_EQ(state.fragment_key_count, 1u);
  insert_path_item(state, "/b#z");
  insert_path_item(state, "/plain");
  EXPECT_EQ(state.fragment_key_count, 2u);
  // The keys keep their '#' and route with it.
  EXPECT_EQ(state.path_router.lookup("/a#y/c"), "/a#y/c");
  EXPECT_FALSE(state.path_router.lookup("/a/c"));
}

TEST(OperationForMethodTest, AMethodListedBeyondTheSlotsIsAnInvariantFailure) {
  PathItem item;
  ASSERT_NE(add_operation_slot(item, Method::Get), nullptr);
  EXPECT_EQ(operation_for_method(item, Method::Post), nullptr);
  // Lists Post in the method codes by hand although only Get was given a slot. The lookup must
  // then throw, where for a method that is not listed it returns null, as checked just before.
  item.method_codes[9] = static_cast<std::uint8_t>(Method::Post);
  EXPECT_THROW((void)operation_for_method(item, Method::Post), core::InternalError);
}

// The router first, then the kept templates, as recording routes a request.
std::optional<std::string> route(const CoverageState& state, std::string_view path, std::string_view query,
                                 Captures* captures) {
  RouteCaptures found_captures;
  std::optional<std::string_view> key = state.path_router.lookup(path, &found_captures);
  if (!key) key = match_fallback_templates(state, path, query, found_captures);
  // On a miss the caller's list is left as it was. On a hit the captures and the key are copied
  // into owned strings.
  if (!key) return std::nullopt;
  *captures = to_pairs(found_captures);
  return std::string(*key);
}

TEST(LoadedDescriptionTest, RoutesItsOwnPaths) {
  const json::Value document = parse(R"({"openapi": "3.1.0", "paths": {
      "/users": {"get": {"operationId": "list"}, "post": {"operationId": "create"}},
      "/users/me": {"get": {"operationId": "me"}},
      "/users/{id}": {"get": {"operationId": "user"}, "delete": {"operationId": "drop"}},
      "/users/{user_id}": {"get": {"operationId": "shadowed"}, "put": {"operationId": "replace"}},
      "/users/{id}/posts/{post}/": {"get": {"operationId": "post"}},
      "/files/{name}.{ext}": {"get": {"operationId": "file"}},
      "/files/{name}": {"get": {"operationId": "plain file"}},
      "/search?q={term}&debug": {"get": {"operationId": "search"}},
      "/broken/{id": {"get": {"operationId": "broken"}}}})");
  const CoverageState state = load_description(document, "/api/", std::nullopt);

  struct Case {
    const char* path;
    const char* query;
    std::optional<std::string> key;
    const char* operation_id;
    Captures captures;
  };
  // The query is matched whatever its order, and its literal parts are required: "debug&q=x"
  // matches, "q=x" alone does not. "report.tar.gz" would fit both file templates, but the router
  // knows "/api/files/{name}" and is asked first. An unreadable key does not even match its own
  // text.
  const Case cases[] = {
      {"/api/users", "", "/api/users", "list", {}},
      {"/api/users/me", "", "/api/users/me", "me", {}},
      {"/api/users/42", "", "/api/users/{id}", "user", {{"id", "42"}}},
      {"/api/users/42/posts/7/", "", "/api/users/{id}/posts/{post}/", "post", {{"id", "42"}, {"post", "7"}}},
      {"/api/files/report.tar.gz", "", "/api/files/{name}", "plain file", {{"name", "report.tar.gz"}}},
      {"/api/search", "debug&q=x", "/api/search?q={term}&debug", "search", {{"term", "x"}}},
      {"/api/search", "q=x", std::nullopt, "", {}},
      {"/users", "", std::nullopt, "", {}},
      {"/api/broken/{id", "", std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    Captures captures;
    const std::optional<std::string> key = route(state, c.path, c.query, &captures);
    EXPECT_EQ(key, c.key) << c.path;
    // The comparison above has already reported any difference; the rest needs a key that was both
    // found and expected.
    if (!key || !c.key) continue;
    EXPECT_EQ(captures, c.captures) << c.path;
    const std::optional<std::size_t> index = find_path_item(state.operations, *key);
    ASSERT_TRUE(index) << *key;
    const OperationCoverage* get = operation_for_method((state.operations.begin() + *index)->second, Method::Get);
    ASSERT_NE(get, nullptr) << *key;
    EXPECT_EQ(get->operation_id, c.operation_id) << c.path;
  }

  // The mixed template only routes paths the router has no route for.
  Captures captures;
  CoverageState without_plain = load_description(
      parse(R"({"openapi": "3.1.0", "paths": {"/files/{name}.{ext}": {"get": {}}}})"), std::nullopt, std::nullopt);
  EXPECT_EQ(route(without_plain, "/files/a.b.c", "", &captures), "/files/{name}.{ext}");
  // The split is at the first dot, so in "a.b.c" the name takes "a" and the extension keeps "b.c".
  EXPECT_EQ(captures, (Captures{{"name", "a"}, {"ext", "b.c"}}));

  // Comes from "/users/{id}/posts/{post}/", the one path of the description with a slash at its
  // end.
  EXPECT_TRUE(state.slash_tolerance);
  EXPECT_EQ(state.unreadable_templates.count("/api/broken/{id"), 1u);
  // The key that lost its route is marked on the methods both path items have.
  const PathItem& shadowed = (state.operations.begin() + *find_path_item(state.operations, "/api/users/{user_id}"))->second;
  // Both path items have a Get, so the refused one is marked with the route that answers in its
  // place. Put exists only under the refused key and stays unmarked.
  EXPECT_EQ(operation_for_method(shadowed, Method::Get)->shadowed_by, "/api/users/{id}");
  EXPECT_EQ(operation_for_method(shadowed, Method::Put)->shadowed_by, std::nullopt);
  EXPECT_EQ(state.route_conflicts.at("/api/users/{user_id}").parameter_renames,
            (std::unordered_map<std::string, std::string>{{"user_id", "id"}}));
}

// A path with more parameters than the router takes must not make the load fail in any of the
// three description versions, nor keep "/a" from being routed.
TEST(LoadedDescriptionTest, APathWithTwentySixParametersLoadsBesideTheOthers) {
  std::string path;
  for (int i = 0; i < 26; ++i) path += "/{p" + std::to_string(i) + "}";
  for (const char* version : {R"("swagger": "2.0")", R"("openapi": "3.0.3")", R"("openapi": "3.1.0")"}) {
    const json::Value document = parse(std::string("{") + version + R"(, "paths": {")" + path +
                                       R"(": {"get": {"responses": {"200": {"description": "x"}}}},
                                          "/a": {"get": {"responses": {"200": {"description": "x"}}}}}})");
    const CoverageState state = load_description(document, std::nullopt, std::nullopt);
    EXPECT_EQ(state.operations.size(), 2u) << version;
    EXPECT_EQ(state.parameter_limit_keys, std::unordered_set<std::string>{path}) << version;
    EXPECT_EQ(state.path_router.lookup("/a"), "/a") << version;
  }
}

}  // namespace
}  // namespace kestrova::openapi
