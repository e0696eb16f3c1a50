/*
 * Tests the keywords that limit text length, item count and member count, from reading a limit to
 * reporting a breach. size() compiles a single keyword at the root, while range() builds the
 * validator that fuses minLength and maxLength. The fused tests lean on an inverted range of 5 to
 * 3, because a four-character string then breaks both limits at once and shows which keyword an
 * event, error or node belongs to. Text is measured in code points, not bytes, and the quick
 * bounded counts are held against the full one.
 */
#include "validator/keywords/size_limits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "../spine_fixtures.h"

namespace kestrova::validator::keywords {
namespace {

using referencing::Draft;
using testing::parse;

// The limit is JSON text. Draft 7 as the default lets a case use "1e30", which Draft 4 would
// refuse.
BoxedValidator size(SizeKeyword keyword, std::string_view limit, Draft draft = Draft::Draft7) {
  const json::Value value = parse(limit);
  auto compiled = compile_size_limit(keyword, Location(), value, draft);
  EXPECT_TRUE(compiled.has_value()) << limit;
  return compiled ? std::move(*compiled) : nullptr;
}

TEST(SizeLimitRead, DigitsEverywhereIntegralNumbersFromDraft6) {
  constexpr std::uint64_t kMax = 18446744073709551615u;
  struct Case {
    const char* text;
    Draft draft;
    std::optional<std::uint64_t> limit;
  };
  // A limit too large for 64 bits is clamped to kMax, so 1e30 reads as 18446744073709551615 in
  // Draft 7, while 1e400, past the range of a double, gives no limit at all. Draft 4 takes plain
  // digits only, which rules out "3.0" and even "-0"; Draft 7 goes by the value and reads them as
  // 3 and 0.
  const Case cases[] = {
      {"3", Draft::Draft4, 3},
      {"3.0", Draft::Draft7, 3},
      {"3.0", Draft::Draft4, std::nullopt},
      {"1e2", Draft::Draft6, 100},
      {"1e30", Draft::Draft7, kMax},
      {"1e30", Draft::Draft4, std::nullopt},
      {"99999999999999999999", Draft::Draft4, kMax},
      {"-0", Draft::Draft7, 0},
      {"-0.0", Draft::Draft202012, 0},
      {"-0", Draft::Draft4, std::nullopt},
      {"-1", Draft::Draft7, std::nullopt},
      {"2.5", Draft::Draft7, std::nullopt},
      {"1e400", Draft::Draft7, std::nullopt},
      {R"("3")", Draft::Draft7, std::nullopt},
      {"null", Draft::Draft7, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_size_limit(parse(c.text), c.draft), c.limit) << c.text;
  }
}

TEST(SizeLimitCompile, InvalidLimitErrors) {
  const Location at = Location::from_text("/maxItems");
  const json::Value negative = parse("-1");
  const BoxedCompileError minimum = invalid_limit_error(negative, at);
  EXPECT_EQ(minimum->kind().code(), static_cast<std::uint8_t>(ErrorCode::Minimum));
  EXPECT_EQ(minimum->message(), "-1 is less than the minimum of 0");
  EXPECT_EQ(minimum->keyword_location().text(), "/maxItems");
  // -1.5 is both negative and fractional, and the type error wins: the minimum error is for
  // integers such as -1.
  for (const char* text : {"1.5", R"("3")", "-1.5"}) {
    const json::Value value = parse(text);
    const BoxedCompileError error = invalid_limit_error(value, at);
    EXPECT_EQ(std::get<ExpectedTypes>(error->kind().payload()),
              ExpectedTypes::one(numbers::JsonType::Integer))
        << text;
    EXPECT_EQ(error->value(), value);
  }
  const json::Value draft4_float = parse("2.0");
  auto compiled = compile_size_limit(SizeKeyword::MinItems, Location(), draft4_float, Draft::Draft4);
  EXPECT_FALSE(compiled.has_value());
}

struct SizeCase {
  SizeKeyword keyword;
  const char* limit;
  const char* instance;
  bool valid;
  // Needed beside the verdict, since a keyword that doesn't apply also passes: minLength on 7 is
  // valid but NotApplicable.
  TraceOutcome outcome;
};

TEST(SizeLimitValidate, MeasuresCodePointsItemsAndMembers) {
  using enum SizeKeyword;
  // The four bytes F0 9F 98 80 are one code point. A byte count would give 4 and break maxLength
  // 1, and a count of UTF-16 units would give 2 and wrongly satisfy minLength 2. An array passes
  // minProperties and an object passes maxItems, because each keyword measures one type only.
  const SizeCase cases[] = {
      {MaxLength, "1", "\"\xF0\x9F\x98\x80\"", true, TraceOutcome::Satisfied},
      {MinLength, "2", "\"\xF0\x9F\x98\x80\"", false, TraceOutcome::Violated},
      {MaxLength, "0", R"("")", true, TraceOutcome::Satisfied},
      {MaxLength, "0", R"("a")", false, TraceOutcome::Violated},
      {MinLength, "0", R"("")", true, TraceOutcome::Satisfied},
      {MinLength, "2", "7", true, TraceOutcome::NotApplicable},
      {MinItems, "2", "[1, 2]", true, TraceOutcome::Satisfied},
      {MinItems, "2", "[1]", false, TraceOutcome::Violated},
      {MaxItems, "1", R"({"a": 1, "b": 2})", true, TraceOutcome::NotApplicable},
      {MaxProperties, "1", R"({"a": 1, "b": 2})", false, TraceOutcome::Violated},
      {MaxProperties, "1e30", R"({"a": 1, "b": 2})", true, TraceOutcome::Satisfied},
      {MinProperties, "1", "[1, 2]", true, TraceOutcome::NotApplicable},
      {MinProperties, "1", "{}", false, TraceOutcome::Violated},
  };
  ValidationContext context;
  for (const SizeCase& c : cases) {
    const BoxedValidator validator = size(c.keyword, c.limit);
    const json::Value instance = parse(c.instance);
    testing::TraceRecorder recorder;
    EXPECT_EQ(validator->is_valid(instance, context), c.valid) << c.instance;
    EXPECT_EQ(validator->trace(instance, LazyLocation(), recorder, context), c.valid);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].outcome, c.outcome) << c.instance;
    EXPECT_EQ(recorder.events[0].keyword_location, "/" + std::string(size_keyword_name(c.keyword)));
  }
}

// The bounded checks agree with the full count at every limit around it, on ASCII, multi-byte text,
// text longer than one counting block and bytes that are not UTF-8 (only continuation bytes, stray
// lead bytes), where the byte length alone must not be taken for a lower bound.
TEST(CodePointBounds, AgreeWithTheFullCount) {
  // In well-formed text a code point takes at most four bytes, so 130 bytes would hold at least 33
  // of them; 130 continuation bytes break that rule.
  const std::string texts[] = {"",
                               "a",
                               "pet 12",
                               "\xC3\xA9t\xC3\xA9",
                               "\xF0\x9F\x90\xB6\xF0\x9F\x90\xB1",
                               std::string(200, 'x'),
                               std::string(50, 'x') + std::string(40, '\x80') + "\xE2\x82\xAC" +
                                   std::string(70, 'y'),
                               std::string(130, '\x80'),
                               "\xC3\xC3\xC3"};
  for (const std::string& text : texts) {
    // The full count is the reference here, so the test shows agreement with it, not that the
    // count itself is right.
    const std::uint64_t n = code_point_count(text);
    // The limits sit on both sides of the count, where an off-by-one would show. n - 1 is guarded
    // because the type is unsigned and 0 - 1 would wrap to the maximum. The maximum itself would
    // expose arithmetic on the limit that overflows.
    for (std::uint64_t limit : {std::uint64_t{0}, n / 4, n / 2, n == 0 ? 0 : n - 1, n, n + 1,
                                std::uint64_t{text.size()}, std::uint64_t{text.size() + 1},
                                std::uint64_t{4 * text.size() + 3},
                                std::numeric_limits<std::uint64_t>::max()}) {
      EXPECT_EQ(code_points_at_least(text, limit), n >= limit) << text.size() << " " << limit;
      EXPECT_EQ(code_points_at_most(text, limit), n <= limit) << text.size() << " " << limit;
    }
  }
}

TEST(SizeLimitValidate, MessagesPluraliseByLimit) {
  ValidationContext context;
  const auto message = [&](SizeKeyword keyword, const char* limit, const char* instance) {
    const BoxedValidator validator = size(keyword, limit);
    const json::Value value = parse(instance);
    const BoxedError error = validator->validate(value, LazyLocation(), nullptr, context);
    // Gives an unexpected pass a text of its own, so it shows up as a failed comparison rather
    // than a null access.
    return error ? error->message() : std::string("<valid>");
  };
  EXPECT_EQ(message(SizeKeyword::MaxLength, "1", R"("ab")"), R"("ab" is longer than 1 character)");
  // The noun follows the limit, not the measured size: [1] has one item, but the limit of 3 asks
  // for "items".
  EXPECT_EQ(message(SizeKeyword::MinItems, "3", "[1]"), "[1] has less than 3 items");
  EXPECT_EQ(message(SizeKeyword::MaxProperties, "1", R"({"a":1,"b":2})"),
            R"({"a":1,"b":2} has more than 1 property)");
}

// ---- the fused minLength/maxLength pair ----

LengthRangeValidator range(std::uint64_t minimum, std::uint64_t maximum) {
  // Only the maximum is given an absolute location, so the error test can tell that it isn't lent
  // to the minimum.
  return LengthRangeValidator(Location::from_text("/p/minLength"),
                              Location::from_text("/p/maxLength"), minimum, maximum,
                              make_absolute_location("http://example.com/s#/p/maxLength"));
}

// The coverage tracer relies on this sequence: "minLength" first, then "maxLength".
TEST(LengthRange, GoldenTraceEvents) {
  const LengthRangeValidator validator = range(2, 4);
  const LengthRangeValidator inverted = range(5, 3);
  ValidationContext context;
  testing::TraceRecorder recorder;
  const LazyLocation root;
  const LazyLocation at = root.push_property("name");
  EXPECT_TRUE(validator.trace(parse(R"("abc")"), at, recorder, context));
  EXPECT_FALSE(validator.trace(parse(R"("a")"), at, recorder, context));
  EXPECT_FALSE(validator.trace(parse(R"("abcde")"), at, recorder, context));
  EXPECT_TRUE(validator.trace(parse("7"), at, recorder, context));
  EXPECT_FALSE(inverted.trace(parse(R"("abcd")"), at, recorder, context));
  using testing::kNotApplicable, testing::kSatisfied, testing::kViolated;
  // Five calls give ten events, a pair for each. Both keywords report even when the first has
  // failed: "a" is shorter than 2 and still satisfies the maximum of 4.
  const std::vector<testing::RecordedEvent> expected = {
      {"/name", "/p/minLength", kSatisfied},     {"/name", "/p/maxLength", kSatisfied},
      {"/name", "/p/minLength", kViolated},      {"/name", "/p/maxLength", kSatisfied},
      {"/name", "/p/minLength", kSatisfied},     {"/name", "/p/maxLength", kViolated},
      {"/name", "/p/minLength", kNotApplicable}, {"/name", "/p/maxLength", kNotApplicable},
      {"/name", "/p/minLength", kViolated},      {"/name", "/p/maxLength", kViolated},
  };
  EXPECT_EQ(recorder.events, expected);
}

TEST(LengthRange, ErrorsNameEachKeyword) {
  const LengthRangeValidator inverted = range(5, 3);
  ValidationContext context;
  const json::Value four = parse(R"("abcd")");
  EXPECT_FALSE(inverted.is_valid(four, context));
  // validate() gives a single error, the minimum's, while iter_errors() below lists both in that
  // order.
  const BoxedError first = inverted.validate(four, LazyLocation(), nullptr, context);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind().code(), static_cast<std::uint8_t>(ErrorCode::MinLength));
  ErrorList errors;
  inverted.iter_errors(four, LazyLocation(), nullptr, context, errors);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0]->keyword_location().text(), "/p/minLength");
  EXPECT_EQ(errors[1]->keyword_location().text(), "/p/maxLength");
  EXPECT_EQ(errors[1]->kind().code(), static_cast<std::uint8_t>(ErrorCode::MaxLength));
  ASSERT_TRUE(errors[1]->absolute_keyword_location());
  EXPECT_EQ(errors[1]->absolute_keyword_location()->text(), "http://example.com/s#/p/maxLength");
  EXPECT_FALSE(errors[0]->absolute_keyword_location());
  EXPECT_EQ(inverted.keyword_location().text(), "/p/minLength");
  EXPECT_EQ(inverted.applies_to(parse("7")), false);
}

TEST(LengthRange, EvaluateGivesTheMaximumItsOwnNode) {
  const LengthRangeValidator inverted = range(5, 3);
  ValidationContext context;
  const json::Value four = parse(R"("abcd")");
  const EvaluationResult result = inverted.evaluate(four, LazyLocation(), nullptr, context);
  EXPECT_FALSE(result.valid);
  ASSERT_EQ(result.child_count, 1u);
  // The result holds only an index. The child node lives in the arena of the context passed to
  // evaluate(), so it must be looked up there.
  const EvaluationNode& child = context.arena().node(result.first_child);
  EXPECT_FALSE(child.valid);
  EXPECT_EQ(child.schema_location.text(), "http://example.com/s#/p/maxLength");
  ASSERT_EQ(child.errors.size(), 1u);
  EXPECT_EQ(child.errors[0].keyword, "maxLength");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].keyword, "minLength");

  const LengthRangeValidator ordinary = range(1, 3);
  ValidationContext fresh;
  const EvaluationResult valid = ordinary.evaluate(parse(R"("ab")"), LazyLocation(), nullptr, fresh);
  EXPECT_TRUE(valid.valid);
  EXPECT_EQ(valid.child_count, 0u);
  // The empty string breaks only the minimum, whose error stays on the result itself. The child
  // node belongs to a failed maximum, so there is none here.
  const EvaluationResult too_short = ordinary.evaluate(parse(R"("")"), LazyLocation(), nullptr, fresh);
  EXPECT_FALSE(too_short.valid);
  EXPECT_EQ(too_short.child_count, 0u);
  ASSERT_EQ(too_short.errors.size(), 1u);
}

}  // namespace
}  // namespace kestrova::validator::keywords
