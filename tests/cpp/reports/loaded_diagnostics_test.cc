// Diagnostics of descriptions read by the real loader, so that the collector is checked against the
// records loading actually leaves.
#include <gtest/gtest.h>

#include "diagnostic_print.h"
#include "json/reader.h"
#include "openapi/load/loader.h"
#include "reports/json_report.h"
#include "reports/markdown_report.h"
#include "reports/statistics.h"
#include "reports/text_report.h"

#include <fmt/format.h>

#include "json/writer.h"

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

// httpbin declares `n` of /bytes/{n} with {"type": "int"}: the parameter is not measured, so no
// report gives it a schema or a coverage the description never wrote, and the text and Markdown
// problem sections say what is wrong with the schema (the message the HTML report shows), one
// subgroup per distinct message.
TEST(LoadedDiagnostics, AnInvalidParameterSchemaIsReportedAsWrittenAndNotMeasured) {
  auto document = json::read_json(R"({"openapi": "3.0.3", "paths": {
    "/bytes/{n}": {"get": {"parameters": [{"name": "n", "in": "path", "required": true, "schema": {"type": "int"}}]}},
    "/stream/{n}": {"get": {"parameters": [{"name": "n", "in": "path", "required": true, "schema": {"type": "int"}}]}},
    "/range/{n}": {"get": {"parameters": [{"name": "n", "in": "path", "required": true, "schema": {"type": "integr"}}]}}
  }})");
  ASSERT_TRUE(document.has_value());
  openapi::CoverageState state = openapi::load_description(*document, std::nullopt, std::nullopt);
  constexpr std::string_view kTypes =
      R"(`type` must be one of "array", "boolean", "integer", "null", "number", "object", "string" or an array; )";
  const std::string found_int = fmt::format(R"({}found `"int"`)", kTypes);
  const std::string found_integr = fmt::format(R"({}found `"integr"`)", kTypes);

  const std::string text = render_text_report(state, {.width = 100, .colored = false});
  EXPECT_NE(text.find(fmt::format("Schema is not valid - not measured (3)\n"
                                  "    Correct the keyword at the location shown.\n"
                                  "    /type: {}\n"
                                  "        GET /bytes/{{n}}  path / n\n"
                                  "        GET /stream/{{n}}  path / n\n"
                                  "    /type: {}\n"
                                  "        GET /range/{{n}}  path / n\n",
                                  found_int, found_integr)),
            std::string::npos)
      << text;

  const std::string markdown = render_markdown_report(state, {});
  for (const std::string_view path : {"/bytes/{n}", "/stream/{n}"}) {
    EXPECT_NE(markdown.find(fmt::format("| `/type`: {} | `GET` | `{}` | path / n |\n", found_int, path)),
              std::string::npos)
        << markdown;
  }
  EXPECT_NE(markdown.find(fmt::format("| `/type`: {} | `GET` | `/range/{{n}}` | path / n |\n", found_integr)),
            std::string::npos);

  // The parameter is no target: no operation lists it, none counts it.
  auto json = json::read_json(write_json_report(state));
  ASSERT_TRUE(json.has_value());
  std::size_t operations = 0;
  for (const json::Value& operation : json->get("operations")->as_array()) {
    ++operations;
    const json::Value* parameters = operation.get("parameters");
    EXPECT_TRUE(parameters == nullptr || parameters->as_array().empty()) << json::to_compact(operation);
    EXPECT_EQ(json::to_compact(*operation.get("coverage")->get("parameters")),
              R"({"covered":0,"partial":0,"percent":null,"total":0})");
  }
  EXPECT_EQ(operations, 3u);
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
