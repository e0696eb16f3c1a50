// Diagnostics of descriptions read by the real loader, so that the collector is checked against the
// records loading actually leaves.
#include <gtest/gtest.h>

#include "diagnostic_print.h"
#include "json/reader.h"
#include "openapi/load/loader.h"
#include "reports/statistics.h"

namespace kestrova::reports {
namespace {

std::vector<std::string> diagnostics_of(std::string_view description, std::optional<std::string_view> base_path) {
  auto document = json::read_json(description);
  EXPECT_TRUE(document.has_value());
  const openapi::CoverageState state = openapi::load_description(*document, base_path, std::nullopt);
  std::vector<std::string> out;
  for (const ReportedDiagnostic& d : collect_diagnostics(state)) out.push_back(testing::print(d));
  return out;
}

TEST(LoadedDiagnostics, ProblemsOfADescriptionInReportOrder) {
  constexpr std::string_view kDescription = R"({
    "openapi": "3.1.0",
    "jsonSchemaDialect": "https://example.com/dialect",
    "paths": {
      "/a/{x}{y}": {"get": {"deprecated": "yes", "responses": {"2xx": {"description": "a"}, "600": {"description": "b"}}}},
      "/b/{c": {"get": {}},
      "/c": {
        "post": {"parameters": [{"name": "q", "in": "query"}]},
        "additionalOperations": {"POST": {}, "PROPFIND": {}}
      }
    }
  })";
  // With a base path, the loader's diagnostics and the collector's own name a path item by one
  // path: its key, so that no report splits the item in two.
  EXPECT_EQ(diagnostics_of(kDescription, "/v1"),
            (std::vector<std::string>{
                "warning unknown_document_dialect document dialect=https://example.com/dialect "
                "assumed=https://json-schema.org/draft/2020-12/schema",
                "warning adjacent_path_parameters path_item /v1/a/{x}{y}",
                "warning unexpected_type operation GET /v1/a/{x}{y} field=deprecated expected=boolean",
                "error invalid_status_code_character operation GET /v1/a/{x}{y} key=2xx character=U+0078",
                "error status_code_out_of_range operation GET /v1/a/{x}{y} key=600",
                "error unroutable path_item /v1/b/{c",
                "error missing_field parameter POST /v1/c query:q field=schema",
                "error unexpected_value operation POST /v1/c field=additionalOperations value=POST allowed=",
                "warning unexpected_value path_item /v1/c field=additionalOperations value=PROPFIND allowed=",
            }));
  EXPECT_EQ(diagnostics_of(kDescription, std::nullopt)[2],
            "warning unexpected_type operation GET /a/{x}{y} field=deprecated expected=boolean");
}

// Operations whose requests the router always gives to another path item, each at its operation,
// naming the key the requests go to. An operation some request can still reach (the router's key
// lacks its method, and no other shadowed key documenting it matches all its requests) gets none.
TEST(LoadedDiagnostics, UnreachableOperations) {
  // Paths are read in key order, so the first of each shape is the router's.
  constexpr std::string_view kDescription = R"({
    "openapi": "3.1.0",
    "paths": {
      "/users/{id}": {"get": {}},
      "/users/{user_id}": {"get": {}, "delete": {}},
      "/s": {"get": {}},
      "/s?mode=fast": {"get": {}, "post": {}},
      "/t/{a}": {"post": {}},
      "/t/{b}": {"get": {}},
      "/t/{c}": {"get": {}},
      "/q": {"post": {}},
      "/q?m=1": {"get": {}},
      "/q?m=2": {"get": {}},
      "/r/{a}": {"post": {}},
      "/r/{b}": {"get": {}},
      "/r/{c}?v=1": {"get": {}},
      "/f/{name}": {"get": {}},
      "/f/{name}.{ext}": {"get": {}, "put": {}},
      "/g/{name}.{ext}": {"get": {}}
    }
  })";
  std::vector<std::string> unreachable;
  for (const std::string& line : diagnostics_of(kDescription, "/v1")) {
    if (line.find("unreachable_operation") != std::string::npos) unreachable.push_back(line);
  }
  EXPECT_EQ(unreachable, (std::vector<std::string>{
                             "warning unreachable_operation operation GET /v1/f/{name}.{ext} by=/v1/f/{name}",
                             "warning unreachable_operation operation GET /v1/r/{c}?v=1 by=/v1/r/{a}",
                             "warning unreachable_operation operation GET /v1/s?mode=fast by=/v1/s",
                             "warning unreachable_operation operation GET /v1/t/{b} by=/v1/t/{a}",
                             "warning unreachable_operation operation GET /v1/t/{c} by=/v1/t/{a}",
                             "warning unreachable_operation operation GET /v1/users/{user_id} by=/v1/users/{id}",
                         }));
}

TEST(LoadedDiagnostics, OperationsOnARefusedPathAreUnmeasurable) {
  auto document = json::read_json(R"({"openapi": "3.0.0", "paths": {"/b/{c": {"get": {}, "put": {}}, "/d": {"get": {}}}})");
  ASSERT_TRUE(document.has_value());
  openapi::CoverageState state = openapi::load_description(*document, std::nullopt, std::nullopt);
  EXPECT_EQ(collect_unmeasurable_operations(state).size(), 2u);
  const CoverageStatistics s = compute_statistics(state.operations, collect_unmeasurable_operations(state));
  EXPECT_EQ(s.operations.total, 1u);
}

}  // namespace
}  // namespace kestrova::reports
