/*
 * Checks how not and if/then/else combine the results of their subschemas, across validity,
 * errors, trace events and evaluation output. Validators are built directly from small fixture
 * nodes instead of being compiled from a schema. The trace expectations fix an order: a
 * subschema's keywords report first, then the subschema itself, and for conditionals the condition
 * comes before the branch. The if_then_else, if_then and if_else helpers supply the three variants
 * used by most of the conditional tests.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applicator_fixtures.h"
#include "validator/keywords/conditional.h"
#include "validator/keywords/not.h"

namespace kestrova::validator::keywords {
namespace {

using namespace testing;  // NOLINT: the fixtures are this file's vocabulary

using Events = std::vector<RecordedEvent>;

// ---- not ----

TEST(NotKeyword, TracesTheSubschemaAsItIsAndInvertsOnlyItself) {
  // The schema is passed twice: as the JSON value that errors quote, and as the compiled node that
  // decides.
  const NotValidator negation(parse(R"({"type": "string"})"), type_node(at("/not"), R"("string")"));
  // Starts opposite to the first expected result, so a trace that fails to write its answer is
  // noticed; the second call then has to turn false into true.
  bool answer = true;
  EXPECT_EQ(trace_events(negation, parse(R"("abc")"), &answer),
            (Events{{"", "/not/type", kSatisfied}, {"", "/not", kViolated}}));
  EXPECT_FALSE(answer);
  EXPECT_EQ(trace_events(negation, parse("5"), &answer),
            (Events{{"", "/not/type", kViolated}, {"", "/not", kSatisfied}}));
  EXPECT_TRUE(answer);
}

TEST(NotKeyword, ErrorCarriesTheSchemaAsWritten) {
  const NotValidator negation(parse(R"({"type": "string"})"), type_node(at("/not"), R"("string")"));
  const json::Value text = parse(R"("abc")");
  const BoxedError error = first_error(negation, text);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::Not));
  EXPECT_EQ(error->keyword_location().text(), "/not");
  EXPECT_EQ(std::get<json::Value>(error->kind().payload()), parse(R"({"type": "string"})"));
  // Only the start of the message is compared, so the way the instance is printed after "for" is
  // left open.
  EXPECT_TRUE(error->message().starts_with(R"({"type":"string"} is not allowed for )"))
      << error->message();
  // One error for the keyword itself. The subschema matched, so it has no error of its own to add.
  EXPECT_EQ(all_errors(negation, parse(R"("abc")")).size(), 1u);
  EXPECT_TRUE(all_errors(negation, parse("5")).empty());
}

TEST(NotKeyword, BooleanAndEmptySubschemas) {
  const struct {
    SchemaNode node;
    bool accepts;
  } cases[] = {
      {true_node(at("/not")), false},
      {false_node(at("/not")), true},
      {keyword_node(at("/not"), {}), false},
  };
  for (const auto& c : cases) {
    const NotValidator negation(json::Value::null(), c.node);
    for (const std::string_view instance : {"1", "null", R"({"a": []})"}) {
      EXPECT_EQ(valid(negation, parse(instance)), c.accepts) << instance;
      EXPECT_EQ(trace_events(negation, parse(instance)),
                (Events{{"", "/not", c.accepts ? kSatisfied : kViolated}}));
    }
  }
}

TEST(NotKeyword, EvaluateGivesOneEntryAndNoChild) {
  const NotValidator negation(parse(R"({"type": "string"})"), type_node(at("/not"), R"("string")"));
  ValidationContext context;
  const LazyLocation root;
  const EvaluationResult result = negation.evaluate(parse(R"("abc")"), root, nullptr, context);
  EXPECT_FALSE(result.valid);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].keyword, "not");
  EXPECT_EQ(result.child_count, 0u);
  // Nothing was stored in the arena, so the subschema's result is dropped entirely and not merely
  // left unlinked.
  EXPECT_EQ(context.arena().size(), 0u);
}

// ---- if / then / else ----

// "if": {"type": "integer"}, "then": {"minimum": 10}, "else": {"type": "string"}, as variants.
IfThenElseValidator if_then_else() {
  return IfThenElseValidator(type_node(at("/if"), R"("integer")"), minimum_node(at("/then"), 10),
                             type_node(at("/else"), R"("string")"));
}
IfThenValidator if_then() {
  // A true node at the empty location stands in for the branch that is absent. It accepts every
  // instance and leaves no event in the trace, unlike an empty schema that is really present at
  // "/then".
  return IfThenValidator(type_node(at("/if"), R"("integer")"), minimum_node(at("/then"), 10),
                         true_node(at("")));
}
IfElseValidator if_else() {
  return IfElseValidator(type_node(at("/if"), R"("integer")"), true_node(at("")),
                         type_node(at("/else"), R"("string")"));
}

// 3 is an integer below 10, so the condition holds and then fails; null is no integer and fails
// else too. A violated condition does not fail the keyword: null is valid under if/then alone,
// with only the two condition events. The branch not taken leaves no event.
TEST(Conditional, TracesTheConditionThenOnlyTheBranchTaken) {
  const IfThenElseValidator both = if_then_else();
  const IfThenValidator then_only = if_then();
  const IfElseValidator else_only = if_else();
  const struct {
    const KeywordValidator* validator;
    std::string_view instance;
    bool valid;
    Events events;
  } cases[] = {
      {&both, "3", false,
       {{"", "/if/type", kSatisfied}, {"", "/if", kSatisfied}, {"", "/then/minimum", kViolated},
        {"", "/then", kViolated}}},
      {&both, "12", true,
       {{"", "/if/type", kSatisfied}, {"", "/if", kSatisfied}, {"", "/then/minimum", kSatisfied},
        {"", "/then", kSatisfied}}},
      {&both, "null", false,
       {{"", "/if/type", kViolated}, {"", "/if", kViolated}, {"", "/else/type", kViolated},
        {"", "/else", kViolated}}},
      {&then_only, "null", true, {{"", "/if/type", kViolated}, {"", "/if", kViolated}}},
      {&else_only, "3", true, {{"", "/if/type", kSatisfied}, {"", "/if", kSatisfied}}},
      {&else_only, "1.5", false,
       {{"", "/if/type", kViolated}, {"", "/if", kViolated}, {"", "/else/type", kViolated},
        {"", "/else", kViolated}}},
  };
  for (const auto& c : cases) {
    // Set to the opposite of the expected answer, so a trace that does not write it fails the
    // check.
    bool answer = !c.valid;
    EXPECT_EQ(trace_events(*c.validator, parse(c.instance), &answer), c.events) << c.instance;
    EXPECT_EQ(answer, c.valid) << c.instance;
    EXPECT_EQ(valid(*c.validator, parse(c.instance)), c.valid) << c.instance;
  }
}

// A then branch without keywords still reports itself as satisfied, because the schema is there.
// Compare the missing else in the null case above, which reports nothing.
TEST(Conditional, EmptyBranchTracesAsSatisfied) {
  const IfThenValidator empty_then(type_node(at("/if"), R"("integer")"), keyword_node(at("/then"), {}),
                                   true_node(at("")));
  EXPECT_EQ(trace_events(empty_then, parse("1")),
            (Events{{"", "/if/type", kSatisfied}, {"", "/if", kSatisfied}, {"", "/then", kSatisfied}}));
}

TEST(Conditional, ErrorsComeFromTheBranchOnly) {
  const IfThenElseValidator both = if_then_else();
  // The condition held for 3, so the single error comes from minimum inside then.
  const ErrorList then_errors = all_errors(both, parse("3"));
  ASSERT_EQ(then_errors.size(), 1u);
  EXPECT_EQ(then_errors[0]->keyword_location().text(), "/then/minimum");
  const json::Value null_value = parse("null");
  const BoxedError else_error = first_error(both, null_value);
  ASSERT_TRUE(else_error);
  EXPECT_EQ(else_error->keyword_location().text(), "/else/type");
  // The condition fails here, yet its type mismatch is not an error: it only selects the absent
  // else branch, which accepts.
  EXPECT_FALSE(first_error(if_then(), parse("null")));
  EXPECT_TRUE(all_errors(if_else(), parse("3")).empty());
  // The combined validator is located at "/if", even though its errors point into the branches.
  EXPECT_EQ(both.keyword_location().text(), "/if");
}

// Evaluation differs from tracing: a condition that fails leaves no child, so "x" gives "/else"
// alone, or no child at all when else is absent. A condition that holds comes first, before its
// branch.
TEST(Conditional, EvaluateRecordsTheConditionOnlyWhenItHolds) {
  const IfThenElseValidator both = if_then_else();
  const IfElseValidator else_only = if_else();
  const IfThenValidator then_only = if_then();
  const struct {
    const KeywordValidator* validator;
    std::string_view instance;
    bool valid;
    std::vector<std::string> children;
  } cases[] = {
      {&both, "3", false, {"/if", "/then"}},
      {&both, "12", true, {"/if", "/then"}},
      {&both, R"("x")", true, {"/else"}},
      {&else_only, "3", true, {"/if"}},
      {&then_only, R"("x")", true, {}},
  };
  for (const auto& c : cases) {
    // A fresh context for each case keeps the arena free of nodes from the case before.
    ValidationContext context;
    const LazyLocation root;
    const EvaluationResult result = c.validator->evaluate(parse(c.instance), root, nullptr, context);
    EXPECT_EQ(result.valid, c.valid) << c.instance;
    // Empty even for 3, which is invalid: the conditional adds no error at its own level, and the
    // failing branch appears among the children.
    EXPECT_TRUE(result.errors.empty());
    std::vector<std::string> children;
    // Children form a linked list of arena indices, from first_child through next_sibling until
    // kNoNode; the count is stored separately and checked below.
    for (NodeIndex i = result.first_child; i != kNoNode; i = context.arena().node(i).next_sibling) {
      children.emplace_back(context.arena().node(i).schema_location.text());
    }
    EXPECT_EQ(children, c.children) << c.instance;
    EXPECT_EQ(result.child_count, c.children.size());
  }
}

}  // namespace
}  // namespace kestrova::validator::keywords
