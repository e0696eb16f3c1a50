// Every target of a loaded description gets a keyword map of its own targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "json/description_text.h"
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

}  // namespace
}  // namespace kestrova::openapi
