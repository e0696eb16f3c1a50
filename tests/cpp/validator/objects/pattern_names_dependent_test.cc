// "patternProperties", "propertyNames", "dependentRequired" and "dependentSchemas", compiled from
// whole schemas: trace events in order, answers, errors and messages.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../compiler/compiler_fixtures.h"
#include "validator/node/error.h"

namespace kestrova::validator::objects {
namespace {

using namespace testing;  // NOLINT: the fixtures are this file's vocabulary

using Events = std::vector<RecordedEvent>;

// One schema and instance with the full trace expected. Each event gives the instance location,
// the keyword location and the outcome; a missing, extra or reordered event fails the case.
struct TraceCase {
  std::string_view schema;
  std::string_view instance;
  bool valid;
  Events events;
};

// Besides the trace, each case puts the same question to is_valid, validate and iter_errors. A
// null error and an empty list both mean valid, so all the ways to ask must agree on one answer.
void check_trace_cases(const std::vector<TraceCase>& cases, ValidationOptions options = {}) {
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " on " + std::string(c.instance));
    const Compiled compiled = compile(c.schema, Draft::Draft202012, options);
    const Validator& validator = compiled.get();
    // Starts as the opposite of the expected answer, so a trace that never writes its answer fails
    // the check below.
    bool answer = !c.valid;
    EXPECT_EQ(trace_events(validator, c.instance, &answer), c.events);
    EXPECT_EQ(answer, c.valid);
    const json::Value instance = parse(c.instance);
    EXPECT_EQ(validator.is_valid(instance), c.valid);
    EXPECT_EQ(validator.validate(instance) == nullptr, c.valid);
    EXPECT_EQ(validator.iter_errors(instance).empty(), c.valid);
  }
}

// Turns an enumerator into the plain number that an error kind's code is compared with.
std::uint8_t code(ErrorCode error) { return static_cast<std::uint8_t>(error); }

// Keeps the order of the list, so comparing messages also checks the order in which the errors
// were found.
std::vector<std::string> messages_of(const ErrorList& errors) {
  std::vector<std::string> messages;
  for (const BoxedError& error : errors) messages.push_back(error->message());
  return messages;
}

// ---- patternProperties ----

// The same two-pattern schema with literal-shaped keys ("^a", "^b") and with a key that needs an
// engine ("^b+", which sends both keys through it): the events must not differ.
std::vector<TraceCase> pattern_cases(std::string_view schema, std::string_view b_key) {
  // For each match the member's own events come first, at the member's location, then one for the
  // pattern at the object's location; the keyword closes the list with the overall outcome. A
  // violation does not cut the trace short. With no matching member, or with an instance that is
  // not an object, the keyword is not applicable, and the instance is valid.
  const std::string a = "/patternProperties/^a";
  const std::string b = "/patternProperties/" + std::string(b_key);
  return {
      {schema, R"({"ab": 1, "ba": 2})", false,
       {{"/ab", a + "/type", kSatisfied}, {"", a, kSatisfied}, {"/ba", b + "/type", kViolated},
        {"", b, kViolated}, {"", "/patternProperties", kViolated}}},
      // Pattern-major: all members for "^a", then all for the second key.
      {schema, R"({"a1": 1, "a2": 2, "bb": "x"})", true,
       {{"/a1", a + "/type", kSatisfied}, {"", a, kSatisfied}, {"/a2", a + "/type", kSatisfied},
        {"", a, kSatisfied}, {"/bb", b + "/type", kSatisfied}, {"", b, kSatisfied},
        {"", "/patternProperties", kSatisfied}}},
      {schema, R"({"zz": 1})", true, {{"", "/patternProperties", kNotApplicable}}},
      {schema, "{}", true, {{"", "/patternProperties", kNotApplicable}}},
      {schema, "5", true, {{"", "/patternProperties", kNotApplicable}}},
  };
}

TEST(ObjectPatternPropertiesTrace, LiteralAndEngineFormsReportAlike) {
  check_trace_cases(pattern_cases(
      R"({"patternProperties": {"^a": {"type": "integer"}, "^b": {"type": "string"}}})", "^b"));
  check_trace_cases(pattern_cases(
      R"({"patternProperties": {"^a": {"type": "integer"}, "^b+": {"type": "string"}}})", "^b+"));
  ValidationOptions automaton;
  // Runs the engine form again with the automaton settings in place of the default options: the
  // choice of engine must not show in the events either.
  automaton.pattern_options = regex::AutomatonSettings{};
  check_trace_cases(pattern_cases(
      R"({"patternProperties": {"^a": {"type": "integer"}, "^b+": {"type": "string"}}})", "^b+"),
      automaton);
}

TEST(ObjectPatternPropertiesTrace, SingleAndEmptyForms) {
  // Patterns are searched for anywhere in a name: "x" finds both "ax" and "bx" but not "c". A
  // false subschema adds no event of its own, so only the pattern and the keyword report it.
  check_trace_cases({
      {R"({"patternProperties": {"x": {"type": "null"}}})", R"({"ax": null, "bx": 0, "c": 0})",
       false,
       {{"/ax", "/patternProperties/x/type", kSatisfied}, {"", "/patternProperties/x", kSatisfied},
        {"/bx", "/patternProperties/x/type", kViolated}, {"", "/patternProperties/x", kViolated},
        {"", "/patternProperties", kViolated}}},
      {R"({"patternProperties": {"x.*y": false}})", R"({"xay": 0})", false,
       {{"", "/patternProperties/x.*y", kViolated}, {"", "/patternProperties", kViolated}}},
      {R"({"patternProperties": {}})", R"({"a": 1})", true,
       {{"", "/patternProperties", kNotApplicable}}},
      // A member matched by two patterns is checked against both.
      {R"({"patternProperties": {"a": {"type": "integer"}, "b": {"type": "string"}}})",
       R"({"ab": 1})", false,
       {{"/ab", "/patternProperties/a/type", kSatisfied}, {"", "/patternProperties/a", kSatisfied},
        {"/ab", "/patternProperties/b/type", kViolated}, {"", "/patternProperties/b", kViolated},
        {"", "/patternProperties", kViolated}}},
  });
}

// Runs once with literal patterns and once with "a+" and "b+", since both forms must keep the two
// orders.
TEST(ObjectPatternProperties, ValidateGoesMemberByMemberIterErrorsPatternByPattern) {
  // Pattern "a" comes before "b", member "b" before "ca": validate reports "b" first, iter_errors
  // reports what "a" finds first.
  for (const std::string_view schema :
       {R"({"patternProperties": {"a": {"type": "integer"}, "b": {"type": "string"}}})",
        R"({"patternProperties": {"a+": {"type": "integer"}, "b+": {"type": "string"}}})"}) {
    SCOPED_TRACE(schema);
    const Compiled compiled = compile(schema);
    // Each pattern finds exactly one member and fails on it: "a" finds "ca", whose "x" is no
    // integer, and "b" finds "b", whose 1 is no string. With one error on each side, the order of
    // the walk alone decides which comes first.
    const json::Value instance = parse(R"({"b": 1, "ca": "x"})");
    const BoxedError first = compiled.get().validate(instance);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->instance_location().text(), "/b");
    EXPECT_EQ(first->message(), R"(1 is not of type "string")");
    const ErrorList all = compiled.get().iter_errors(instance);
    // Has to stop the test on a wrong count, because the next lines index the list.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->instance_location().text(), "/ca");
    EXPECT_EQ(all[1]->instance_location().text(), "/b");
  }
}

// A bad pattern must surface when the schema is compiled, not when an instance first meets it. The
// error is a Format error located at the pattern itself, with the slash in "a/(" escaped as "~1",
// as JSON Pointer requires.
TEST(ObjectPatternProperties, PatternsThatDoNotCompileFailTheSchema) {
  const struct {
    std::string_view schema;
    std::string_view keyword_location;
  } cases[] = {
      {R"({"patternProperties": {"(": {}}})", "/patternProperties/("},
      {R"({"patternProperties": {"^a": {}, "a/(": {}}})", "/patternProperties/a~1("},
      // Also when "unevaluatedProperties" reads the patterns of its sibling.
      {R"({"patternProperties": {"[": {}}, "unevaluatedProperties": false})",
       "/patternProperties/["},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const Compiled compiled = compile(c.schema);
    // The error is there only in place of a validator, so this check must come before any line
    // that reads it.
    ASSERT_FALSE(compiled.validator.has_value());
    EXPECT_EQ(compiled.validator.error()->kind().code(), code(ErrorCode::Format));
    EXPECT_EQ(compiled.validator.error()->keyword_location().text(), c.keyword_location);
  }
  const Compiled not_object = compile(R"({"patternProperties": ["^a"]})");
  ASSERT_FALSE(not_object.validator.has_value());
  EXPECT_EQ(not_object.validator.error()->kind().code(), code(ErrorCode::Type));
  // The error carries the offending value, here the whole array given in place of an object.
  EXPECT_EQ(not_object.validator.error()->value(), parse(R"(["^a"])"));
}

// ---- propertyNames ----

TEST(ObjectPropertyNamesTrace, EachNameIsTracedAtTheObjectsLocation) {
  // A name has no location of its own, so its events carry the object's: two names give two events
  // that differ only in outcome, and in the nested case they sit at "/o". Subschemas differ on
  // "{}": with "maxLength" the keyword is not applicable, while false is satisfied because there
  // is no name to refuse. A true subschema leaves no events at all.
  check_trace_cases({
      {R"({"propertyNames": {"maxLength": 3}})", R"({"ab": 1, "abcd": 2})", false,
       {{"", "/propertyNames/maxLength", kSatisfied}, {"", "/propertyNames/maxLength", kViolated},
        {"", "/propertyNames", kViolated}}},
      {R"({"propertyNames": {"maxLength": 3}})", R"({"ab": 1})", true,
       {{"", "/propertyNames/maxLength", kSatisfied}, {"", "/propertyNames", kSatisfied}}},
      {R"({"propertyNames": {"maxLength": 3}})", "{}", true,
       {{"", "/propertyNames", kNotApplicable}}},
      {R"({"propertyNames": {"maxLength": 3}})", R"("abcdef")", true,
       {{"", "/propertyNames", kNotApplicable}}},
      {R"({"properties": {"o": {"propertyNames": {"maxLength": 1}}}})", R"({"o": {"xy": 1}})",
       false,
       {{"/o", "/properties/o/propertyNames/maxLength", kViolated},
        {"/o", "/properties/o/propertyNames", kViolated}, {"", "/properties/o", kViolated},
        {"", "/properties", kViolated}}},
      {R"({"propertyNames": false})", "{}", true, {{"", "/propertyNames", kSatisfied}}},
      {R"({"propertyNames": false})", R"({"a": 1})", false, {{"", "/propertyNames", kViolated}}},
      {R"({"propertyNames": false})", "[]", true, {{"", "/propertyNames", kNotApplicable}}},
      {R"({"propertyNames": true})", R"({"a": 1})", true, {}},
  });
}

TEST(ObjectPropertyNames, ErrorsWrapTheNamesErrors) {
  // A name must be at most one character long and start with "z", so "Z" breaks one rule and "ab"
  // and "cd" break both.
  const Compiled compiled = compile(R"({"propertyNames": {"maxLength": 1, "pattern": "^z"}})");
  const json::Value instance = parse(R"({"cd": 1, "ab": 2, "Z": 3})");
  const BoxedError first = compiled.get().validate(instance);
  ASSERT_TRUE(first);
  // "Z" sorts before the lower-case names and fails only the pattern.
  EXPECT_EQ(first->kind().code(), code(ErrorCode::PropertyNames));
  // The error mixes two levels: its kind is PropertyNames and its instance is the whole object,
  // while the keyword location points at the inner keyword that failed and the message speaks of
  // the name.
  EXPECT_EQ(first->keyword_location().text(), "/propertyNames/pattern");
  EXPECT_EQ(first->instance_location().text(), "");
  EXPECT_EQ(first->instance(), instance);
  EXPECT_EQ(first->message(), R"("Z" does not match "^z")");
  // Five errors in all, grouped by name and, within a name, "maxLength" before "pattern": one for
  // "Z" and two each for "ab" and "cd".
  EXPECT_EQ(messages_of(compiled.get().iter_errors(instance)),
            (std::vector<std::string>{
                R"("Z" does not match "^z")", R"("ab" is longer than 1 character)",
                R"("ab" does not match "^z")", R"("cd" is longer than 1 character)",
                R"("cd" does not match "^z")"}));

  // With false there is no inner error to wrap: the kind is FalseSchema, and the message shows the
  // whole object instead of one name.
  const Compiled refused = compile(R"({"propertyNames": false})");
  const BoxedError whole = refused.get().validate(parse(R"({"a": 1})"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->kind().code(), code(ErrorCode::FalseSchema));
  EXPECT_EQ(whole->message(), R"(False schema does not allow {"a":1})");
}

// ---- dependentRequired / dependentSchemas ----

TEST(ObjectDependentTrace, TriggeredEntriesOnlyInNameOrder) {
  // An entry is triggered when the object has a member of its name. Each required name then
  // reports under its index, and a missing one does not stop the rest: "c" fails as /b/0, yet "d"
  // is still reported as /b/1. An empty list is satisfied once triggered. If no entry is
  // triggered, the keyword is not applicable. Under "dependentSchemas" a true subschema still
  // reports its entry as satisfied, unlike true under "propertyNames".
  check_trace_cases({
      {R"({"dependentRequired": {"a": ["b"]}})", "{}", true,
       {{"", "/dependentRequired", kNotApplicable}}},
      {R"({"dependentRequired": {"a": ["b"]}})", R"({"a": 1})", false,
       {{"", "/dependentRequired/a/0", kViolated}, {"", "/dependentRequired/a", kViolated},
        {"", "/dependentRequired", kViolated}}},
      {R"({"dependentRequired": {"a": ["b"]}})", R"({"a": 1, "b": 2})", true,
       {{"", "/dependentRequired/a/0", kSatisfied}, {"", "/dependentRequired/a", kSatisfied},
        {"", "/dependentRequired", kSatisfied}}},
      {R"({"dependentRequired": {"a": ["b"]}})", "[]", true,
       {{"", "/dependentRequired", kNotApplicable}}},
      // Written b first, visited a first; both entries report, the untriggered one nothing.
      {R"({"dependentRequired": {"z": ["q"], "b": ["c", "d"], "a": []}})", R"({"a": 1, "b": 2, "d": 3})",
       false,
       {{"", "/dependentRequired/a", kSatisfied}, {"", "/dependentRequired/b/0", kViolated},
        {"", "/dependentRequired/b/1", kSatisfied}, {"", "/dependentRequired/b", kViolated},
        {"", "/dependentRequired", kViolated}}},
      {R"({"dependentRequired": {"a/b": ["x"]}})", R"({"a/b": 1, "x": 0})", true,
       {{"", "/dependentRequired/a~1b/0", kSatisfied}, {"", "/dependentRequired/a~1b", kSatisfied},
        {"", "/dependentRequired", kSatisfied}}},
      {R"({"dependentSchemas": {"a": {"required": ["x"]}, "b": {"minProperties": 3}}})",
       R"({"a": 1})", false,
       {{"", "/dependentSchemas/a/required/0", kViolated},
        {"", "/dependentSchemas/a/required", kViolated}, {"", "/dependentSchemas/a", kViolated},
        {"", "/dependentSchemas", kViolated}}},
      {R"({"dependentSchemas": {"a": {"required": ["x"]}, "b": {"minProperties": 3}}})",
       R"({"a": 1, "b": 2, "x": 3})", true,
       {{"", "/dependentSchemas/a/required/0", kSatisfied},
        {"", "/dependentSchemas/a/required", kSatisfied}, {"", "/dependentSchemas/a", kSatisfied},
        {"", "/dependentSchemas/b/minProperties", kSatisfied},
        {"", "/dependentSchemas/b", kSatisfied}, {"", "/dependentSchemas", kSatisfied}}},
      {R"({"dependentSchemas": {"a": false}})", R"({"a": 1})", false,
       {{"", "/dependentSchemas/a", kViolated}, {"", "/dependentSchemas", kViolated}}},
      {R"({"dependentSchemas": {"a": true}})", R"({"a": 1})", true,
       {{"", "/dependentSchemas/a", kSatisfied}, {"", "/dependentSchemas", kSatisfied}}},
      {R"({"dependentSchemas": {"a": false}})", R"({"b": 1})", true,
       {{"", "/dependentSchemas", kNotApplicable}}},
  });
}

TEST(ObjectDependent, ErrorsComeFromTheTriggeredEntries) {
  // Both entries are triggered and "b" is written first, yet the error for "a" has to come first.
  const Compiled required = compile(R"({"dependentRequired": {"b": ["y"], "a": ["x"]}})");
  const json::Value both = parse(R"({"a": 1, "b": 2})");
  const BoxedError first = required.get().validate(both);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind().code(), code(ErrorCode::Required));
  // The error location ends at the entry and does not include the index that the trace events
  // carry; the message names the missing property instead.
  EXPECT_EQ(first->keyword_location().text(), "/dependentRequired/a");
  EXPECT_EQ(first->message(), R"("x" is a required property)");
  // Unlike validate, which stops at the first error, iter_errors goes on to the entry for "b" and
  // adds its missing "y".
  EXPECT_EQ(messages_of(required.get().iter_errors(both)),
            (std::vector<std::string>{R"("x" is a required property)",
                                      R"("y" is a required property)"}));

  const Compiled schemas =
      compile(R"({"dependentSchemas": {"a": {"properties": {"a": {"type": "string"}}}}})");
  // The dependent schema applies to the whole object, and its errors pass through unwrapped: the
  // instance location leads to the member that failed, and the keyword location runs through the
  // entry down to "type".
  const BoxedError nested = schemas.get().validate(parse(R"({"a": 1})"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->instance_location().text(), "/a");
  EXPECT_EQ(nested->keyword_location().text(), "/dependentSchemas/a/properties/a/type");
}

// Values are checked at compile time, whatever the instances may hold. A repeated name is a
// UniqueItems error, and the other cases are Type errors. The location ends at the entry even when
// a single item is wrong, as with the 1 in ["b", 1], and at the keyword when its whole value has
// the wrong type.
TEST(ObjectDependent, ValuesOfTheWrongShapeFailToCompile) {
  const struct {
    std::string_view schema;
    ErrorCode kind;
    std::string_view keyword_location;
  } cases[] = {
      {R"({"dependentRequired": {"a": ["b", "b"]}})", ErrorCode::UniqueItems,
       "/dependentRequired/a"},
      {R"({"dependentRequired": {"a": "b"}})", ErrorCode::Type, "/dependentRequired/a"},
      {R"({"dependentRequired": {"a": ["b", 1]}})", ErrorCode::Type, "/dependentRequired/a"},
      {R"({"dependentRequired": ["a"]})", ErrorCode::Type, "/dependentRequired"},
      {R"({"dependentSchemas": 1})", ErrorCode::Type, "/dependentSchemas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const Compiled compiled = compile(c.schema);
    // Guards the two reads of the error below; a schema that compiles by mistake ends the test
    // here.
    ASSERT_FALSE(compiled.validator.has_value());
    EXPECT_EQ(compiled.validator.error()->kind().code(), code(c.kind));
    EXPECT_EQ(compiled.validator.error()->keyword_location().text(), c.keyword_location);
  }
}

}  // namespace
}  // namespace kestrova::validator::objects
