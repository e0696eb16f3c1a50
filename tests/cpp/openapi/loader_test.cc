/*
 * Checks how an OpenAPI or Swagger document becomes a CoverageState. Most tests parse a small JSON
 * text, pass it to load_description with an optional base path and location from the caller, and
 * compare the resulting operations, servers, dialect and diagnostics with a table of expectations.
 * The two helpers below read the operation table, so the tests can look at keys and path items
 * without knowing their positions. The shadowing test builds its state by hand instead, because
 * mark_shadowed_operations works on path items and route conflicts that are already in place.
 */
#include "openapi/load/loader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/deep_stack.h"
#include "openapi/model/path_keys.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;
using testing::parse;
using validator::numbers::JsonType;
using validator::referencing::Draft;

// Keys come out in stored order, so comparing the result with a vector checks the order of the
// path items as well as their names.
std::vector<std::string> path_keys(const CoverageState& state) {
  std::vector<std::string> keys;
  for (const auto& entry : state.operations) keys.push_back(entry.first);
  return keys;
}

// The returned reference points into the state, which must therefore outlive it. A missing key
// throws with its name in the message, so a test ends there instead of reading past the table.
const PathItem& path_item(const CoverageState& state, std::string_view key) {
  const std::optional<std::size_t> index = find_path_item(state.operations, key);
  if (!index) throw std::runtime_error("no path item " + std::string(key));
  return (state.operations.begin() + *index)->second;
}

// What is no API description loads as an empty state that keeps the caller's settings and says,
// once, at the document, what it lacks; nothing else of the document is read.
TEST(LoadDescriptionTest, NonDescriptionsGiveAnEmptyStateWithOneDocumentDiagnostic) {
  struct Case {
    const char* text;
    DiagnosticDetail expected;
  };
  const Case cases[] = {
      {R"([1, 2])", missing_field("paths")},
      {R"("<html><body>Sign in</body></html>")", missing_field("paths")},
      {R"(null)", missing_field("paths")},
      {R"({"openapi": "3.1.0"})", missing_field("paths")},
      {R"({"openapi": "3.1.0", "paths": [], "jsonSchemaDialect": "urn:x"})", unexpected_type("paths", JsonType::Object)},
      {R"({"swagger": "2.0", "basePath": "/v2", "paths": null})", unexpected_type("paths", JsonType::Object)},
  };
  for (const Case& c : cases) {
    // The caller passes "/api/" and the state holds "/api": the trailing slash is dropped, which
    // keeps it from doubling when a path key such as "/a" is appended.
    const CoverageState state = load_description(parse(c.text), "/api/", "spec.json");
    EXPECT_TRUE(state.operations.empty()) << c.text;
    EXPECT_EQ(state.base_path, "/api") << c.text;
    EXPECT_EQ(state.location, "spec.json") << c.text;
    EXPECT_TRUE(state.servers.empty()) << c.text;
    // The two lists are separate: state.diagnostics holds entries tied to a path and method, while
    // a problem of the document as a whole goes to document_diagnostics.
    EXPECT_TRUE(state.diagnostics.empty()) << c.text;
    // Comparing with a one-element vector fails on a second diagnostic too. The "paths": [] row
    // also carries a dialect, yet only the wrong type of "paths" is reported.
    EXPECT_EQ(state.document_diagnostics, std::vector<DiagnosticDetail>{c.expected}) << c.text;
    EXPECT_FALSE(state.legacy_dialect) << c.text;
    EXPECT_FALSE(state.unknown_dialect) << c.text;
  }
  // An empty "paths" object is a description with nothing in it yet, not a stray document.
  EXPECT_TRUE(load_description(parse(R"({"openapi": "3.1.0", "paths": {}})"), std::nullopt, std::nullopt)
                  .document_diagnostics.empty());
}

// The version is seen through what it selects: the family and draft of the target made for the
// template variable, whether a "querystring" parameter is known, and the legacy flag.
TEST(LoadDescriptionTest, VersionDetection) {
  struct Case {
    const char* header;
    TargetFamily family;
    Draft draft;
    bool legacy;
    bool querystring;
  };
  // In these rows the 3.1 and 3.2 versions, given as text or number, select draft 2020-12; a
  // missing, null or other "openapi" value falls back to draft 4 with the legacy flag. "3.10"
  // selects 2020-12 without "querystring", as 3.1 does. A "swagger" key decides the family
  // whatever its value, even beside "openapi": "3.2.0".
  const Case cases[] = {
      {R"("openapi": "3.1.0")", TargetFamily::OpenApi3, Draft::Draft202012, false, false},
      {R"("openapi": 3.1)", TargetFamily::OpenApi3, Draft::Draft202012, false, false},
      {R"("openapi": "3.10")", TargetFamily::OpenApi3, Draft::Draft202012, false, false},
      {R"("openapi": "3.2.0")", TargetFamily::OpenApi3, Draft::Draft202012, false, true},
      {R"("openapi": "3.0.3")", TargetFamily::OpenApi3, Draft::Draft4, true, false},
      {R"("openapi": "3")", TargetFamily::OpenApi3, Draft::Draft4, true, false},
      {R"("openapi": 3)", TargetFamily::OpenApi3, Draft::Draft4, true, false},
      {R"("openapi": "4.0")", TargetFamily::OpenApi3, Draft::Draft4, true, false},
      {R"("openapi": "2.0")", TargetFamily::OpenApi3, Draft::Draft4, true, false},
      {R"("openapi": null)", TargetFamily::OpenApi3, Draft::Draft4, true, false},
      {R"("info": {})", TargetFamily::OpenApi3, Draft::Draft4, true, false},
      {R"("swagger": "2.0", "openapi": "3.2.0")", TargetFamily::Swagger2, Draft::Draft4, true, false},
      {R"("swagger": 2.0)", TargetFamily::Swagger2, Draft::Draft4, true, false},
      {R"("swagger": "nonsense")", TargetFamily::Swagger2, Draft::Draft4, true, false},
  };
  for (const Case& c : cases) {
    // The header is spliced in as the first member of the object. The operation declares only "q",
    // so a target named "x" can come only from the {x} in the path.
    const std::string text = std::string("{") + c.header + R"(, "paths": {"/a/{x}": {"get": {"parameters": [
        {"name": "q", "in": "querystring", "content": {"text/plain": {}}}]}}}})";
    const CoverageState state = load_description(parse(text), std::nullopt, std::nullopt);
    EXPECT_EQ(state.legacy_dialect, c.legacy) << c.header;
    const OperationCoverage* get = operation_for_method(path_item(state, "/a/{x}"), Method::Get);
    // An assertion that stops the test is needed here, since the next lines dereference the
    // pointer.
    ASSERT_NE(get, nullptr) << c.header;
    // When "querystring" is known, the targets are "q" and then "x", two in all. Otherwise "q" is
    // left out and "x" stands alone.
    ASSERT_EQ(get->targets.size(), c.querystring ? 2u : 1u) << c.header;
    // The target for the undeclared template variable comes after those of declared parameters, so
    // back() finds it in both cases.
    const RequestPartCoverage& variable = get->targets.back();
    EXPECT_EQ(variable.name, "x") << c.header;
    EXPECT_EQ(variable.family, c.family) << c.header;
    EXPECT_EQ(variable.validator.validator->draft(), c.draft) << c.header;
    // An unknown parameter location is not dropped silently: it costs the operation one
    // diagnostic, and loading goes on.
    EXPECT_EQ(state.diagnostics.size(), c.querystring ? 0u : 1u) << c.header;
  }
}

// The caller's base path has priority over what the document says. Without one, Swagger 2.0 uses
// "basePath" and OpenAPI 3 uses its first server, with the remaining servers kept as extra
// entries: "/v1" and "/beta/v1" give the base path "/v1" and one entry, "/beta/v1". With neither,
// the base path stays unset.
TEST(LoadDescriptionTest, BasePathAndServers) {
  struct Case {
    const char* document;
    std::optional<std::string_view> caller;
    std::optional<std::string> base_path;
    std::vector<std::string> servers;
  };
  const Case cases[] = {
      {R"({"swagger": "2.0", "basePath": "/v2", "paths": {}})", std::nullopt, "/v2", {}},
      {R"({"swagger": 2.0, "basePath": "/v2", "paths": {}})", std::nullopt, "/v2", {}},
      {R"({"swagger": "2.0", "basePath": "/v2", "paths": {}})", "/api", "/api", {}},
      // Swagger 2.0 documents never get server entries, even when they carry "servers".
      {R"({"swagger": "2.0", "basePath": "/v2", "servers": [{"url": "/other"}], "paths": {}})", std::nullopt, "/v2", {}},
      {R"({"openapi": "3.0.0", "servers": [{"url": "/v1"}, {"url": "/beta/v1"}], "paths": {}})", std::nullopt,
       "/v1", {"/beta/v1"}},
      // A caller's base path replaces the document's servers.
      {R"({"openapi": "3.0.0", "servers": [{"url": "/v1"}, {"url": "/beta/v1"}], "paths": {}})", "/api", "/api", {}},
      {R"({"openapi": "3.0.0", "paths": {}})", std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const CoverageState state = load_description(parse(c.document), c.caller, std::nullopt);
    EXPECT_EQ(state.base_path, c.base_path) << c.document;
    // Only the base path of a server entry is compared, so the entries are first reduced to plain
    // strings.
    std::vector<std::string> servers;
    for (const ServerEntry& server : state.servers) servers.push_back(server.base_path);
    EXPECT_EQ(servers, c.servers) << c.document;
  }
}

// An unrecognised dialect is recorded together with the draft used in its place, here 2020-12.
// This happens only for the 3.1 and 3.2 documents in the table; 3.0 and Swagger 2.0 ignore the
// key, and so does a value that is not a string. The draft-07 address is recognised with its
// trailing "#".
TEST(LoadDescriptionTest, DocumentDialect) {
  struct Case {
    const char* document;
    std::optional<UnknownDialect> expected;
  };
  const Case cases[] = {
      {R"({"openapi": "3.1.0", "jsonSchemaDialect": "https://spec.openapis.org/oas/3.1/dialect/base", "paths": {}})",
       std::nullopt},
      {R"({"openapi": "3.1.0", "jsonSchemaDialect": "https://json-schema.org/draft-07/schema#", "paths": {}})",
       std::nullopt},
      {R"({"openapi": "3.1.0", "jsonSchemaDialect": "https://example.com/mine", "paths": {}})",
       UnknownDialect{"https://example.com/mine", Draft::Draft202012}},
      {R"({"openapi": "3.2.0", "jsonSchemaDialect": "", "paths": {}})", UnknownDialect{"", Draft::Draft202012}},
      {R"({"openapi": "3.1.0", "jsonSchemaDialect": 7, "paths": {}})", std::nullopt},
      {R"({"openapi": "3.0.3", "jsonSchemaDialect": "https://example.com/mine", "paths": {}})", std::nullopt},
      {R"({"swagger": "2.0", "jsonSchemaDialect": "https://example.com/mine", "paths": {}})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load_description(parse(c.document), std::nullopt, std::nullopt).unknown_dialect, c.expected)
        << c.document;
  }
}

// Entries that are not objects and keys starting with "x-" are skipped without a diagnostic. The
// key "x" lacks the dash, so it is kept as a path.
TEST(LoadDescriptionTest, PathItemsInKeyOrderWithoutExtensionsOrNonObjects) {
  const CoverageState state = load_description(
      parse(R"({"openapi": "3.0.0", "paths": {"/b": {}, "/a": {"get": {}}, "x-extra": {"get": {}},
                "/null": null, "/list": [], "x": {}}})"),
      "/v1", std::nullopt);
  // "/a" precedes "/b" although the document lists them the other way round. The base path is
  // joined by plain concatenation, so "x" becomes "/v1x" with no slash added.
  EXPECT_EQ(path_keys(state), (std::vector<std::string>{"/v1/a", "/v1/b", "/v1x"}));
  // An empty operation object still counts as a method of its path item.
  EXPECT_EQ(path_item(state, "/v1/a").method_count(), 1u);
  EXPECT_TRUE(state.diagnostics.empty());
}

TEST(LoadDescriptionTest, DiagnosticsCarryThePathKeyAndTheMethod) {
  const CoverageState state = load_description(
      parse(R"({"openapi": "3.0.0", "paths": {"/a": {"post": {"deprecated": "yes"}}}})"), "/api", std::nullopt);
  ASSERT_EQ(state.diagnostics.size(), 1u);
  const LocatedDiagnostic& located = state.diagnostics.front();
  // The path carries the base path, as the keys of the operation table do, so a diagnostic can be
  // matched to its path item.
  EXPECT_EQ(located.path, "/api/a");
  EXPECT_EQ(located.method, Method::Post);
  EXPECT_EQ(located.diagnostic,
            (Diagnostic{std::nullopt, unexpected_type("deprecated", validator::numbers::JsonType::Boolean)}));
}

// The document mixes methods, response codes and a bad "deprecated" value, so a result that varied
// between loads would show in the keys, the diagnostics or the method codes.
TEST(LoadDescriptionTest, LoadingTheSameDocumentTwiceGivesTheSameTable) {
  const json::Value document = parse(R"({"openapi": "3.1.0", "paths": {
      "/z/{id}": {"get": {"responses": {"200": {"description": "a"}, "4XX": {"description": "b"}}}},
      "/a": {"put": {}, "get": {"deprecated": 1}}}})");
  const CoverageState first = load_description(document, std::nullopt, std::nullopt);
  const CoverageState second = load_description(document, std::nullopt, std::nullopt);
  EXPECT_EQ(path_keys(first), path_keys(second));
  EXPECT_EQ(first.diagnostics, second.diagnostics);
  // The second table is searched by key rather than walked in step, so a difference in methods is
  // reported for the right path.
  for (const auto& [key, item] : first.operations) EXPECT_EQ(item.method_codes, path_item(second, key).method_codes);
}

// A process that exits stops a load before its next path item (core::stop_work_for_exit).
TEST(LoadDescriptionTest, AnExitingProcessStopsTheLoad) {
  const json::Value document = parse(R"({"openapi": "3.1.0", "paths": {"/a": {"get": {}}}})");
  // The stop request takes no argument and is not tied to one load, so it stays in force until it
  // is withdrawn below.
  core::stop_work_for_exit();
  // A check that lets the test continue is used on purpose: even when it fails, the next line
  // still runs, and later loads in this process are not stopped.
  EXPECT_THROW(static_cast<void>(load_description(document, std::nullopt, std::nullopt)), core::WorkStopped);
  core::resume_work_after_exit();
  // The same document loads normally once work is resumed, which shows that the stop left nothing
  // behind.
  EXPECT_EQ(path_keys(load_description(document, std::nullopt, std::nullopt)), std::vector<std::string>{"/a"});
}

TEST(ShadowedOperationsTest, MarksOnlyMethodsBothPathItemsHave) {
  CoverageState state = new_coverage_state(3, std::nullopt, std::nullopt);
  // The slots are added before the next path item is inserted and this reference is not used
  // afterwards, so the test does not rely on it surviving an insertion.
  PathItem& shadowed = insert_path_item(state, "/users/me");
  (void)add_operation_slot(shadowed, Method::Get);
  (void)add_operation_slot(shadowed, Method::Post);
  (void)add_operation_slot(shadowed, Method::Get);
  PathItem& shadowing = insert_path_item(state, "/users/{id}");
  (void)add_operation_slot(shadowing, Method::Get);
  (void)add_operation_slot(shadowing, Method::Delete);
  // Each conflict maps a shadowed path to the one that shadows it. Only this first entry has both
  // path items in the table; the next two lack the shadowed and the shadowing item, and must be
  // passed over without failing.
  state.route_conflicts.emplace("/users/me", RouteConflict{"/users/{id}", {}});
  state.route_conflicts.emplace("/gone", RouteConflict{"/users/{id}", {}});
  state.route_conflicts.emplace("/users/{id}", RouteConflict{"/gone", {}});

  mark_shadowed_operations(state);

  // Slots keep the order in which they were added: Get, Post, then the second Get. Only Get exists
  // in both path items, so Post stays unmarked.
  const PathItem& a = path_item(state, "/users/me");
  EXPECT_EQ(a.slots[0]->shadowed_by, "/users/{id}");
  EXPECT_EQ(a.slots[1]->shadowed_by, std::nullopt);
  // Lookups find the first slot of a method; a later slot of the same method stays unmarked.
  EXPECT_EQ(a.slots[2]->shadowed_by, std::nullopt);
  // The shadowing item is not marked in return, and the conflict that names the absent "/gone"
  // leaves no trace on it either.
  const PathItem& b = path_item(state, "/users/{id}");
  EXPECT_EQ(b.slots[0]->shadowed_by, std::nullopt);
  EXPECT_EQ(b.slots[1]->shadowed_by, std::nullopt);
}

}  // namespace
}  // namespace kestrova::openapi
