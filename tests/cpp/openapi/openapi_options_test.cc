/*
 * Checks the validator options used for OpenAPI schemas: number and string formats, the nullable
 * keywords, the example keywords and the ban on fetching references. Most tests compile a small
 * schema through compile() and then ask two questions of an instance: whether it is valid, and
 * which outcome the trace reports at one keyword. The two can differ, since the example keywords
 * report a violation without making the instance invalid. One test follows those trace events
 * further, into the coverage map.
 */
#include "openapi/load/openapi_options.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/internal_error.h"
#include "coverage/keyword_map.h"
#include "coverage/tracer.h"
#include "openapi/load/openapi_formats.h"
#include "test_support.h"
#include "validator/compiler/driver.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using validator::TraceEvent;
using validator::TraceOutcome;
using validator::referencing::Draft;

// A validator compiled with the OpenAPI options and the nullable keywords as a parameter (text
// "null" counts) or a body would register them.
validator::Validator compile(std::string_view schema, Draft draft = Draft::Draft202012, bool parameter = false) {
  // The options are completed before the compile, which is where the registered keywords take
  // effect. Both spellings are registered, so a schema may use either.
  validator::ValidationOptions options = openapi_validation_options(draft);
  register_nullable_keyword(options, "nullable", parameter);
  register_nullable_keyword(options, "x-nullable", parameter);
  auto compiled = validator::compile_validator(options, parse(schema));
  // A schema that does not compile ends the test with the compiler's message. Tests that expect a
  // failure call compile_validator themselves.
  if (!compiled) throw std::runtime_error(compiled.error()->message());
  return std::move(*compiled);
}

// The outcome traced at one keyword location, or nothing when no event names it.
std::optional<TraceOutcome> outcome_at(const validator::Validator& validator, const json::Value& instance,
                                       std::string_view keyword_location) {
  // When several events name the same location, the last one wins.
  std::optional<TraceOutcome> found;
  auto collect = [&](const TraceEvent& event) {
    // The location is matched as a whole, so an event at "/properties/a/nullable" does not answer
    // a question about "/nullable".
    if (event.keyword_location.text() == keyword_location) found = event.outcome;
  };
  (void)validator.trace(instance, collect);
  return found;
}

// What counts is the value, not the spelling: "1.0e2" is 100 and passes, while "1.5" is no
// integer. Plain digits are compared exactly, so 9223372036854775807 fits int64 and the next
// number does not. Text with a fraction or exponent has a tighter limit, 2^53:
// "9007199254740992.0" passes and "9007199254740994.0" fails, although both fit int64.
TEST(NumberFormatTextTest, IntegersAreJudgedOnTheExactText) {
  struct Case {
    const char* text;
    bool int32;
    bool int64;
  };
  const Case cases[] = {
      {"2147483647", true, true},
      {"2147483648", false, true},
      {"-2147483648", true, true},
      {"-2147483649", false, true},
      {"100", true, true},
      {"1e2", true, true},
      {"1.0e2", true, true},
      {"-0", true, true},
      {"2147483647.0", true, true},
      {"2.147483648e9", false, true},
      {"1.5", false, false},
      {"9223372036854775807", false, true},
      {"9223372036854775808", false, false},
      {"-9223372036854775808", false, true},
      {"-9223372036854775809", false, false},
      {"1000000000000000000", false, true},
      {"1e18", false, false},  // read as a double beyond 2^53
      {"9007199254740992.0", false, true},
      {"9007199254740994.0", false, false},
      {"123456789012345678901234567890123456789012", false, false},
      {"1e400", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_int32_number_text(c.text), c.int32) << c.text;
    EXPECT_EQ(is_int64_number_text(c.text), c.int64) << c.text;
  }
}

// Overflow is refused, underflow is not: "1e400" exceeds the largest double, while "1e-400" merely
// rounds to zero, which is finite.
TEST(NumberFormatTextTest, DoublesMustBeFinite) {
  const std::map<std::string, bool> cases = {
      {"1.5", true}, {"1e308", true}, {"1e-400", true}, {"1e400", false}, {"-1e400", false}, {"3.4e39", true}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_double_number_text(text), expected) << text;
}

// The formats as recording sees them: the trace outcome at "/format" and whether the instance is
// valid.
TEST(OpenApiFormatsTest, TraceOutcomesAndValidity) {
  // Number formats reject values that are not numbers, so the string "1" violates int32 and null
  // violates int64. String formats do not apply to a number, as "uuid4" and "binary" show with 5.
  struct Case {
    const char* format;
    const char* instance;
    TraceOutcome outcome;
  };
  // "float" accepts 3.4e39, which is beyond single precision, and "byte" accepts "!!!", so neither
  // checks more than its row shows. "uuid4" needs a 4 at the start of the third group and accepts
  // a or B at the start of the fourth, but not c; plain "uuid" also takes version 1 but insists on
  // the dashes.
  const Case cases[] = {
      {"int32", "2147483647", TraceOutcome::Satisfied},
      {"int32", "2147483648", TraceOutcome::Violated},
      {"int32", "1e2", TraceOutcome::Satisfied},
      {"int32", "2.5", TraceOutcome::Violated},
      {"int32", R"("1")", TraceOutcome::Violated},
      {"int64", "null", TraceOutcome::Violated},
      {"double", "1e400", TraceOutcome::Violated},
      {"double", R"("1.5")", TraceOutcome::Violated},
      {"float", "3.4e39", TraceOutcome::Satisfied},
      {"uuid4", R"("123e4567-e89b-42d3-a456-426614174000")", TraceOutcome::Satisfied},
      {"uuid4", R"("123E4567-E89B-42D3-B456-426614174000")", TraceOutcome::Satisfied},
      {"uuid4", R"("123e4567-e89b-12d3-a456-426614174000")", TraceOutcome::Violated},
      {"uuid4", R"("123e4567-e89b-42d3-c456-426614174000")", TraceOutcome::Violated},
      {"uuid4", R"("123e4567-e89b-42d3-a456-42661417400")", TraceOutcome::Violated},
      {"uuid4", "5", TraceOutcome::NotApplicable},
      {"uuid", R"("123e4567-e89b-12d3-a456-426614174000")", TraceOutcome::Satisfied},
      {"uuid", R"("123e4567e89b12d3a456426614174000")", TraceOutcome::Violated},
      {"byte", R"("!!!")", TraceOutcome::Satisfied},
      {"binary", "5", TraceOutcome::NotApplicable},
      {"password", R"("")", TraceOutcome::Satisfied},
      {"iri", R"("http://例え.jp/パス")", TraceOutcome::Satisfied},
      {"iri", R"("relative/path")", TraceOutcome::Violated},
      {"iri-reference", R"("relative/パス")", TraceOutcome::Satisfied},
      {"uri-reference", R"("a b")", TraceOutcome::Violated},
      {"uri-reference", R"("//[::1]/x")", TraceOutcome::Satisfied},
      {"duration", R"("P1D")", TraceOutcome::Satisfied},
      {"duration", R"("1D")", TraceOutcome::Violated},
      {"json-pointer", R"("a/b")", TraceOutcome::Violated},
      {"relative-json-pointer", R"("1/a")", TraceOutcome::Satisfied},
      {"uri-template", R"("{x")", TraceOutcome::Violated},
  };
  for (const Case& c : cases) {
    const std::string schema = std::string(R"({"format": ")") + c.format + "\"}";
    // The instance is parsed once and shared by both drafts, so a difference between them can come
    // only from the compiled schema.
    const json::Value instance = parse(c.instance);
    // Registered formats replace the built-in ones in every draft, draft 4 included.
    for (Draft draft : {Draft::Draft4, Draft::Draft202012}) {
      const validator::Validator validator = compile(schema, draft);
      EXPECT_EQ(outcome_at(validator, instance, "/format"), c.outcome) << c.format << " " << c.instance;
      // An outcome of NotApplicable leaves the instance valid; only a violated format makes it
      // fail.
      EXPECT_EQ(validator.is_valid(instance), c.outcome != TraceOutcome::Violated) << c.format << " " << c.instance;
    }
  }
}

// Formats are assertions here, although draft 2020-12 treats "format" as an annotation by default.
// A name that is not known, such as "currency-code", accepts the value instead of failing the
// compile.
TEST(OpenApiFormatsTest, BuiltInFormatsAssertAndUnknownOnesAreIgnored) {
  const validator::Validator email = compile(R"({"format": "email"})");
  EXPECT_FALSE(email.is_valid(parse(R"("not an address")")));
  EXPECT_TRUE(email.is_valid(parse(R"("a@example.com")")));
  EXPECT_TRUE(compile(R"({"format": "currency-code"})").is_valid(parse(R"("anything")")));
}

TEST(OpenApiKeywordsTest, NullableDecidesOnNullAndOnTheTextNullOfParameters) {
  const json::Value null_value = json::Value::null();
  const json::Value null_text = json::Value::string("null");
  const json::Value capitalised = json::Value::string("Null");

  // In parameter mode the text "null" stands for null, since a parameter arrives as text. The
  // comparison respects case, so "Null" is an ordinary string.
  const validator::Validator parameter = compile(R"({"nullable": false})", Draft::Draft202012, true);
  EXPECT_FALSE(parameter.is_valid(null_value));
  EXPECT_FALSE(parameter.is_valid(null_text));
  EXPECT_TRUE(parameter.is_valid(capitalised));
  EXPECT_EQ(outcome_at(parameter, null_text, "/nullable"), TraceOutcome::Violated);
  // With nullable set to false, a value that is not null reports Satisfied rather than
  // NotApplicable, so ordinary values also count towards this keyword.
  EXPECT_EQ(outcome_at(parameter, capitalised, "/nullable"), TraceOutcome::Satisfied);
  const validator::BoxedError error = parameter.validate(null_value);
  // The error is dereferenced below, so the test has to stop here if validation found nothing.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "instance is null but nullable=false");
  EXPECT_EQ(error->keyword_location().text(), "/nullable");

  // A body keeps JSON types, so the text "null" is just a string there and only a real null is
  // refused. This also covers the second spelling of the keyword.
  const validator::Validator body = compile(R"({"x-nullable": false})");
  EXPECT_TRUE(body.is_valid(null_text));
  EXPECT_FALSE(body.is_valid(null_value));

  // The schema has no "type", so the result shows that nullable set to true accepts null by
  // itself.
  const validator::Validator allowed = compile(R"({"nullable": true})");
  EXPECT_TRUE(allowed.is_valid(null_value));
  EXPECT_EQ(outcome_at(allowed, null_value, "/nullable"), TraceOutcome::Satisfied);
}

// The bad value is found when the schema is compiled, not when an instance arrives. The message
// says `nullable` for both spellings, so the keyword actually used must be taken from
// output_keyword or from the keyword location.
TEST(OpenApiKeywordsTest, NonBooleanNullableFailsTheCompile) {
  for (const char* name : {"nullable", "x-nullable"}) {
    validator::ValidationOptions options = openapi_validation_options(Draft::Draft4);
    register_nullable_keyword(options, name, false);
    // The keyword sits below "/properties/a" so that the test can check for the full path in the
    // error, for example "/properties/a/x-nullable".
    const json::Value schema = parse(std::string(R"({"properties": {"a": {")") + name + R"(": "yes"}}})");
    auto compiled = validator::compile_validator(options, schema);
    ASSERT_FALSE(compiled) << name;
    const validator::CompileError& error = *compiled.error();
    EXPECT_EQ(error.message(), "`nullable` value should be boolean");
    EXPECT_EQ(error.kind().output_keyword(), name);
    EXPECT_EQ(error.value(), json::Value::string("yes"));
    EXPECT_EQ(error.value_location().text(), "");
    EXPECT_EQ(error.keyword_location().text(), std::string("/properties/a/") + name);
  }
}

// "example", "default" and "examples" never invalidate an instance; their events say whether the
// instance equalled the documented value.
TEST(OpenApiKeywordsTest, ExampleKeywordsAreTracedButNeverFail) {
  struct Case {
    const char* schema;
    const char* instance;
    const char* keyword;
    std::optional<TraceOutcome> outcome;
    // The default lets most rows leave out the draft; only those about draft 4 name it.
    Draft draft = Draft::Draft202012;
  };
  // Numbers are equal by value, so 1 matches 1.0 and 2e0 matches 2. An "examples" value that is
  // not an array matches nothing, even when the instance equals it, and neither does an empty
  // array. In draft 4 "examples" gives no event at all, hence the missing outcome, while "example"
  // is still traced.
  const Case cases[] = {
      {R"({"example": {"a": 1}})", R"({"a": 1.0})", "/example", TraceOutcome::Satisfied},
      {R"({"example": {"a": 1}})", R"({"a": 2})", "/example", TraceOutcome::Violated},
      {R"({"default": "x"})", R"("x")", "/default", TraceOutcome::Satisfied},
      {R"({"default": "x"})", R"("y")", "/default", TraceOutcome::Violated},
      {R"({"examples": [1, 2e0]})", "2", "/examples", TraceOutcome::Satisfied},
      {R"({"examples": [1, 2]})", "3", "/examples", TraceOutcome::Violated},
      {R"({"examples": 5})", "5", "/examples", TraceOutcome::Violated},
      {R"({"examples": []})", "null", "/examples", TraceOutcome::Violated},
      {R"({"examples": [1]})", "1", "/examples", std::nullopt, Draft::Draft4},
      {R"({"example": 1})", "2", "/example", TraceOutcome::Violated, Draft::Draft4},
  };
  for (const Case& c : cases) {
    const validator::Validator validator = compile(c.schema, c.draft);
    const json::Value instance = parse(c.instance);
    EXPECT_EQ(outcome_at(validator, instance, c.keyword), c.outcome) << c.schema << " " << c.instance;
    // Validity is checked in the Violated rows too, which is the point of the test: a mismatch
    // with an example is information for coverage and not an error.
    EXPECT_TRUE(validator.is_valid(instance)) << c.schema << " " << c.instance;
    // Collecting errors must agree with the yes or no answer, so a mismatch may not appear in the
    // list either.
    EXPECT_TRUE(validator.iter_errors(instance).empty()) << c.schema << " " << c.instance;
  }
}

// The "examples" events reach the coverage tracer, which books the elements the value equals.
TEST(OpenApiKeywordsTest, TracedExamplesBookTheirElements) {
  const json::Value schema = parse(R"({"properties": {"a": {"examples": [1, {"x": 2}, 3]}}})");
  validator::ValidationOptions options = openapi_validation_options(Draft::Draft202012);
  auto compiled = validator::compile_validator(options, schema);
  ASSERT_TRUE(compiled);
  // The map has one entry for each element of "examples". The checks below address them by
  // insertion order, so entry 1 is the element {"x": 2}.
  coverage::KeywordCoverageMap map;
  for (const char* key : {"/properties/a/examples/0", "/properties/a/examples/1", "/properties/a/examples/2"}) {
    map.insert_entry(key, coverage::TargetStatus::ExampleData, coverage::NeededSides::Both);
  }
  coverage::KeywordMapHandle handle;
  // The map is moved into the handle, so the results have to be read through the handle and not
  // through the local variable.
  handle.map = coverage::SharedKeywordMap(std::move(map));
  coverage::trace_value(handle, schema, parse(R"({"a": {"x": 2.0}})"), *compiled, 1.0);
  const coverage::KeywordCoverageMap& traced = *handle.map;
  // The value {"x": 2.0} equals element 1 and neither of its neighbours. One traced value
  // therefore books a satisfied count for that entry and a violated count for entries 0 and 2.
  EXPECT_EQ(traced.entry(0).violated, 1u);
  EXPECT_EQ(traced.entry(1).satisfied, 1u);
  EXPECT_EQ(traced.entry(1).violated, 0u);
  EXPECT_EQ(traced.entry(2).violated, 1u);
}

// A reference to a remote document stops the compile with an error that names the address, so
// loading a schema cannot start a network request.
TEST(OpenApiOptionsTest, NothingIsFetched) {
  validator::ValidationOptions options = openapi_validation_options(Draft::Draft7);
  auto compiled = validator::compile_validator(options, parse(R"({"$ref": "https://example.com/pet.json"})"));
  ASSERT_FALSE(compiled);
  // Only a part of the message is compared, so wording around it may change; the full text is
  // printed on failure.
  EXPECT_NE(compiled.error()->message().find("Retrieval is disabled, cannot fetch https://example.com/pet.json"),
            std::string::npos)
      << compiled.error()->message();
}

// A draft of Unknown is a mistake by the calling code and not bad input, so it is thrown as an
// InternalError instead of being returned like a compile error.
TEST(OpenApiOptionsTest, UnknownDraftIsABrokenInvariant) {
  EXPECT_THROW((void)openapi_validation_options(Draft::Unknown), core::InternalError);
}

}  // namespace
}  // namespace kestrova::openapi
