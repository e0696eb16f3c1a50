// Every target of a loaded description gets a keyword map of its own targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "coverage/analysis/map_analysis.h"
#include "json/description_text.h"
#include "json/reader.h"
#include "openapi/load/loader.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The number of targets, and of those whose map has no entry.
struct TargetCount {
  std::size_t targets = 0;
  std::size_t empty = 0;
};

TargetCount count_targets(const CoverageState& state) {
  TargetCount count;
  const auto add = [&](const coverage::SharedKeywordMap& map) {
    ++count.targets;
    if (map->entry_count() == 0) ++count.empty;
  };
  for (const auto& [key, item] : state.operations) {
    for (const std::optional<OperationCoverage>& slot : item.slots) {
      if (!slot) continue;
      for (const RequestPartCoverage& target : slot->targets) add(target.coverage.map);
      for (const ResponseCoverage& response : slot->responses) {
        for (const ResponseBodyCoverage& body : response.bodies) add(body.coverage.map);
      }
      for (const ResponseBodyCoverage& body : slot->default_response.bodies) add(body.coverage.map);
    }
  }
  return count;
}

TEST(LoadedMaps, EveryTargetHasEntries) {
  const fs::path fixtures = fs::path(KESTROVA_TEST_DIR) / "loader";
  const fs::path data = fs::path(KESTROVA_DATA_DIR) / "descriptions";
  const fs::path descriptions[] = {
      fixtures / "openapi30.yaml",
      fixtures / "openapi31.json",
      fixtures / "openapi32.yaml",
      fixtures / "swagger20.yaml",
      data / "redocly-museum-v31.yaml",
      data / "oai-petstore-separate-v2" / "spec" / "swagger.json",
  };
  for (const fs::path& input : descriptions) {
    if (!fs::exists(input)) continue;
    auto document = json::parse_specification_text(read_text(input), json::is_yaml_first(input.string()));
    ASSERT_TRUE(document.has_value()) << input;
    const CoverageState state = load_description(*document, std::nullopt, input.string());
    const TargetCount count = count_targets(state);
    EXPECT_GT(count.targets, 0u) << input;
    EXPECT_EQ(count.empty, 0u) << input;
  }
}

// A generated description whose parameter schema runs through a long chain of references loads with
// a map for the parameter. (The walk itself is tested on 100,000 links in the coverage tests; the
// compile of such a chain takes minutes, so the load uses fewer.)
TEST(LoadedMaps, LongReferenceChainLoads) {
  constexpr int kLength = 5000;
  std::string text = R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/a": {"get": {
      "parameters": [{"name": "q", "in": "query", "schema": {"$ref": "#/components/schemas/d0"}}],
      "responses": {"200": {"description": "ok"}}}}}, "components": {"schemas": {)";
  for (int i = 0; i < kLength; ++i) {
    if (i > 0) text += ',';
    text += "\"d" + std::to_string(i) + "\":";
    text += i + 1 < kLength ? "{\"$ref\":\"#/components/schemas/d" + std::to_string(i + 1) + "\"}" : std::string("{\"type\":\"string\"}");
  }
  text += "}}}";
  const json::Value document = testing::parse(text);
  const CoverageState state = load_description(document, std::nullopt, std::nullopt);
  ASSERT_EQ(state.operations.size(), 1u);
  const TargetCount count = count_targets(state);
  EXPECT_TRUE(state.diagnostics.empty());
  EXPECT_EQ(count.targets, 1u);  // the parameter; the response has no body
  EXPECT_EQ(count.empty, 0u);
}

// The request body map of the operation at `path` (its one method).
const coverage::KeywordCoverageMap* body_map(const CoverageState& state, std::string_view path) {
  for (const auto& [key, item] : state.operations) {
    if (key != path) continue;
    for (const std::optional<OperationCoverage>& slot : item.slots) {
      if (!slot) continue;
      for (const RequestPartCoverage& target : slot->targets) {
        if (target.location == ParameterLocation::Body) return &*target.coverage.map;
      }
    }
  }
  return nullptr;
}

// Three bodies of "allOf"s of "anyOf"s spend nearly all the load's budget before the last one's
// analysis: its property "z", which admits nothing (an object by the reference, a boolean beside
// it), is found all the same, and the body's analysis names the bound that cut it short.
TEST(LoadedMaps, AFindingTheLoadsBudgetCutsShortIsNeverLostSilently) {
  const auto combinations = [](int tag, int lists, int branches) {
    std::string text = R"("allOf": [)";
    for (int i = 0; i < lists; ++i) {
      text += i ? ", {\"anyOf\": [" : "{\"anyOf\": [";
      for (int j = 0; j < branches; ++j) {
        text += (j ? ", " : "") + std::string(R"({"required": ["m)") + std::to_string(tag) + "_" + std::to_string(i) +
                "_" + std::to_string(j) + "\"]}";
      }
      text += "]}";
    }
    return text + "]";
  };
  const auto body = [](std::string_view path, const std::string& schema) {
    return "\"" + std::string(path) + R"(": {"post": {"requestBody": {"content": {"application/json": {"schema": {)" +
           schema + R"(}}}}, "responses": {}}})";
  };
  const json::Value document = testing::parse(
      R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {)" +
      body("/p2", combinations(2, 5, 3) + R"(, "properties": {"z": {"minItems": 4}})") + ", " +
      body("/p6", combinations(6, 4, 5)) + ", " +
      body("/p9", combinations(9, 4, 4) + R"(, "properties": {"z": {"allOf": [{"$ref": "#/components/schemas/C0"},
          {"type": "boolean"}]}})") +
      R"(}, "components": {"schemas": {"C0": {"type": "object"}}}})");
  coverage::AnalysisCounts counts;
  const CoverageState state = load_description(document, std::nullopt, std::nullopt, coverage::AnalysisOptions{}, &counts);
  // (The bodies spend most of the load's 300,000 steps: the case is the one it was meant to be.)
  EXPECT_GT(counts.steps, 250'000u);
  const coverage::KeywordCoverageMap* map = body_map(state, "/p9");
  ASSERT_NE(map, nullptr);
  const std::optional<std::uint32_t> z = map->find_entry("/properties/z");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(map->entry(*z).needs, coverage::NeededSides::InvalidOnly);
  if (map->analysis_outcome.failure) {
    const auto* gap = std::get_if<coverage::AnalysisUnsupported>(&*map->analysis_outcome.failure);
    ASSERT_NE(gap, nullptr);
    EXPECT_TRUE(gap->reason.starts_with("the bound ")) << gap->reason;
  }
}

// A random description: a few components that refer to each other (cycles included) through the
// members the canonicalisation reads (negations of references included), and request bodies that
// refer to them beside keywords of their own (through "allOf" under 3.0, where a reference hides its
// siblings). Under 3.1 every other one names an older dialect, whose draft ignores the keywords of
// 2019-09 on (and a reference's siblings) that the members hold as well.
std::string generated_description(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  const std::size_t components = 2 + pick(4);
  const bool v31 = seed % 2 == 0;
  static constexpr std::string_view kDialects[] = {"http://json-schema.org/draft-07/schema#",
                                                   "http://json-schema.org/draft-04/schema#",
                                                   "https://json-schema.org/draft/2019-09/schema"};
  const std::string_view dialect = v31 && seed % 4 == 0 ? kDialects[(seed / 4) % 3] : "";
  const auto ref = [&] { return R"({"$ref": "#/components/schemas/S)" + std::to_string(pick(components)) + "\"}"; };
  const auto parts = [&](std::size_t count) {
    static constexpr std::string_view kValues[] = {"1", R"("abc")", R"("a")", "null", "true", "2.5", "{}"};
    std::vector<std::string> members;
    for (std::size_t i = 0; i < count; ++i) {
      switch (pick(14)) {
        case 0: members.push_back(R"("enum": [)" + std::string(kValues[pick(7)]) + "," + std::string(kValues[pick(7)]) + "]"); break;
        case 1: {
          static constexpr std::string_view kTypes[] = {"string", "integer", "object", "array", "number"};
          members.push_back(R"("type": ")" + std::string(kTypes[pick(5)]) + "\"");
          break;
        }
        case 2: members.push_back(R"("properties": {"b": )" + ref() + "}"); break;
        case 3: members.push_back(R"("patternProperties": {"^a": )" + ref() + "}"); break;
        case 4: members.push_back(R"("required": ["b"])"); break;
        case 5: members.push_back(R"("allOf": [)" + ref() + "]"); break;
        case 6: members.push_back(R"("anyOf": [)" + ref() + R"(, {"type": "string"}])"); break;
        case 7: members.push_back(R"("items": )" + ref()); break;
        case 8: members.push_back(R"("minLength": )" + std::to_string(pick(4)) + R"(, "maxLength": )" + std::to_string(pick(4))); break;
        case 9: members.push_back(R"("additionalProperties": )" + ref()); break;
        case 10: {
          // A negated reference, alone or beside keywords of its own.
          switch (pick(4)) {
            case 0: members.push_back(R"("not": )" + ref()); break;
            case 1: members.push_back(R"("not": {"allOf": [)" + ref() + R"(], "type": "string"})"); break;
            case 2: members.push_back(R"("not": {"anyOf": [)" + ref() + R"(, {"required": ["b"]}]})"); break;
            default: members.push_back(R"("not": {"type": "object", "properties": {"b": )" + ref() + "}}"); break;
          }
          break;
        }
        case 11: members.push_back(R"("dependentSchemas": {"b": )" + ref() + "}"); break;
        case 12: members.push_back(R"("unevaluatedProperties": )" + (pick(2) ? ref() : std::string("false"))); break;
        default: members.push_back(R"("maxProperties": )" + std::to_string(pick(2))); break;
      }
    }
    return members;
  };
  const auto object = [](const std::vector<std::string>& members) {
    // Later members of one name replace earlier ones, as a reader keeps the last.
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? ", " : "") + members[i];
    return out + "}";
  };
  std::string schemas;
  for (std::size_t i = 0; i < components; ++i) {
    schemas += (i ? ", " : "") + std::string("\"S") + std::to_string(i) + "\": " + object(parts(1 + pick(3)));
  }
  std::string paths;
  const std::size_t bodies = 1 + pick(3);
  for (std::size_t i = 0; i < bodies; ++i) {
    std::vector<std::string> members = parts(pick(2));
    if (v31) {
      members.insert(members.begin(), R"("$ref": "#/components/schemas/S)" + std::to_string(pick(components)) + "\"");
    } else {
      members.insert(members.begin(), R"("allOf": [)" + ref() + "]");
    }
    paths += (i ? ", " : "") + std::string("\"/p") + std::to_string(i) + R"(": {"post": {"requestBody": {"content":
        {"application/json": {"schema": )" + object(members) + R"(}}}, "responses": {"200": {"description": "ok"}}}})";
  }
  const std::string named = dialect.empty() ? "" : R"("jsonSchemaDialect": ")" + std::string(dialect) + "\", ";
  return std::string(R"({"openapi": ")") + (v31 ? "3.1.0" : "3.0.3") + R"(", "info": {"title": "t", "version": "1"}, )" + named + R"(
      "paths": {)" + paths + R"(}, "components": {"schemas": {)" + schemas + "}}}";
}

// The description-wide canonicalisation answers each schema as the schema's own analysis does
// (and the plain shortcut as well): the load's check compares every answer it gives.
TEST(LoadedMaps, TheDescriptionWideAnalysisAnswersAsEachSchemaAlone) {
  for (std::uint32_t seed = 0; seed < 1000; ++seed) {
    const std::string text = generated_description(seed);
    auto document = json::read_json(text);
    ASSERT_TRUE(document.has_value()) << text;
    coverage::AnalysisCounts counts;
    (void)load_description(*document, std::nullopt, std::nullopt,
                           coverage::AnalysisOptions{coverage::AnalysisOptions::Mode::Normal, true}, &counts);
    EXPECT_EQ(counts.mismatches, 0u) << "seed " << seed << "\n" << text << "\n" << (counts.differing.empty() ? "" : counts.differing.front());
  }
}

// Under a draft-07 dialect neither "dependentSchemas" nor "unevaluatedProperties" is read, so the
// second body's reference to the empty "K2" leads nowhere, though the combined call reaches "K2"
// through the first "schema" (under a path item's stray "requestBody": the call takes every "schema"
// of the description, though no operation measures this one): the combined answer for the second
// body is its own, with or without the first.
TEST(LoadedMaps, AnOlderDialectsUnreadKeywordsLeaveTheCombinedAnswerAsTheSchemasOwn) {
  const std::string first = R"("/p0": {"requestBody": {"content": {"application/json": {"schema":
      {"$ref": "#/components/schemas/K1"}}}}, "responses": {}}, )";
  const std::string second = R"("/p2": {"post": {"requestBody": {"content": {"application/json": {"schema":
      {"dependentSchemas": {"unevaluatedProperties": {"$ref": "#/components/schemas/K2"}}, "unevaluatedProperties": false}}}},
      "responses": {}}})";
  for (const bool with_first : {true, false}) {
    const json::Value document = testing::parse(
        R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
            "jsonSchemaDialect": "http://json-schema.org/draft-07/schema#", "paths": {)" +
        (with_first ? first : std::string()) + second + R"(}, "components": {"schemas": {"K1": {"$ref": "#/components/schemas/K2"},
            "K2": {"type": "string", "minLength": 5, "maxLength": 2}}}})");
    coverage::AnalysisCounts counts;
    (void)load_description(document, std::nullopt, std::nullopt,
                           coverage::AnalysisOptions{coverage::AnalysisOptions::Mode::Normal, true}, &counts);
    EXPECT_EQ(counts.combined_answers, 1u) << with_first;
    EXPECT_EQ(counts.mismatches, 0u) << with_first << "\n" << (counts.differing.empty() ? "" : counts.differing.front());
  }
}

}  // namespace
}  // namespace kestrova::openapi
