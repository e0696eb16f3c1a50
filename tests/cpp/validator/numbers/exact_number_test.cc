// Order and conversions of ExactNumber, and the exact comparisons of a text with a machine limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "validator/numbers/exact_number.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {
namespace {

ExactNumber fraction(const char* text) { return ExactNumber::rational(mpq_class(text)); }

std::string text_of(const ExactNumber& value) {
  if (value.is_nan()) return "nan";
  if (value.is_infinite()) return value.is_negative() ? "-inf" : "inf";
  return value.value().get_str();
}

TEST(ExactNumberOrder, IsTotalWithNanLowest) {
  const ExactNumber nan = ExactNumber::nan();
  const ExactNumber minus_inf = ExactNumber::infinity(true);
  const ExactNumber plus_inf = ExactNumber::infinity(false);
  EXPECT_EQ(compare_exact_numbers(nan, nan), std::strong_ordering::equal);
  EXPECT_EQ(compare_exact_numbers(nan, minus_inf), std::strong_ordering::less);
  EXPECT_EQ(compare_exact_numbers(minus_inf, nan), std::strong_ordering::greater);
  EXPECT_EQ(compare_exact_numbers(minus_inf, fraction("-1000000")), std::strong_ordering::less);
  EXPECT_EQ(compare_exact_numbers(minus_inf, minus_inf), std::strong_ordering::equal);
  EXPECT_EQ(compare_exact_numbers(plus_inf, minus_inf), std::strong_ordering::greater);
  EXPECT_EQ(compare_exact_numbers(fraction("-1/2"), fraction("-1/3")), std::strong_ordering::less);
  EXPECT_EQ(compare_exact_numbers(exact_from_f64(-0.0), exact_from_i64(0)), std::strong_ordering::equal);
  mpz_class googol_power;
  mpz_ui_pow_ui(googol_power.get_mpz_t(), 10, 1000);
  EXPECT_EQ(compare_exact_numbers(plus_inf, ExactNumber::rational(mpq_class(googol_power))),
            std::strong_ordering::greater);
}

TEST(ExactNumberConversion, DoublesBecomeTheDecimalTheyPrintAs) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.1, "1/10"},      {0.3, "3/10"},     {2.5, "5/2"},        {123.456, "15432/125"},
      {-0.0, "0"},        {1e-20, "0"},      {-1e-20, "-1/100000000000000000000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(exact_from_f64(c.value)), c.expected) << c.value;
  EXPECT_TRUE(exact_numbers_equal(exact_from_f64(0.1), *parse_exact_fraction("0.1")));
  // An integral double is its exact binary value.
  mpq_class binary;
  mpq_set_d(binary.get_mpq_t(), 1e300);
  EXPECT_EQ(exact_from_f64(1e300).value(), binary);
  // A negative tiny double overflows while scaling and goes through its shortest text, 1e-320.
  EXPECT_TRUE(exact_numbers_equal(exact_from_f64(-1e-320), *parse_exact_fraction("-1e-320")));
  EXPECT_TRUE(exact_from_f64(1e-320).is_zero());
  EXPECT_EQ(text_of(exact_from_i64(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(text_of(exact_from_u64(UINT64_MAX)), "18446744073709551615");
}

TEST(ExactNumberDivision, RefusesZeroDivisors) {
  EXPECT_FALSE(exact_divide(fraction("1"), ExactNumber()));
  EXPECT_FALSE(exact_divide(ExactNumber::nan(), exact_from_i64(0)));
  EXPECT_EQ(text_of(*exact_divide(fraction("3/2"), fraction("1/2"))), "3");
  EXPECT_EQ(text_of(*exact_divide(fraction("3"), ExactNumber::infinity(false))), "0");
  EXPECT_EQ(text_of(*exact_divide(ExactNumber::infinity(true), fraction("-2"))), "inf");
  EXPECT_EQ(text_of(*exact_divide(ExactNumber::infinity(true), ExactNumber::infinity(false))), "nan");
}

TEST(ExactNumberConversion, ToDoubleSurvivesHugeParts) {
  EXPECT_EQ(fraction("3/2").to_f64(), 1.5);
  // Both parts beyond the double range still divide to the right quotient.
  const ExactNumber tiny_ratio = *parse_exact_fraction("1.5e-2000");
  EXPECT_EQ(tiny_ratio.to_f64(), 0.0);
  mpz_class big;
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 2000);
  EXPECT_DOUBLE_EQ(ExactNumber::rational(mpq_class(big * 3, big * 2)).to_f64(), 1.5);
}

using Order = std::optional<std::strong_ordering>;
constexpr Order kLess = std::strong_ordering::less;
constexpr Order kEqual = std::strong_ordering::equal;
constexpr Order kGreater = std::strong_ordering::greater;
constexpr Order kUndecided = std::nullopt;

TEST(TextComparison, AgainstUnsignedLimit) {
  EXPECT_EQ(compare_text_with_int("18446744073709551616", UINT64_MAX), kGreater);
  EXPECT_EQ(compare_text_with_int("-0", 0), kEqual);
  EXPECT_EQ(compare_text_with_int("1.5", 1), kGreater);
  EXPECT_EQ(compare_text_with_int("0.5", 1), kLess);
  EXPECT_EQ(compare_text_with_int("1e1000001", 5), kUndecided);
}

// Beyond 2^53 a limit no double holds can sit between a text's value and its double; the gate
// must send such texts to the exact comparison even when the double differs from the limit.
TEST(TextComparison, LimitBetweenValueAndItsDoubleIsComparedExactly) {
  const char* text = "1152921504606847176.5";
  const double x = *read_finite_f64(text);
  ASSERT_EQ(x, 1152921504606847232.0);
  EXPECT_EQ(compare_text_with_u64(text, x, 1152921504606847177u), kLess);
  EXPECT_EQ(compare_text_with_i64(text, x, 1152921504606847177), kLess);
  EXPECT_EQ(compare_text_with_i64("-1152921504606847176.5", -x, -1152921504606847177), kGreater);
  // Below 2^53 the double alone is right, and nothing exact is built.
  EXPECT_EQ(compare_text_with_u64("7.5", 7.5, 7), kUndecided);
}

TEST(TextComparison, AgainstSignedLimit) {
  EXPECT_EQ(compare_text_with_i64("5.00000000000000000001", 5.0, 5), kGreater);
  EXPECT_EQ(compare_text_with_i64("4.99999999999999999999", 5.0, 5), kLess);
  EXPECT_EQ(compare_text_with_i64("7.5", 7.5, 7), kUndecided);
  EXPECT_EQ(compare_text_with_i64("-9223372036854775809", -9223372036854775808.0, INT64_MIN), kLess);
}

TEST(TextComparison, AgainstDoubleLimit) {
  EXPECT_EQ(compare_text_with_f64("9007199254740993", 9007199254740992.0, 9007199254740992.0), kGreater);
  EXPECT_EQ(compare_text_with_f64("0.1", 0.1, 0.1), kUndecided);
  EXPECT_EQ(compare_text_with_f64("1e300", 1e300, 5), kGreater);
  EXPECT_EQ(compare_text_with_f64("1e400", HUGE_VAL, HUGE_VAL), kLess);
  // A zero limit goes by the spelling: a text too small for a double is still not zero.
  EXPECT_EQ(compare_text_with_f64("1e-2000000", 0.0, 0.0), kGreater);
  EXPECT_EQ(compare_text_with_f64("-1e-2000000", -0.0, 0.0), kLess);
  EXPECT_EQ(compare_text_with_f64("-0.0", -0.0, 0.0), kEqual);
  // Integral limits beyond 64 bits are compared exactly too: the text and the limit share a double.
  EXPECT_EQ(compare_text_with_f64("100000000000000000000.5", 1e20, 1e20), kGreater);
  EXPECT_EQ(compare_text_with_f64("100000000000000000001", 1e20, 1e20), kGreater);
  EXPECT_EQ(compare_text_with_f64("99999999999999999999", 1e20, 1e20), kLess);
}

}  // namespace
}  // namespace kestrova::validator::numbers
