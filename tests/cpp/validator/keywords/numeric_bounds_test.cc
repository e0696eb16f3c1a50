/*
 * Checks the four numeric bounds from limit text to answer: the form a limit is stored in, exact
 * comparison with instances, errors, traces, and the draft 4 style where a boolean flag makes a
 * bound strict. The bound helper compiles a single keyword, while draft4 compiles it together with
 * its parent schema. Many rows are chosen because the doubles tie, overflow or vanish, so the
 * answer has to come from the digits. A cross check holds the parsed number and its raw text to
 * the same results.
 */
#include "validator/keywords/numeric_bounds.h"

#include <gtest/gtest.h>

#include "../spine_fixtures.h"

namespace kestrova::validator::keywords {
namespace {

using testing::parse;

// An empty location makes the keyword sit directly under the root, so errors and traces show paths
// such as "/minimum".
BoxedValidator bound(BoundKeyword keyword, std::string_view limit) {
  const json::Value value = parse(limit);
  auto compiled = compile_numeric_bound(keyword, Location(), value);
  EXPECT_TRUE(compiled.has_value()) << limit;
  return compiled ? std::move(*compiled) : nullptr;
}

// Casts the index of the active alternative to the enum, so the enumerators must stay in the same
// order as the alternatives of BoundLimit. Reordering either one alone would make this report
// wrong forms.
BoundLimitForm form_of(std::string_view limit) {
  return static_cast<BoundLimitForm>(bound_limit_from_text(limit).index());
}

// The spelling matters as well as the size. Plain digits up to 18446744073709551615 are Unsigned,
// and a leading minus gives Signed down to -9223372036854775808, even for -0. One step past either
// edge becomes Integer, as does a whole number written 1.0 or 1e3. 0.1 is kept as a Fraction, and
// exponents such as 2000000 leave only a double.
TEST(NumericBoundCompile, LimitFormIsTheCheapestExactOne) {
  const std::pair<const char*, BoundLimitForm> cases[] = {
      {"10", BoundLimitForm::Unsigned},
      {"18446744073709551615", BoundLimitForm::Unsigned},
      {"-10", BoundLimitForm::Signed},
      {"-0", BoundLimitForm::Signed},
      {"-9223372036854775808", BoundLimitForm::Signed},
      {"-9223372036854775809", BoundLimitForm::Integer},
      {"18446744073709551616", BoundLimitForm::Integer},
      {"1.0", BoundLimitForm::Integer},
      {"1e3", BoundLimitForm::Integer},
      {"0.1", BoundLimitForm::Fraction},
      {"1e2000000", BoundLimitForm::Float},
      {"-1e2000000", BoundLimitForm::Float},
      {"1e-2000000", BoundLimitForm::Float},
  };
  for (const auto& [text, form] : cases) EXPECT_EQ(form_of(text), form) << text;
  // In the Float form the stored double has lost the magnitude: it is an infinity or 0. That is
  // why the comparison functions also take the text of the limit.
  EXPECT_EQ(std::get<double>(bound_limit_from_text("1e2000000")), HUGE_VAL);
  EXPECT_EQ(std::get<double>(bound_limit_from_text("-1e2000000")), -HUGE_VAL);
  EXPECT_EQ(std::get<double>(bound_limit_from_text("1e-2000000")), 0.0);
}

struct BoundCase {
  BoundKeyword keyword;
  const char* limit;
  const char* instance;
  bool valid;
};

constexpr BoundKeyword kMin = BoundKeyword::Minimum;
constexpr BoundKeyword kMax = BoundKeyword::Maximum;
constexpr BoundKeyword kExMin = BoundKeyword::ExclusiveMinimum;
constexpr BoundKeyword kExMax = BoundKeyword::ExclusiveMaximum;

// 4.99999999999999999999 rounds to 5 as a double, and 9007199254740993 rounds to 9007199254740992,
// so a double alone would accept both against those limits. With huge exponents both sides may
// collapse: 1e-2000000 and 2e-2000000 both read as 0, yet the second is greater. Shifted spellings
// count by value: 1000000e-1000005 is 1e-999999, above the limit 1e-1000000, and 0.00001e1000006
// is 1e1000001.
TEST(NumericBoundValidate, ComparesDecimalValuesExactly) {
  const BoundCase cases[] = {
      // Unsigned limit: the text decides where the double ties.
      {kMin, "5", "5", true},
      {kMin, "5", "5.0", true},
      {kMin, "5", "5.00000000000000000001", true},
      {kMin, "5", "4.99999999999999999999", false},
      {kMin, "5", "-0", false},
      {kMin, "5", "1e400", true},
      {kMin, "5", "-1e400", false},
      {kMax, "18446744073709551615", "18446744073709551615", true},
      {kMax, "18446744073709551615", "18446744073709551616", false},
      {kMax, "9007199254740992", "9007199254740993", false},
      {kExMin, "0", "0", false},
      {kExMin, "0", "-0", false},
      {kExMin, "0", "1e-400", true},
      {kExMin, "0", "-1e-400", false},
      // Beyond every exact reading and 0 as a double: the spelling gives the sign.
      {kExMin, "0", "1e-1000001", true},
      {kExMin, "0", "-1e-1000001", false},
      {kMin, "0", "-1e-1000001", false},
      {kMin, "-0", "1e-1000001", true},
      {kExMax, "-0", "-1e-1000001", true},
      {kExMax, "3", "7", false},
      {kExMax, "3", "2.9999999999999999999", true},
      // Signed limit.
      {kMax, "-9223372036854775808", "-9223372036854775809", true},
      {kMax, "-9223372036854775808", "-9223372036854775807", false},
      {kMax, "-9223372036854775808", "0", false},
      {kMin, "-0", "0", true},
      {kExMin, "-0", "0", false},
      {kMin, "-3", "-3.0000000000000000001", false},
      // Integer limit: exact readings first, also for non-integral instances.
      {kMin, "5.0", "4.99999999999999999999", false},
      {kMin, "5.0", "4.9", false},
      {kMin, "5.0", "5", true},
      {kMax, "18446744073709551616", "18446744073709551616.5", false},
      {kMax, "18446744073709551616", "18446744073709551615", true},
      {kMax, "1e3", "1000.0000000000000000001", false},
      // Fraction limit.
      {kExMax, "0.1", "0.1", false},
      {kExMax, "0.1", "0.09999999999999999999", true},
      {kExMax, "0.1", "1e-1", false},
      {kMin, "0.5", "1", true},
      {kMin, "0.5", "0", false},
      {kMin, "0.5", "1e1000001", true},
      {kMin, "0.5", "-1e1000001", false},
      {kMax, "0.5", "1e1000001", false},
      {kMax, "0.5", "-1e1000001", true},
      // Float limits beyond the exact readers.
      {kMax, "1e1000001", "1.5", true},
      {kMax, "1e1000001", "1e1000002", false},
      {kMin, "-1e1000001", "-1e1000002", false},
      {kMin, "-1e1000001", "-18446744073709551616", true},
      {kMax, "1e2000000", "1e1500000", true},
      {kMax, "1e1500000", "1e2000000", false},
      {kExMax, "1e2000000", "1e400", true},
      {kMin, "-1e2000000", "-1e1500000", true},
      {kExMin, "1e-2000000", "2e-2000000", true},
      {kMin, "2e-2000000", "1e-2000000", false},
      {kExMin, "1e-2000000", "0", false},
      {kMin, "-1e-2000000", "0", true},
      // Texts beyond the exact readers against exact limits.
      {kMin, "1e-1000000", "1000000e-1000005", true},
      {kExMax, "1e-1000000", "1e-1000001", true},
      {kMax, "1000000000000000000000", "1e1000001", false},
      {kExMin, "1000000000000000000000", "0.00001e1000006", true},
  };
  // Shared by all the rows, so one check must not leave state behind that affects the next.
  ValidationContext context;
  for (const BoundCase& c : cases) {
    const BoxedValidator validator = bound(c.keyword, c.limit);
    const json::Value instance = parse(c.instance);
    EXPECT_EQ(validator->is_valid(instance, context), c.valid)
        << bound_keyword_name(c.keyword) << " " << c.limit << " vs " << c.instance;
  }
}

// The machine reading kept beside a number must give the answers of the text's exact readings for
// every limit form: integers at the 2^53, 2^63 and 2^64 edges, exact and rounded fractions, ties
// with the limit after rounding, and texts beyond the double range.
TEST(NumericBoundValidate, MachineReadingAgreesWithTheText) {
  // Neighbours such as 9007199254740992 and 9007199254740993 share a double, and 5, 5.0 and
  // 5.00000000000000000001 tie after rounding. The strings go straight into json::Number, so "+3"
  // can appear although JSON does not allow it.
  const char* instances[] = {
      "0", "-0", "0.0", "-0.0", "5", "-5", "4", "6", "5.0", "5.5", "5.50", "-5.5", "0.1",
      "0.30000000000000004", "4.99999999999999999999", "5.00000000000000000001", "1e1", "2.5e-1",
      "9007199254740991", "9007199254740992", "9007199254740993", "9007199254740993.0",
      "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
      "18446744073709551615", "18446744073709551616", "1e19", "1.8446744073709551615e19",
      "1e30", "-1e30", "1e-30", "1e-400", "-1e-400", "1e400", "-1e400", "1e1000001", "+3",
      "1e-2000000", "2e-2000000", "-1e-2000000", "1e2000000"};
  // Several limits also occur among the instances, so equality is met on both sides, where the
  // strict and the plain keywords must part.
  const char* limits[] = {"0", "-0", "5", "-5", "5.5", "0.1", "9007199254740993",
                          "9223372036854775807", "18446744073709551615", "-9223372036854775808",
                          "1e30", "-1e30", "1e-30", "1e400", "0.30000000000000004",
                          "1e-2000000", "-1e2000000", "1e1500000"};
  const BoundKeyword keywords[] = {BoundKeyword::Minimum, BoundKeyword::Maximum,
                                   BoundKeyword::ExclusiveMinimum, BoundKeyword::ExclusiveMaximum};
  for (const char* limit_text : limits) {
    // Parsed once per limit and reused for all instances and keywords; the text travels with it,
    // because a Float limit cannot be told from its neighbours by the double.
    const BoundLimit limit = bound_limit_from_text(limit_text);
    for (const char* text : instances) {
      const json::Number number(text);
      for (const BoundKeyword keyword : keywords) {
        // Neither side is compared with a known answer, so this catches a difference between the
        // two readings but not an error they share. The table in the previous test supplies the
        // known answers.
        EXPECT_EQ(number_satisfies_bound(keyword, limit, number, limit_text),
                  number_text_satisfies_bound(keyword, limit, text, limit_text))
            << text << " " << bound_keyword_name(keyword) << " " << limit_text;
      }
    }
  }
}

TEST(NumericBoundValidate, ErrorCarriesLimitAsWritten) {
  const BoxedValidator validator = bound(kExMax, "3");
  const json::Value instance = parse("7");
  ValidationContext context;
  const BoxedError error = validator->validate(instance, LazyLocation(), nullptr, context);
  ASSERT_NE(error, nullptr);
  // The code names the strict keyword, and the message says "or equal to" because an instance
  // equal to the limit would fail as well.
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::ExclusiveMaximum));
  EXPECT_EQ(error->message(), "7 is greater than or equal to the maximum of 3");
  EXPECT_EQ(error->keyword_location().text(), "/exclusiveMaximum");

  const BoxedValidator minimum = bound(kMin, "2.50");
  const json::Value low = parse("1");
  const BoxedError low_error = minimum->validate(low, LazyLocation(), nullptr, context);
  ASSERT_NE(low_error, nullptr);
  // The limit is quoted with its trailing zero, as written in the schema.
  EXPECT_EQ(low_error->message(), "1 is less than the minimum of 2.50");
}

TEST(NumericBoundCompile, NonNumberIsTypeErrorAtTheKeyword) {
  const json::Value value = parse(R"("5")");
  auto compiled = compile_numeric_bound(kMin, Location::from_text("/a"), value);
  ASSERT_FALSE(compiled.has_value());
  // The payload names Number as the one accepted type; the string "5" is not converted even though
  // its content looks like a number.
  EXPECT_EQ(std::get<ExpectedTypes>(compiled.error()->kind().payload()),
            ExpectedTypes::one(numbers::JsonType::Number));
  EXPECT_EQ(compiled.error()->keyword_location().text(), "/a/minimum");
  EXPECT_EQ(compiled.error()->value_location().text(), "");
}

TEST(NumericBoundTrace, NonNumbersAreNotApplicable) {
  const BoxedValidator validator = bound(kMin, "3");
  ValidationContext context;
  testing::TraceRecorder recorder;
  const json::Value text = parse(R"("abc")");
  const json::Value two = parse("2");
  // A string passes a numeric bound, so trace returns true, but the event says not applicable.
  // Coverage can then tell a check that passed from one that did not apply.
  EXPECT_TRUE(validator->trace(text, LazyLocation(), recorder, context));
  EXPECT_FALSE(validator->trace(two, LazyLocation(), recorder, context));
  const std::vector<testing::RecordedEvent> expected = {
      {"", "/minimum", testing::kNotApplicable},
      {"", "/minimum", testing::kViolated},
  };
  EXPECT_EQ(recorder.events, expected);
  // Validation agrees with the trace: an instance that is not a number gives no error.
  EXPECT_EQ(validator->validate(text, LazyLocation(), nullptr, context), nullptr);
}

// ---- draft 4 ----

BoxedValidator draft4(BoundKeyword keyword, std::string_view parent_json) {
  const json::Value parent = parse(parent_json);
  // The lookup gives a pointer that the next line dereferences, so parent_json must contain the
  // bound's own member; the exclusive flag may be absent.
  const json::Value* value = parent.get(bound_keyword_name(keyword));
  // The whole parent is passed besides the limit, because the flag that makes the bound strict is
  // a sibling member and not part of the value.
  auto compiled = compile_bound_draft4(keyword, Location::from_text("/s"), parent, *value);
  EXPECT_TRUE(compiled.has_value()) << parent_json;
  return compiled ? std::move(*compiled) : nullptr;
}

TEST(Draft4ExclusiveBound, TrueFlagMakesTheBoundStrict) {
  const BoxedValidator validator = draft4(kMax, R"({"maximum": 10, "exclusiveMaximum": true})");
  // A pointer cast gives null on a mismatch instead of throwing, so this checks the concrete type.
  ASSERT_NE(dynamic_cast<const Draft4ExclusiveBoundValidator*>(validator.get()), nullptr);
  ValidationContext context;
  const json::Value ten = parse("10");
  const json::Value below = parse("9.99");
  // As a double this is exactly 10. It is rejected either way, but the limit itself is what the
  // strict bound adds, and that is checked with ten below.
  const json::Value tiny_above = parse("10.00000000000000000001");
  EXPECT_TRUE(validator->is_valid(below, context));
  EXPECT_FALSE(validator->is_valid(tiny_above, context));
  const BoxedError error = validator->validate(ten, LazyLocation(), nullptr, context);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::ExclusiveMaximum));
  // The error points at the flag's keyword, while the payload checked below is the limit 10 from
  // "maximum" and not the value true.
  EXPECT_EQ(error->keyword_location().text(), "/s/exclusiveMaximum");
  EXPECT_EQ(std::get<json::Value>(error->kind().payload()), parse("10"));
  EXPECT_EQ(validator->keyword_location().text(), "/s/exclusiveMaximum");
}

// Only the boolean true makes the bound strict. False, the number 1, the string "yes" and a
// missing member all give the ordinary validator: 10 itself is accepted and the location stays at
// "maximum".
TEST(Draft4ExclusiveBound, OtherFlagsLeaveAPlainBound) {
  for (const char* parent : {R"({"maximum": 10, "exclusiveMaximum": false})",
                             R"({"maximum": 10, "exclusiveMaximum": 1})",
                             R"({"maximum": 10, "exclusiveMaximum": "yes"})",
                             R"({"maximum": 10})"}) {
    const BoxedValidator validator = draft4(kMax, parent);
    EXPECT_EQ(dynamic_cast<const Draft4ExclusiveBoundValidator*>(validator.get()), nullptr);
    ValidationContext context;
    EXPECT_TRUE(validator->is_valid(parse("10"), context)) << parent;
    EXPECT_EQ(validator->keyword_location().text(), "/s/maximum");
  }
}

TEST(Draft4ExclusiveBound, NonNumberFailsAtTheExclusiveKeyword) {
  const json::Value parent = parse(R"({"maximum": "10", "exclusiveMaximum": true})");
  // The wrong value, the string "10", belongs to "maximum", but with the flag set the error is
  // located at "exclusiveMaximum". Code that maps errors back to the schema must expect this.
  auto compiled = compile_bound_draft4(kMax, Location::from_text("/s"), parent, *parent.get("maximum"));
  ASSERT_FALSE(compiled.has_value());
  EXPECT_EQ(compiled.error()->keyword_location().text(), "/s/exclusiveMaximum");
}

// The coverage tracer relies on this exact sequence: the exclusive keyword first, then the bound.
TEST(Draft4ExclusiveBound, GoldenTraceEvents) {
  const BoxedValidator maximum = draft4(kMax, R"({"maximum": 10, "exclusiveMaximum": true})");
  const BoxedValidator minimum = draft4(kMin, R"({"minimum": 0, "exclusiveMinimum": true})");
  ValidationContext context;
  testing::TraceRecorder recorder;
  const LazyLocation root;
  // Tracing at index 3 shows that the instance location handed in reaches both events of a pair as
  // "/3".
  const LazyLocation at = root.push_index(3);
  EXPECT_FALSE(maximum->trace(parse("10"), at, recorder, context));
  EXPECT_TRUE(maximum->trace(parse("9"), at, recorder, context));
  // A string is outside both keywords, so the pair is still reported, with both events marked not
  // applicable.
  EXPECT_TRUE(minimum->trace(parse(R"("x")"), at, recorder, context));
  // Three calls write into one recorder and each adds a pair with equal outcomes. The comparison
  // covers order and length, so a swapped pair or an extra event fails too.
  const std::vector<testing::RecordedEvent> expected = {
      {"/3", "/s/exclusiveMaximum", testing::kViolated},
      {"/3", "/s/maximum", testing::kViolated},
      {"/3", "/s/exclusiveMaximum", testing::kSatisfied},
      {"/3", "/s/maximum", testing::kSatisfied},
      {"/3", "/s/exclusiveMinimum", testing::kNotApplicable},
      {"/3", "/s/minimum", testing::kNotApplicable},
  };
  EXPECT_EQ(recorder.events, expected);
}

}  // namespace
}  // namespace kestrova::validator::keywords
