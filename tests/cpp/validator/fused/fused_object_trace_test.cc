// Golden trace tables of the fused object validators, each run under both pattern engines: the
// events, their order and the answer must not depend on the engine.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../keywords/compile_fixtures.h"
#include "validator/objects/fused_object.h"

namespace kestrova::validator::testing {
namespace {

// Runs the trace method of validators compiled from additionalProperties and compares the recorded
// events and the returned answer with golden tables. A row supplies a schema, an instance and the
// exact event list. The test compiles the schema with the engine chosen by the flag, traces the
// instance into a TraceRecorder, and finally asks is_valid on the same context for the same
// answer.
struct TraceCase {
  const char* name;
  const char* schema;
  const char* instance;
  // Compared as a whole sequence, so a missing, extra or reordered event fails the row. Events
  // with an empty first field concern the instance root and follow those of its members.
  std::vector<RecordedEvent> events;
  bool answer;
};

// Only the automaton engine is set explicitly; with false, pattern_options keeps the default of
// ValidationOptions.
ValidationOptions options_for(bool automaton) {
  ValidationOptions options;
  if (automaton) options.pattern_options = regex::AutomatonSettings{};
  return options;
}

class FusedTrace : public ::testing::TestWithParam<std::tuple<TraceCase, bool>> {};

TEST_P(FusedTrace, GoldenEvents) {
  const auto& [c, automaton] = GetParam();
  // The keyword is compiled together with its root schema, so events for properties,
  // patternProperties and required can come from this one validator.
  RootContext root(c.schema, Draft::Draft202012, options_for(automaton));
  auto compiled = objects::compile_additional_properties(root.context(), root.schema(),
                                                         root.member("additionalProperties"));
  // Both steps are fatal, since the code below dereferences the optional and then the validator
  // pointer.
  ASSERT_TRUE(compiled.has_value());
  ASSERT_NE(*compiled, nullptr);
  TraceRecorder recorder;
  ValidationContext context;
  const LazyLocation at_root;
  const json::Value instance = parse(c.instance);
  const bool answer = (*compiled)->trace(instance, at_root, recorder, context);
  EXPECT_EQ(recorder.events, c.events);
  EXPECT_EQ(answer, c.answer);
  // Tracing must not change the outcome. It reports later keywords even after a violation, as in
  // closed_required, yet its answer has to equal that of the plain check.
  EXPECT_EQ((*compiled)->is_valid(instance, context), c.answer);
}

// A subschema's keyword events precede the event of the subschema itself, and the keyword
// summaries come last. In closed_required, "a" yields /properties/a/type and then /properties/a;
// the undeclared "b" has no event of its own but turns /additionalProperties to kViolated, and
// /required/0 comes before /required. On an empty object, additionalProperties is kSatisfied when
// it is false but kNotApplicable when it is a subschema. An instance that is not an object gives a
// single kNotApplicable event and the answer true, even with properties present.
const TraceCase kCases[] = {
    // Closed properties with a folded required name, an undeclared member after a declared one.
    {"closed_required", R"({"properties": {"a": {"type": "integer"}}, "required": ["a"],
                           "additionalProperties": false})",
     R"({"b": 1, "a": 2})",
     {{"/a", "/properties/a/type", kSatisfied},
      {"/a", "/properties/a", kSatisfied},
      {"", "/properties", kSatisfied},
      {"", "/additionalProperties", kViolated},
      {"", "/required/0", kSatisfied},
      {"", "/required", kSatisfied}},
     false},
    {"closed_required_empty", R"({"properties": {"a": {}}, "required": ["a"],
                                 "additionalProperties": false})",
     "{}",
     {{"", "/properties", kNotApplicable},
      {"", "/additionalProperties", kSatisfied},
      {"", "/required/0", kViolated},
      {"", "/required", kViolated}},
     false},
    {"not_an_object", R"({"properties": {"a": {}}, "additionalProperties": false})", "1",
     {{"", "/additionalProperties", kNotApplicable}}, true},
    // Properties, two patterns and an additional subschema over a, ab and c.
    {"properties_patterns_additional",
     R"({"properties": {"a": {"type": "integer"}}, "patternProperties": {"^a": {}, "b+": {"minimum": 0}},
         "additionalProperties": {"type": "string"}})",
     R"({"a": 1, "ab": 2, "c": "x"})",
     {{"/a", "/properties/a/type", kSatisfied},
      {"/a", "/properties/a", kSatisfied},
      {"/a", "/patternProperties/^a", kSatisfied},
      {"/ab", "/patternProperties/^a", kSatisfied},
      {"/ab", "/patternProperties/b+/minimum", kSatisfied},
      {"/ab", "/patternProperties/b+", kSatisfied},
      {"/c", "/additionalProperties/type", kSatisfied},
      {"", "/properties", kSatisfied},
      {"", "/patternProperties", kSatisfied},
      {"", "/additionalProperties", kSatisfied}},
     true},
    // Closed with properties and a pattern over a, xb and z.
    {"properties_patterns_closed",
     R"({"properties": {"a": {"type": "integer"}}, "patternProperties": {"^x": {"type": "integer"}},
         "additionalProperties": false})",
     R"({"a": 1, "xb": 2, "z": 3})",
     {{"/a", "/properties/a/type", kSatisfied},
      {"/a", "/properties/a", kSatisfied},
      {"/xb", "/patternProperties/^x/type", kSatisfied},
      {"/xb", "/patternProperties/^x", kSatisfied},
      {"", "/properties", kSatisfied},
      {"", "/patternProperties", kSatisfied},
      {"", "/additionalProperties", kViolated}},
     false},
    {"patterns_only_closed_empty", R"({"patternProperties": {"x+": {}}, "additionalProperties": false})",
     "{}",
     {{"", "/patternProperties", kNotApplicable}, {"", "/additionalProperties", kSatisfied}}, true},
    {"patterns_only_additional",
     R"({"patternProperties": {"x+": {"type": "integer"}}, "additionalProperties": {"type": "string"}})",
     R"({"b": 1, "xx": 2})",
     {{"/b", "/additionalProperties/type", kViolated},
      {"/xx", "/patternProperties/x+/type", kSatisfied},
      {"/xx", "/patternProperties/x+", kSatisfied},
      {"", "/patternProperties", kSatisfied},
      {"", "/additionalProperties", kViolated}},
     false},
    {"additional_alone_empty", R"({"additionalProperties": {"type": "string"}})", "{}",
     {{"", "/additionalProperties", kNotApplicable}}, true},
    {"closed_alone", R"({"additionalProperties": false})", R"({"a": 1})",
     {{"", "/additionalProperties", kViolated}}, false},
};

// Both runs of a row share one event list, which is how independence from the engine is checked.
INSTANTIATE_TEST_SUITE_P(BothEngines, FusedTrace,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           // Appends the engine to the row name, since test names within a suite
                           // must be unique.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_automaton" : "_backtracking");
                         });

}  // namespace
}  // namespace kestrova::validator::testing
