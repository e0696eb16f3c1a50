/*
 * Checks the validator that compile_const builds, by running it directly rather than through a
 * compiled schema. One table feeds pairs of expected value and instance to is_valid, validate and
 * trace, and the three must agree. The other tests look at what a failure carries: code, payload,
 * message and both locations, and at how iter_errors appends to a list owned by the caller.
 */
#include "validator/keywords/const.h"

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../spine_fixtures.h"
#include "json/writer.h"

namespace kestrova::validator::keywords {
namespace {

using testing::kSatisfied;
using testing::kViolated;
using testing::parse;
using testing::RecordedEvent;
using testing::TraceRecorder;

struct ConstCase {
  std::string_view expected;
  std::string_view instance;
  bool valid;
};

// Numbers compare by exact mathematical value, whatever their spelling: 10e-1 equals 1. Two rows
// would wrongly match if numbers went through a double: 9007199254740993 is 2^53 + 1 and rounds to
// 2^53, and the long decimal rounds to the same double as 0.1. Values of different types differ,
// so false is not 0. Array order counts, while the order of object members does not.
const ConstCase kCases[] = {
    {"1", "1", true},
    {"1", "1.0", true},
    {"1", "1e0", true},
    {"1", "10e-1", true},
    {"1", "1.0000001", false},
    {"1", R"("1")", false},
    {"0", "-0", true},
    {"0", "0.0", true},
    {"0.1", "1e-1", true},
    {"0.1", "0.10", true},
    {"0.1", "0.1000000000000000055511151231257827", false},
    {"9007199254740992", "9007199254740993", false},
    {"12345678901234567890123", "1.2345678901234567890123e22", true},
    {"false", "false", true},
    {"false", "0", false},
    {"false", "null", false},
    {"false", R"("false")", false},
    {"null", "null", true},
    {"null", "false", false},
    {R"("abc")", R"("abc")", true},
    {R"("abc")", R"("abcd")", false},
    {R"("abc")", R"("ABC")", false},
    {R"([1, "a"])", R"([1.0, "a"])", true},
    {R"([1, "a"])", R"([1, "a", null])", false},
    {R"([1, "a"])", R"(["a", 1])", false},
    {R"([1, "a"])", R"({"0": 1})", false},
    {"[]", "[]", true},
    {R"({"a": 1, "b": [true]})", R"({"b": [true], "a": 1.0})", true},
    {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
    {R"({"a": 1})", "[1]", false},
};

TEST(ConstKeyword, ComparesByJsonValue) {
  const Location at = Location::from_text("/properties/p");
  for (const ConstCase& c : kCases) {
    // The parsed value is a temporary that is gone after this statement, so the validator must not
    // depend on it.
    const BoxedValidator validator = compile_const(at, parse(c.expected));
    ASSERT_TRUE(validator);
    const json::Value instance = parse(c.instance);
    ValidationContext context;
    const LazyLocation root;
    EXPECT_EQ(validator->is_valid(instance, context), c.valid) << c.expected << " vs " << c.instance;
    EXPECT_EQ(validator->validate(instance, root, nullptr, context) == nullptr, c.valid)
        << c.expected << " vs " << c.instance;
    // Every instance is constrained, so a trace is never NotApplicable.
    TraceRecorder recorder;
    EXPECT_EQ(validator->trace(instance, root, recorder, context), c.valid);
    ASSERT_EQ(recorder.events.size(), 1u);
    // The instance location is empty because the trace starts at the root, and the keyword
    // location is the given one with "/const" added.
    EXPECT_EQ(recorder.events[0],
              (RecordedEvent{"", "/properties/p/const", c.valid ? kSatisfied : kViolated}));
  }
}

TEST(ConstKeyword, ErrorCarriesTheExpectedValue) {
  const struct {
    std::string_view expected;
    std::string_view instance;
    std::string_view message;
  } cases[] = {
      {"5", "4", "5 was expected"},
      {"1.50", "2", "1.50 was expected"},
      {R"({"a": [1, null]})", "4", R"({"a":[1,null]} was expected)"},
      {R"("x")", "4", R"("x" was expected)"},
  };
  // The messages show that the expected value is written as compact JSON, and that a number keeps
  // its spelling: 1.50 is not shortened to 1.5.
  for (const auto& c : cases) {
    const json::Value expected = parse(c.expected);
    const BoxedValidator validator = compile_const(Location(), expected);
    const json::Value instance = parse(c.instance);
    ValidationContext context;
    const LazyLocation root;
    // The instance is a whole document here, so the "/3" expected below can come only from the
    // location passed in.
    const LazyLocation item = root.push_index(3);
    const BoxedError error = validator->validate(instance, item, nullptr, context);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::Const));
    EXPECT_EQ(std::get<json::Value>(error->kind().payload()), expected);
    EXPECT_EQ(error->message(), c.message);
    EXPECT_EQ(error->instance_location().text(), "/3");
    EXPECT_EQ(error->keyword_location().text(), "/const");
    EXPECT_EQ(validator->keyword_location().text(), "/const");
  }
}

TEST(ConstKeyword, EvaluateAndIterErrors) {
  const BoxedValidator validator = compile_const(Location(), parse("[1]"));
  ValidationContext context;
  const LazyLocation root;
  ErrorList errors;
  // [1.0] equals [1] item by item, so nothing is appended and the same list can be used for the
  // failing call.
  validator->iter_errors(parse("[1.0]"), root, nullptr, context, errors);
  EXPECT_TRUE(errors.empty());
  // Kept in a variable so that the instance outlives the error that is read from the list
  // afterwards.
  const json::Value wrong = parse("[2]");
  validator->iter_errors(wrong, root, nullptr, context, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->message(), "[1] was expected");
  EXPECT_FALSE(validator->reference_target());
}

}  // namespace
}  // namespace kestrova::validator::keywords
