/*
 * Checks how the "consumes" and "produces" lists and the path items of a Swagger 2.0 document end
 * up in the coverage state. Two tables call apply_swagger_consumes and collect_swagger_produces on
 * a load context, to cover the choice between the operation's list and the document's. The
 * remaining tests load whole descriptions and inspect the request targets, response bodies and
 * diagnostics that result. The two lists follow different rules for a mistyped operation value:
 * "consumes" falls back to the document, "produces" does not.
 */
#include "openapi/load/swagger_operations.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "openapi/load/loader.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;
using testing::parse;
using validator::numbers::JsonType;

// Returns a reference into the state, so the state must outlive it. An unknown key throws, which
// fails the test at once with the key in the message.
const PathItem& path_item(const CoverageState& state, std::string_view key) {
  const std::optional<std::size_t> index = find_path_item(state.operations, key);
  if (!index) throw std::runtime_error("no path item " + std::string(key));
  return (state.operations.begin() + *index)->second;
}

TEST(SwaggerConsumesTest, ConsumedAndFormMediaTypes) {
  struct Case {
    // JSON text inserted into the document as it stands. "null" keeps the key but provides no
    // list.
    const char* document_consumes;
    const char* operation;
    std::string consumed;
    std::optional<std::string> form;
  };
  // The first string in the list becomes the consumed type, and "application/json" is used when
  // there is none. The form type equals that first entry only if nothing in the list speaks
  // against it: a JSON type or a number anywhere leaves it empty, and so does
  // "Multipart/form-data" with its capital letter. An empty operation list still overrides the
  // document's, so ["text/plain"] is not used for it.
  const Case cases[] = {
      {R"(["multipart/form-data"])", "{}", "multipart/form-data", "multipart/form-data"},
      {"null", R"({"consumes": ["application/x-www-form-urlencoded", "application/json"]})",
       "application/x-www-form-urlencoded", std::nullopt},
      {"null", R"({"consumes": ["text/plain", "application/xml"]})", "text/plain", "text/plain"},
      {"null", R"({"consumes": ["application/vnd.api+xml; charset=utf-8", "multipart/mixed"]})",
       "application/vnd.api+xml; charset=utf-8", "application/vnd.api+xml; charset=utf-8"},
      // A mistyped operation list falls back to the document's, silently.
      {R"(["text/plain"])", R"({"consumes": "application/json"})", "text/plain", "text/plain"},
      {R"(["text/plain"])", R"({"consumes": []})", "application/json", std::nullopt},
      {"null", R"({"consumes": [5, "text/plain"]})", "text/plain", std::nullopt},
      {"null", R"({"consumes": ["text/plain", 5]})", "text/plain", std::nullopt},
      {"null", R"({"consumes": [5]})", "application/json", std::nullopt},
      {"null", R"({"consumes": ["text/json"]})", "text/json", std::nullopt},
      {"null", R"({"consumes": ["Multipart/form-data"]})", "Multipart/form-data", std::nullopt},
      {"null", "{}", "application/json", std::nullopt},
  };
  for (const Case& c : cases) {
    const json::Value document =
        parse(std::string(R"({"swagger": "2.0", "paths": {}, "consumes": )") + c.document_consumes + "}");
    // The function writes its result into the context, so each row needs a new one.
    LoadContext context = new_load_context(document, DescriptionVersion::Swagger20, std::nullopt);
    apply_swagger_consumes(context, parse(c.operation));
    EXPECT_EQ(context.consumed_media_type, c.consumed) << c.operation;
    EXPECT_EQ(context.form_media_type, c.form) << c.operation;
  }
}

TEST(SwaggerProducesTest, ProducesListAndItsDiagnostics) {
  struct Case {
    // A null pointer leaves the key out, which gives the default "application/json". This differs
    // from a value of the wrong type, which gives a diagnostic and an empty list.
    const char* document_produces;
    const char* operation;
    std::vector<std::string> expected;
    std::vector<Diagnostic> diagnostics;
  };
  // Entries that differ only in case or parameters count as duplicates, so four entries become
  // two. An entry that is no media type is skipped with a diagnostic of its own, in list order.
  // Entries that are not strings are quoted there as compact JSON, such as {"a":1}.
  const Case cases[] = {
      {nullptr, "{}", {"application/json"}, {}},
      {R"(["application/xml"])", "{}", {"application/xml"}, {}},
      {R"(["application/xml"])", R"({"produces": []})", {}, {}},
      {nullptr, R"({"produces": ["application/json", "Application/JSON", "application/xml",
                                 "application/json; charset=utf-8"]})",
       {"application/json", "application/xml"}, {}},
      // A mistyped operation list does not fall back to the document's.
      {R"(["application/xml"])", R"({"produces": "application/json"})", {},
       {Diagnostic{std::nullopt, unexpected_type("produces", JsonType::Array)}}},
      {R"("application/xml")", "{}", {}, {Diagnostic{std::nullopt, unexpected_type("produces", JsonType::Array)}}},
      {nullptr, R"({"produces": ["not a type", 5, {"a": 1}, "text/plain"]})", {"text/plain"},
       {Diagnostic{std::nullopt, UnexpectedValue{"not a type", "produces", {}}},
        Diagnostic{std::nullopt, UnexpectedValue{"5", "produces", {}}},
        Diagnostic{std::nullopt, UnexpectedValue{R"({"a":1})", "produces", {}}}}},
  };
  for (const Case& c : cases) {
    std::string text = R"({"swagger": "2.0", "paths": {})";
    if (c.document_produces != nullptr) text += std::string(R"(, "produces": )") + c.document_produces;
    const json::Value document = parse(text + "}");
    LoadContext context = new_load_context(document, DescriptionVersion::Swagger20, std::nullopt);
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> essences;
    // The essence leaves out parameters such as "charset=utf-8", so only type and subtype are
    // compared.
    for (const text::MediaType& media_type : collect_swagger_produces(context, parse(c.operation), diagnostics)) {
      essences.emplace_back(media_type.essence());
    }
    EXPECT_EQ(essences, c.expected) << c.operation;
    EXPECT_EQ(diagnostics, c.diagnostics) << c.operation;
  }
}

// The body parameter is declared once on the path item, but each operation has its own "consumes".
// The parameter must therefore be built separately for each operation and not shared with the type
// of the first one.
TEST(SwaggerOperationTest, BodyParametersTakeTheMediaTypeOfEachOperation) {
  const CoverageState state = load_description(parse(R"({"swagger": "2.0", "paths": {"/a": {
      "parameters": [{"name": "shared", "in": "body", "schema": {}}],
      "patch": {"consumes": ["text/plain"]},
      "post": {"consumes": ["application/xml", "application/json"]},
      "put": {}}}})"),
                                                 std::nullopt, std::nullopt);
  const PathItem& a = path_item(state, "/a");
  struct Expected {
    Method method;
    std::string consumed;
    std::optional<std::string> form;
  };
  for (const Expected& e : {Expected{Method::Patch, "text/plain", "text/plain"},
                            Expected{Method::Post, "application/xml", std::nullopt},
                            Expected{Method::Put, "application/json", std::nullopt}}) {
    // The pointer is dereferenced unchecked, so each method in the list must exist in the
    // description above.
    const OperationCoverage& slot = *operation_for_method(a, e.method);
    ASSERT_EQ(slot.targets.size(), 1u);
    EXPECT_EQ(slot.targets[0].family, TargetFamily::Swagger2);
    EXPECT_EQ(slot.targets[0].body->media_type, e.consumed) << http::method_name(e.method);
    EXPECT_EQ(slot.targets[0].body->form_media_type, e.form) << http::method_name(e.method);
  }
}

// Each path covers one state of the operation's "produces": null, a valid list, a wrong type and
// no key at all.
TEST(SwaggerOperationTest, ResponsesUseTheProducesList) {
  const CoverageState state = load_description(parse(R"({"swagger": "2.0", "produces": ["application/xml"], "paths": {
      "/default": {"get": {"produces": null, "responses": {"200": {"schema": {"type": "string"}}}}},
      "/json": {"get": {"produces": ["application/json"], "responses": {"200": {"schema": {"type": "string"}}}}},
      "/bad": {"get": {"produces": "application/json", "responses": {"200": {"schema": {"type": "string"}}}}},
      "/none": {"get": {}}}})"),
                                                 std::nullopt, std::nullopt);
  // Collects the body types of all responses in one list. An empty result therefore means no
  // response has a body target, even if the response itself exists.
  const auto body_types = [&](std::string_view path) {
    std::vector<std::string> found;
    const OperationCoverage& get = *operation_for_method(path_item(state, path), Method::Get);
    for (const ResponseCoverage& response : get.responses) {
      for (const ResponseBodyCoverage& body : response.bodies) found.emplace_back(body.media_type.essence());
    }
    return found;
  };
  EXPECT_EQ(body_types("/json"), std::vector<std::string>{"application/json"});
  EXPECT_TRUE(body_types("/bad").empty());
  // The operation declares no "responses", so the document's "produces" alone creates nothing.
  EXPECT_TRUE(operation_for_method(path_item(state, "/none"), Method::Get)->responses.empty());
  // "produces": null is present and no array: a diagnostic, and no fallback either.
  EXPECT_TRUE(body_types("/default").empty());
  std::vector<std::string> paths;
  for (const LocatedDiagnostic& located : state.diagnostics) paths.push_back(located.path);
  // The diagnostics come in the order of the path keys and not of the text, where "/default"
  // stands before "/bad".
  EXPECT_EQ(paths, (std::vector<std::string>{"/bad", "/default"}));

  const CoverageState plain = load_description(
      parse(R"({"swagger": "2.0", "paths": {"/a": {"get": {"responses": {"200": {"schema": {}}}}}}})"), std::nullopt,
      std::nullopt);
  // "get" is the only operation here, so it takes the first slot.
  const OperationCoverage& get = *path_item(plain, "/a").slots[0];
  ASSERT_EQ(get.responses.size(), 1u);
  ASSERT_EQ(get.responses[0].bodies.size(), 1u);
  EXPECT_EQ(get.responses[0].bodies[0].media_type.essence(), "application/json");
}

// The path item combines a reference with keys of its own. Operations from the reference come
// first, so "put" takes slot 0 and the item's own "get" slot 1. The null "get" in the referenced
// item neither hides the own one nor causes a diagnostic.
TEST(SwaggerOperationTest, PathItemsLikeOpenApiButWithoutAdditionalOperations) {
  const CoverageState state = load_description(parse(R"({"swagger": "2.0", "paths": {
      "/r/{id}": {"$ref": "#/x-items/Item", "get": {"operationId": "own"},
                  "additionalOperations": {"QUERY": {}, "COPY": {}}}},
      "x-items": {"Item": {"get": null, "put": {"operationId": "referenced"},
                           "additionalOperations": {"QUERY": {}}}}})"),
                                                 std::nullopt, std::nullopt);
  const PathItem& item = path_item(state, "/r/{id}");
  // Two methods only: the entries under "additionalOperations" are ignored both in the item and in
  // the referenced one.
  ASSERT_EQ(item.method_count(), 2u);
  EXPECT_EQ(item.slots[0]->operation_id, "referenced");
  EXPECT_EQ(item.slots[1]->operation_id, "own");
  EXPECT_TRUE(state.diagnostics.empty());
  // No parameter is declared for "{id}", yet the operation has a path target for it, with the csv
  // format and a Draft 4 validator.
  const RequestPartCoverage& id = item.slots[1]->targets.at(0);
  EXPECT_EQ(id.family, TargetFamily::Swagger2);
  EXPECT_EQ(id.location, ParameterLocation::Path);
  EXPECT_EQ(id.collection_format(), CollectionFormat::Csv);
  EXPECT_EQ(id.validator.validator->draft(), validator::referencing::Draft::Draft4);
}

}  // namespace
}  // namespace kestrova::openapi
