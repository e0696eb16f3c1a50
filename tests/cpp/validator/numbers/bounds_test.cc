// Exact numeric bounds: the sign tests of number texts, and exact limits against machine instances.
#include <gtest/gtest.h>

#include <cmath>

#include "validator/numbers/bounds.h"

namespace kestrova::validator::numbers {
namespace {

// "greater than 0" and "at least 0" must not lose a non-zero text too small for a double.
TEST(NumberTextSign, TinyTextsKeepTheirSign) {
  EXPECT_TRUE(number_text_is_positive("1e-2000000"));
  EXPECT_FALSE(number_text_is_positive("-1e-2000000"));
  EXPECT_FALSE(number_text_is_positive("0.000"));
  EXPECT_FALSE(number_text_is_positive("0.0e-9"));
  EXPECT_TRUE(number_text_is_non_negative("-0.0"));
  EXPECT_TRUE(number_text_is_non_negative("1e-2000000"));
  EXPECT_FALSE(number_text_is_non_negative("-1e-2000000"));
  EXPECT_FALSE(number_text_is_positive("x"));
}

TEST(ExactLimitFamily, ComparesTheLimitWithMachineInstances) {
  const ExactNumber tenth = *parse_exact_fraction("0.1");
  EXPECT_FALSE(exact_above_f64(0.1, tenth));
  EXPECT_TRUE(exact_at_least_f64(0.1, tenth));
  EXPECT_TRUE(exact_at_most_f64(0.1, tenth));
  EXPECT_FALSE(exact_below_f64(0.1, tenth));
  EXPECT_TRUE(exact_below_f64(0.2, tenth));
  const ExactNumber half = *parse_exact_fraction("-0.5");
  EXPECT_TRUE(exact_above_i64(-1, half));
  EXPECT_TRUE(exact_at_least_i64(-1, half));
  EXPECT_FALSE(exact_below_i64(-1, half));
  EXPECT_TRUE(exact_below_i64(0, half));
  EXPECT_TRUE(exact_at_most_i64(INT64_MAX, half));
  EXPECT_TRUE(exact_below_u64(UINT64_MAX, half));
  EXPECT_TRUE(exact_at_most_u64(0, half));
  EXPECT_FALSE(exact_at_least_u64(0, half));
  EXPECT_FALSE(exact_above_u64(0, half));
  EXPECT_TRUE(exact_above_u64(UINT64_MAX, ExactNumber::infinity(false)));
  EXPECT_TRUE(exact_below_i64(INT64_MIN, ExactNumber::infinity(true)));
}

TEST(ExactLimitFamily, DoubleApproximationOfBigIntegers) {
  const BigInteger limit = *parse_big_integer("1e400");
  EXPECT_TRUE(f64_below_big_integer(1e308, limit));
  EXPECT_TRUE(f64_at_most_big_integer(HUGE_VAL, limit));
  EXPECT_FALSE(f64_above_big_integer(HUGE_VAL, limit));
  EXPECT_TRUE(f64_at_least_big_integer(HUGE_VAL, limit));
}

}  // namespace
}  // namespace kestrova::validator::numbers
