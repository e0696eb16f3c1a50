/*
 * Checks multipleOf from divisor text to answer: the form a divisor compiles to, exact decimal
 * divisibility, error text and trace outcomes. The multiple_of helper builds a validator at the
 * root location, and form_of reads the chosen form from it. One test goes below the validators and
 * compares the check on a parsed number with the check on its raw text, since both must decide
 * alike.
 */
#include "validator/keywords/multiple_of.h"

#include <gtest/gtest.h>

#include "../spine_fixtures.h"

namespace kestrova::validator::keywords {
namespace {

using testing::parse;

// Null comes back in two cases: a failed compile, which also fails the test, and a successful
// compile that produced no validator, which passes unnoticed. A divisor such as 1e1000001 takes
// the second path.
BoxedValidator multiple_of(std::string_view divisor) {
  const json::Value value = parse(divisor);
  auto compiled = compile_multiple_of(Location(), value);
  EXPECT_TRUE(compiled.has_value()) << divisor;
  return compiled ? std::move(*compiled) : nullptr;
}

// Dereferences without a null check, so the divisor must be one that compiles to a real validator.
MultipleOfForm form_of(std::string_view divisor) {
  const BoxedValidator validator = multiple_of(divisor);
  return dynamic_cast<const MultipleOfValidator&>(*validator).form();
}

// The spelling decides, not just the value: 5 becomes IntegralFloat but 5.0 and 1e3 become
// BigInteger, as does an integer too long for 64 bits. 0.1 keeps an exact fraction. 1e-1000001
// ends up as IntegralFloat, where a double can hold it only as 0.
TEST(MultipleOfCompile, DivisorForms) {
  EXPECT_EQ(form_of("5"), MultipleOfForm::IntegralFloat);
  EXPECT_EQ(form_of("-2"), MultipleOfForm::IntegralFloat);
  EXPECT_EQ(form_of("0"), MultipleOfForm::IntegralFloat);
  EXPECT_EQ(form_of("5.0"), MultipleOfForm::BigInteger);
  EXPECT_EQ(form_of("1e3"), MultipleOfForm::BigInteger);
  EXPECT_EQ(form_of("0.0"), MultipleOfForm::BigInteger);
  EXPECT_EQ(form_of("10000000000000000000000"), MultipleOfForm::BigInteger);
  EXPECT_EQ(form_of("0.1"), MultipleOfForm::ExactFraction);
  EXPECT_EQ(form_of("1e-1000001"), MultipleOfForm::IntegralFloat);
}

TEST(MultipleOfCompile, NonNumberFailsAndInfiniteDivisorGivesNothing) {
  const json::Value text = parse(R"("5")");
  auto failed = compile_multiple_of(Location::from_text("/a"), text);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(std::get<ExpectedTypes>(failed.error()->kind().payload()),
            ExpectedTypes::one(numbers::JsonType::Number));
  EXPECT_EQ(failed.error()->keyword_location().text(), "/a/multipleOf");

  // Too large for a double, which reads it as infinity. Compilation succeeds but holds a null
  // validator, so callers must tell an error, a validator and no validator apart.
  const json::Value huge = parse("1e1000001");
  auto none = compile_multiple_of(Location(), huge);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, nullptr);
}

struct Case {
  const char* divisor;
  const char* instance;
  bool multiple;
};

// Divisibility is decided on the decimal text: 0.3 is a multiple of 0.1, though dividing the
// doubles gives 2.9999999999999996. 9007199254740993.5 would round to the even 9007199254740994
// and wrongly pass for 2. 18446744073709551615 divides by 3, and the next integer leaves 1. Zero
// divisors depend on their form: 0 rejects even 0, while 0.0 accepts zero and rejects the rest.
// 1e-1000001 behaves like the divisor 0.
TEST(MultipleOfValidate, DecidesOnDecimalValues) {
  const Case cases[] = {
      {"0.01", "0.07", true},
      {"0.01", "0.075", false},
      {"0.1", "0.3", true},
      {"0.1", "3", true},
      {"0.1", "-3", true},
      {"0.1", "1e400", true},
      {"3", "9.5", false},
      {"3", "9.0", true},
      {"3", "9", true},
      {"3", "-9", true},
      {"3", "-10", false},
      {"3", "3.0000000000000000001", false},
      {"3", "18446744073709551615", true},
      {"3", "18446744073709551616", false},
      {"0.5", "3.0000000000000000001", false},
      {"2", "1e-400", false},
      {"2", "0e5", true},
      {"2", "0", true},
      {"2", "-0", true},
      {"7", "1e400", false},
      {"5", "1e400", true},
      {"2", "9007199254740993.5", false},
      {"10000000000000000000000", "30000000000000000000000", true},
      {"10000000000000000000000", "30000000000000000000001", false},
      {"10000000000000000000000", "3e22", true},
      {"10000000000000000000000", "1.5", false},
      {"-3", "9", true},
      {"-3", "9223372036854775806", true},
      {"-3", "9223372036854775807", false},
      {"-0.5", "1.5", true},
      {"0", "0", false},
      {"0", "5", false},
      {"0", "1e400", false},
      {"0.0", "0", true},
      {"0.0", "0.0", true},
      {"0.0", "5", false},
      {"0.0", "0.5", false},
      {"1e-1000001", "0", false},
  };
  ValidationContext context;
  for (const Case& c : cases) {
    const BoxedValidator validator = multiple_of(c.divisor);
    const json::Value instance = parse(c.instance);
    EXPECT_EQ(validator->is_valid(instance, context), c.multiple)
        << c.instance << " multipleOf " << c.divisor;
  }
}

TEST(MultipleOfValidate, MachineReadingAgreesWithTheText) {
  // These go straight into json::Number without the parser, which lets the list include "+6", a
  // spelling that JSON does not allow. The long integers sit at the edges of the signed and
  // unsigned 64-bit ranges, where a machine reading changes type or loses digits.
  const char* instances[] = {"0", "-0", "6", "-6", "7", "9223372036854775807", "-9223372036854775808",
                             "18446744073709551615", "18446744073709551616", "6.0", "1.5", "0.1",
                             "1e400", "+6"};
  const char* divisors[] = {"1", "2", "3", "-3", "7", "0.5", "0.1", "9007199254740992", "1e30"};
  for (const char* divisor_text : divisors) {
    const auto divisor = multiple_of_divisor(divisor_text);
    // The divisor may be absent, and the inner loop dereferences it for each instance.
    ASSERT_TRUE(divisor) << divisor_text;
    for (const char* text : instances) {
      EXPECT_EQ(number_is_multiple(*divisor, json::Number(text)),
                number_text_is_multiple(*divisor, text))
          << text << " multipleOf " << divisor_text;
    }
  }
}

TEST(MultipleOfValidate, ErrorShowsDivisorAsWritten) {
  const BoxedValidator validator = multiple_of("2.50");
  const json::Value seven = parse("7");
  ValidationContext context;
  const BoxedError error = validator->validate(seven, LazyLocation(), nullptr, context);
  ASSERT_NE(error, nullptr);
  // 7 / 2.50 is 2.8, so the check fails, and the message repeats the divisor with its trailing
  // zero.
  EXPECT_EQ(error->message(), "7 is not a multiple of 2.50");
  EXPECT_EQ(error->keyword_location().text(), "/multipleOf");
}

TEST(MultipleOfTrace, NonNumbersAreNotApplicable) {
  const BoxedValidator validator = multiple_of("2");
  ValidationContext context;
  testing::TraceRecorder recorder;
  EXPECT_TRUE(validator->trace(parse(R"("a")"), LazyLocation(), recorder, context));
  // The array is skipped as a whole: the 3 inside it is not tested, although it would fail on its
  // own.
  EXPECT_TRUE(validator->trace(parse("[3]"), LazyLocation(), recorder, context));
  EXPECT_FALSE(validator->trace(parse("3"), LazyLocation(), recorder, context));
  // Stops the test if events are missing, because the lines below index into the vector.
  ASSERT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events[0].outcome, testing::kNotApplicable);
  EXPECT_EQ(recorder.events[1].outcome, testing::kNotApplicable);
  EXPECT_EQ(recorder.events[2].outcome, testing::kViolated);
}

}  // namespace
}  // namespace kestrova::validator::keywords
