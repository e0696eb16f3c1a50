/*
 * Pins down how a JSON Schema "pattern" is compiled, matched, reported and traced. The early tests
 * build one keyword at a time through compile(), with a cache the caller owns, and check its form,
 * errors and verdicts. The later ones compile whole schemas and read the events gathered by a
 * TraceRecorder, to see which outcomes an abandoned search leaves open. Two views are kept apart:
 * is_valid() and validate() treat such a search as a failure, while a trace calls it not
 * evaluated.
 */
#include "validator/keywords/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../spine_fixtures.h"
#include "validator/compiler/driver.h"

namespace kestrova::validator::keywords {
namespace {

using testing::parse;

// The pattern arrives as JSON text, so a string needs its own quotes and doubled backslashes. The
// keyword is compiled under "/s", which is why the tests expect "/s/pattern" as its location.
CompileResult compile(regex::PatternCache& cache, std::string_view pattern_json,
                      const regex::PatternOptions& options = regex::BacktrackingSettings{}) {
  const json::Value value = parse(pattern_json);
  return compile_pattern(Location::from_text("/s"), value, cache, options);
}

// Each call starts with an empty cache, so the form can't depend on a pattern compiled earlier.
// The cast is to a reference, so a validator of another class throws std::bad_cast.
PatternForm form_of(std::string_view pattern_json,
                    const regex::PatternOptions& options = regex::BacktrackingSettings{}) {
  regex::PatternCache cache;
  auto compiled = compile(cache, pattern_json, options);
  EXPECT_TRUE(compiled.has_value()) << pattern_json;
  return dynamic_cast<const PatternValidator&>(**compiled).form();
}

// The last two checks use the same pattern, "a+b", and differ only in the settings type, which
// shows that the options pick the engine once the text fits no literal shape.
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
  // Both engines must refuse the unclosed class with the same code, message and location. They
  // share the cache, so a failure in the first round must not change what the second reports.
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
  // The JSON text "\\d+x" holds the pattern \d+x, and the message quotes it with that single
  // backslash rather than escaping it again.
  EXPECT_EQ(error->message(), R"("abc" does not match "\d+x")");
}

// A match the engine gives up (its step limit) fails validation, as no match would, but a trace
// reports it as not evaluated, neither satisfied nor violated, and the keyword holds for the rest
// of the schema. A nested repetition alone is decided by the linear-time engine, never given up.
TEST(PatternValidate, GivenUpMatchFailsValidationButTracesAsNotEvaluated) {
  regex::BacktrackingSettings settings;
  settings.backtrack_limit = 1000;
  regex::PatternCache cache;
  auto compiled = compile(cache, R"("^(?:(?=a)(a+))+$")", settings);
  ASSERT_TRUE(compiled.has_value());
  // The 40 a's can be cut into runs in 2^39 ways, and the closing "!" makes each of them fail, so
  // a backtracking search goes far past 1,000 steps. The look-ahead (?=a) doesn't change what
  // matches; it only keeps the pattern away from the linear-time engine.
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

// A given-up match decides nothing, nor does any keyword whose outcome rests on it: each is traced
// as not evaluated, up to the root, while a keyword that another part decides stays decided. The
// patterns need look-around, so that no linear-time engine can take them over; a step limit of
// 1,000 gives them up on the hostile texts. "@GP@" stands for a pattern given up on "@H@" (40 a's
// and a "!"); "@ALT@" for a name pattern whose first alternative is given up on the key "@K@"
// (25 a's and a "!"), which its second alternative matches.
struct GivenUpCase {
  const char* name;
  const char* schema;
  const char* instance;
  // keyword location and the outcome of every event it gets; kAbsent: no event at all.
  std::vector<std::pair<const char*, int>> outcomes;
  TraceAnswer root;
};

// Outcomes are held as int so that this marker can sit beside them. It must differ from every
// TraceOutcome value, or a case expecting that outcome would be checked as absent.
constexpr int kAbsent = -1;
constexpr int kOpen = static_cast<int>(TraceOutcome::NotEvaluated);
constexpr int kHeld = static_cast<int>(TraceOutcome::Satisfied);
constexpr int kFailed = static_cast<int>(TraceOutcome::Violated);
constexpr TraceAnswer kUndecided = TraceAnswer::open();

// Used for schemas, instances and expected locations alike. The values are pasted in raw, which
// works because they hold no quote or backslash that JSON would need escaped, and no "/" or "~"
// that a JSON Pointer would.
std::string expand(std::string text) {
  const std::pair<std::string, std::string> marks[] = {
      {"@GP@", "^(?:(?=a)(a+))+$"},
      {"@H@", std::string(40, 'a') + "!"},
      {"@ALT@", "^(?:(?=a)(a+))+b|^a+!$"},
      {"@K@", std::string(25, 'a') + "!"},
  };
  for (const auto& [mark, value] : marks) {
    // The search resumes behind the pasted value, so text just inserted is not scanned again for
    // the same mark. With "@H@" at position 1, the next search starts at 42, past 41 characters.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), value);
      at += value.size();
    }
  }
  return text;
}

// Each case turns on whether the open search could still change the outcome. In oneOf,
// "minLength": 1 holds and the open branch might be a second match, so the keyword stays open;
// with two branches already holding it fails either way. In maxContains, "aa" is one match, which
// settles contains, but "@H@" could be the second and break the limit of 1. An open "if" leaves
// both branches unchosen, so their inner keywords get no event. A member "b" that no pattern
// matches fails additionalProperties whatever becomes of "@K@".
const GivenUpCase kGivenUpCases[] = {
    {"anyOf", R"({"type": "string", "anyOf": [{"pattern": "@GP@"}, {"maxLength": 1}]})", R"("@H@")",
     {{"/anyOf/0/pattern", kOpen}, {"/anyOf/0", kOpen}, {"/anyOf/1", kFailed}, {"/anyOf", kOpen}},
     kUndecided},
    {"anyOf_decided_by_another_branch", R"({"anyOf": [{"pattern": "@GP@"}, {"minLength": 1}]})", R"("@H@")",
     {{"/anyOf/0", kOpen}, {"/anyOf/1", kHeld}, {"/anyOf", kHeld}}, TraceAnswer::decided(true)},
    {"allOf_decided_by_another_part", R"({"allOf": [{"pattern": "@GP@"}, {"maxLength": 1}]})", R"("@H@")",
     {{"/allOf/0", kOpen}, {"/allOf/1", kFailed}, {"/allOf", kFailed}}, TraceAnswer::decided(false)},
    {"node_failed_by_a_sibling", R"({"pattern": "@GP@", "maxLength": 1})", R"("@H@")",
     {{"/pattern", kOpen}, {"/maxLength", kFailed}}, TraceAnswer::decided(false)},
    {"oneOf", R"({"type": "string", "oneOf": [{"pattern": "@GP@"}, {"minLength": 1}]})", R"("@H@")",
     {{"/oneOf/0", kOpen}, {"/oneOf/1", kHeld}, {"/oneOf", kOpen}}, kUndecided},
    {"oneOf_two_decided", R"({"oneOf": [{"pattern": "@GP@"}, {"minLength": 1}, {"type": "string"}]})",
     R"("@H@")", {{"/oneOf", kFailed}}, TraceAnswer::decided(false)},
    {"not", R"({"not": {"pattern": "@GP@"}})", R"("@H@")", {{"/not/pattern", kOpen}, {"/not", kOpen}},
     kUndecided},
    {"if_then_else", R"({"if": {"pattern": "@GP@"}, "then": {"minLength": 100}, "else": {"maxLength": 1}})",
     R"("@H@")",
     {{"/if", kOpen}, {"/then", kOpen}, {"/else", kOpen}, {"/then/minLength", kAbsent},
      {"/else/maxLength", kAbsent}},
     kUndecided},
    {"contains", R"({"contains": {"pattern": "@GP@"}})", R"(["bb", "@H@"])", {{"/contains", kOpen}},
     kUndecided},
    {"contains_decided_by_a_match", R"({"contains": {"pattern": "@GP@"}})", R"(["@H@", "aa"])",
     {{"/contains", kHeld}}, TraceAnswer::decided(true)},
    {"maxContains", R"({"contains": {"pattern": "@GP@"}, "maxContains": 1})", R"(["aa", "@H@"])",
     {{"/contains", kHeld}, {"/maxContains", kOpen}}, kUndecided},
    {"items", R"({"items": {"pattern": "@GP@"}})", R"(["aa", "@H@"])", {{"/items", kOpen}}, kUndecided},
    {"dependentSchemas", R"({"dependentSchemas": {"k": {"properties": {"k": {"pattern": "@GP@"}}}}})",
     R"({"k": "@H@"})",
     {{"/dependentSchemas/k/properties", kOpen}, {"/dependentSchemas/k", kOpen}, {"/dependentSchemas", kOpen}},
     kUndecided},
    {"$ref", R"({"$ref": "#/$defs/p", "$defs": {"p": {"pattern": "@GP@"}}})", R"("@H@")",
     {{"/$ref", kOpen}}, kUndecided},
    {"patternProperties", R"({"patternProperties": {"@ALT@": {"type": "integer"}}})", R"({"@K@": "x"})",
     {{"/patternProperties/@ALT@", kOpen}, {"/patternProperties", kOpen}, {"/patternProperties/@ALT@/type", kAbsent}},
     kUndecided},
    {"additionalProperties", R"({"patternProperties": {"@ALT@": {}}, "additionalProperties": false})",
     R"({"@K@": 1})",
     {{"/patternProperties/@ALT@", kOpen}, {"/patternProperties", kOpen}, {"/additionalProperties", kOpen}},
     kUndecided},
    {"additionalProperties_schema",
     R"({"patternProperties": {"@ALT@": {}}, "additionalProperties": {"type": "string"}})", R"({"@K@": 1})",
     {{"/additionalProperties", kOpen}, {"/additionalProperties/type", kAbsent}}, kUndecided},
    {"additionalProperties_failed_by_another_member",
     R"({"patternProperties": {"@ALT@": {}}, "additionalProperties": false})", R"({"@K@": 1, "b": 2})",
     {{"/additionalProperties", kFailed}}, TraceAnswer::decided(false)},
    {"unevaluatedProperties", R"({"patternProperties": {"@ALT@": {}}, "unevaluatedProperties": false})",
     R"({"@K@": 1})", {{"/unevaluatedProperties", kOpen}}, kUndecided},
    {"propertyNames", R"({"propertyNames": {"pattern": "@GP@"}})", R"({"@H@": 1})",
     {{"/propertyNames/pattern", kOpen}, {"/propertyNames", kOpen}}, kUndecided},
};

class GivenUpTrace : public ::testing::TestWithParam<GivenUpCase> {};

TEST_P(GivenUpTrace, EveryOutcomeThatRestsOnItIsNotEvaluated) {
  const GivenUpCase& c = GetParam();
  ValidationOptions options;
  regex::BacktrackingSettings settings;
  settings.backtrack_limit = 1000;
  options.pattern_options = settings;
  const json::Value schema = parse(expand(c.schema));
  auto validator = compile_validator(options, schema);
  ASSERT_TRUE(validator.has_value()) << c.name;
  const json::Value instance = parse(expand(c.instance));
  testing::TraceRecorder recorder;
  const TraceAnswer root = validator->trace_answer(instance, recorder);
  EXPECT_EQ(root.undecided, c.root.undecided) << c.name;
  EXPECT_EQ(root.valid, c.root.valid) << c.name;
  // Locations that a case doesn't list are ignored. At a listed one, each event found must carry
  // the expected outcome, and the count is checked as well, since a loop that found nothing would
  // otherwise pass.
  for (const auto& [keyword, outcome] : c.outcomes) {
    const std::string location = expand(keyword);
    std::size_t seen = 0;
    for (const testing::RecordedEvent& event : recorder.events) {
      if (event.keyword_location != location) continue;
      ++seen;
      EXPECT_EQ(static_cast<int>(event.outcome), outcome) << c.name << " " << location;
    }
    if (outcome == kAbsent) {
      EXPECT_EQ(seen, 0u) << c.name << " " << location;
    } else {
      EXPECT_GT(seen, 0u) << c.name << " " << location;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keywords, GivenUpTrace, ::testing::ValuesIn(kGivenUpCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // GoogleTest refuses "$" in a parameterized test name, so the "$ref"
                           // case runs as "Sref".
                           for (char& ch : name) {
                             if (ch == '$') ch = 'S';
                           }
                           return name;
                         });

// The pattern searches of one call share a budget sized by its instance: a value whose search
// needs more than its own text pays for is decided while the budget lasts and given up after, so
// a body of many such values is decided as far as its size pays and the rest is traced not
// evaluated; every value decided alone stays decided in a call of one value. Ordinary patterns on
// ordinary values never reach the budget, however many values a body holds: each call decides
// what the values decide one by one.
TEST(PatternTrace, TheSearchesOfOneCallShareABudget) {
  const json::Value schema =
      parse(R"({"type": "array", "items": {"type": "string", "pattern": "^(?:(?=a)(a+))+$"}})");
  auto validator = compile_validator(ValidationOptions{}, schema);
  ASSERT_TRUE(validator.has_value());
  // The run of 14 a's can be cut in 2^13 = 8,192 ways, work out of proportion to 15 characters,
  // but still within what a call of one value allows.
  const std::string costly = std::string(14, 'a') + "!";
  // Sets the baseline: in an array of one, the value gets a real violation. An open verdict in the
  // large body below then comes from sharing the call, not from the value.
  json::Array alone_items;
  alone_items.push_back(json::Value::string(costly));
  testing::TraceRecorder alone;
  EXPECT_FALSE(validator->trace_answer(json::Value(std::move(alone_items)), alone).undecided);
  EXPECT_TRUE(std::ranges::any_of(alone.events, [](const testing::RecordedEvent& event) {
    return event.keyword_location == "/items/pattern" && event.outcome == testing::kViolated;
  }));

  json::Array items;
  for (int i = 0; i < 4000; ++i) items.push_back(json::Value::string(costly));
  const json::Value body(std::move(items));
  testing::TraceRecorder recorder;
  // Invalid all the same: the values decided fail the pattern.
  const TraceAnswer answer = validator->trace_answer(body, recorder);
  EXPECT_FALSE(answer.valid);
  std::size_t decided = 0;
  std::size_t open = 0;
  // Set if a verdict turns up after the first open one. Events are read in recorded order, so this
  // shows that a spent budget stays spent: one decided stretch, then one open stretch.
  bool decided_after_open = false;
  for (const testing::RecordedEvent& event : recorder.events) {
    if (event.keyword_location != "/items/pattern") continue;
    if (event.outcome == TraceOutcome::NotEvaluated) {
      ++open;
    } else {
      EXPECT_EQ(event.outcome, testing::kViolated);
      decided_after_open = decided_after_open || open != 0;
      ++decided;
    }
  }
  // The events must add up to one per item. With more than 2,000 open, 1 to 1,999 decided items
  // pass, so the exact point where the budget runs out is not pinned.
  EXPECT_EQ(decided + open, 4000u);
  EXPECT_GT(decided, 0u) << "the budget decides the first values";
  EXPECT_GT(open, 2000u) << "the values past the budget are not evaluated";
  EXPECT_FALSE(decided_after_open);
}

TEST(PatternTrace, OrdinaryPatternsKeepEveryVerdictInALargeBody) {
  // Look-around in the first three patterns and the back-reference in the fourth are beyond a
  // linear-time engine. When editing, keep a ")" from standing directly before a quote, which
  // would end the raw literal.
  constexpr std::string_view kItem = R"({"type": "string", "anyOf": [
      {"pattern": "^(?=.*[A-Z])(?=.*\\d)(?=.*[a-z]).{8,}$"},
      {"pattern": "(?<=\\s|^)#\\w+"},
      {"pattern": "^(?!-)[A-Za-z0-9-]{1,63}(?<!-)$"},
      {"pattern": "^(\\w+) \\1$"}]})";
  auto validator = compile_validator(ValidationOptions{}, parse(R"({"type": "array", "items": )" + std::string(kItem) + "}"));
  auto item_validator = compile_validator(ValidationOptions{}, parse(kItem));
  ASSERT_TRUE(validator.has_value() && item_validator.has_value());
  // The values mix hits and near misses: "host-name-42" satisfies the third pattern,
  // "trailing-dash-" fails it only at the look-behind, and the last value, 122 characters long,
  // satisfies the first but exceeds the 63 the third allows. Ten values over 20,000 items make
  // 2,000 copies of each.
  const std::string values[] = {"correct-Horse-battery-staple-42", "all lower case words, no digits",
                                "a note with a #tag in it", "a note with no tag in it at all, #",
                                "-leading-dash", "trailing-dash-", "host-name-42", "echo echo",
                                std::string(200, 'x') + " #end", std::string(120, 'q') + "Q1"};
  json::Array items;
  for (int i = 0; i < 20'000; ++i) items.push_back(json::Value::string(values[i % std::size(values)]));
  const json::Value body(std::move(items));
  testing::TraceRecorder in_body;
  EXPECT_FALSE(validator->trace_answer(body, in_body).undecided);
  // Each value's events alone, by the value's index in `values`.
  std::vector<std::vector<std::pair<std::string, TraceOutcome>>> one_by_one;
  for (const std::string& value : values) {
    testing::TraceRecorder recorder;
    EXPECT_FALSE(item_validator->trace_answer(json::Value::string(value), recorder).undecided) << value;
    auto& events = one_by_one.emplace_back();
    for (const auto& event : recorder.events) {
      if (event.keyword_location.starts_with("/anyOf")) events.emplace_back(event.keyword_location, event.outcome);
    }
  }
  std::vector<std::vector<std::pair<std::string, TraceOutcome>>> per_item(20'000);
  for (const auto& event : in_body.events) {
    EXPECT_NE(event.outcome, TraceOutcome::NotEvaluated) << event;
    if (!event.keyword_location.starts_with("/items/anyOf")) continue;
    // For an item's own location, such as "/17", dropping the slash leaves the index 17.
    const std::size_t index = std::stoul(event.instance_location.substr(1));
    // Dropping the six characters of "/items" turns "/items/anyOf/0/pattern" into
    // "/anyOf/0/pattern", the form recorded when the value is traced alone.
    per_item[index].emplace_back(event.keyword_location.substr(6), event.outcome);
  }
  for (std::size_t i = 0; i < per_item.size(); ++i) {
    // Compares the count, order and outcome of the events: item 13 must trace exactly as values[3]
    // did alone.
    ASSERT_EQ(per_item[i], one_by_one[i % std::size(values)]) << "item " << i;
  }
}

// A number passes, yet the trace still records one event, so a reader can tell a pattern that
// didn't apply from one that was satisfied.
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
