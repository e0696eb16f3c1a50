// "unevaluatedProperties": which members count as evaluated through the sibling keywords, the
// applicators and references; its errors and trace; recursive references; failed compiles.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../compiler/compiler_fixtures.h"
#include "../keywords/compile_fixtures.h"
#include "validator/node/error.h"
#include "validator/objects/evaluated_properties.h"
#include "validator/objects/unevaluated_properties.h"

namespace kestrova::validator::objects {
namespace {

using namespace testing;  // NOLINT: the fixtures are this file's vocabulary

using Events = std::vector<RecordedEvent>;

std::uint8_t code(ErrorCode error) { return static_cast<std::uint8_t>(error); }

// Every operation of the compiled schema must give the same verdict.
void expect_verdict(const Validator& validator, std::string_view instance_text, bool valid) {
  SCOPED_TRACE(instance_text);
  const json::Value instance = parse(instance_text);
  EXPECT_EQ(validator.is_valid(instance), valid);
  EXPECT_EQ(validator.validate(instance) == nullptr, valid);
  EXPECT_EQ(validator.iter_errors(instance).empty(), valid);
  bool traced = !valid;
  (void)trace_events(validator, instance_text, &traced);
  EXPECT_EQ(traced, valid);
}

TEST(ObjectUnevaluatedProperties, SeesWhatTheApplicatorsEvaluated) {
  const struct {
    std::string_view schema;
    std::string_view instance;
    bool valid;
  } cases[] = {
      // Siblings.
      {R"({"properties": {"a": {}}, "unevaluatedProperties": false})", R"({"a": 1})", true},
      {R"({"properties": {"a": {}}, "unevaluatedProperties": false})", R"({"a": 1, "b": 2})", false},
      {R"({"properties": {"a": {"type": "string"}}, "unevaluatedProperties": {"type": "string"}})",
       R"({"b": "x"})", true},
      {R"({"patternProperties": {"^x": {}}, "unevaluatedProperties": false})", R"({"xy": 1})", true},
      {R"({"patternProperties": {"^x": {}}, "unevaluatedProperties": false})", R"({"yx": 1})", false},
      {R"({"additionalProperties": {"type": "integer"}, "unevaluatedProperties": false})",
       R"({"q": 1, "r": 2})", true},
      {R"({"unevaluatedProperties": false})", "{}", true},
      {R"({"unevaluatedProperties": false})", "[1, 2]", true},
      {R"({"unevaluatedProperties": true})", R"({"a": 1})", true},
      // allOf: a satisfied branch counts.
      {R"({"allOf": [{"properties": {"a": {}}}], "unevaluatedProperties": false})", R"({"a": 1})",
       true},
      {R"({"allOf": [true, {"properties": {"a": {}}}], "unevaluatedProperties": false})",
       R"({"a": 1, "b": 1})", false},
      // anyOf: every satisfied branch counts; an unsatisfied one does not.
      {R"({"anyOf": [{"properties": {"a": {"type": "integer"}}}, {"properties": {"b": {}}}],
           "unevaluatedProperties": false})",
       R"({"a": 1, "b": 2})", true},
      {R"({"anyOf": [{"properties": {"a": {"type": "integer"}}, "required": ["a"]},
                     {"properties": {"b": {}}, "required": ["b"]}],
           "unevaluatedProperties": false})",
       R"({"a": "s", "b": 2})", false},
      // oneOf: only when exactly one branch holds.
      {R"({"oneOf": [{"properties": {"a": {}}, "required": ["a"]},
                     {"properties": {"b": {}}, "required": ["b"]}],
           "unevaluatedProperties": false})",
       R"({"a": 1})", true},
      {R"({"oneOf": [{"properties": {"a": {}}, "required": ["a"]},
                     {"properties": {"b": {}}, "required": ["b"]}],
           "unevaluatedProperties": false})",
       R"({"a": 1, "c": 1})", false},
      // if / then / else: the branch taken counts, with "if" itself when it holds.
      {R"({"if": {"properties": {"k": {"const": 1}}, "required": ["k"]},
           "then": {"properties": {"t": {}}}, "else": {"properties": {"e": {}}},
           "unevaluatedProperties": false})",
       R"({"k": 1, "t": 0})", true},
      {R"({"if": {"properties": {"k": {"const": 1}}, "required": ["k"]},
           "then": {"properties": {"t": {}}}, "else": {"properties": {"e": {}}},
           "unevaluatedProperties": false})",
       R"({"k": 1, "e": 0})", false},
      {R"({"if": {"properties": {"k": {"const": 1}}, "required": ["k"]},
           "then": {"properties": {"t": {}}}, "else": {"properties": {"e": {}}},
           "unevaluatedProperties": false})",
       R"({"e": 0})", true},
      {R"({"if": {"properties": {"k": {"const": 1}}, "required": ["k"]},
           "then": {"properties": {"t": {}}}, "else": {"properties": {"e": {}}},
           "unevaluatedProperties": false})",
       R"({"k": 2, "e": 0})", false},  // "k" was evaluated by the failed "if" only
      // dependentSchemas: the member subschema counts when its trigger is present.
      {R"({"properties": {"a": {}}, "dependentSchemas": {"a": {"properties": {"b": {}}}},
           "unevaluatedProperties": false})",
       R"({"a": 1, "b": 2})", true},
      {R"({"properties": {"a": {}}, "dependentSchemas": {"a": {"properties": {"b": {}}}},
           "unevaluatedProperties": false})",
       R"({"b": 2})", false},
      // References.
      {R"({"$ref": "#/$defs/base", "$defs": {"base": {"properties": {"a": {}}}},
           "unevaluatedProperties": false})",
       R"({"a": 1})", true},
      {R"({"$ref": "#/$defs/base", "$defs": {"base": {"properties": {"a": {}}}},
           "unevaluatedProperties": false})",
       R"({"a": 1, "b": 1})", false},
      // A nested "unevaluatedProperties" evaluates what it accepts for the outer one.
      {R"({"allOf": [{"unevaluatedProperties": {"type": "integer"}}],
           "unevaluatedProperties": false})",
       R"({"a": 1, "b": 2})", true},
      // Nested objects are their own scope.
      {R"({"properties": {"o": {"unevaluatedProperties": false}}})", R"({"o": {"x": 1}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const Compiled compiled = compile(c.schema);
    if (!compiled.validator) {
      ADD_FAILURE() << compiled.validator.error()->message();
      continue;
    }
    expect_verdict(*compiled.validator, c.instance, c.valid);
  }
}

TEST(ObjectUnevaluatedProperties, ErrorListsTheUnexpectedNamesInMemberOrder) {
  const struct {
    std::string_view schema;
    std::string_view instance;
    std::string message;
  } cases[] = {
      {R"({"properties": {"a": {}, "b": {}}, "unevaluatedProperties": false})",
       R"({"d": 1, "a": 1, "c": 1})",
       "Unevaluated properties are not allowed ('c', 'd' were unexpected)"},
      {R"({"properties": {"a": {}, "b": {}}, "unevaluatedProperties": false})",
       R"({"a": 1, "c": 1})", "Unevaluated properties are not allowed ('c' was unexpected)"},
      {R"({"unevaluatedProperties": {"type": "string"}})", R"({"x": "s", "y": 1})",
       "Unevaluated properties are not allowed ('y' was unexpected)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const Compiled compiled = compile(c.schema);
    const json::Value instance = parse(c.instance);
    const BoxedError error = compiled.get().validate(instance);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind().code(), code(ErrorCode::UnevaluatedProperties));
    EXPECT_EQ(error->keyword_location().text(), "/unevaluatedProperties");
    EXPECT_EQ(error->instance_location().text(), "");
    EXPECT_EQ(error->message(), c.message);
    const ErrorList all = compiled.get().iter_errors(instance);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->message(), c.message);
  }
}

// The root node's "unevaluatedProperties" validator.
const UnevaluatedPropertiesValidator* unevaluated_keyword(const Validator& validator) {
  for (const NodeEntry& entry : validator.root().body().entries()) {
    if (const auto* found = dynamic_cast<const UnevaluatedPropertiesValidator*>(entry.validator.get())) {
      return found;
    }
  }
  ADD_FAILURE() << "no unevaluatedProperties entry";
  return nullptr;
}

// Which records merge into the static set: properties, patternProperties, additionalProperties,
// allOf branches and $ref chains do; anything whose contribution depends on the instance does not.
TEST(ObjectUnevaluatedPropertiesStaticSet, MergesOnlyWhatHoldsForEveryInstance) {
  const struct {
    std::string_view schema;
    bool present;
    std::vector<std::string> names;  // sorted
    bool all_evaluated;
    bool from_all_of;
  } cases[] = {
      {R"({"properties": {"a": {}}, "unevaluatedProperties": false})", true, {"a"}, false, false},
      {R"({"allOf": [{"properties": {"b": {}}}, {"$ref": "#/$defs/c"}], "properties": {"a": {}},
           "$defs": {"c": {"properties": {"c": {}}, "$ref": "#/$defs/d"},
                     "d": {"properties": {"d": {}}, "$ref": "#/$defs/c"}},
           "unevaluatedProperties": false})",
       true, {"a", "b", "c", "d"}, false, true},
      {R"({"$ref": "#/$defs/open", "$defs": {"open": {"additionalProperties": true}},
           "unevaluatedProperties": false})",
       true, {}, true, false},
      {R"({"patternProperties": {"^x": {}}, "unevaluatedProperties": {"type": "string"}})", true,
       {}, false, false},
      {R"({"anyOf": [{"properties": {"a": {}}}], "unevaluatedProperties": false})", false, {},
       false, false},
      {R"({"allOf": [{"oneOf": [{"properties": {"o": {}}}]}], "unevaluatedProperties": false})",
       false, {}, false, false},
      {R"({"$ref": "#/$defs/t", "$defs": {"t": {"if": true}}, "unevaluatedProperties": false})",
       false, {}, false, false},
      {R"({"dependentSchemas": {"a": {}}, "unevaluatedProperties": false})", false, {}, false,
       false},
      {R"({"allOf": [{"unevaluatedProperties": true}], "unevaluatedProperties": false})", false, {},
       false, false},
      {R"({"$dynamicRef": "#", "unevaluatedProperties": false})", false, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const Compiled compiled = compile(c.schema);
    const UnevaluatedPropertiesValidator* keyword = unevaluated_keyword(compiled.get());
    ASSERT_NE(keyword, nullptr);
    const std::optional<StaticPropertySet>& set = keyword->static_set();
    ASSERT_EQ(set.has_value(), c.present);
    if (!set) continue;
    std::vector<std::string> names(set->names.begin(), set->names.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(set->all_evaluated, c.all_evaluated);
    EXPECT_EQ(set->from_all_of, c.from_all_of);
    // The cell is filled once: a later call answers the same set.
    EXPECT_EQ(&keyword->static_set(), &set);
  }
}

// An allOf branch is merged whether or not the instance satisfies it: the keyword's is_valid takes
// the set, while validate, evaluate and trace name the member the failed branch did not evaluate.
// The schema as a whole is invalid every way, since allOf fails.
TEST(ObjectUnevaluatedPropertiesStaticSet, AFailedAllOfBranchStillCountsForIsValidOnly) {
  const Compiled compiled = compile(
      R"({"allOf": [{"properties": {"p": {"type": "string"}}}], "unevaluatedProperties": false})");
  const UnevaluatedPropertiesValidator* keyword = unevaluated_keyword(compiled.get());
  ASSERT_NE(keyword, nullptr);
  const json::Value instance = parse(R"({"p": 1})");
  ValidationContext context;
  EXPECT_TRUE(keyword->is_valid(instance, context));
  const LazyLocation root;
  const BoxedError error = keyword->validate(instance, root, nullptr, context);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Unevaluated properties are not allowed ('p' was unexpected)");
  EXPECT_FALSE(keyword->evaluate(instance, root, nullptr, context).valid);
  auto ignore = [](const TraceEvent&) {};
  EXPECT_FALSE(keyword->trace(instance, root, ignore, context));
  expect_verdict(compiled.get(), R"({"p": 1})", false);
  expect_verdict(compiled.get(), R"({"p": "s"})", true);
  expect_verdict(compiled.get(), R"({"p": "s", "q": 1})", false);
}

// Patterns of merged records decide names the listed names do not; both engines.
TEST(ObjectUnevaluatedPropertiesStaticSet, PatternsOfMergedRecordsMatchOnBothEngines) {
  ValidationOptions options;
  for (const bool automaton : {false, true}) {
    if (automaton) options.pattern_options = regex::AutomatonSettings{};
    SCOPED_TRACE(automaton);
    const Compiled compiled = compile(
        R"({"allOf": [{"patternProperties": {"^x-": {}}}], "$ref": "#/$defs/b",
            "$defs": {"b": {"patternProperties": {"id$": {}}}},
            "unevaluatedProperties": {"type": "integer"}})",
        Draft::Draft202012, options);
    const UnevaluatedPropertiesValidator* keyword = unevaluated_keyword(compiled.get());
    ASSERT_NE(keyword, nullptr);
    ASSERT_TRUE(keyword->static_set().has_value());
    EXPECT_EQ(keyword->static_set()->backtracking_patterns.size() +
                  keyword->static_set()->automaton_patterns.size(),
              2u);
    expect_verdict(compiled.get(), R"({"x-a": "s", "userid": "s", "n": 1})", true);
    expect_verdict(compiled.get(), R"({"x-a": "s", "n": "s"})", false);
    expect_verdict(compiled.get(), R"({"ax-": "s"})", false);
  }
}

TEST(ObjectUnevaluatedPropertiesTrace, SubschemaEventsPerUnevaluatedMemberThenTheKeyword) {
  const struct {
    std::string_view schema;
    std::string_view instance;
    bool valid;
    Events events;
  } cases[] = {
      {R"({"properties": {"a": {}}, "unevaluatedProperties": {"type": "string"}})",
       R"({"a": 1, "b": 2, "c": "x"})", false,
       {{"", "/properties/a", kSatisfied}, {"", "/properties", kSatisfied},
        {"/b", "/unevaluatedProperties/type", kViolated},
        {"/c", "/unevaluatedProperties/type", kSatisfied},
        {"", "/unevaluatedProperties", kViolated}}},
      {R"({"unevaluatedProperties": false})", R"({"a": 1})", false,
       {{"", "/unevaluatedProperties", kViolated}}},
      {R"({"unevaluatedProperties": false})", "{}", true,
       {{"", "/unevaluatedProperties", kSatisfied}}},
      {R"({"unevaluatedProperties": false})", "3", true,
       {{"", "/unevaluatedProperties", kNotApplicable}}},
      {R"({"unevaluatedProperties": true})", R"({"a": 1})", true, {}},
      // Evaluated by "additionalProperties": the keyword holds, whatever that keyword says.
      {R"({"additionalProperties": false, "unevaluatedProperties": false})", R"({"a": 1})", false,
       {{"", "/additionalProperties", kViolated}, {"", "/unevaluatedProperties", kSatisfied}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " on " + std::string(c.instance));
    const Compiled compiled = compile(c.schema);
    bool answer = !c.valid;
    EXPECT_EQ(trace_events(compiled.get(), c.instance, &answer), c.events);
    EXPECT_EQ(answer, c.valid);
  }
}

// ---- recursive references ----

// `depth` objects nested under `key`, with `extra` added to the innermost one.
std::string nested_instance(std::string_view key, int depth, std::string_view extra = "") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"" + std::string(key) + "\": ";
  text += "{" + std::string(extra) + "}";
  for (int i = 0; i < depth; ++i) text += "}";
  return text;
}

TEST(ObjectUnevaluatedPropertiesRecursion, RecursiveReferencesTerminate) {
  const struct {
    std::string_view schema;
    std::string_view key;
  } cases[] = {
      // "properties" refers back to the root.
      {R"({"properties": {"child": {"$ref": "#"}}, "unevaluatedProperties": false})", "child"},
      // A "$defs" cycle: a -> b -> a.
      {R"({"$ref": "#/$defs/a",
           "$defs": {"a": {"properties": {"next": {"$ref": "#/$defs/b"}},
                           "unevaluatedProperties": false},
                     "b": {"$ref": "#/$defs/a"}}})",
       "next"},
      // The root reached again from inside its own "allOf", whose records are being built.
      {R"({"allOf": [{"properties": {"child": {"$ref": "#"}}}], "unevaluatedProperties": false})",
       "child"},
      // The reference target carries "unevaluatedProperties" of its own.
      {R"({"$defs": {"node": {"properties": {"child": {"$ref": "#/$defs/node"}},
                              "unevaluatedProperties": false}},
           "$ref": "#/$defs/node", "unevaluatedProperties": false})",
       "child"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const Compiled compiled = compile(c.schema);
    ASSERT_TRUE(compiled.validator.has_value()) << compiled.validator.error()->message();
    const Validator& validator = *compiled.validator;
    for (const int depth : {0, 1, 2, 40}) {
      SCOPED_TRACE(depth);
      expect_verdict(validator, nested_instance(c.key, depth), true);
      expect_verdict(validator, nested_instance(c.key, depth, R"("stray": 1)"), false);
      const BoxedError error = validator.validate(parse(nested_instance(c.key, depth, R"("s": 1)")));
      ASSERT_TRUE(error);
      EXPECT_EQ(error->message(), "Unevaluated properties are not allowed ('s' was unexpected)");
      std::string location;
      for (int i = 0; i < depth; ++i) location += "/" + std::string(c.key);
      EXPECT_EQ(error->instance_location().text(), location);
    }
  }
}

// Records are released with the validators that hold them, also when they reach each other in a
// cycle of references or hold schema nodes whose validators have records of their own. The compile
// state (whose node cache holds the nested validators) goes first, then the validator.
TEST(ObjectUnevaluatedPropertiesRecursion, RecordsAreReleasedWithTheValidator) {
  const std::string_view schemas[] = {
      R"({"properties": {"child": {"$ref": "#"}}, "unevaluatedProperties": false})",
      R"({"$ref": "#", "unevaluatedProperties": false})",
      R"({"allOf": [{"properties": {"child": {"$ref": "#"}}}], "unevaluatedProperties": false})",
      R"({"allOf": [{"unevaluatedProperties": false}], "unevaluatedProperties": false})",
      R"({"anyOf": [{"$ref": "#", "unevaluatedProperties": false}], "unevaluatedProperties": false})",
      R"({"unevaluatedProperties": {"unevaluatedProperties": false}})",
      R"({"if": {"unevaluatedProperties": false}, "then": {"$ref": "#"},
          "additionalProperties": {"unevaluatedProperties": false},
          "unevaluatedProperties": false})",
      R"({"$ref": "#/$defs/a",
          "$defs": {"a": {"properties": {"next": {"$ref": "#/$defs/b"}},
                          "dependentSchemas": {"next": {"$ref": "#/$defs/b"}},
                          "unevaluatedProperties": false},
                    "b": {"$ref": "#/$defs/a"}}, "unevaluatedProperties": false})",
  };
  for (const std::string_view schema : schemas) {
    SCOPED_TRACE(schema);
    std::weak_ptr<const PropertyCell> cell;
    CompileResult validator;
    {
      const RootContext root(schema);
      validator = compile_unevaluated_properties_keyword(root.context(), root.schema(),
                                                         root.member("unevaluatedProperties"));
      ASSERT_TRUE(validator.has_value()) << validator.error()->message();
      ASSERT_TRUE(*validator);
      EXPECT_TRUE(root.context().shared().pending_properties.empty());
      const auto* unevaluated = dynamic_cast<const UnevaluatedPropertiesValidator*>(validator->get());
      ASSERT_NE(unevaluated, nullptr);
      cell = unevaluated->record_cell();
    }
    EXPECT_FALSE(cell.expired());
    ValidationContext context;
    EXPECT_TRUE((*validator)->is_valid(parse("{}"), context));
    validator = nullptr;
    EXPECT_TRUE(cell.expired());
  }
}

// ---- failed compiles ----

TEST(ObjectUnevaluatedPropertiesCompile, AFailedCompileLeavesNothingBehind) {
  // Each "broken_*" member fails while its evaluated-property records are being built, some after
  // several schema objects were registered (a branch, a reference target).
  const RootContext root(R"({
      "$defs": {"bad": {"allOf": [{"pattern": "("}]},
                "good": {"properties": {"g": {"pattern": "^x"}}}},
      "broken_patterns": {"patternProperties": {"(": {}}, "unevaluatedProperties": false},
      "broken_branch": {"allOf": [{"properties": {"a": {"pattern": "("}}}],
                        "unevaluatedProperties": false},
      "broken_target": {"allOf": [{"$ref": "#/$defs/good"}, {"$ref": "#/$defs/bad"}],
                        "unevaluatedProperties": false},
      "fixed": {"allOf": [{"$ref": "#/$defs/good"}], "properties": {"a": {"pattern": "^x"}},
                "unevaluatedProperties": false}})");
  SharedCompileState& state = root.context().shared();
  for (const std::string_view name : {"broken_patterns", "broken_branch", "broken_target"}) {
    SCOPED_TRACE(name);
    const json::Value& broken = root.member(name);
    auto failed = compile_unevaluated_properties_keyword(root.context(), broken,
                                                         *broken.get("unevaluatedProperties"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error()->kind().code(), code(ErrorCode::Format));
    EXPECT_TRUE(state.pending_properties.empty());
  }
  // The same compile state builds the corrected schema, and it answers correctly.
  const json::Value& fixed = root.member("fixed");
  auto validator =
      compile_unevaluated_properties_keyword(root.context(), fixed, *fixed.get("unevaluatedProperties"));
  ASSERT_TRUE(validator.has_value()) << validator.error()->message();
  ASSERT_TRUE(*validator);
  ValidationContext context;
  EXPECT_TRUE((*validator)->is_valid(parse(R"({"a": "xy", "g": "x"})"), context));
  EXPECT_FALSE((*validator)->is_valid(parse(R"({"a": "x", "h": 1})"), context));

  // Whole schemas: a failed compile and a corrected one after it, with the same options.
  ValidationOptions options;
  for (const bool automaton : {false, true}) {
    if (automaton) options.pattern_options = regex::AutomatonSettings{};
    SCOPED_TRACE(automaton);
    const Compiled failed = compile(
        R"({"allOf": [{"properties": {"a": {"pattern": "("}}}], "properties": {"n": {"$ref": "#"}},
            "unevaluatedProperties": false})",
        Draft::Draft202012, options);
    ASSERT_FALSE(failed.validator.has_value());
    EXPECT_EQ(failed.validator.error()->keyword_location().text(), "/allOf/0/properties/a/pattern");
    const Compiled fixed_schema = compile(
        R"({"allOf": [{"properties": {"a": {"pattern": "^x"}}}], "properties": {"n": {"$ref": "#"}},
            "unevaluatedProperties": false})",
        Draft::Draft202012, options);
    ASSERT_TRUE(fixed_schema.validator.has_value()) << fixed_schema.validator.error()->message();
    expect_verdict(*fixed_schema.validator, R"({"a": "xy", "n": {"a": "x"}})", true);
    expect_verdict(*fixed_schema.validator, R"({"a": "y"})", false);
    expect_verdict(*fixed_schema.validator, R"({"n": {"b": 1}})", false);
  }
}

}  // namespace
}  // namespace kestrova::validator::objects
