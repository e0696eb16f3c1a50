/*
 * Checks that expected errors come back as a value in the result, while a broken invariant throws
 * with its message and source file. The path shown is trimmed so that it does not depend on the
 * build folder.
 */
#include <utility>

#include <gtest/gtest.h>

#include "core/internal_error.h"
#include "core/result.h"

namespace kestrova::core {
namespace {

Result<int, Error> half(int n) {
  // A negative odd number leaves -1, so the remainder is compared with 0 rather than 1.
  if (n % 2 != 0) return fail_with("odd");
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  EXPECT_EQ(half(4).value(), 2);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_EQ(half(3).error().message, "odd");
}

TEST(InternalError, BrokenInvariantThrowsWithWhere) {
  EXPECT_NO_THROW(check_invariant(true, "fine"));
  try {
    check_invariant(false, "slot table out of step");
    // Reached only if nothing was thrown; FAIL also returns from the test.
    FAIL() << "expected InternalError";
  } catch (const InternalError& error) {
    std::string what = error.what();
    EXPECT_NE(what.find("slot table out of step"), std::string::npos);
    EXPECT_NE(what.find("result_test.cc"), std::string::npos);
    // No folder of the machine that built it: the test's own file is outside src/, so its name alone.
    EXPECT_NE(what.find("(result_test.cc:"), std::string::npos) << what;
  }
}

TEST(InternalError, SourceFilesShowBelowSrc) {
  // The last src/ counts when a path has two; after include/ the next folder goes too; with
  // neither, the bare file name stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/home/ci/work/kestrova/src/openapi/state.cc", "openapi/state.cc"},
      {"../../src/json/reader.cc", "json/reader.cc"},
      {"src/core/ref.h", "core/ref.h"},
      {"/home/u/src/checkout/src/map/counts_block.cc", "map/counts_block.cc"},
      {"/tmp/b/build/main/include/validator_node/validator/node/error.h", "validator/node/error.h"},
      {"include/openapi_model/openapi/model/state.h", "openapi/model/state.h"},
      {"/tmp/b/tests/cpp/core/result_test.cc", "result_test.cc"},
      {"result_test.cc", "result_test.cc"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(source_file_for_display(path), shown) << path;
}

}  // namespace
}  // namespace kestrova::core
