/*
 * Takes the JSON Schema "type" keyword from schema value to verdict, trace and error text. A table
 * pairs keyword values with instances, and each pair goes through is_valid, validate, iter_errors,
 * evaluate and trace, which must all agree. The remaining tests pin what the table can't show:
 * message wording, the error payload, the validator class a value compiles to, and how bad values
 * fail to compile. Draft 4 judges integers by spelling and later drafts by value, so most tests
 * name the draft they run under.
 */
#include "validator/keywords/type.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../spine_fixtures.h"
#include "json/writer.h"

namespace kestrova::validator::keywords {
namespace {

using referencing::Draft;
using testing::kSatisfied;
using testing::kViolated;
using testing::parse;
using testing::RecordedEvent;
using testing::TraceRecorder;

// Draft 4 is the odd one out; the other four must give identical answers, so each table row runs
// on all five.
constexpr Draft kDrafts[] = {Draft::Draft4, Draft::Draft6, Draft::Draft7, Draft::Draft201909,
                             Draft::Draft202012};

// Two answers are enough because the rows differ by draft only for whole numbers written with a
// fraction or exponent: 1.0 as "integer" is {false, true}, while 1 and 1.5 get one answer
// everywhere.
struct Outcome {
  bool draft4;
  bool later;
};

// Instance text -> accepted under draft 4 / under drafts 6 to 2020-12.
struct TypeCase {
  // Raw JSON text of the keyword's value, so a single name keeps its own quotes and a list its
  // brackets.
  std::string_view type;
  std::string_view instance;
  Outcome accepted;
};

// By spelling, -0 and the 40-digit number are integers, having no fraction or exponent; the latter
// is far beyond 64 bits, so conversion to a machine integer can't decide it. By value, 2.50e1 is
// an integer too, being 25. An empty list names no type and so accepts nothing.
const TypeCase kCases[] = {
    {R"("integer")", "1", {true, true}},
    {R"("integer")", "-0", {true, true}},
    {R"("integer")", "1.0", {false, true}},
    {R"("integer")", "1e2", {false, true}},
    {R"("integer")", "2.50e1", {false, true}},
    {R"("integer")", "1.5", {false, false}},
    {R"("integer")", "1234567890123456789012345678901234567890", {true, true}},
    {R"("integer")", R"("1")", {false, false}},
    {R"("number")", "1", {true, true}},
    {R"("number")", "1.0", {true, true}},
    {R"("number")", "1.5", {true, true}},
    {R"("number")", "true", {false, false}},
    {R"("null")", "null", {true, true}},
    {R"("null")", "false", {false, false}},
    {R"("boolean")", "false", {true, true}},
    {R"("boolean")", "0", {false, false}},
    {R"("string")", R"("")", {true, true}},
    {R"("string")", "5", {false, false}},
    {R"("array")", "[]", {true, true}},
    {R"("array")", "{}", {false, false}},
    {R"("object")", "{}", {true, true}},
    {R"("object")", "[1]", {false, false}},
    {R"(["integer"])", "1.0", {false, true}},
    {R"(["integer", "string"])", "2.0", {false, true}},
    {R"(["integer", "string"])", R"("x")", {true, true}},
    {R"(["integer", "string"])", "2.5", {false, false}},
    {R"(["integer", "integer"])", "3", {true, true}},
    {R"(["number", "null"])", "2.5", {true, true}},
    {R"(["null", "string"])", "5", {false, false}},
    {R"([])", "null", {false, false}},
    {R"([])", "{}", {false, false}},
};

TEST(Type, AcceptsPerDraft) {
  for (const TypeCase& c : kCases) {
    const json::Value instance = parse(c.instance);
    for (const Draft draft : kDrafts) {
      const bool expected = draft == Draft::Draft4 ? c.accepted.draft4 : c.accepted.later;
      const BoxedValidator validator = testing::type_validator(Location(), c.type, draft);
      ValidationContext context;
      const LazyLocation root;
      SCOPED_TRACE(std::string(c.type) + " on " + std::string(c.instance) + " in draft " +
                   std::to_string(static_cast<int>(draft)));
      EXPECT_EQ(validator->is_valid(instance, context), expected);
      // A null error means acceptance, so this must match the boolean from is_valid.
      EXPECT_EQ(validator->validate(instance, root, nullptr, context) == nullptr, expected);
      ErrorList errors;
      validator->iter_errors(instance, root, nullptr, context, errors);
      // One rejection is one error however many names are listed: 2.5 against ["integer",
      // "string"] gives one, not two.
      EXPECT_EQ(errors.size(), expected ? 0u : 1u);
      const EvaluationResult result = validator->evaluate(instance, root, nullptr, context);
      EXPECT_EQ(result.valid, expected);
      EXPECT_EQ(result.errors.size(), expected ? 0u : 1u);
      // The keyword looks at the instance itself and not its items, so even [1] produces no child
      // results.
      EXPECT_EQ(result.child_count, 0u);
      TraceRecorder recorder;
      EXPECT_EQ(validator->trace(instance, root, recorder, context), expected);
      // Both paths start from empty locations: the instance path stays "" and the keyword path is
      // just "/type".
      EXPECT_EQ(recorder.events,
                (std::vector<RecordedEvent>{{"", "/type", expected ? kSatisfied : kViolated}}));
    }
  }
}

// What validate and evaluate say about a rejected instance. Only the later-rule set names its
// types in the parenthesised form in evaluation output.
TEST(Type, MessagesOfValidateAndEvaluate) {
  struct Case {
    std::string_view type;
    Draft draft;
    std::string_view instance;
    std::string_view error;
    std::string_view output;
  };
  // Names come out in the set's order, not the schema's: ["string", "null"] is reported as null,
  // then string. An empty list still takes the plural wording, with nothing after "types ".
  const Case cases[] = {
      {R"("string")", Draft::Draft202012, "5", R"(5 is not of type "string")",
       R"(5 is not of type "string")"},
      {R"("object")", Draft::Draft7, "[1]", R"([1] is not of type "object")",
       R"([1] is not of type "object")"},
      {R"("integer")", Draft::Draft4, "1.0", R"(1.0 is not of type "integer")",
       R"(1.0 is not of type "integer")"},
      {R"("integer")", Draft::Draft6, "1.5", R"(1.5 is not of type "integer")",
       R"(1.5 is not of type "integer")"},
      {R"(["string", "null"])", Draft::Draft202012, "5", R"(5 is not of types "null", "string")",
       "5 is not of types (null, string)"},
      {R"(["integer", "string"])", Draft::Draft4, "2.0",
       R"(2.0 is not of types "integer", "string")", R"(2.0 is not of types "integer", "string")"},
      {"[]", Draft::Draft201909, "{}", "{} is not of types ", "{} is not of types ()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const BoxedValidator validator = testing::type_validator(Location(), c.type, c.draft);
    const json::Value instance = parse(c.instance);
    ValidationContext context;
    const LazyLocation root;
    const LazyLocation a = root.push_property("a");
    // Instance and keyword paths are built separately: this one reads "/a/0" while the keyword
    // stays at "/type".
    const LazyLocation at = a.push_index(0);
    const BoxedError error = validator->validate(instance, at, nullptr, context);
    // Must be fatal, because the checks below dereference the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), c.error);
    // A single name and a list share this code; the message tells them apart.
    EXPECT_EQ(error->kind().code(), 40);
    EXPECT_EQ(error->instance_location().text(), "/a/0");
    EXPECT_EQ(error->keyword_location().text(), "/type");
    const EvaluationResult result = validator->evaluate(instance, at, nullptr, context);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], (OutputEntry{"type", std::string(c.output)}));
  }
}

TEST(Type, Draft4RejectsIntegralFloatWithTheSetPayload) {
  const BoxedValidator validator =
      testing::type_validator(Location(), R"(["string", "integer"])", Draft::Draft4);
  ValidationContext context;
  const json::Value instance = parse("2.0");
  const BoxedError error = validator->validate(instance, LazyLocation(), nullptr, context);
  ASSERT_TRUE(error);
  // std::get throws if the error holds another kind of payload, which also fails the test. The
  // payload carries the whole listed set, although it is draft 4's integer rule that turns 2.0
  // away.
  const auto& expected = std::get<ExpectedTypes>(error->kind().payload());
  EXPECT_EQ(expected, ExpectedTypes::several(numbers::JsonTypeSet(0x14)));
}

// A list with one name compiles to the same class as the bare name, and the draft picks the
// integer rule through the template argument. dynamic_cast gives null for any other class, so
// these checks pin the choice itself and not just its verdicts.
TEST(Type, OneNameCompilesToTheSingleValidator) {
  const Location at = Location::from_text("/properties/a");
  for (const auto& [value, draft4] :
       std::vector<std::pair<std::string_view, bool>>{{R"(["integer"])", false},
                                                      {R"("integer")", false},
                                                      {R"(["integer"])", true}}) {
    const BoxedValidator validator = testing::type_validator(
        at, value, draft4 ? Draft::Draft4 : Draft::Draft202012);
    if (draft4) {
      EXPECT_NE(dynamic_cast<const SingleTypeValidator<SingleTypeKind::IntegerBySpelling>*>(
                    validator.get()),
                nullptr);
    } else {
      EXPECT_NE(dynamic_cast<const SingleTypeValidator<SingleTypeKind::IntegerByValue>*>(
                    validator.get()),
                nullptr);
    }
    EXPECT_EQ(validator->keyword_location().text(), "/properties/a/type");
    EXPECT_FALSE(validator->reference_target());
    // Applicability is separate from acceptance: null is within the keyword's reach although it is
    // not an integer.
    EXPECT_TRUE(validator->applies_to(parse("null")));
  }
  const BoxedValidator repeated = testing::type_validator(at, R"(["integer", "integer"])");
  // Two entries lead to the set validator even when they repeat, yet the set merges them and
  // equals the one-member Integer set. No draft is passed here, and the default gives the by-value
  // rule.
  const auto* set = dynamic_cast<const MultipleTypeValidator<IntegerRule::Value>*>(repeated.get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->types(), numbers::JsonTypeSet(numbers::JsonType::Integer));
}

TEST(Type, CompileErrors) {
  struct Case {
    std::string_view value;
    int code;
    std::string_view message;
    std::string_view instance;  // compact JSON of the error's instance
  };
  // An unknown name gives 18 when it stands alone, bare or in a list, but 19 in a longer list,
  // where the message counts candidates: two named plus five others make the seven type names. A
  // non-string entry is told to be a string; a value that is neither string nor list is told both
  // options. The error's instance is the offending entry, not the list around it.
  const Case cases[] = {
      {R"("Integer")", 18, "Unexpected type", R"("Integer")"},
      {R"("foo")", 18, "Unexpected type", R"("foo")"},
      {R"(["foo"])", 18, "Unexpected type", R"("foo")"},
      {R"(["foo", "string"])", 19, R"("foo" is not one of "array", "boolean" or 5 other candidates)",
       R"("foo")"},
      {R"(["string", 5])", 40, R"(5 is not of type "string")", "5"},
      {"[5]", 40, R"(5 is not of type "string")", "5"},
      {"5", 40, R"(5 is not of types "string", "array")", "5"},
      {"null", 40, R"(null is not of types "string", "array")", "null"},
      {R"({"a":1})", 40, R"({"a":1} is not of types "string", "array")", R"({"a":1})"},
  };
  const Location at = Location::from_text("/properties/a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    for (const Draft draft : {Draft::Draft4, Draft::Draft202012}) {
      const json::Value value = parse(c.value);
      auto compiled = compile_type(at, value, draft);
      // Fatal, since error() may be read only when no validator was produced.
      ASSERT_FALSE(compiled.has_value());
      const BoxedCompileError& error = compiled.error();
      EXPECT_EQ(error->kind().code(), c.code);
      EXPECT_EQ(error->message(), c.message);
      EXPECT_EQ(json::to_compact(error->value()), c.instance);
      // The value location stays empty even for a bad list entry; the keyword location carries the
      // path.
      EXPECT_TRUE(error->value_location().empty());
      EXPECT_EQ(error->keyword_location().text(), "/properties/a/type");
      EXPECT_FALSE(error->absolute_keyword_location());
    }
  }
  const json::Value name = parse(R"("Integer")");
  EXPECT_EQ(unexpected_type_error(at, name)->kind().output_keyword(), "");
}

// A node passes its instance location down to its keywords, so the event pairs "/id" with the
// keyword's full schema path. The node adds no event of its own.
TEST(Type, TraceInsideANodeUsesTheInstancePath) {
  const Location at = Location::from_text("/properties/id");
  std::vector<testing::Keyword> keywords;
  keywords.push_back({"type", testing::type_validator(at, R"("string")")});
  const SchemaNode node = testing::keyword_node(at, std::move(keywords));
  ValidationContext context;
  const LazyLocation root;
  const LazyLocation id = root.push_property("id");
  TraceRecorder recorder;
  EXPECT_FALSE(node_trace(node, parse("5"), id, recorder, context));
  EXPECT_EQ(recorder.events,
            (std::vector<RecordedEvent>{{"/id", "/properties/id/type", kViolated}}));
}

}  // namespace
}  // namespace kestrova::validator::keywords
