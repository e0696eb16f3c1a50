// "contains" with its bounds, and "unevaluatedItems" with the evaluated-item sets it relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../compiler/compiler_fixtures.h"
#include "validator/keywords/contains.h"
#include "validator/keywords/unevaluated_items.h"

namespace kestrova::validator::keywords {
namespace {

using testing::compile;
using testing::kNotApplicable;
using testing::kSatisfied;
using testing::kViolated;
using testing::parse;
using testing::trace_events;
using Events = std::vector<testing::RecordedEvent>;

// Gives the keyword location of the error that validate returns, or "valid" when there is none.
// The text is copied into a string because the error is destroyed on return.
std::string failing_keyword(const Validator& validator, std::string_view instance_text) {
  const json::Value instance = parse(instance_text);
  const BoxedError error = validator.validate(instance);
  return error ? std::string(error->keyword_location().text()) : std::string("valid");
}

TEST(Contains, BoundsDecideValidityAndWhichKeywordFails) {
  // The bounds text is pasted straight after the "contains" member, so a non-empty one starts with
  // its own comma.
  struct Case {
    const char* bounds;  // members beside "contains": {"type": "string"}
    Draft draft;
    const char* instance;
    const char* outcome;  // "valid" or the failing keyword's Location
  };
  // Draft 7 does not know "minContains", so a bound of 5 is ignored there. A lone "maxContains"
  // still needs one match, and having none is reported at "/maxContains", not "/contains". With a
  // minimum of 3 and a maximum of 1, one match fails the minimum, but two matches break both
  // bounds and the maximum is reported. Bounds may be written as 2.0, and one too large for 64
  // bits is accepted and not exceeded. An object passes because the keyword constrains arrays
  // only.
  const Case cases[] = {
      {"", Draft::Draft7, "[1, 2]", "/contains"},
      {"", Draft::Draft7, "[]", "/contains"},
      {"", Draft::Draft7, R"({"a": "x"})", "valid"},
      {"", Draft::Draft7, R"([1, "a"])", "valid"},
      {R"(, "minContains": 5)", Draft::Draft7, R"(["a"])", "valid"},
      {R"(, "minContains": 0)", Draft::Draft201909, "[]", "valid"},
      {R"(, "minContains": 0)", Draft::Draft201909, "[1]", "valid"},
      {R"(, "maxContains": 1)", Draft::Draft201909, R"(["a", "b"])", "/maxContains"},
      {R"(, "maxContains": 1)", Draft::Draft201909, "[1]", "/maxContains"},
      {R"(, "maxContains": 1)", Draft::Draft201909, "[]", "/maxContains"},
      {R"(, "maxContains": 2.0)", Draft::Draft202012, R"(["a", "b"])", "valid"},
      {R"(, "minContains": 2, "maxContains": 3)", Draft::Draft201909, R"(["a"])", "/minContains"},
      {R"(, "minContains": 2, "maxContains": 3)", Draft::Draft201909, R"(["a", "b", "c", "d"])",
       "/maxContains"},
      {R"(, "minContains": 2, "maxContains": 3)", Draft::Draft201909, R"(["a", 1, "b"])", "valid"},
      {R"(, "minContains": 3, "maxContains": 1)", Draft::Draft202012, R"(["a"])", "/minContains"},
      {R"(, "minContains": 3, "maxContains": 1)", Draft::Draft202012, R"(["a", "b"])",
       "/maxContains"},
      {R"(, "minContains": 2.0)", Draft::Draft202012, R"(["a"])", "/minContains"},
      {R"(, "maxContains": 99999999999999999999999)", Draft::Draft202012, R"(["a"])", "valid"},
  };
  for (const Case& c : cases) {
    const std::string schema = std::string(R"({"contains": {"type": "string"})") + c.bounds + "}";
    const auto compiled = compile(schema, c.draft);
    const Validator& v = compiled.get();
    const std::string outcome = failing_keyword(v, c.instance);
    EXPECT_EQ(outcome, c.outcome) << schema << " on " << c.instance;
    // validate, is_valid and trace each give an answer of their own, so every row checks that the
    // three agree.
    EXPECT_EQ(v.is_valid(parse(c.instance)), outcome == "valid") << schema << " on " << c.instance;
    bool traced = false;
    (void)trace_events(v, c.instance, &traced);
    EXPECT_EQ(traced, outcome == "valid") << schema << " on " << c.instance;
  }
}

TEST(Contains, MessageAndCompileErrors) {
  const auto compiled = compile(R"({"contains": {"type": "string"}})", Draft::Draft7);
  const BoxedError error = compiled.get().validate(parse("[1, 2]"));
  ASSERT_NE(error, nullptr);
  // The message prints the whole array as compact JSON, without the space that the instance text
  // had.
  EXPECT_EQ(error->message(), "None of [1,2] are valid under the given schema");

  struct Refused {
    const char* bounds;
    ErrorCode code;
    const char* keyword;
  };
  // A negative integer is refused as Minimum, while a string or a number with a fraction is
  // refused as Type. The location names the bound at fault, not "contains". Unlike in the table
  // above, these texts have no leading comma, since the schema prefix below already ends in one.
  const Refused refused[] = {
      {R"("minContains": -1)", ErrorCode::Minimum, "/minContains"},
      {R"("minContains": "2")", ErrorCode::Type, "/minContains"},
      {R"("minContains": 2.5)", ErrorCode::Type, "/minContains"},
      {R"("maxContains": -1)", ErrorCode::Minimum, "/maxContains"},
      // "minContains" is read first.
      {R"("minContains": "x", "maxContains": -1)", ErrorCode::Type, "/minContains"},
  };
  for (const Refused& r : refused) {
    const std::string schema = std::string(R"({"contains": {}, )") + r.bounds + "}";
    const auto failed = compile(schema, Draft::Draft202012);
    // Stops the test when the schema was accepted, because the lines below read the error that
    // only a refused result holds.
    ASSERT_FALSE(failed.validator.has_value()) << schema;
    EXPECT_EQ(failed.validator.error()->kind().code(), static_cast<std::uint8_t>(r.code)) << schema;
    EXPECT_EQ(failed.validator.error()->keyword_location().text(), r.keyword) << schema;
  }
}

TEST(Contains, TraceGolden) {
  const auto bounded = compile(
      R"({"contains": {"type": "string"}, "minContains": 2, "maxContains": 3})", Draft::Draft201909);
  // Each item's own check comes first, then "contains", then the two bounds. One of the two items
  // matches, so "contains" counts as satisfied although the minimum of 2 is missed; the shortfall
  // shows at "/minContains" alone.
  EXPECT_EQ(trace_events(bounded.get(), R"(["a", 1])"), (Events{{"/0", "/contains/type", kSatisfied},
                                                                {"/1", "/contains/type", kViolated},
                                                                {"", "/contains", kSatisfied},
                                                                {"", "/minContains", kViolated},
                                                                {"", "/maxContains", kSatisfied}}));
  // An object has no items to try, so there are no item events, and each of the three keywords
  // still reports once.
  EXPECT_EQ(trace_events(bounded.get(), "{}"), (Events{{"", "/contains", kNotApplicable},
                                                      {"", "/minContains", kNotApplicable},
                                                      {"", "/maxContains", kNotApplicable}}));
  const auto none_needed =
      compile(R"({"contains": {"type": "string"}, "minContains": 0})", Draft::Draft201909);
  bool answer = false;
  // With a minimum of 0 the event for "contains" and the answer part ways: no item matched, so the
  // event is violated, yet the instance is valid. No event for "maxContains" appears because the
  // schema does not have it.
  EXPECT_EQ(trace_events(none_needed.get(), "[1]", &answer),
            (Events{{"/0", "/contains/type", kViolated},
                    {"", "/contains", kViolated},
                    {"", "/minContains", kSatisfied}}));
  EXPECT_TRUE(answer);
}

TEST(Contains, EvaluationKeepsOnlyMatchingItems) {
  const auto compiled = compile(R"({"contains": {"type": "string"}})", Draft::Draft7);
  // "contains" is the schema's sole keyword, so the first entry of the root's body is its
  // validator. It belongs to the compiled schema, which has to stay alive while the reference is
  // used.
  const KeywordValidator& contains = *compiled.get().root().body().entries().front().validator;
  const LazyLocation root;
  {
    const json::Value instance = parse(R"([1, "a", 2, "b"])");
    ValidationContext context;
    const EvaluationResult result = contains.evaluate(instance, root, nullptr, context);
    EXPECT_TRUE(result.valid);
    // Items 1 and 3 are the strings. The two numbers fail the subschema, but leave neither a child
    // nor an error, since a single match is enough.
    EXPECT_EQ(result.child_count, 2u);
    // The annotation lists the indexes of the matching items, not the items themselves.
    EXPECT_EQ(result.annotations->value(), parse("[1, 3]"));
    // Children are stored in the context's arena and the result holds only their ids, so the
    // context must live as long as the result is read.
    EXPECT_EQ(context.arena().node(result.first_child).instance_location.text(), "/1");
  }
  {
    const json::Value instance = parse(R"({"a": "x"})");
    ValidationContext context;
    const EvaluationResult result = contains.evaluate(instance, root, nullptr, context);
    EXPECT_TRUE(result.valid);
    // An object is valid but still gets an annotation, an empty list, rather than none.
    EXPECT_EQ(result.annotations->value(), parse("[]"));
  }
  {
    const json::Value instance = parse("[1]");
    ValidationContext context;
    const EvaluationResult result = contains.evaluate(instance, root, nullptr, context);
    EXPECT_FALSE(result.valid);
    // The failed item is dropped here too: the result has no child, and its one error stands for
    // the keyword as a whole.
    EXPECT_EQ(result.child_count, 0u);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].keyword, "contains");
  }
}

// ---- unevaluatedItems ----

TEST(UnevaluatedItems, WhichItemsCountAsEvaluated) {
  // The schema text holds members without the outer braces. It must not be empty, because a comma
  // and "unevaluatedItems" are added after it.
  struct Case {
    const char* schema;  // "unevaluatedItems": false is added
    Draft draft;
    const char* instance;
    bool valid;
  };
  // As the added keyword is false, a row is valid only if other keywords cover each item. Branches
  // of "anyOf" that pass add up: prefixes of one and two items cover two, while a failing branch
  // adds nothing. In the "oneOf" row both branches accept [1], so "oneOf" itself fails. With "if",
  // [1, 2] is covered by "then" and [2, 2, 2] by "else", but [1, 2, 3] leaves its third item over.
  // "additionalItems" without "items" covers nothing, and in draft 2020-12 the items that match
  // "contains" count.
  const Case cases[] = {
      {R"("prefixItems": [{}, {}])", Draft::Draft202012, "[1, 2]", true},
      {R"("prefixItems": [{}, {}])", Draft::Draft202012, "[1, 2, 3]", false},
      {R"("items": [{}, {}])", Draft::Draft201909, "[1, 2]", true},
      {R"("items": [{}, {}])", Draft::Draft201909, "[1, 2, 3]", false},
      {R"("items": [{}], "additionalItems": {})", Draft::Draft201909, "[1, 2, 3]", true},
      {R"("items": {})", Draft::Draft201909, "[1, 2, 3]", true},
      {R"("items": {})", Draft::Draft202012, "[1, 2, 3]", true},
      {R"("additionalItems": {})", Draft::Draft201909, "[1]", false},
      {R"("contains": {"type": "integer"})", Draft::Draft202012, "[1, 2]", true},
      {R"("contains": {"type": "integer"})", Draft::Draft202012, "[1, \"a\"]", false},
      {R"("anyOf": [{"prefixItems": [true]}, {"prefixItems": [{"type": "string"}]}])",
       Draft::Draft202012, "[1]", true},
      {R"("anyOf": [{"prefixItems": [true]}, {"prefixItems": [{"type": "string"}]}])",
       Draft::Draft202012, "[1, 2]", false},
      {R"("anyOf": [{"prefixItems": [true]}, {"prefixItems": [true, true]}])", Draft::Draft202012,
       "[1, 2]", true},
      {R"("oneOf": [{"prefixItems": [true]}, {"prefixItems": [true, true]}])", Draft::Draft202012,
       "[1]", false},
      {R"("allOf": [true, {"prefixItems": [true]}])", Draft::Draft202012, "[1]", true},
      {R"("if": {"prefixItems": [{"const": 1}]}, "then": {"prefixItems": [true, true]},
          "else": {"prefixItems": [true, true, true]})",
       Draft::Draft202012, "[1, 2]", true},
      {R"("if": {"prefixItems": [{"const": 1}]}, "then": {"prefixItems": [true, true]},
          "else": {"prefixItems": [true, true, true]})",
       Draft::Draft202012, "[2, 2, 2]", true},
      {R"("if": {"prefixItems": [{"const": 1}]}, "then": {"prefixItems": [true, true]},
          "else": {"prefixItems": [true, true, true]})",
       Draft::Draft202012, "[1, 2, 3]", false},
      {R"("allOf": [{"unevaluatedItems": {"type": "string"}}])", Draft::Draft202012,
       R"(["a", "b"])", true},
      {R"("$defs": {"two": {"prefixItems": [true, true]}}, "$ref": "#/$defs/two")",
       Draft::Draft202012, "[1, 2]", true},
      {R"("$defs": {"two": {"prefixItems": [true, true]}}, "$ref": "#/$defs/two")",
       Draft::Draft202012, "[1, 2, 3]", false},
  };
  for (const Case& c : cases) {
    const std::string schema = std::string("{") + c.schema + R"(, "unevaluatedItems": false})";
    const auto compiled = compile(schema, c.draft);
    const Validator& v = compiled.get();
    const json::Value instance = parse(c.instance);
    // Each way of asking has to work out the covered items, so all three are compared with the
    // same expected answer.
    EXPECT_EQ(v.is_valid(instance), c.valid) << schema << " on " << c.instance;
    EXPECT_EQ(v.validate(instance) == nullptr, c.valid) << schema << " on " << c.instance;
    bool traced = false;
    (void)trace_events(v, c.instance, &traced);
    EXPECT_EQ(traced, c.valid) << schema << " on " << c.instance;
  }
}

TEST(UnevaluatedItems, MessagesListTheUnexpectedItems) {
  const auto compiled =
      compile(R"({"prefixItems": [{}, {}], "unevaluatedItems": false})", Draft::Draft202012);
  const Validator& v = compiled.get();
  // The parsed instance and the returned error are temporaries that last to the end of the full
  // expression, so the message has to be read inside it.
  EXPECT_EQ(v.validate(parse("[1, 2, 3]"))->message(),
            "Unevaluated items are not allowed ('3' was unexpected)");
  // Each leftover item is printed as compact JSON between single quotes, so a string shows both
  // kinds of quote, and more than one item turns "was" into "were".
  EXPECT_EQ(v.validate(parse(R"([1, 2, "x", {"a": [1]}])"))->message(),
            "Unevaluated items are not allowed ('\"x\"', '{\"a\":[1]}' were unexpected)");
  EXPECT_EQ(v.validate(parse("[1, 2, 3]"))->keyword_location().text(), "/unevaluatedItems");
  // true builds nothing.
  EXPECT_TRUE(compile(R"({"unevaluatedItems": true})").get().root().body().entries().empty());
}

TEST(UnevaluatedItems, TraceGolden) {
  const auto compiled = compile(
      R"({"prefixItems": [{}, {}], "unevaluatedItems": {"type": "string"}})", Draft::Draft202012);
  const Validator& v = compiled.get();
  bool answer = true;
  // "prefixItems" covers items 0 and 1, so the subschema is tried on items 2 and 3 only. The
  // failure of item 3 does not hide the event for item 2, and the keyword's own event closes the
  // sequence.
  EXPECT_EQ(trace_events(v, R"([1, 2, "a", 3])", &answer),
            (Events{{"", "/prefixItems/0", kSatisfied},
                    {"", "/prefixItems/1", kSatisfied},
                    {"", "/prefixItems", kSatisfied},
                    {"/2", "/unevaluatedItems/type", kSatisfied},
                    {"/3", "/unevaluatedItems/type", kViolated},
                    {"", "/unevaluatedItems", kViolated}}));
  EXPECT_FALSE(answer);
  // "a" is left over by "prefixItems" as well, but it meets the subschema, so only 3 is named.
  EXPECT_EQ(v.validate(parse(R"([1, 2, "a", 3])"))->message(),
            "Unevaluated items are not allowed ('3' was unexpected)");
  // An empty array is still an array: both keywords are satisfied without any item event. For an
  // object neither applies.
  EXPECT_EQ(trace_events(v, "[]"), (Events{{"", "/prefixItems", kSatisfied},
                                           {"", "/unevaluatedItems", kSatisfied}}));
  EXPECT_EQ(trace_events(v, "{}"), (Events{{"", "/prefixItems", kNotApplicable},
                                           {"", "/unevaluatedItems", kNotApplicable}}));
}

TEST(UnevaluatedItems, EvaluationHasOneChildPerRemainingItem) {
  const auto compiled = compile(
      R"({"prefixItems": [{}], "unevaluatedItems": {"type": "string"}})", Draft::Draft202012);
  const auto& entries = compiled.get().root().body().entries();
  // The validator is called without the rest of the schema being run, so it must find out by
  // itself that "prefixItems" covers item 0.
  const KeywordValidator& unevaluated = *entries.back().validator;
  const json::Value instance = parse(R"([1, "a", 2])");
  ValidationContext context;
  const LazyLocation root;
  const EvaluationResult result = unevaluated.evaluate(instance, root, nullptr, context);
  EXPECT_FALSE(result.valid);
  // Items 1 and 2 both get a child, although "a" passes and 2 fails. This differs from "contains",
  // which drops the items that do not match.
  EXPECT_EQ(result.child_count, 2u);
  // The failure of item 2 reaches the keyword as one error; its details belong to the child node.
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].keyword, "unevaluatedItems");
  EXPECT_EQ(context.arena().node(result.first_child).instance_location.text(), "/1");
  EXPECT_EQ(context.arena().node(result.last_child).instance_location.text(), "/2");
}

TEST(UnevaluatedItems, RecursiveReferencesTerminate) {
  // The reference back to the root shares the root's record; marking enters it once per instance.
  const auto compiled = compile(R"({
      "prefixItems": [true],
      "anyOf": [{"$ref": "#"}, true],
      "items": false,
      "unevaluatedItems": false})",
                                Draft::Draft201909);
  // For this schema only the compilation is checked: the reference to the root from inside "anyOf"
  // must not make it compile the root without end.
  EXPECT_TRUE(compiled.validator.has_value());
  // Here the root refers straight to itself, with no smaller instance to go on to. The answer is
  // thrown away because the test is that the call returns.
  const auto self = compile(R"({"$ref": "#", "unevaluatedItems": false})", Draft::Draft202012);
  const Validator& v = self.get();
  (void)v.is_valid(parse("[1]"));
  const auto nested = compile(R"({
      "$defs": {"list": {"prefixItems": [true], "items": {"$ref": "#/$defs/list"},
                         "unevaluatedItems": false}},
      "$ref": "#/$defs/list"})",
                              Draft::Draft202012);
  // At each level the first item is covered by "prefixItems" and the nested array by "items",
  // which leads back to the same definition. The innermost [3] has nothing left for "items", so
  // the descent ends there, and no level leaves an item over.
  EXPECT_TRUE(nested.get().is_valid(parse("[1, [2, [3]]]")));
}

}  // namespace
}  // namespace kestrova::validator::keywords
