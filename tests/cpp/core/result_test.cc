#include <gtest/gtest.h>

#include "core/internal_error.h"
#include "core/result.h"

namespace kestrova::core {
namespace {

Result<int, Error> half(int n) {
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
    FAIL() << "expected InternalError";
  } catch (const InternalError& error) {
    std::string what = error.what();
    EXPECT_NE(what.find("slot table out of step"), std::string::npos);
    EXPECT_NE(what.find("result_test.cc"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrova::core
