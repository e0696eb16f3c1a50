// Exact numeric bounds: number texts against double, BigInteger and exact-fraction limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "validator/numbers/bounds.h"

namespace kestrova::validator::numbers {
namespace {

constexpr BoundOperator kBelow = BoundOperator::Below;
constexpr BoundOperator kAtMost = BoundOperator::AtMost;
constexpr BoundOperator kAbove = BoundOperator::Above;
constexpr BoundOperator kAtLeast = BoundOperator::AtLeast;

struct BoundCase {
  std::string limit;
  BoundOperator op;
  std::string text;
  bool within;
};

void expect_cases(std::initializer_list<BoundCase> cases) {
  for (const BoundCase& c : cases) {
    EXPECT_EQ(number_text_within_bound(NumericBound::from_text(c.limit, c.op), c.text), c.within)
        << c.text << " against " << c.limit << " op " << int(c.op);
  }
}

TEST(NumericBoundForm, ChosenFromTheLimitText) {
  EXPECT_TRUE(std::holds_alternative<double>(NumericBound::from_text("9007199254740992", kBelow).limit));
  EXPECT_TRUE(std::holds_alternative<BigInteger>(NumericBound::from_text("9007199254740993", kBelow).limit));
  EXPECT_TRUE(std::holds_alternative<BigInteger>(NumericBound::from_text("5.0", kBelow).limit));
  EXPECT_TRUE(std::holds_alternative<ExactNumber>(NumericBound::from_text("0.1", kBelow).limit));
  EXPECT_EQ(std::get<double>(NumericBound::from_text("1e1000001", kBelow).limit), HUGE_VAL);
  EXPECT_EQ(std::get<double>(NumericBound::from_text("-1e1000001", kBelow).limit), -HUGE_VAL);
  EXPECT_EQ(std::get<double>(NumericBound::from_text("1e-1000001", kBelow).limit), 0.0);
}

TEST(NumericBoundDouble, MachineIntegersAndTies) {
  const NumericBound two_and_a_half{2.5, kBelow};
  EXPECT_TRUE(number_text_within_bound(two_and_a_half, "2"));
  EXPECT_FALSE(number_text_within_bound(two_and_a_half, "3"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{-2.5, kAbove}, "-2"));
  EXPECT_FALSE(number_text_within_bound(NumericBound{-2.5, kAbove}, "-3"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{2.0, kAtMost}, "2"));
  EXPECT_FALSE(number_text_within_bound(NumericBound{2.0, kBelow}, "2"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{9007199254740992.0, kAbove}, "9007199254740993"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{9007199254740992.0, kAbove}, "9007199254740993.5"));
  EXPECT_FALSE(number_text_within_bound(NumericBound{9007199254740992.0, kAbove}, "9007199254740992.0"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{1.0, kBelow}, "-1e400"));
  EXPECT_FALSE(number_text_within_bound(NumericBound{1.0, kBelow}, "1e400"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{1.0, kAtLeast}, "1e400"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{-5.0, kAbove}, "18446744073709551615"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{1e30, kBelow}, "18446744073709551615"));
  EXPECT_TRUE(number_text_within_bound(NumericBound{-1e30, kAbove}, "-9223372036854775808"));
}

// "greater than 0" and "at least 0" must not lose a non-zero text too small for a double.
TEST(NumericBoundDouble, ZeroLimitGoesBySpelling) {
  expect_cases({
      {"0", kAbove, "1e-2000000", true},
      {"0", kAtLeast, "1e-2000000", true},
      {"0", kAbove, "-1e-2000000", false},
      {"0", kAtLeast, "-1e-2000000", false},
      {"0", kAbove, "0.0e-9", false},
      {"0", kAtLeast, "-0", true},
      {"0", kBelow, "-1e-400", true},
  });
  EXPECT_TRUE(number_text_is_positive("1e-2000000"));
  EXPECT_FALSE(number_text_is_positive("0.000"));
  EXPECT_TRUE(number_text_is_non_negative("-0.0"));
  EXPECT_FALSE(number_text_is_non_negative("-1e-2000000"));
  EXPECT_FALSE(number_text_is_positive("x"));
}

TEST(NumericBoundBigInteger, ExactReadingsComeBeforeTheDouble) {
  const std::string ten_30 = "1000000000000000000000000000000";
  expect_cases({
      {ten_30, kAtMost, ten_30, true},
      {ten_30, kAtMost, "1000000000000000000000000000001", false},
      {ten_30, kAtMost, "12", true},
      {ten_30, kAtMost, "-18446744073709551615", true},
      // The fraction shares its double with the limit; only the exact reading tells them apart.
      {ten_30, kAtMost, "1000000000000000000000000000000.5", false},
      {ten_30, kBelow, "999999999999999999999999999999.5", true},
      {"9007199254740993", kAtLeast, "9007199254740992.5", false},
      {"-9007199254740993", kBelow, "-9007199254740993.5", true},
      // Beyond every reading: a tiny text acts as its double, a huge one as an infinity.
      {ten_30, kBelow, "1e-1000001", true},
      {ten_30, kBelow, "1e1000001", false},
      {ten_30, kAbove, "-1e1000001", false},
      {ten_30, kAbove, "", true},
      {ten_30, kAtMost, "", false},
  });
}

TEST(NumericBoundExact, FractionLimits) {
  expect_cases({
      {"0.1", kAbove, "0.1000000000000000000001", true},
      {"0.1", kAbove, "0.1", false},
      {"0.1", kAtLeast, "0.1", true},
      {"0.1", kBelow, "1e-1", false},
      {"0.1", kBelow, "0.09999999999999999999", true},
      {"0.5", kAtLeast, "1", true},
      {"-0.5", kAbove, "-1", false},
      {"0.5", kAtLeast, "18446744073709551615", true},
      {"0.5", kAtLeast, "-9223372036854775808", false},
      {"0.5", kAtMost, "100000000000000000000000", false},
      {"0.5", kAtLeast, "1e-1000001", false},
      // No reading at all satisfies an exact limit, whatever the operator.
      {"0.3333", kBelow, "1e1000001", true},
      {"0.3333", kBelow, "-1e1000001", true},
      {"0.3333", kAbove, "-1e1000001", true},
  });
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
