// The number readings and the two exact readers, on the texts where their declines matter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "validator/numbers/big_integer.h"
#include "validator/numbers/exact_number.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {
namespace {

// Turns a declined text into "none", so that one table can hold both values and refusals.
std::string big_text(std::string_view text) {
  const std::optional<BigInteger> value = parse_big_integer(text);
  return value ? value->to_mpz().get_str() : "none";
}

// GMP prints the fraction in lowest terms and drops a denominator of 1, so 1.0 shows as "1" and
// 15e-1 as "3/2".
std::string fraction_text(std::string_view text) {
  const std::optional<ExactNumber> value = parse_exact_fraction(text);
  if (!value) return "none";
  return value->value().get_str();
}

TEST(NumberReadings, DecomposeAcceptsOnlyTheGrammar) {
  // The last text is well formed, but its exponent does not fit in 64 bits, and that is declined
  // as well. A leading plus is refused here although read_u64 takes one.
  for (const char* text : {".5", "1.", "1.e5", "1e", "1e+", "+1", "01x", "", "-", "1e99999999999999999999"}) {
    EXPECT_FALSE(decompose_number_text(text)) << text;
  }
  // Sign and point are removed but the leading zero stays, so the value is 25 times 10^(3 - 2),
  // negated: -250. The exponent is stored as written, not reduced by the fraction digits.
  const std::optional<DecomposedNumber> parts = decompose_number_text("-0.25E+3");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->digits, "025");
  EXPECT_EQ(parts->fraction_digits, 2u);
  EXPECT_EQ(parts->exponent, 3);
  EXPECT_TRUE(parts->negative);
}

TEST(NumberReadings, MachineReadingsAndOutOfRangeDoubles) {
  EXPECT_EQ(read_u64("+18446744073709551615"), 18446744073709551615u);
  EXPECT_FALSE(read_u64("18446744073709551616"));
  EXPECT_FALSE(read_u64("-1"));
  EXPECT_EQ(read_i64("-9223372036854775808"), INT64_MIN);
  // One sign may lead the digits, not two.
  EXPECT_FALSE(read_i64("+-5"));
  EXPECT_FALSE(read_i64("1.0"));
  // Beyond the double range the reading is an infinity or a zero of the text's sign.
  EXPECT_EQ(read_f64("1e400"), HUGE_VAL);
  EXPECT_EQ(read_f64("-1.5e400"), -HUGE_VAL);
  EXPECT_EQ(read_f64("1e-400"), 0.0);
  // Negative zero compares equal to 0.0, so only the sign bit shows that the minus survived the
  // underflow.
  EXPECT_TRUE(std::signbit(*read_f64("-1e-400")));
  EXPECT_EQ(read_f64("0.00000000000000000000000000001e-400"), 0.0);
  // An exponent too large for decompose_number_text is no refusal here: the reading still
  // saturates to infinity.
  EXPECT_EQ(read_f64("1e99999999999999999999"), HUGE_VAL);
  EXPECT_FALSE(read_f64("inf"));
  EXPECT_FALSE(read_f64("nan"));
  // The finite reader declines what read_f64 gives as an infinity.
  EXPECT_FALSE(read_finite_f64("1e400"));
}

// The sign must come from the characters, not from a double: 1e-2000000 would read as zero but its
// sign is 1. When all digits before the exponent are zero, the sign is 0, whatever the minus or
// the exponent says.
TEST(NumberReadings, SignFromSpelling) {
  EXPECT_EQ(number_text_sign("1e-2000000"), 1);
  EXPECT_EQ(number_text_sign("-1e-2000000"), -1);
  EXPECT_EQ(number_text_sign("-0.000e7"), 0);
  EXPECT_FALSE(number_text_sign("abc"));
}

// The exact order of two number texts, whatever their magnitude: texts beyond every machine and
// exact reading (exponents past a million either way) order like any other.
TEST(NumberTextOrder, ExactAtEveryMagnitude) {
  const std::string ten_30 = "1000000000000000000000000000000";
  struct Case {
    std::string a;
    std::string b;
    int order;  // a against b
  };
  // Several pairs spell one value in two ways or hide the larger one: 10e1048576 equals 1e1048577,
  // and 1000000e-1000005 is 10^-999999, which is above 1e-1000000. Exponents alone therefore do
  // not settle the order; the digits in front count too.
  const std::vector<Case> cases = {
      {"2", "2.5", -1},
      {"3", "2.5", 1},
      {"-2", "-2.5", 1},
      {"2", "2.0", 0},
      {"9007199254740993", "9007199254740992", 1},
      {"9007199254740993.5", "9007199254740992", 1},
      {"9007199254740992.0", "9007199254740992", 0},
      {"18446744073709551615", "1e30", -1},
      {"-9223372036854775808", "-1e30", 1},
      {"1e400", "1", 1},
      {"-1e400", "1", -1},
      {ten_30, "1000000000000000000000000000001", -1},
      {"1000000000000000000000000000000.5", ten_30, 1},
      {"999999999999999999999999999999.5", ten_30, -1},
      {"0.1000000000000000000001", "0.1", 1},
      {"1e-1", "0.1", 0},
      {"0.09999999999999999999", "0.1", -1},
      {"-1e-400", "0", -1},
      {"0.0e-9", "0", 0},
      {"-0", "0", 0},
      // Beyond the exact readers.
      {"1e1048576", "1e1048577", -1},
      {"-1e1048577", "-1e1048576", -1},
      {"1e-2000000", "2e-2000000", -1},
      {"1e-2000000", "0", 1},
      {"-1e-2000000", "0", -1},
      {"1e400", "1e2000000", -1},
      {"1e1500000", "1e2000000", -1},
      {"1e1000001", ten_30, 1},
      {"1e-1000001", ten_30, -1},
      {"-1e1000001", "0.3333", -1},
      {"1000000e-1000005", "1e-1000000", 1},
      {"10e1048576", "1e1048577", 0},
      {"0.001e2000003", "1E2000000", 0},
      {"1e99999999999999999999999999999999999999", "1e99999999999999999999999999999999999998", 1},
      {"1e-99999999999999999999999999999999999999", "1e-99999999999999999999999999999999999998", -1},
      {"1.5e00000000000000000000000000000000000000000000000000000000000000001", "15", 0},
  };
  for (const Case& c : cases) {
    const std::optional<std::strong_ordering> order = compare_number_texts(c.a, c.b);
    // Stops the test on a missing order, since the next line dereferences it.
    ASSERT_TRUE(order.has_value()) << c.a << " vs " << c.b;
    EXPECT_EQ(*order, c.order <=> 0) << c.a << " vs " << c.b;
    const std::optional<std::strong_ordering> back = compare_number_texts(c.b, c.a);
    ASSERT_TRUE(back.has_value()) << c.b << " vs " << c.a;
    // Swapping the texts must give the mirrored order, which catches a rule applied to one side
    // only.
    EXPECT_EQ(*back, 0 <=> c.order) << c.b << " vs " << c.a;
  }
  EXPECT_FALSE(compare_number_texts("", "1"));
  EXPECT_FALSE(compare_number_texts("1", "x"));
}

// Plain integers up to 2^53 in magnitude are declined, and 2^53 + 1 is the first one read. The
// limit concerns spelling: "1.0" and "100e-2" are both read as 1. Values that are not whole are
// declined, as are exponents past a million, except that a zero such as 0.0e-5000000 is still
// read.
TEST(BigIntegerReader, ReadsIntegersAndDeclinesTheRest) {
  const std::string twenty_three = "12345678901234567890123";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"12", "none"},
      {"-9007199254740992", "none"},
      {"9007199254740993", "9007199254740993"},
      {"-9007199254740993", "-9007199254740993"},
      {twenty_three, twenty_three},
      {"-" + twenty_three, "-" + twenty_three},
      {"1.0", "1"},
      {"100e-2", "1"},
      {"1.50e1", "15"},
      {"1e3", "1000"},
      {"1.5", "none"},
      {"1e-1", "none"},
      {"1e1000001", "none"},
      {"0.0e-5000000", "0"},
      {"-0.0", "0"},
      {"1.0e-1000001", "none"},
      {"1e99999999999999999999", "none"},
      {"1x", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(big_text(c.text), c.expected) << c.text;

  const std::optional<BigInteger> million = parse_big_integer("1e1000000");
  // A million is the largest exponent the reader takes, as 1e1000001 is declined above. The
  // expected power is computed by GMP directly, so it does not depend on the reader.
  ASSERT_TRUE(million);
  mpz_class expected;
  mpz_ui_pow_ui(expected.get_mpz_t(), 10, 1000000);
  EXPECT_EQ(million->to_mpz(), expected);
  // Zero has a sign value of its own, so the minus in the text is lost.
  EXPECT_EQ(parse_big_integer("-0.0")->sign(), BigSign::NoSign);
}

// Words are stored from the least significant up, and the sign is kept apart: -2^64 is the words 0
// and 1 with Minus, while 2^64 - 1 still fits in one word. Zero has no words at all.
TEST(BigIntegerReader, DigitsAreSixtyFourBitWordsWithOneInline) {
  const std::optional<BigInteger> one_digit = parse_big_integer("18446744073709551615");
  ASSERT_TRUE(one_digit);
  ASSERT_EQ(one_digit->digits().size(), 1u);
  EXPECT_EQ(one_digit->digits()[0], UINT64_MAX);
  const std::optional<BigInteger> two_digits = parse_big_integer("-18446744073709551616");
  ASSERT_TRUE(two_digits);
  ASSERT_EQ(two_digits->digits().size(), 2u);
  EXPECT_EQ(two_digits->digits()[0], 0u);
  EXPECT_EQ(two_digits->digits()[1], 1u);
  EXPECT_EQ(two_digits->sign(), BigSign::Minus);
  EXPECT_TRUE(BigInteger().digits().empty());
}

TEST(BigIntegerReader, OrdersAgainstMachineIntegers) {
  const BigInteger big = *parse_big_integer("18446744073709551616");
  EXPECT_EQ(big.compare_u64(UINT64_MAX), std::strong_ordering::greater);
  // One below INT64_MIN, the nearest value that a signed 64-bit integer cannot hold.
  const BigInteger negative = *parse_big_integer("-9223372036854775809");
  EXPECT_EQ(negative.compare_i64(INT64_MIN), std::strong_ordering::less);
  // The magnitude of INT64_MIN, 2^63, does not fit in a signed 64-bit integer, so this case
  // catches a conversion that simply negates.
  EXPECT_EQ(BigInteger::from_i64(INT64_MIN).compare_i64(INT64_MIN), std::strong_ordering::equal);
  EXPECT_EQ(negative.compare(big), std::strong_ordering::less);
  // 2^64 is a power of two and converts exactly; 1e400 is too large for a double and becomes an
  // infinity.
  EXPECT_EQ(big.to_f64(), 18446744073709551616.0);
  EXPECT_EQ(parse_big_integer("1e400")->to_f64(), HUGE_VAL);
  EXPECT_EQ(parse_big_integer("-1e300")->to_f64(), -1e300);
}

// What counts is the number of digits left after the point once the exponent is applied. "1.0e0"
// keeps one and is read as 1, "1.0e1" keeps none and is declined, and "1.25e-1" has three and
// gives 125/1000 = 1/8. An exponent of -1000001 is too far out and is declined.
TEST(ExactFractionReader, ReadsFractionsAndDeclinesIntegers) {
  const std::string twenty_three = "12345678901234567890123";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"12", "none"},        {"-3", "none"},        {twenty_three, "none"}, {"1.5", "3/2"},
      {"-2.5", "-5/2"},      {"1.0", "1"},          {"15e-1", "3/2"},       {"1e0", "none"},
      {"1.5e1", "none"},     {"1.0e1", "none"},     {"1.0e0", "1"},         {"1e-1000001", "none"},
      {"1.25e-1", "1/8"},    {"0.0e-3", "0"},       {"", "none"},           {"1.", "none"},
      {"+0.5", "1/2"},
  };
  for (const auto& c : cases) EXPECT_EQ(fraction_text(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kestrova::validator::numbers
