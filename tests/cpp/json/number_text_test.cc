/*
 * Pins down how number text is recognised, how doubles are written and how text is read back into
 * doubles. One scanner serves two grammars, strict JSON and the looser parameter text, and the
 * reader takes the same grammar choice. Written text must be valid JSON and must read back to the
 * same double, sign of zero included. Values out of range are reported through an overflow flag,
 * not as a refusal.
 */
#include "json/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::json {
namespace {

// Both grammars of the one scanner, case by case: what JSON accepts, and what parameter text read
// into a number accepts.
TEST(NumberText, EachGrammarAcceptsExactlyItsTexts) {
  struct Case {
    std::string_view text;
    bool json;
    bool parameter;
  } cases[] = {
      {"0", true, true},
      {"-0", true, true},
      {"7", true, true},
      {"-12.50", true, true},
      {"1e5", true, true},
      {"1E+5", true, true},
      {"2.5e-3", true, true},
      {"+7", false, true},
      {"+1.5e2", false, true},
      {"01", false, true},
      {"-007.5", false, true},
      {"1.", false, true},
      {".5", false, true},
      {"-.5e1", false, true},
      {"5.e3", false, true},
      {"", false, false},
      {"-", false, false},
      {"+", false, false},
      {".", false, false},
      {"-.", false, false},
      {"e5", false, false},
      {"1e", false, false},
      {"1e+", false, false},
      {"1.5.2", false, false},
      {"--1", false, false},
      {"+-1", false, false},
      {" 1", false, false},
      {"1 ", false, false},
      {"0x10", false, false},
      {"1_000", false, false},
      {"Infinity", false, false},
      {"NaN", false, false},
      {"\xEF\xBC\x91", false, false},  // a full-width digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_number_text(c.text, NumberGrammar::Json), c.json) << c.text;
    // The JSON shorthand must agree with the general function in each case.
    EXPECT_EQ(is_json_number_text(c.text), c.json) << c.text;
    EXPECT_EQ(is_number_text(c.text, NumberGrammar::ParameterText), c.parameter) << c.text;
  }
}

TEST(DoubleText, WritesShortestDigitsWithDecimalOrExponentForm) {
  // Plain decimals run from 0.00001 up to just below 1e16, and exponent form takes over on both
  // sides: 0.000001 becomes 1e-6 and 1e16 becomes 1e+16. A whole number in decimal form gets ".0",
  // and a positive exponent carries its plus sign.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5.0, "5.0"},
      {1e3, "1000.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1234567890123456.0, "1234567890123456.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {-2.5e300, "-2.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(double_text(c.value), std::optional<std::string>(c.text)) << c.text;
    // Every written text is a JSON number that reads back to the same double.
    ASSERT_TRUE(is_json_number_text(c.text)) << c.text;
    // If the conversion failed, this would stay 0.0 and the comparison below would catch it for
    // any nonzero case.
    double back = 0.0;
    const std::string text = c.text;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // -0.0 == 0.0 is true, so the value comparison alone would miss a lost minus sign.
    EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.text;
    EXPECT_EQ(back, c.value) << c.text;
  }
}

// Out of range is told from the digits and the exponent together: below the smallest double reads
// as zero with the text's sign, beyond the largest is an overflow, never zero.
TEST(ReadDouble, ReadsTheGrammarAndTellsOverflowFromUnderflow) {
  // 400 places go past the range of a double in either direction, since the largest is about
  // 1.8e308. Digits alone can therefore overflow or underflow, and an exponent can bring them
  // back.
  const std::string zeros(400, '0');
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The size comes from digits and exponent combined. "1" with 400 zeros and e-500 is
  // 10^(400-500), an ordinary 1e-100. "0." with 400 zeros and 1e800 is 10^(-401+800) = 1e399,
  // which overflows although the digits alone look tiny. The last exponent does not fit in 64
  // bits, yet must still read as zero.
  struct Case {
    std::string text;
    NumberGrammar grammar;
    // Holds std::nullopt when the grammar refuses the text. Overflow is not a refusal: it has a
    // value, infinity with the text's sign.
    std::optional<double> value;
    bool overflow;
  } cases[] = {
      {"1.5", NumberGrammar::Json, 1.5, false},
      {"+1.5", NumberGrammar::Json, std::nullopt, false},
      {"+1.5", NumberGrammar::ParameterText, 1.5, false},
      {".5", NumberGrammar::ParameterText, 0.5, false},
      {"-007.", NumberGrammar::ParameterText, -7.0, false},
      {"1e", NumberGrammar::ParameterText, std::nullopt, false},
      {"inf", NumberGrammar::ParameterText, std::nullopt, false},
      {"1e400", NumberGrammar::Json, kInf, true},
      {"-1e400", NumberGrammar::ParameterText, -kInf, true},
      {"1" + zeros, NumberGrammar::Json, kInf, true},
      {"0." + zeros + "1e800", NumberGrammar::Json, kInf, true},
      {"1" + zeros + "e-500", NumberGrammar::Json, 1e-100, false},
      {"1e-400", NumberGrammar::Json, 0.0, false},
      {"-1e-400", NumberGrammar::Json, -0.0, false},
      {"0." + zeros + "1", NumberGrammar::Json, 0.0, false},
      {"1" + zeros + "e-99999999999999999999", NumberGrammar::Json, 0.0, false},
  };
  for (const Case& c : cases) {
    const std::optional<DoubleReading> reading = read_double(c.text, c.grammar);
    // Stops here on a disagreement, because the lines below read both optionals.
    ASSERT_EQ(reading.has_value(), c.value.has_value()) << c.text;
    if (!reading) continue;
    EXPECT_EQ(reading->value, *c.value) << c.text;
    EXPECT_EQ(std::signbit(reading->value), std::signbit(*c.value)) << c.text;
    EXPECT_EQ(reading->overflow, c.overflow) << c.text;
  }
}

// JSON has no spelling for infinity or NaN, so the writer returns nothing instead of inventing
// one.
TEST(DoubleText, RefusesValuesJsonCannotHold) {
  EXPECT_EQ(double_text(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(double_text(-std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(double_text(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  // The appending form reports failure by returning false and must leave the caller's string
  // untouched, with no partial text.
  std::string out = "x";
  EXPECT_FALSE(append_double_text(out, std::numeric_limits<double>::infinity()));
  EXPECT_EQ(out, "x");
}

}  // namespace
}  // namespace kestrova::json
