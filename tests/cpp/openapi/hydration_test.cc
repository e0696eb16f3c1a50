// Hydration through the loader's own callers, on a description split over several files, and the
// pieces the corpus cannot show: the component index kept with its record, the copy budget, the
// naming of files and files read once per load.
#include "openapi/load/hydration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/description_text.h"
#include "openapi/load/hydration_state.h"
#include "openapi/load/parameters.h"
#include "openapi/load/references.h"
#include "openapi/load/responses.h"
#include "openapi/load/schema_preparation.h"
#include "test_support.h"
#include "text/percent.h"
#include "validator/referencing/pointer.h"

namespace kestrova::openapi {
namespace {

namespace fs = std::filesystem;
using testing::parse;

fs::path split_description_path() {
  return fs::path(KESTROVA_TEST_DIR) / "hydration" / "files" / "multi" / "api" / "openapi.yaml";
}

json::Value read_description(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = json::parse_specification_text(text.str(), true);
  EXPECT_TRUE(parsed.has_value()) << path;
  return parsed ? std::move(*parsed) : json::Value();
}

// Every "$ref" of the schema, wherever it stands, is a fragment that names a place of the schema
// itself. Gives the number of references checked.
std::size_t expect_self_contained(const json::Value& schema, std::string_view what) {
  std::size_t checked = 0;
  std::vector<const json::Value*> pending{&schema};
  while (!pending.empty()) {
    const json::Value* value = pending.back();
    pending.pop_back();
    if (const json::Array* array = value->if_array()) {
      for (const json::Value& element : *array) pending.push_back(&element);
      continue;
    }
    const json::Object* object = value->if_object();
    if (object == nullptr) continue;
    for (const json::Member& member : *object) {
      pending.push_back(&member.value);
      if (member.key != "$ref" || !member.value.is_string()) continue;
      const std::string& reference = member.value.as_string();
      ++checked;
      if (!reference.starts_with("#/")) {
        ADD_FAILURE() << what << ": " << reference << " is not a pointer into the schema";
        continue;
      }
      EXPECT_NE(validator::referencing::resolve_pointer(schema, text::percent_decode(reference.substr(1))), nullptr)
          << what << ": " << reference << " names no place of\n"
          << json::to_pretty(schema);
    }
  }
  return checked;
}

TEST(HydrationSplitDescription, EveryMeasuredSchemaIsSelfContained) {
  const json::Value description = read_description(split_description_path());
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi31, split_description_path().string());
  std::size_t references = 0;

  // A parameter in place, and one given by reference into another file.
  const json::Value& owners = *description.get("paths")->get("/owners/{id}");
  auto id = parse_parameter(context, owners.get("parameters")->as_array().front());
  ASSERT_TRUE(id.has_value());
  references += expect_self_contained(id->schema->value(), "path parameter id");

  auto limit_parameter = enter_reference(context, *owners.get("get")->get("parameters")->as_array().front().get("$ref"), true);
  ASSERT_TRUE(limit_parameter.has_value());
  auto limit = parse_parameter(context, **limit_parameter);
  leave_reference(context);
  ASSERT_TRUE(limit.has_value());
  references += expect_self_contained(limit->schema->value(), "query parameter limit");
  // The file's places were copied under the definitions container, as from any other file, and
  // nothing of the file stands beside the schema's own keywords.
  const json::Value& limit_schema = limit->schema->value();
  EXPECT_EQ(*validator::referencing::resolve_pointer(limit_schema, "/components/schemas/parameters.yaml/LimitSchema/type"),
            json::Value::string("integer"));
  EXPECT_NE(validator::referencing::resolve_pointer(limit_schema, "/components/schemas/parameters.yaml/Bounds"), nullptr);
  EXPECT_EQ(*limit_schema.get("$ref"), json::Value::string("#/components/schemas/parameters.yaml/LimitSchema"));
  EXPECT_EQ(limit_schema.get("LimitSchema"), nullptr);

  // Responses with and without a default, bodies that reach files from files.
  for (const char* path : {"/pets", "/owners/{id}"}) {
    const json::Value& item = *description.get("paths")->get(path);
    const json::Value& operation = *(item.get("post") ? item.get("post") : item.get("get"));
    OperationCoverage slot;
    std::vector<Diagnostic> diagnostics;
    parse_responses(context, slot, operation, diagnostics, ResponseForm{});
    EXPECT_TRUE(diagnostics.empty()) << path;
    std::vector<const ResponseCoverage*> responses;
    for (const ResponseCoverage& response : slot.responses) responses.push_back(&response);
    if (slot.has_default_response) responses.push_back(&slot.default_response);
    ASSERT_FALSE(responses.empty()) << path;
    for (const ResponseCoverage* response : responses) {
      ASSERT_EQ(response->bodies.size(), 1u) << path;
      references += expect_self_contained(response->bodies.front().prepared_schema->value(), path);
    }
  }

  // The request body schema, hydrated as the body builder does.
  const json::Value& body_schema = *description.get("paths")
                                        ->get("/pets")
                                        ->get("post")
                                        ->get("requestBody")
                                        ->get("content")
                                        ->get("application/json")
                                        ->get("schema");
  auto body = hydrate_parameter_schema(context, body_schema);
  ASSERT_TRUE(body.has_value());
  references += expect_self_contained(*body, "request body");

  EXPECT_GE(references, 20u) << "the description should exercise many references";
  // schemas/pet.yaml, schemas/owner.json, common.yaml, ../shared/types.yaml and parameters.yaml:
  // each read once for the whole load, however many schemas name it and however they spell it.
  EXPECT_EQ(context.documents.size(), 5u);
}

TEST(HydrationComponentIndex, BuiltOnFirstPlainNameAndKeptWithTheRecord) {
  const json::Value description = parse(R"({
      "components": {"schemas": {
        "Pet": {"$anchor": "pet", "properties": {"tag": {"$anchor": "tag"}}},
        "Other": {"$anchor": "pet"},
        "Own": {"$id": "https://example.com/own", "$anchor": "own"}}}})");
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi31, std::nullopt);

  ASSERT_TRUE(hydrate_in_document(context, parse(R"({"$ref": "#/components/schemas/Pet"})"), nullptr));
  EXPECT_FALSE(context.document.component_index.has_value()) << "built without a plain-name reference";

  ASSERT_TRUE(hydrate_in_document(context, parse(R"({"$ref": "#nosuch"})"), nullptr));
  ASSERT_TRUE(context.document.component_index.has_value());
  const std::unordered_map<std::string, std::string> expected = {
      {"pet", "/components/schemas/Other"},  // "Other" comes before "Pet" in key order
      {"tag", "/components/schemas/Pet/properties/tag"},
  };
  EXPECT_EQ(*context.document.component_index, expected);

  // The index is not built again: an entry planted in it is used.
  context.document.component_index->insert_or_assign("marker", "/components/schemas/Pet");
  auto hydrated = hydrate_in_document(context, parse(R"({"$ref": "#marker"})"), nullptr);
  ASSERT_TRUE(hydrated);
  EXPECT_EQ(*hydrated->get("$ref"), json::Value::string("#/components/schemas/Pet")) << "the kept index is used";
}

TEST(HydrationBudget, CopyingPastTheBudgetFailsAtTheReferenceThatAskedForIt) {
  json::Value description = parse(R"({"components": {"schemas": {
      "Big": {"properties": {"a": {"type": "string"}, "b": {"type": "integer"}}},
      "Small": {"type": "null"}}}})");
  DocumentRecord record{&description, std::nullopt, validator::referencing::Draft::Draft202012};
  const json::Value schema = parse(
      R"({"allOf": [{"$ref": "#/components/schemas/Small"}, {"$ref": "#/components/schemas/Big"}]})");
  // Small is 2 values, Big 6; the last element is walked first, so Big is copied first.
  auto within = hydration::hydrate_with_budget(schema, record, nullptr, 8);
  ASSERT_TRUE(within.has_value());
  auto past = hydration::hydrate_with_budget(schema, record, nullptr, 7);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error(), DiagnosticDetail(UnresolvableSchemaReference{"#/components/schemas/Small"}));
}

TEST(HydrationBudget, TheHydrationsOfOneLoadShareOneBudget) {
  // Many operations may each copy one large component: the load as a whole is bounded, not each
  // copy. Big is 6 values; a budget of 15 pays for two copies and not a third, whichever schema asks.
  json::Value description = parse(R"({"openapi": "3.1.0", "components": {"schemas": {
      "Big": {"properties": {"a": {"type": "string"}, "b": {"type": "integer"}}}}}})");
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi31, std::nullopt);
  context.hydration_budget.remaining = 15;
  EXPECT_TRUE(hydrate_in_document(context, parse(R"({"$ref": "#/components/schemas/Big"})"), nullptr));
  EXPECT_TRUE(hydrate_in_document(context, parse(R"({"items": {"$ref": "#/components/schemas/Big"}})"), nullptr));
  auto third = hydrate_in_document(context, parse(R"({"not": {"$ref": "#/components/schemas/Big"}})"), nullptr);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error(), DiagnosticDetail(UnresolvableSchemaReference{"#/components/schemas/Big"}));
  // A copy that does not fit takes nothing: what is left still pays for smaller ones.
  EXPECT_EQ(context.hydration_budget.remaining, 3u);
  EXPECT_TRUE(hydrate_in_document(context, parse(R"({"$ref": "#/components/schemas/Big/properties/a"})"), nullptr));
  EXPECT_EQ(context.hydration_budget.remaining, 1u);
  // Outside a load every call has a budget of its own.
  DocumentRecord record{&description, std::nullopt, validator::referencing::Draft::Draft202012};
  EXPECT_TRUE(hydrate_schema(parse(R"({"$ref": "#/components/schemas/Big"})"), record, nullptr));
}

TEST(HydrationSharing, TheSchemasOfOneLoadHoldOneCopyOfEachPlace) {
  json::Value description = parse(R"({"openapi": "3.1.0", "components": {"schemas": {
      "Pet": {"type": "object", "properties": {
          "owner": {"$ref": "#/components/schemas/User"},
          "tag": {"type": "string", "xml": {"name": "t"}},
          "label": {"$ref": "#/components/schemas/Label"}}},
      "User": {"type": "object", "required": ["name"],
               "properties": {"name": {"type": "string", "readOnly": true}, "age": {"type": "integer"}}},
      "Label": {"type": "string", "nullable": true, "maxLength": 4}}}})");
  const json::Value as_read = description;
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi30, std::nullopt);
  const json::Value written_first = parse(R"({"$ref": "#/components/schemas/Pet"})");
  const json::Value written_second = parse(R"({"type": "array", "items": {"$ref": "#/components/schemas/Pet"}})");
  auto first = hydrate_in_document(context, written_first, nullptr);
  auto second = hydrate_in_document(context, written_second, nullptr);
  ASSERT_TRUE(first && second);
  const json::Value second_as_hydrated = *second;

  // The same schemas as hydrations with copies of their own give.
  DocumentRecord record{&description, std::nullopt, validator::referencing::Draft::Draft4};
  EXPECT_EQ(*first, *hydrate_schema(written_first, record, nullptr));
  EXPECT_EQ(*second, *hydrate_schema(written_second, record, nullptr));

  // One copy of each component, held by both.
  const auto place = [](const json::Value& schema, std::string_view name) {
    return validator::referencing::resolve_pointer(schema, "/components/schemas/" + std::string(name));
  };
  for (std::string_view name : {"Pet", "User", "Label"}) {
    ASSERT_NE(place(*first, name), nullptr) << name;
    EXPECT_TRUE(place(*first, name)->is_shared()) << name;
    EXPECT_EQ(&place(*first, name)->as_object(), &place(*second, name)->as_object()) << name;
  }
  EXPECT_EQ(context.hydrated_copies.size(), 3u);

  // Preparing one for its compile ("xml" out, readOnly properties hidden, nullable widened for
  // the compile alone) changes only that one, and only on the way to what it changed.
  json::Value prepared = *first;
  auto compiled = compile_openapi_schema(prepared, validator::referencing::Draft::Draft4, "readOnly", true);
  ASSERT_TRUE(compiled);
  EXPECT_EQ(*place(prepared, "User"), parse(R"({"type": "object", "properties": {"age": {"type": "integer"}}})"));
  EXPECT_EQ(*validator::referencing::resolve_pointer(prepared, "/components/schemas/Pet/properties/tag"),
            parse(R"({"type": "string"})"));
  EXPECT_EQ(*place(prepared, "Label"), *place(*second, "Label")) << "widened for the compile only";
  EXPECT_TRUE(place(prepared, "Label")->is_shared());
  EXPECT_EQ(&place(prepared, "Label")->as_object(), &place(*second, "Label")->as_object());
  EXPECT_TRUE(validator::referencing::resolve_pointer(prepared, "/components/schemas/User/properties/age")->is_shared());
  EXPECT_TRUE(compiled->validator->is_valid(parse(R"({"label": null, "owner": {"age": 3}})")));
  EXPECT_FALSE(compiled->validator->is_valid(parse(R"({"label": "toolong"})")));
  EXPECT_EQ(*second, second_as_hydrated);
  EXPECT_EQ(description, as_read);
}

TEST(HydrationOutlines, ReplayedWalksQueueAndSpendAsWalkedOnes) {
  // Later hydrations of a load replay the outline of a place the first one walked. The order in
  // which targets are queued decides which reference a short budget fails at, so every budget from
  // nothing up to enough for all is tried, on a sequence of schemas that reach the same places
  // through references nested at several depths, in arrays, in cycles, beside others below them
  // (B: the places the members below it reach come first), beside a plain name (whose
  // place is walked every time) and beside an identified component (whose inside is not walked):
  // each call must answer as the same sequence with nothing replayed, and leave the same budget.
  json::Value description = parse(R"({"openapi": "3.1.0", "components": {"schemas": {
      "A": {"allOf": [{"$ref": "#/components/schemas/B"},
                      {"properties": {"x": {"$ref": "#/components/schemas/C"},
                                      "y": {"items": [{"$ref": "#/components/schemas/D"}, {"$ref": "#/components/schemas/B"}]}}}],
            "properties": {"z": {"$ref": "#/components/schemas/E"}}},
      "B": {"$ref": "#/components/schemas/E",
            "properties": {"next": {"$ref": "#/components/schemas/C"}, "list": {"type": "array"}}},
      "C": {"anyOf": [{"$ref": "#/components/schemas/A"}, {"$ref": "#/components/schemas/E"}], "type": "object"},
      "D": {"$anchor": "dee", "properties": {"self": {"$ref": "#dee"}, "b": {"$ref": "#/components/schemas/B/properties/list"}}},
      "E": {"type": "string", "not": {"$ref": "#/components/schemas/D"}},
      "Own": {"$id": "https://example.com/own", "properties": {"a": {"$ref": "#/components/schemas/A"}}},
      "F": {"properties": {"own": {"$ref": "#/components/schemas/Own"}, "c": {"$ref": "#/components/schemas/C"}}}}}})");
  const std::vector<json::Value> written = {
      parse(R"({"$ref": "#/components/schemas/A"})"),
      parse(R"({"$ref": "#/components/schemas/C"})"),
      parse(R"({"items": {"$ref": "#/components/schemas/E"}, "not": {"$ref": "#/components/schemas/B"}})"),
      parse(R"({"$ref": "#/components/schemas/F"})"),
      parse(R"({"$ref": "#/components/schemas/D"})"),
      parse(R"({"oneOf": [{"$ref": "#/components/schemas/C"}, {"$ref": "#/components/schemas/A/allOf/1"}]})"),
      parse(R"({"$ref": "#/components/schemas/A"})"),
  };
  DocumentRecord record{&description, std::nullopt, validator::referencing::Draft::Draft202012};
  std::size_t replays_checked = 0;
  for (std::size_t budget = 0; budget <= 400; ++budget) {
    HydrationBudget walked_budget{budget};
    HydrationBudget outlined_budget{budget};
    HydratedCopies walked_copies;
    HydratedCopies outlined_copies;
    HydrationOutlines outlines;
    // Twice over, so that the second round replays what the first one walked (or began to walk).
    for (int round = 0; round < 2; ++round) {
      for (const json::Value& schema : written) {
        auto walked = hydration::hydrate_with_budget(schema, record, nullptr, walked_budget, walked_copies);
        auto outlined =
            hydration::hydrate_with_budget(schema, record, nullptr, outlined_budget, outlined_copies, nullptr, &outlines);
        ASSERT_EQ(walked.has_value(), outlined.has_value()) << budget << " " << json::to_compact(schema);
        if (walked) {
          EXPECT_EQ(*walked, *outlined) << budget << " " << json::to_compact(schema);
        } else {
          EXPECT_EQ(walked.error(), outlined.error()) << budget << " " << json::to_compact(schema);
        }
        ASSERT_EQ(walked_budget.remaining, outlined_budget.remaining) << budget << " " << json::to_compact(schema);
      }
    }
    for (const auto& [place, outline] : outlines) replays_checked += outline.complete && outline.replayable ? 1 : 0;
  }
  EXPECT_GT(replays_checked, 0u);
  // With budget enough, a place whose walk meets a plain name is kept as one that cannot be
  // replayed, and the rest are replayable.
  HydrationBudget budget;
  HydratedCopies copies;
  HydrationOutlines outlines;
  for (const json::Value& schema : written) {
    ASSERT_TRUE(hydration::hydrate_with_budget(schema, record, nullptr, budget, copies, nullptr, &outlines));
  }
  const auto outline_of = [&](std::string_view pointer) -> const HydrationOutline& {
    return outlines.at(validator::referencing::resolve_pointer(description, pointer));
  };
  EXPECT_FALSE(outline_of("/components/schemas/D").replayable);
  EXPECT_TRUE(outline_of("/components/schemas/A").replayable);
  EXPECT_EQ(outline_of("/components/schemas/A").references.size(), 5u);
  EXPECT_TRUE(outline_of("/components/schemas/Own").references.empty()) << "an identified place is not walked";
}

TEST(HydrationSharing, TheMirrorHoldsTheDocumentWhateverOrderItsPlacesAreCopiedIn) {
  // The places a schema reaches are copied into a mirror of the document that is merged into it:
  // places one inside another (either first), array elements padded up to their index, and keys
  // whose pointer texts order otherwise than the keys ("a/b" is written "a~1b"). Every order of
  // the references, walked or replayed, must give the document's own members at those places.
  json::Value description = parse(R"({"openapi": "3.1.0",
      "x-list": [{"type": "string"}, {"type": "integer"}, {"properties": {"n": {"type": "null"}}}],
      "components": {"schemas": {
        "a": {"properties": {"in": {"type": "boolean"}, "deep": {"properties": {"x": {"minimum": 1}}}}},
        "a/b": {"type": "number"}, "a-b": {"type": "array"}, "a~b": {"maxLength": 3}, "a b": {"minLength": 1},
        "a0": {"$ref": "#/x-list/2/properties/n"}}}})");
  std::vector<std::string> references = {
      "#/components/schemas/a/properties/deep", "#/components/schemas/a~1b", "#/x-list/2/properties/n",
      "#/components/schemas/a-b", "#/components/schemas/a", "#/components/schemas/a%20b",
      "#/x-list/2", "#/components/schemas/a~0b", "#/components/schemas/a0"};
  const json::Value padded = parse(R"([{}, {}, {"properties": {"n": {"type": "null"}}}])");
  DocumentRecord record{&description, std::nullopt, validator::referencing::Draft::Draft202012};
  HydrationBudget shared_budget;
  HydratedCopies shared_copies;
  HydrationOutlines outlines;
  for (int reversed = 0; reversed < 2; ++reversed) {
    for (std::size_t rotation = 0; rotation < references.size(); ++rotation) {
      std::string written = R"({"allOf": [)";
      for (std::size_t i = 0; i < references.size(); ++i) {
        if (i > 0) written += ", ";
        written += R"({"$ref": ")" + references[(rotation + i) % references.size()] + R"("})";
      }
      written += "]}";
      const json::Value schema = parse(written);
      // Alone, then twice in one load: the second time replays the outlines the first one wrote.
      std::vector<json::Value> hydrated;
      auto alone = hydration::hydrate_with_budget(schema, record, nullptr, kMaxHydratedValues);
      ASSERT_TRUE(alone) << written;
      hydrated.push_back(std::move(*alone));
      for (int round = 0; round < 2; ++round) {
        auto in_load =
            hydration::hydrate_with_budget(schema, record, nullptr, shared_budget, shared_copies, nullptr, &outlines);
        ASSERT_TRUE(in_load) << written;
        hydrated.push_back(std::move(*in_load));
      }
      for (const json::Value& result : hydrated) {
        EXPECT_EQ(*result.get("components"), *description.get("components")) << written;
        EXPECT_EQ(*result.get("x-list"), padded) << written;
        EXPECT_EQ(*result.get("allOf"), *schema.get("allOf")) << written;
        EXPECT_EQ(result.as_object().size(), 3u) << written;
      }
    }
    std::ranges::reverse(references);
  }
}

TEST(HydrationSharing, FinishingStepsEditTheirOwnSchemaOnly) {
  // Anchors, identified components and a path padded into an array edit the hydrated schema after
  // the walk; the shared copies and the other schemas stay as they were.
  json::Value description = parse(R"({"openapi": "3.1.0", "components": {"schemas": {
      "Pet": {"$anchor": "pet", "type": "object", "allOf": [{"type": "object"}, {"minProperties": 1}],
              "properties": {"self": {"$ref": "#pet"}}},
      "Own": {"$id": "https://example.com/own", "$defs": {"x": {"type": "integer"}},
              "properties": {"x": {"$ref": "#/$defs/x"}}}}}})");
  const json::Value as_read = description;
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi31, std::nullopt);
  DocumentRecord record{&description, std::nullopt, validator::referencing::Draft::Draft202012};
  const std::vector<json::Value> written = {
      parse(R"({"$ref": "#pet"})"),
      parse(R"({"$ref": "#/components/schemas/Own"})"),
      parse(R"({"$ref": "#/components/schemas/Pet/allOf/1"})"),
      parse(R"({"anyOf": [{"$ref": "#/components/schemas/Pet"}, {"$ref": "#/components/schemas/Own"}]})"),
  };
  std::vector<json::Value> shared;
  for (const json::Value& schema : written) {
    auto hydrated = hydrate_in_document(context, schema, nullptr);
    ASSERT_TRUE(hydrated) << json::to_pretty(schema);
    shared.push_back(std::move(*hydrated));
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    auto alone = hydrate_schema(written[i], record, nullptr);
    ASSERT_TRUE(alone);
    EXPECT_EQ(shared[i], *alone) << json::to_pretty(written[i]);
  }
  EXPECT_EQ(*validator::referencing::resolve_pointer(shared[1], "/components/schemas/Own/properties/x/$ref"),
            json::Value::string("#/components/schemas/Own/$defs/x"));
  EXPECT_EQ(description, as_read);
}

TEST(HydrationFileNames, RelativeToTheBaseDirectory) {
  struct Case {
    const char* path;
    const char* base;
    std::string_view name;
  };
  const Case cases[] = {
      {"/api/schemas/pet.yaml", "/api", "schemas/pet.yaml"},
      {"/shared/common.yaml", "/api", "../shared/common.yaml"},
      {"/a/b/c.json", "/a/x/y", "../../b/c.json"},
      {"/api/pet.yaml", "/api", "pet.yaml"},
      {"api/pet.yaml", "api", "pet.yaml"},
      {"/elsewhere/pet.yaml", "api", "/elsewhere/pet.yaml"},  // absolute against relative: the path itself
      {"/api/caf\xC3\xA9.yaml", "/api", "caf\xC3\xA9.yaml"},
      {"/api/bad\xFF.yaml", "/api", "bad\xEF\xBF\xBD.yaml"},  // bytes that are not UTF-8 become U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hydration::relative_file_name(c.path, c.base), c.name) << c.path << " against " << c.base;
  }
}

TEST(HydrationLoader, FailedFilesAreRetriedAndGoodOnesReadOnce) {
  const fs::path directory = fs::path(::testing::TempDir()) / "kestrova_hydration_loader";
  fs::remove_all(directory);
  fs::create_directories(directory);
  const json::Value description = parse(R"({"openapi": "3.1.0"})");
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi31, (directory / "openapi.json").string());

  auto missing = hydrate_in_document(context, parse(R"({"$ref": "late.json#/A"})"), nullptr);
  ASSERT_FALSE(missing.has_value());
  ASSERT_TRUE(std::holds_alternative<UnreadableReference>(missing.error()));
  EXPECT_EQ(std::get<UnreadableReference>(missing.error()).reason, kCantOpenFile);

  std::ofstream(directory / "late.json") << R"({"A": {"type": "string"}})";
  auto found = hydrate_in_document(context, parse(R"({"$ref": "late.json#/A"})"), nullptr);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, parse(R"({"$ref": "#/components/schemas/late.json/A",
                              "components": {"schemas": {"late.json": {"A": {"type": "string"}}}}})"));

  // Once read, the file is the load's: a later change on disk is not seen by this load.
  std::ofstream(directory / "late.json") << R"({"A": {"type": "integer"}})";
  auto again = hydrate_in_document(context, parse(R"({"$ref": "./late.json#/A"})"), nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *found);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace kestrova::openapi
