// Checks a JSON report text against the committed schema of the report document, with the
// project's own validator; the failure lists every error with its instance location.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "validator/compiler/driver.h"

namespace kestrova::reports::testing {

// Compiles the schema on the first call and returns the same validator afterwards. A throw leaves
// the static uninitialized, so the next call tries again instead of returning a half-built
// validator. KESTROVA_TEST_DIR must be defined by the build, as the schema path is relative to it.
inline const validator::Validator& report_schema_validator() {
  static const validator::Validator compiled = [] {
    std::ifstream file(std::string(KESTROVA_TEST_DIR) + "/../../../src/reports/assets/coverage-report.v1.json");
    std::stringstream text;
    text << file.rdbuf();
    auto schema = json::read_json(text.str());
    if (!schema) throw std::runtime_error("report schema is not JSON: " + schema.error().message());
    auto built = validator::compile_validator(validator::ValidationOptions{}, *schema);
    if (!built) throw std::runtime_error("report schema does not compile: " + built.error()->message());
    return std::move(*built);
  }();
  return compiled;
}

// Meant for EXPECT_TRUE, which prints the collected text on failure. Text that does not parse
// fails before the schema is touched; otherwise each validation error adds one line.
inline ::testing::AssertionResult matches_report_schema(std::string_view report) {
  auto document = json::read_json(report);
  if (!document) return ::testing::AssertionFailure() << "not JSON: " << document.error().message();
  const validator::ErrorList errors = report_schema_validator().iter_errors(*document);
  if (errors.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (const auto& error : errors) {
    failure << error->instance_location().text() << ": " << error->message() << "\n";
  }
  return failure;
}

}  // namespace kestrova::reports::testing
