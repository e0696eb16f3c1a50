#include "validator/keywords/pattern.h"

#include <gtest/gtest.h>

#include "../spine_fixtures.h"

namespace kestrova::validator::keywords {
namespace {

using testing::parse;

CompileResult compile(regex::PatternCache& cache, std::string_view pattern_json,
                      const regex::PatternOptions& options = regex::BacktrackingSettings{}) {
  const json::Value value = parse(pattern_json);
  return compile_pattern(Location::from_text("/s"), value, cache, options);
}

PatternForm form_of(std::string_view pattern_json,
                    const regex::PatternOptions& options = regex::BacktrackingSettings{}) {
  regex::PatternCache cache;
  auto compiled = compile(cache, pattern_json, options);
  EXPECT_TRUE(compiled.has_value()) << pattern_json;
  return dynamic_cast<const PatternValidator&>(**compiled).form();
}

TEST(PatternCompile, LiteralShapesNeedNoEngine) {
  EXPECT_EQ(form_of(R"("^abc")"), PatternForm::Prefix);
  EXPECT_EQ(form_of(R"("^abc$")"), PatternForm::Exact);
  EXPECT_EQ(form_of(R"("^(a|b)$")"), PatternForm::Alternatives);
  EXPECT_EQ(form_of(R"("^\\S*$")"), PatternForm::NoWhitespace);
  EXPECT_EQ(form_of(R"("a+b")"), PatternForm::Backtracking);
  EXPECT_EQ(form_of(R"("a+b")", regex::AutomatonSettings{}), PatternForm::Automaton);
}

TEST(PatternCompile, Failures) {
  regex::PatternCache cache;
  auto not_string = compile(cache, "5");
  ASSERT_FALSE(not_string.has_value());
  EXPECT_EQ(std::get<ExpectedTypes>(not_string.error()->kind().payload()),
            ExpectedTypes::one(numbers::JsonType::String));
  EXPECT_EQ(not_string.error()->keyword_location().text(), "/s/pattern");
  for (const regex::PatternOptions& options :
       {regex::PatternOptions(regex::BacktrackingSettings{}),
        regex::PatternOptions(regex::AutomatonSettings{})}) {
    auto unclosed = compile(cache, R"("[a")", options);
    ASSERT_FALSE(unclosed.has_value());
    EXPECT_EQ(unclosed.error()->kind().code(), static_cast<std::uint8_t>(ErrorCode::Format));
    EXPECT_EQ(unclosed.error()->message(), R"("[a" is not a "regex")");
    EXPECT_EQ(unclosed.error()->keyword_location().text(), "/s/pattern");
  }
}

struct MatchCase {
  const char* pattern;
  const char* instance;
  bool valid;
};

TEST(PatternValidate, UnanchoredSearchAndLiteralForms) {
  const MatchCase cases[] = {
      {R"("^\\S*$")", R"("")", true},
      {R"("^\\S*$")", R"("letters")", true},
      {R"("^\\S*$")", R"("a b")", false},
      {R"("^\\S*$")", "\"a\u00a0b\"", false},
      {R"("^\\S*$")", "\"a\u2028b\"", false},
      {R"("^abc")", R"("abc")", true},
      {R"("^abc")", R"("abcdef")", true},
      {R"("^abc")", R"("ab")", false},
      {R"("^abc$")", R"("abc")", true},
      {R"("^abc$")", R"("abc\n")", false},
      {R"("^(b|a)$")", R"("a")", true},
      {R"("^(b|a)$")", R"("b")", true},
      {R"("^(b|a)$")", R"("ab")", false},
      {R"("a+b")", R"("xxaab")", true},
      {R"("a+b")", R"("ba")", false},
      {R"("\\p{L}")", R"("1é")", true},
      {R"("^[0-9]+$")", "5", true},
  };
  ValidationContext context;
  for (const regex::PatternOptions& options :
       {regex::PatternOptions(regex::BacktrackingSettings{}),
        regex::PatternOptions(regex::AutomatonSettings{})}) {
    regex::PatternCache cache;
    for (const MatchCase& c : cases) {
      auto compiled = compile(cache, c.pattern, options);
      ASSERT_TRUE(compiled.has_value()) << c.pattern;
      const json::Value instance = parse(c.instance);
      EXPECT_EQ((*compiled)->is_valid(instance, context), c.valid) << c.pattern << " " << c.instance;
    }
  }
}

TEST(PatternValidate, ErrorCarriesThePatternAsWritten) {
  regex::PatternCache cache;
  auto compiled = compile(cache, R"("\\d+x")");
  ASSERT_TRUE(compiled.has_value());
  const json::Value instance = parse(R"("abc")");
  ValidationContext context;
  const BoxedError error = (*compiled)->validate(instance, LazyLocation(), nullptr, context);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::Pattern));
  EXPECT_EQ(error->message(), R"("abc" does not match "\d+x")");
}

// A match the engine gives up (its step limit) fails validation, as no match would, but a trace
// reports it as not evaluated, neither satisfied nor violated, and the keyword holds for the rest
// of the schema. A nested repetition alone is decided by the linear-time engine, never given up.
TEST(PatternValidate, GivenUpMatchFailsValidationButTracesAsNotEvaluated) {
  regex::BacktrackingSettings settings;
  settings.backtrack_limit = 1000;
  regex::PatternCache cache;
  auto compiled = compile(cache, R"("^(?=a)(a+)+$")", settings);
  ASSERT_TRUE(compiled.has_value());
  const json::Value instance = json::Value::string(std::string(40, 'a') + "!");
  ValidationContext context;
  EXPECT_FALSE((*compiled)->is_valid(instance, context));
  const BoxedError error = (*compiled)->validate(instance, LazyLocation(), nullptr, context);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::PatternError));
  testing::TraceRecorder recorder;
  EXPECT_TRUE((*compiled)->trace(instance, LazyLocation(), recorder, context));
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].outcome, TraceOutcome::NotEvaluated);

  auto nested = compile(cache, R"("^(a+)+$")", settings);
  ASSERT_TRUE(nested.has_value());
  testing::TraceRecorder decided;
  EXPECT_FALSE((*nested)->trace(instance, LazyLocation(), decided, context));
  ASSERT_EQ(decided.events.size(), 1u);
  EXPECT_EQ(decided.events[0].outcome, testing::kViolated);
  EXPECT_TRUE((*nested)->is_valid(json::Value::string(std::string(40, 'a')), context));
}

TEST(PatternTrace, NonStringsAreNotApplicable) {
  regex::PatternCache cache;
  auto compiled = compile(cache, R"("^a")");
  ValidationContext context;
  testing::TraceRecorder recorder;
  EXPECT_TRUE((*compiled)->trace(parse("1"), LazyLocation(), recorder, context));
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].outcome, testing::kNotApplicable);
  EXPECT_EQ(recorder.events[0].keyword_location, "/s/pattern");
}

}  // namespace
}  // namespace kestrova::validator::keywords
