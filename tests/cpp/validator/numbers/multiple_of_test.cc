// multipleOf arithmetic: decimal digits of doubles, exact fractions, and texts against texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "validator/numbers/multiple_of.h"

namespace kestrova::validator::numbers {
namespace {

// The value is mantissa times ten to the power of minus scale. So 0.1 is 1 with scale 1, and
// -123.45e10 is -12345 times 10^8, which gives a negative scale of -8 because trailing zeros are
// not kept in the mantissa.
TEST(DecimalDigits, ShortestDigitsAndScale) {
  const std::optional<DecimalDigits> tenth = decimal_digits_of_f64(0.1);
  ASSERT_TRUE(tenth);
  EXPECT_TRUE(tenth->mantissa == 1 && tenth->scale == 1);
  const std::optional<DecimalDigits> negative = decimal_digits_of_f64(-123.45e10);
  ASSERT_TRUE(negative);
  EXPECT_TRUE(negative->mantissa == -12345 && negative->scale == -8);
  // Infinity and NaN have no decimal digits, so there is nothing to return.
  EXPECT_FALSE(decimal_digits_of_f64(HUGE_VAL));
  EXPECT_FALSE(decimal_digits_of_f64(std::nan("")));
}

// Working on decimal digits avoids binary rounding: 0.3 / 0.1 in doubles falls just below 3, while
// the digits 3 and 1 at the same scale divide evenly. For 0.35 and 0.1 the common scale is 2, and
// 35 leaves 5 over 10. Undecided covers a zero divisor, an infinite operand and digits that grow
// too large once aligned: 1e38 against 1e-25 would need 10^63.
TEST(DoubleDivisibility, DecidesOnDecimalDigits) {
  const struct {
    double dividend, divisor;
    Divisibility expected;
  } cases[] = {
      {0.3, 0.1, Divisibility::Multiple},     {0.35, 0.1, Divisibility::NotMultiple},
      {10, 2.5, Divisibility::Multiple},      {0, 7, Divisibility::Multiple},
      {1, 0, Divisibility::Undecided},        {1e300, 1, Divisibility::Undecided},
      {1e-30, 1e-31, Divisibility::Multiple}, {-4.5, 1.5, Divisibility::Multiple},
      {4.5, -1.5, Divisibility::Multiple},    {HUGE_VAL, 1, Divisibility::Undecided},
      {1e20, 3, Divisibility::NotMultiple},   {1e38, 1e-25, Divisibility::Undecided},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f64_is_multiple_of(c.dividend, c.divisor), c.expected) << c.dividend << " / " << c.divisor;
  }
}

TEST(TextDivisibility, AgainstDoubleDivisor) {
  EXPECT_TRUE(number_text_is_multiple_of_f64("0", 0.5));
  // As a double 1e-400 is zero, and zero is a multiple of 0.5, so the text itself has to show that
  // the value is not zero.
  EXPECT_FALSE(number_text_is_multiple_of_f64("1e-400", 0.5));
  EXPECT_FALSE(number_text_is_multiple_of_f64("0.25", 0.5));
  EXPECT_TRUE(number_text_is_multiple_of_f64("4.5", 1.5));
  EXPECT_FALSE(number_text_is_multiple_of_f64("1e400", 1));
  // Digits beyond 128 bits fall back to exact fractions.
  EXPECT_TRUE(number_text_is_multiple_of_f64("1e300", 1));
  // A power of ten has only the prime factors 2 and 5, so 7 never divides it.
  EXPECT_FALSE(number_text_is_multiple_of_f64("1e300", 7));
  // A zero divisor leaves no quotient: a non-zero value is not its multiple.
  EXPECT_FALSE(number_text_is_multiple_of_f64("3", 0));
}

// Zero counts as a multiple of zero, but no other finite value does. Otherwise the quotient has to
// be whole: 1.5 / 0.5 is 3, while 1 / (2/3) is 3/2. In the cases here, an infinity or NaN on
// either side answers true.
TEST(ExactDivisibility, ZeroInfinityAndFractions) {
  const ExactNumber zero;
  EXPECT_TRUE(exact_is_multiple_of(zero, zero));
  EXPECT_FALSE(exact_is_multiple_of(exact_from_i64(5), zero));
  EXPECT_TRUE(exact_is_multiple_of(*parse_exact_fraction("1.5"), *parse_exact_fraction("0.5")));
  EXPECT_FALSE(exact_is_multiple_of(exact_from_i64(1), ExactNumber::rational(mpq_class(2, 3))));
  EXPECT_TRUE(exact_is_multiple_of(ExactNumber::infinity(false), exact_from_i64(3)));
  EXPECT_TRUE(exact_is_multiple_of(exact_from_i64(3), ExactNumber::nan()));
  EXPECT_TRUE(exact_is_multiple_of(exact_from_i64(3), ExactNumber::infinity(true)));
}

TEST(TextDivisibility, DivisorTextAgainstDividendText) {
  // This is 10^40 + 2, too large for 128 bits. Its digits sum to 3, so 3 divides it; modulo 7 it
  // leaves 4 + 2 = 6.
  const std::string ten_40_plus_2 = "1" + std::string(39, '0') + "2";
  // 2^53 + 1 is the first positive integer that a double cannot hold. The dividend
  // 18014398509481986 is exactly twice it, which only exact arithmetic confirms.
  const std::string two_53_plus_1 = "9007199254740993";
  const struct {
    std::string divisor, dividend;
    bool expected;
  } cases[] = {
      {"3", ten_40_plus_2, true},
      {"7", ten_40_plus_2, false},
      {"0.1", "0.3", true},
      {"0.1", "0.35", false},
      {"1e1000001", "17", true},
      {"2", "4.5", false},
      {two_53_plus_1, "1.5", false},
      {two_53_plus_1, "18014398509481986", true},
      {two_53_plus_1, "-18014398509481986", true},
      {two_53_plus_1, "0", true},
      {"0.5", "18446744073709551615", true},
      {"0.5", "-9223372036854775808", true},
      {"0.7", "1e30", false},
      {"0.5", "1e30", true},
      {"2", "18446744073709551614", true},
      {"2", "-9223372036854775807", false},
      {"2", "1e400", true},
      {"2", "0.0e-9", true},
      {"2", "1e-400", false},
      // A fraction next to 2^53 rounds to an even double, but its exact value is no multiple.
      {"2", "9007199254740993.5", false},
      {"3", "28528154237518078375234.632026", false},
      // Zero divisors of every form answer without dividing.
      {"0.0", "0", true},
      {"0.0", ten_40_plus_2, false},
      {"0", "4", false},
      {"0", "1e400", false},
  };
  for (const auto& c : cases) {
    // The divisor comes first here, the reverse of number_text_is_multiple_of_f64, which takes the
    // dividend first.
    EXPECT_EQ(number_text_is_multiple_of(c.divisor, c.dividend), c.expected) << c.dividend << " / " << c.divisor;
  }
}

// Undetermined keeps "cannot tell" apart from "not whole": 1e1000001 gets it here, while
// number_text_is_integral has only a bool and answers false for the same text.
TEST(Integrality, ClassifiesNumberTexts) {
  // A 7 followed by 399 ones is past the double range, so it must be classified from its text.
  const std::string four_hundred_digits = "7" + std::string(399, '1');
  const struct {
    std::string text;
    Integrality expected;
  } cases[] = {
      {"12", Integrality::Integral},         {"1e2", Integrality::Integral},
      {"1.5", Integrality::NotIntegral},     {"1.0", Integrality::Integral},
      {four_hundred_digits, Integrality::Integral}, {"1e400", Integrality::Integral},
      {"1.5e-1000001", Integrality::Integral}, {"1e1000001", Integrality::Undetermined},
      {"1.5e-3", Integrality::NotIntegral},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_integrality(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kestrova::validator::numbers
