// Whole descriptions through the loader, compared with their printed operation tables under
// loader/. The printed form (loader_dump.h) fixes path keys, method slots, targets, responses and
// diagnostics in their order, which every report and the counts block depend on.
//
// KESTROVA_UPDATE_GOLDEN=1 rewrites the expected files from the current output (review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "json/description_text.h"
#include "loader_dump.h"
#include "openapi/load/loader.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

namespace fs = std::filesystem;

fs::path loader_directory() { return fs::path(KESTROVA_TEST_DIR) / "loader"; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct GoldenCase {
  const char* name;
  const char* description;
  std::optional<std::string_view> base_path;
};

void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.name; }

const GoldenCase kCases[] = {
    {"openapi30", "openapi30.yaml", std::nullopt},
    {"openapi31", "openapi31.json", std::nullopt},
    {"openapi32", "openapi32.yaml", std::nullopt},
    {"swagger20", "swagger20.yaml", std::nullopt},
    {"swagger20_caller_base_path", "swagger20.yaml", "/api/"},
    {"malformed", "malformed.yaml", std::nullopt},
};

class LoaderGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(LoaderGolden, MatchesExpected) {
  const GoldenCase& golden = GetParam();
  const fs::path input = loader_directory() / golden.description;
  auto document = json::parse_specification_text(read_text(input), json::is_yaml_first(input.string()));
  ASSERT_TRUE(document.has_value()) << input;

  const CoverageState state = load_description(*document, golden.base_path, input.string());
  EXPECT_EQ(state.location, input.string());
  const std::string actual = testing::dump_state(state);

  const fs::path expected_path = loader_directory() / (std::string(golden.name) + ".expected.txt");
  if (const char* update = std::getenv("KESTROVA_UPDATE_GOLDEN"); update != nullptr && std::string_view(update) == "1") {
    std::ofstream(expected_path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(expected_path)) << expected_path;
  EXPECT_EQ(actual, read_text(expected_path));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, LoaderGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova::openapi
