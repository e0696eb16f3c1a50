// Golden files of the report tests, under tests/cpp/reports/golden. Running the tests with
// KESTROVA_UPDATE_GOLDEN=1 rewrites them from the current output (review the diff before keeping it).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace kestrova::reports::testing {

inline std::string golden_file_path(std::string_view name) {
  return std::string(KESTROVA_TEST_DIR) + "/golden/" + std::string(name);
}

// The golden text, or `actual` after writing it there when updating.
inline std::string golden_text(std::string_view name, const std::string& actual) {
  if (const char* update = std::getenv("KESTROVA_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    std::ofstream(golden_file_path(name), std::ios::binary) << actual;
    return actual;
  }
  std::ifstream file(golden_file_path(name), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace kestrova::reports::testing
