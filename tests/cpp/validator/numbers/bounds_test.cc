// The sign tests of number texts.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrova::validator::numbers
