// "properties" (listed, hashed, and fused with a two-name "required") and "required", compiled
// from whole schemas: their trace events, answers, errors and messages.
#include <algorithm>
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

struct TraceCase {
  std::string_view schema;
  std::string_view instance;
  bool valid;
  Events events;
};

// Every way of asking the compiled schema must agree with the expected answer; trace must also
// report exactly the expected events.
void check_trace_cases(const std::vector<TraceCase>& cases) {
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " on " + std::string(c.instance));
    const Compiled compiled = compile(c.schema);
    const Validator& validator = compiled.get();
    bool answer = !c.valid;
    EXPECT_EQ(trace_events(validator, c.instance, &answer), c.events);
    EXPECT_EQ(answer, c.valid);
    const json::Value instance = parse(c.instance);
    EXPECT_EQ(validator.is_valid(instance), c.valid);
    EXPECT_EQ(validator.validate(instance) == nullptr, c.valid);
    EXPECT_EQ(validator.iter_errors(instance).empty(), c.valid);
  }
}

std::uint8_t code(ErrorCode error) { return static_cast<std::uint8_t>(error); }

// ---- properties ----

constexpr std::string_view kTwoProperties =
    R"({"properties": {"a": {"type": "integer"}, "b": {"type": "string"}}})";

TEST(ObjectPropertiesTrace, ListedForm) {
  check_trace_cases({
      // Nothing declared is present: every property and the keyword are not applicable.
      {kTwoProperties, "{}", true,
       {{"", "/properties/a", kNotApplicable}, {"", "/properties/b", kNotApplicable},
        {"", "/properties", kNotApplicable}}},
      // One present and valid, one absent; the undeclared member changes nothing.
      {kTwoProperties, R"({"a": 1, "zz": [true]})", true,
       {{"/a", "/properties/a/type", kSatisfied}, {"", "/properties/a", kSatisfied},
        {"", "/properties/b", kNotApplicable}, {"", "/properties", kSatisfied}}},
      // One invalid: the subschema's events carry the member's location, the property's event
      // the object's.
      {kTwoProperties, R"({"a": "x", "b": "y"})", false,
       {{"/a", "/properties/a/type", kViolated}, {"", "/properties/a", kViolated},
        {"/b", "/properties/b/type", kSatisfied}, {"", "/properties/b", kSatisfied},
        {"", "/properties", kViolated}}},
      // More members than declared names (the object is searched per name) gives the same events.
      {kTwoProperties, R"({"a": 1, "b": 2, "c": 3, "d": 4})", false,
       {{"/a", "/properties/a/type", kSatisfied}, {"", "/properties/a", kSatisfied},
        {"/b", "/properties/b/type", kViolated}, {"", "/properties/b", kViolated},
        {"", "/properties", kViolated}}},
      {kTwoProperties, R"("not an object")", true, {{"", "/properties", kNotApplicable}}},
      // A false subschema fails without events of its own; absent it is merely not applicable.
      {R"({"properties": {"f": false, "t": true}})", R"({"f": 1, "t": 2})", false,
       {{"", "/properties/f", kViolated}, {"", "/properties/t", kSatisfied},
        {"", "/properties", kViolated}}},
      {R"({"properties": {"f": false}})", R"({"g": 1})", true,
       {{"", "/properties/f", kNotApplicable}, {"", "/properties", kNotApplicable}}},
      {R"({"properties": {}})", R"({"g": 1})", true, {{"", "/properties", kNotApplicable}}},
      // Nested: the events of an inner "properties" carry the instance location of the member.
      {R"({"properties": {"o": {"properties": {"n": {"type": "null"}}}}})", R"({"o": {"n": 1}})",
       false,
       {{"/o/n", "/properties/o/properties/n/type", kViolated},
        {"/o", "/properties/o/properties/n", kViolated},
        {"/o", "/properties/o/properties", kViolated},
        {"", "/properties/o", kViolated},
        {"", "/properties", kViolated}}},
      // Names are escaped as pointer segments in the keyword locations.
      {R"({"properties": {"a/b": {"type": "null"}, "m~n": {"type": "null"}}})",
       R"({"a/b": null, "m~n": 0})", false,
       {{"/a~1b", "/properties/a~1b/type", kSatisfied}, {"", "/properties/a~1b", kSatisfied},
        {"/m~0n", "/properties/m~0n/type", kViolated}, {"", "/properties/m~0n", kViolated},
        {"", "/properties", kViolated}}},
  });
}

// A schema declaring `count` properties p00, p01, ... each of type integer.
std::string numbered_properties(int count) {
  std::string schema = R"({"properties": {)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) schema += ", ";
    schema += "\"p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + R"(": {"type": "integer"})";
  }
  return schema + "}}";
}

TEST(ObjectPropertiesTrace, HashedFormReportsEveryDeclaredPropertyOnce) {
  // 14 names stay listed, 15 are hashed; the events are the same set either way. The hashed
  // form does not promise the order of its per-property events, so only their set is compared,
  // with each subschema event just before its property's event and the keyword's event last.
  for (const int count : {14, 15, 20}) {
    SCOPED_TRACE(count);
    const Compiled compiled = compile(numbered_properties(count));
    const std::string_view instance = R"({"p03": 1, "p07": "x", "other": "y"})";
    bool answer = true;
    Events events = trace_events(compiled.get(), instance, &answer);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(compiled.get().is_valid(parse(instance)));
    ASSERT_EQ(events.size(), static_cast<std::size_t>(count) + 3);
    EXPECT_EQ(events.back(), (RecordedEvent{"", "/properties", kViolated}));
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      if (events[i].instance_location.empty()) continue;
      const std::string name = events[i].instance_location.substr(1);
      EXPECT_EQ(events[i].keyword_location, "/properties/" + name + "/type");
      EXPECT_EQ(events[i + 1].keyword_location, "/properties/" + name);
      EXPECT_EQ(events[i + 1].outcome, events[i].outcome);
    }
    Events expected;
    for (int i = 0; i < count; ++i) {
      const std::string name = "p" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      const TraceOutcome outcome =
          name == "p03" ? kSatisfied : name == "p07" ? kViolated : kNotApplicable;
      expected.push_back({"", "/properties/" + name, outcome});
    }
    expected.push_back({"/p03", "/properties/p03/type", kSatisfied});
    expected.push_back({"/p07", "/properties/p07/type", kViolated});
    expected.push_back({"", "/properties", kViolated});
    const auto by_text = [](const RecordedEvent& x, const RecordedEvent& y) {
      return std::tie(x.instance_location, x.keyword_location) <
             std::tie(y.instance_location, y.keyword_location);
    };
    std::sort(events.begin(), events.end(), by_text);
    std::sort(expected.begin(), expected.end(), by_text);
    EXPECT_EQ(events, expected);
  }
}

TEST(ObjectProperties, ListedAndHashedFormsAnswerAlike) {
  const struct {
    std::string_view instance;
    bool valid;
  } cases[] = {
      {"{}", true},
      {R"({"p00": 1, "p13": 2})", true},
      {R"({"p13": "x"})", false},
      {R"({"p14": "x"})", true},  // declared only in the 15-name schema: checked below
      {R"({"q": "x", "r": "y", "s": "z"})", true},
      {"[1]", true},
  };
  const Compiled listed = compile(numbered_properties(14));
  const Compiled hashed = compile(numbered_properties(15));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    EXPECT_EQ(listed.get().is_valid(parse(c.instance)), c.valid);
    const bool hashed_valid = c.instance == R"({"p14": "x"})" ? false : c.valid;
    EXPECT_EQ(hashed.get().is_valid(parse(c.instance)), hashed_valid);
    EXPECT_EQ(hashed.get().iter_errors(parse(c.instance)).empty(), hashed_valid);
  }
}

TEST(ObjectProperties, NamesMatchExactlyWhateverTheirLength) {
  // Names of 3, 4, 8, 16 and 17 bytes, and 20-byte names that differ only in byte 10: each must
  // match only itself, both when the members are walked and when the object is searched.
  const std::vector<std::string> names = {"abc",  "abcd", "abcdefgh", "abcdefghijklmnop",
                                          "abcdefghijklmnopq", "abcdefghij0klmnopqrs",
                                          "abcdefghij1klmnopqrs"};
  std::string schema = R"({"properties": {)";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) schema += ", ";
    schema += "\"" + names[i] + R"(": {"const": )" + std::to_string(i) + "}";
  }
  schema += "}}";
  const Compiled compiled = compile(schema);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      const std::string small = "{\"" + names[i] + "\": " + std::to_string(j) + "}";
      std::string large = "{\"" + names[i] + "\": " + std::to_string(j);
      for (int k = 0; k < 10; ++k) large += ", \"zz" + std::to_string(k) + "\": 0";
      large += "}";
      EXPECT_EQ(compiled.get().is_valid(parse(small)), i == j) << small;
      EXPECT_EQ(compiled.get().is_valid(parse(large)), i == j) << large;
    }
    // Near misses: one byte shorter or longer than a declared name is undeclared.
    EXPECT_TRUE(compiled.get().is_valid(parse("{\"" + names[i] + "x\": \"s\"}")));
    EXPECT_TRUE(compiled.get().is_valid(parse("{\"" + names[i].substr(1) + "\": \"s\"}")));
  }
}

TEST(ObjectProperties, ErrorsCarryTheMembersLocation) {
  const Compiled compiled = compile(kTwoProperties);
  const json::Value instance = parse(R"({"a": "x", "b": 5})");
  const BoxedError first = compiled.get().validate(instance);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind().code(), code(ErrorCode::Type));
  EXPECT_EQ(first->instance_location().text(), "/a");
  EXPECT_EQ(first->keyword_location().text(), "/properties/a/type");
  EXPECT_EQ(first->message(), R"("x" is not of type "integer")");
  const ErrorList all = compiled.get().iter_errors(instance);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]->instance_location().text(), "/b");
  EXPECT_EQ(all[1]->message(), R"(5 is not of type "string")");
}

// ---- required ----

TEST(ObjectRequiredTrace, OneEventPerListedNameThenTheKeyword) {
  check_trace_cases({
      {R"({"required": ["a", "b"]})", R"({"a": 1, "b": 2})", true,
       {{"", "/required/0", kSatisfied}, {"", "/required/1", kSatisfied},
        {"", "/required", kSatisfied}}},
      {R"({"required": ["a"]})", "{}", false,
       {{"", "/required/0", kViolated}, {"", "/required", kViolated}}},
      // Every name is reported, also after a missing one.
      {R"({"required": ["a", "b", "c"]})", R"({"b": 1})", false,
       {{"", "/required/0", kViolated}, {"", "/required/1", kSatisfied},
        {"", "/required/2", kViolated}, {"", "/required", kViolated}}},
      {R"({"required": ["a", "b", "c", "d"]})", R"({"a": 1, "b": 2, "c": 3})", false,
       {{"", "/required/0", kSatisfied}, {"", "/required/1", kSatisfied},
        {"", "/required/2", kSatisfied}, {"", "/required/3", kViolated},
        {"", "/required", kViolated}}},
      {R"({"required": []})", "{}", true, {{"", "/required", kSatisfied}}},
      {R"({"required": ["a", "b", "c"]})", "[1]", true, {{"", "/required", kNotApplicable}}},
      {R"({"required": []})", "null", true, {{"", "/required", kNotApplicable}}},
  });
}

TEST(ObjectRequired, ErrorsNameEachMissingPropertyInListOrder) {
  const struct {
    std::string_view schema;
    std::string_view instance;
    std::vector<std::string> messages;  // of iter_errors; validate gives the first
  } cases[] = {
      {R"({"required": ["a"]})", "{}", {R"("a" is a required property)"}},
      {R"({"required": ["b", "a"]})", "{}",
       {R"("b" is a required property)", R"("a" is a required property)"}},
      {R"({"required": ["a", "b", "c"]})", R"({"b": 0})",
       {R"("a" is a required property)", R"("c" is a required property)"}},
      {R"({"required": ["a", "b", "c", "d"]})", R"({"a": 1, "b": 2, "c": 3})",
       {R"("d" is a required property)"}},
      {R"({"required": ["a", "b", "c"]})", R"({"a": 1, "b": 2, "c": 3})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const Compiled compiled = compile(c.schema);
    const json::Value instance = parse(c.instance);
    const ErrorList errors = compiled.get().iter_errors(instance);
    std::vector<std::string> messages;
    for (const BoxedError& error : errors) {
      messages.push_back(error->message());
      EXPECT_EQ(error->kind().code(), code(ErrorCode::Required));
      EXPECT_EQ(error->keyword_location().text(), "/required");
      EXPECT_EQ(error->instance_location().text(), "");
    }
    EXPECT_EQ(messages, c.messages);
    const BoxedError first = compiled.get().validate(instance);
    ASSERT_EQ(first != nullptr, !c.messages.empty());
    if (first) {
      EXPECT_EQ(first->message(), c.messages.front());
    }
  }
}

TEST(ObjectRequired, AnswersDoNotDependOnTheSearchStrategy) {
  // Lists of 3, 16 and 17 names on objects around the sizes where a walk gives way to searches.
  const auto names = [](int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back("n" + std::to_string(i));
    return list;
  };
  for (const int count : {3, 16, 17}) {
    const std::vector<std::string> listed = names(count);
    std::string schema = R"({"required": [)";
    for (int i = 0; i < count; ++i) schema += (i ? ", \"" : "\"") + listed[i] + "\"";
    schema += "]}";
    const Compiled compiled = compile(schema);
    for (const int extra : {0, 3, 4, count, count + 1, 2 * count}) {
      for (const bool drop_last : {false, true}) {
        std::string instance = "{";
        bool first = true;
        const auto add = [&](const std::string& name) {
          instance += (first ? "\"" : ", \"") + name + "\": 0";
          first = false;
        };
        for (int i = 0; i < count - (drop_last ? 1 : 0); ++i) add(listed[i]);
        for (int i = 0; i < extra; ++i) add("x" + std::to_string(i));
        instance += "}";
        SCOPED_TRACE(schema + " on " + instance);
        const json::Value value = parse(instance);
        EXPECT_EQ(compiled.get().is_valid(value), !drop_last);
        const ErrorList errors = compiled.get().iter_errors(value);
        ASSERT_EQ(errors.size(), drop_last ? 1u : 0u);
        if (drop_last) {
          EXPECT_EQ(errors[0]->message(), "\"" + listed.back() + "\" is a required property");
        }
      }
    }
  }
}

TEST(ObjectRequired, NestedObjectsReportTheirOwnLocation) {
  const Compiled compiled = compile(R"({"properties": {"x": {"required": ["a"]}}})");
  const BoxedError error = compiled.get().validate(parse(R"({"x": {}})"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->instance_location().text(), "/x");
  EXPECT_EQ(error->keyword_location().text(), "/properties/x/required");
}

TEST(ObjectRequired, ListsOfTheWrongShapeFailToCompile) {
  const struct {
    std::string_view schema;
    std::string_view instance;  // the error's instance, as JSON text
  } cases[] = {
      {R"({"required": "a"})", R"("a")"},
      {R"({"required": {"a": 1}})", R"({"a": 1})"},
      {R"({"required": ["a", 1]})", "1"},
      {R"({"required": [2, 1]})", "2"},
      {R"({"required": ["a", "b", "c", "d", null]})", "null"},
      // Not taken over by the closed-object validator when not a list.
      {R"({"properties": {"a": {}}, "additionalProperties": false, "required": "a"})", R"("a")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const Compiled compiled = compile(c.schema);
    ASSERT_FALSE(compiled.validator.has_value());
    const CompileError& error = *compiled.validator.error();
    EXPECT_EQ(error.kind().code(), code(ErrorCode::Type));
    EXPECT_EQ(error.keyword_location().text(), "/required");
    EXPECT_EQ(error.value(), parse(c.instance));
  }
}

// ---- "properties" with a two-name "required" ----

constexpr std::string_view kPropertiesWithRequired =
    R"({"properties": {"a": {"type": "integer"}}, "required": ["a", "b"]})";

TEST(ObjectPropertiesWithRequiredTrace, ReportsEachKeywordAndEachName) {
  check_trace_cases({
      {kPropertiesWithRequired, R"({"a": "s"})", false,
       {{"/a", "/properties/a/type", kViolated}, {"", "/properties/a", kViolated},
        {"", "/properties", kViolated}, {"", "/required/0", kSatisfied},
        {"", "/required/1", kViolated}, {"", "/required", kViolated}}},
      {kPropertiesWithRequired, R"({"a": 1, "b": null})", true,
       {{"/a", "/properties/a/type", kSatisfied}, {"", "/properties/a", kSatisfied},
        {"", "/properties", kSatisfied}, {"", "/required/0", kSatisfied},
        {"", "/required/1", kSatisfied}, {"", "/required", kSatisfied}}},
      {kPropertiesWithRequired, R"({"b": 1})", false,
       {{"", "/properties/a", kNotApplicable}, {"", "/properties", kNotApplicable},
        {"", "/required/0", kViolated}, {"", "/required/1", kSatisfied},
        {"", "/required", kViolated}}},
      {kPropertiesWithRequired, "5", true,
       {{"", "/properties", kNotApplicable}, {"", "/required/0", kNotApplicable},
        {"", "/required/1", kNotApplicable}, {"", "/required", kNotApplicable}}},
  });
}

TEST(ObjectPropertiesWithRequired, MissingNamesComeBeforePropertyErrors) {
  const Compiled compiled = compile(kPropertiesWithRequired);
  const struct {
    std::string_view instance;
    std::vector<std::string> messages;
  } cases[] = {
      {"{}", {R"("a" is a required property)", R"("b" is a required property)"}},
      {R"({"a": "s"})", {R"("b" is a required property)", R"("s" is not of type "integer")"}},
      {R"({"a": "s", "b": 1, "c": 2})", {R"("s" is not of type "integer")"}},
      {R"({"a": 1, "b": 1, "c": 2})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    const json::Value instance = parse(c.instance);
    std::vector<std::string> messages;
    for (const BoxedError& error : compiled.get().iter_errors(instance)) {
      messages.push_back(error->message());
    }
    EXPECT_EQ(messages, c.messages);
    const BoxedError first = compiled.get().validate(instance);
    ASSERT_EQ(first != nullptr, !c.messages.empty());
    if (first) {
      EXPECT_EQ(first->message(), c.messages.front());
    }
    EXPECT_EQ(compiled.get().is_valid(instance), c.messages.empty());
  }
  const BoxedError missing = compiled.get().validate(parse("{}"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->keyword_location().text(), "/required");
  EXPECT_EQ(missing->kind().code(), code(ErrorCode::Required));
}

// ---- repeated names in a "required" list ----

TEST(ObjectRequiredRepeatedNames, PresentNamesAreNeverMissing) {
  // Each list names some property more than once; the trace keeps one event per listed index.
  const struct {
    std::string_view schema;
    std::string_view instance;
    std::vector<std::string> missing;  // messages of iter_errors, in list order
    Events events;
  } cases[] = {
      {R"({"required": ["a", "a"]})", R"({"a": 1})", {},
       {{"", "/required/0", kSatisfied}, {"", "/required/1", kSatisfied},
        {"", "/required", kSatisfied}}},
      {R"({"required": ["a", "a"]})", "{}", {R"("a" is a required property)"},
       {{"", "/required/0", kViolated}, {"", "/required/1", kViolated},
        {"", "/required", kViolated}}},
      {R"({"required": ["a", "b", "a"]})", R"({"a": 1, "b": 2})", {},
       {{"", "/required/0", kSatisfied}, {"", "/required/1", kSatisfied},
        {"", "/required/2", kSatisfied}, {"", "/required", kSatisfied}}},
      {R"({"required": ["a", "b", "a"]})", R"({"b": 2})", {R"("a" is a required property)"},
       {{"", "/required/0", kViolated}, {"", "/required/1", kSatisfied},
        {"", "/required/2", kViolated}, {"", "/required", kViolated}}},
      {R"({"required": ["a", "b", "a"]})", R"({"a": 2})", {R"("b" is a required property)"},
       {{"", "/required/0", kSatisfied}, {"", "/required/1", kViolated},
        {"", "/required/2", kSatisfied}, {"", "/required", kViolated}}},
      {R"({"required": ["a", "a", "a", "a"]})", R"({"a": 1})", {},
       {{"", "/required/0", kSatisfied}, {"", "/required/1", kSatisfied},
        {"", "/required/2", kSatisfied}, {"", "/required/3", kSatisfied},
        {"", "/required", kSatisfied}}},
      {R"({"required": ["b", "a", "b", "c", "a"]})", R"({"a": 1, "b": 2, "c": 3})", {},
       {{"", "/required/0", kSatisfied}, {"", "/required/1", kSatisfied},
        {"", "/required/2", kSatisfied}, {"", "/required/3", kSatisfied},
        {"", "/required/4", kSatisfied}, {"", "/required", kSatisfied}}},
      {R"({"required": ["b", "a", "b", "c", "a"]})", R"({"a": 1})",
       {R"("b" is a required property)", R"("c" is a required property)"},
       {{"", "/required/0", kViolated}, {"", "/required/1", kSatisfied},
        {"", "/required/2", kViolated}, {"", "/required/3", kViolated},
        {"", "/required/4", kSatisfied}, {"", "/required", kViolated}}},
      // Beside "properties" a repeated pair is not fused: "required" is a keyword of its own,
      // checked before "properties".
      {R"({"properties": {"a": {"type": "integer"}}, "required": ["a", "a"]})", R"({"a": 1})", {},
       {{"", "/required/0", kSatisfied}, {"", "/required/1", kSatisfied},
        {"", "/required", kSatisfied}, {"/a", "/properties/a/type", kSatisfied},
        {"", "/properties/a", kSatisfied}, {"", "/properties", kSatisfied}}},
      {R"({"properties": {"a": {}}, "required": ["a", "a"]})", R"({"b": 1})",
       {R"("a" is a required property)"},
       {{"", "/required/0", kViolated}, {"", "/required/1", kViolated},
        {"", "/required", kViolated}, {"", "/properties/a", kNotApplicable},
        {"", "/properties", kNotApplicable}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " on " + std::string(c.instance));
    const Compiled compiled = compile(c.schema);
    const json::Value instance = parse(c.instance);
    EXPECT_EQ(compiled.get().is_valid(instance), c.missing.empty());
    std::vector<std::string> messages;
    for (const BoxedError& error : compiled.get().iter_errors(instance)) {
      messages.push_back(error->message());
    }
    EXPECT_EQ(messages, c.missing);
    const BoxedError first = compiled.get().validate(instance);
    ASSERT_EQ(first != nullptr, !c.missing.empty());
    if (first) {
      EXPECT_EQ(first->message(), c.missing.front());
    }
    bool answer = !c.missing.empty();
    EXPECT_EQ(trace_events(compiled.get(), c.instance, &answer), c.events);
    EXPECT_EQ(answer, c.missing.empty());
  }
}

}  // namespace
}  // namespace kestrova::validator::objects
