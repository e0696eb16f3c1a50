/*
 * Tests how the "format" keyword is compiled and how the resulting validators behave. Settings and
 * a schema value go through compile_format, which yields a validator, a null pointer when there is
 * nothing to check, or an error; the validator is then asked the same question through is_valid,
 * validate, iter_errors, evaluate and trace. Those operations may label a value differently, above
 * all one the format does not apply to, so the tests pin them side by side. The draft, the
 * vocabularies, the options and the registered checkers together decide which validator comes out.
 */
#include "validator/keywords/format_validators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "validator/keywords/format.h"

namespace kestrova::validator::formats {
namespace {

using referencing::Draft;

// Trace sink that the tests hand to trace and read afterwards. It keeps one entry per event in
// call order, and copies the location text into its own string so that the entry does not depend
// on the event.
struct Recorded {
  std::vector<TraceOutcome> outcomes;
  std::vector<std::string> keywords;
  void operator()(const TraceEvent& event) {
    outcomes.push_back(event.outcome);
    keywords.emplace_back(event.keyword_location.text());
  }
};

FormatCompileSettings settings_for(Draft draft) {
  FormatCompileSettings settings;
  settings.location = Location::from_text("/properties/a");
  settings.draft = draft;
  return settings;
}

// A null return has two meanings: the compile failed, which is also recorded as a test failure, or
// it succeeded with no validator because an unknown format was skipped. EXPECT is used since
// ASSERT cannot return from a function with a result, so callers that need a validator must test
// for null themselves.
BoxedValidator compile_ok(const FormatCompileSettings& settings, const json::Value& value) {
  FormatCompileResult result = compile_format(settings, value);
  EXPECT_TRUE(result.has_value());
  return result.has_value() ? std::move(*result) : nullptr;
}

// The two methods disagree on purpose about numbers: check refuses them, while applies_to says
// they are not its concern. That shows which of the two an operation consults.
class RefusesNumbers final : public FormatChecker {
 public:
  bool check(const json::Value& instance) const override {
    return !instance.is_number() && (!instance.is_string() || instance.as_string() != "bad");
  }
  bool applies_to(const json::Value& instance) const override { return instance.is_string(); }
};

TEST(FormatTable, DraftsDefineTheirNames) {
  // These names must stay unknown in Draft 4, where an unknown name can be skipped at compile time
  // instead of being checked.
  const std::vector<std::string> draft4_unknown = {
      "duration", "uuid", "iri", "iri-reference", "idn-hostname", "relative-json-pointer",
      "json-pointer", "uri-reference", "uri-template"};
  for (const std::string& name : draft4_unknown) {
    EXPECT_FALSE(builtin_format_for_draft(Draft::Draft4, name)) << name;
  }
  // Three of the names refused for Draft 4 above become known in Draft 6; the next loop holds
  // names that are still unknown there.
  for (const std::string name : {"json-pointer", "uri-reference", "uri-template"}) {
    EXPECT_TRUE(builtin_format_for_draft(Draft::Draft6, name)) << name;
  }
  for (const std::string name : {"iri", "idn-hostname", "relative-json-pointer", "duration"}) {
    EXPECT_EQ(builtin_format_for_draft(Draft::Draft6, name).has_value(), false) << name;
  }
  EXPECT_FALSE(builtin_format_for_draft(Draft::Draft7, "duration"));
  EXPECT_FALSE(builtin_format_for_draft(Draft::Draft7, "uuid"));
  EXPECT_EQ(builtin_format_for_draft(Draft::Draft201909, "uuid"), BuiltinFormat::Uuid);
  // An unknown draft still gets "duration", which Draft 7 lacks, so it is not treated like one of
  // the older drafts.
  EXPECT_EQ(builtin_format_for_draft(Draft::Unknown, "duration"), BuiltinFormat::Duration);
  EXPECT_EQ(builtin_format_for_draft(Draft::Draft4, "idn-email"), BuiltinFormat::IdnEmail);
  // One name selects two rules: "hostname" means HostnameDraft4 up to Draft 6 and Hostname from
  // Draft 7 on.
  EXPECT_EQ(builtin_format_for_draft(Draft::Draft6, "hostname"), BuiltinFormat::HostnameDraft4);
  EXPECT_EQ(builtin_format_for_draft(Draft::Draft7, "hostname"), BuiltinFormat::Hostname);
  // Names match exactly, with no case folding, trimming or prefix match: "dat" must not find
  // "date".
  for (const std::string name : {"Date", " date", "date ", "", "ipv5", "dat"}) {
    EXPECT_FALSE(builtin_format_for_draft(Draft::Draft202012, name)) << name;
  }
  // Every format's name selects it again in 2020-12 (the two hostname rules share one name).
  for (std::uint8_t code = 0; code < kBuiltinFormatCount; ++code) {
    // The cast relies on the enumerators being numbered from 0 without gaps up to
    // kBuiltinFormatCount.
    const auto format = static_cast<BuiltinFormat>(code);
    // Its name is "hostname", which selects Hostname in 2020-12, so the round trip below cannot
    // return it.
    if (format == BuiltinFormat::HostnameDraft4) continue;
    EXPECT_EQ(builtin_format_for_draft(Draft::Draft202012, format_name(format)), format)
        << debug_name(format);
  }
}

TEST(FormatValidators, BuiltinFormatOnStringsAndOtherValues) {
  const BoxedValidator validator =
      compile_ok(settings_for(Draft::Draft7), json::Value::string("date"));
  ASSERT_NE(validator, nullptr);
  EXPECT_EQ(validator->keyword_location().text(), "/properties/a/format");
  ValidationContext context;
  const LazyLocation root;
  const json::Value number = json::Value::integer(42);
  const json::Value bad = json::Value::string("abc");
  // 2024 is a leap year, so February 29 exists and the date passes.
  const json::Value good = json::Value::string("2024-02-29");

  // A number passes a string format without being checked, and evaluate attaches no annotation to
  // it, unlike the valid string further down.
  EXPECT_TRUE(validator->is_valid(number, context));
  EXPECT_EQ(validator->validate(number, root, nullptr, context), nullptr);
  EXPECT_FALSE(validator->applies_to(number));
  const EvaluationResult on_number = validator->evaluate(number, root, nullptr, context);
  EXPECT_TRUE(on_number.valid);
  EXPECT_FALSE(on_number.annotations);

  EXPECT_FALSE(validator->is_valid(bad, context));
  const BoxedError error = validator->validate(bad, root, nullptr, context);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message(), "\"abc\" is not a \"date\"");
  EXPECT_EQ(error->keyword_location().text(), "/properties/a/format");
  ErrorList errors;
  validator->iter_errors(bad, root, nullptr, context, errors);
  EXPECT_EQ(errors.size(), 1u);
  const EvaluationResult on_bad = validator->evaluate(bad, root, nullptr, context);
  EXPECT_FALSE(on_bad.valid);
  ASSERT_EQ(on_bad.errors.size(), 1u);
  EXPECT_EQ(on_bad.errors[0].keyword, "format");
  // On failure the format name moves from annotations to dropped_annotations, so output can still
  // report what was discarded.
  ASSERT_TRUE(on_bad.dropped_annotations);
  EXPECT_EQ(on_bad.dropped_annotations->value().as_string(), "date");

  const EvaluationResult on_good = validator->evaluate(good, root, nullptr, context);
  EXPECT_TRUE(on_good.valid);
  ASSERT_TRUE(on_good.annotations);
  EXPECT_EQ(on_good.annotations->value().as_string(), "date");

  Recorded recorded;
  EXPECT_TRUE(validator->trace(number, root, recorded, context));
  EXPECT_FALSE(validator->trace(bad, root, recorded, context));
  EXPECT_TRUE(validator->trace(good, root, recorded, context));
  // The outcomes follow the three calls: the number is NotApplicable although trace returned true,
  // so the return value alone cannot tell a skipped value from a satisfied one.
  EXPECT_EQ(recorded.outcomes, (std::vector<TraceOutcome>{TraceOutcome::NotApplicable,
                                                          TraceOutcome::Violated,
                                                          TraceOutcome::Satisfied}));
  EXPECT_EQ(recorded.keywords.front(), "/properties/a/format");
}

// Both e-mail formats differ from "date" here: applies_to is true for a number, and trace reports
// Satisfied where "date" reports NotApplicable. Evaluation still gives the number no annotation.
TEST(FormatValidators, EmailCountsEveryValueAsApplicable) {
  for (const std::string name : {"email", "idn-email"}) {
    const BoxedValidator validator =
        compile_ok(settings_for(Draft::Draft4), json::Value::string(name));
    ASSERT_NE(validator, nullptr);
    ValidationContext context;
    const LazyLocation root;
    const json::Value number = json::Value::integer(42);
    EXPECT_TRUE(validator->is_valid(number, context));
    EXPECT_TRUE(validator->applies_to(number));
    EXPECT_FALSE(validator->evaluate(number, root, nullptr, context).annotations);
    // Declared inside the loop so that each format name starts with an empty list; otherwise the
    // second pass would compare four outcomes with two.
    Recorded recorded;
    EXPECT_TRUE(validator->trace(number, root, recorded, context));
    EXPECT_FALSE(validator->trace(json::Value::string("no address"), root, recorded, context));
    EXPECT_EQ(recorded.outcomes,
              (std::vector<TraceOutcome>{TraceOutcome::Satisfied, TraceOutcome::Violated}));
    const json::Value x = json::Value::string("x");  // the error borrows it
    const BoxedError error = validator->validate(x, root, nullptr, context);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), "\"x\" is not a \"" + name + "\"");
  }
}

TEST(FormatValidators, EmailOptionsAreCopiedAtCompileTime) {
  FormatCompileSettings settings = settings_for(Draft::Draft7);
  EmailCheckOptions options;
  options.display_text_allowed = false;
  settings.email_check_options = options;
  const BoxedValidator validator = compile_ok(settings, json::Value::string("email"));
  // Clearing the options before the first check means that a validator which went back to the
  // settings would no longer find display_text_allowed set to false.
  settings.email_check_options.reset();
  ValidationContext context;
  EXPECT_FALSE(validator->is_valid(json::Value::string("Joe <joe@example.com>"), context));
  EXPECT_TRUE(validator->is_valid(json::Value::string("joe@example.com"), context));
}

TEST(FormatValidators, RegisteredCheckerSeesEveryValue) {
  RegisteredFormats registered;
  registered.emplace("date", core::make_ref<RefusesNumbers>());
  FormatCompileSettings settings = settings_for(Draft::Draft4);
  // The settings hold only a pointer, so the map has to outlive every compile that uses it. This
  // also lets the later compile see an entry added after the first.
  settings.registered_formats = &registered;
  const BoxedValidator validator = compile_ok(settings, json::Value::string("date"));
  ASSERT_NE(validator, nullptr);
  ValidationContext context;
  const LazyLocation root;
  const json::Value three = json::Value::integer(3);

  Recorded recorded;
  // For the number 3, trace returns the verdict of check, which is false, but takes the outcome
  // from applies_to, which gives NotApplicable.
  EXPECT_FALSE(validator->trace(three, root, recorded, context));
  EXPECT_FALSE(validator->is_valid(three, context));
  const BoxedError error = validator->validate(three, root, nullptr, context);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message(), "3 is not a \"date\"");
  // Here applies_to decides first, so evaluate calls valid the same number that is_valid and
  // validate refuse.
  EXPECT_TRUE(validator->evaluate(three, root, nullptr, context).valid);
  // The built-in date check is replaced: any string but "bad" passes.
  EXPECT_TRUE(validator->trace(json::Value::string("not a date"), root, recorded, context));
  EXPECT_FALSE(validator->trace(json::Value::string("bad"), root, recorded, context));
  EXPECT_EQ(recorded.outcomes,
            (std::vector<TraceOutcome>{TraceOutcome::NotApplicable, TraceOutcome::Satisfied,
                                       TraceOutcome::Violated}));

  // A registered name the draft does not define.
  registered.emplace("duration", core::make_ref<RefusesNumbers>());
  // Draft 4 has no "duration", so without the registered entry this name would count as unknown.
  const BoxedValidator duration = compile_ok(settings, json::Value::string("duration"));
  EXPECT_NE(dynamic_cast<const RegisteredFormatValidator*>(duration.get()), nullptr);
}

TEST(FormatCompile, AssertionFollowsSettingsVocabulariesAndDraft) {
  const json::Value email = json::Value::string("email");
  const json::Value unknown = json::Value::string("no-such-format");
  // A null validator also gives false, since dynamic_cast of a null pointer is null; a skipped
  // format is therefore not mistaken for an annotation.
  const auto is_annotation = [](const BoxedValidator& v) {
    return dynamic_cast<const AnnotationOnlyValidator*>(v.get()) != nullptr;
  };

  // 2020-12 without a format vocabulary annotates, whatever the name.
  FormatCompileSettings settings = settings_for(Draft::Draft202012);
  EXPECT_TRUE(is_annotation(compile_ok(settings, email)));
  EXPECT_TRUE(is_annotation(compile_ok(settings, unknown)));

  // Asserting by configuration: the e-mail validator; an unknown name skipped, or refused.
  settings.assert_formats = true;
  EXPECT_NE(dynamic_cast<const EmailFormatValidator*>(compile_ok(settings, email).get()), nullptr);
  // Null without a recorded failure: the compile succeeded and the keyword simply has no
  // validator.
  EXPECT_EQ(compile_ok(settings, unknown), nullptr);
  settings.skip_unknown_formats = false;
  // Called directly, because compile_ok would record the expected refusal as a test failure.
  FormatCompileResult refused = compile_format(settings, unknown);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error()->message(),
            "Unknown format: 'no-such-format'. Adjust configuration to ignore unrecognized formats");
  EXPECT_EQ(refused.error()->kind().code(), 18);
  EXPECT_EQ(refused.error()->kind().output_keyword(), "");
  EXPECT_EQ(refused.error()->keyword_location().text(), "/properties/a/format");
  EXPECT_TRUE(refused.error()->value_location().empty());

  // The format-assertion (or 2019-09 format) vocabulary asserts and refuses unknown names even
  // though the configuration would skip them.
  for (int which = 0; which < 2; ++which) {
    // Fresh settings in each pass keep exactly one vocabulary flag set:
    // format_assertion_vocabulary in the first pass, format_vocabulary in the second.
    // skip_unknown_formats keeps its default, which skipped the unknown name earlier.
    FormatCompileSettings vocab = settings_for(Draft::Draft202012);
    (which == 0 ? vocab.format_assertion_vocabulary : vocab.format_vocabulary) = true;
    EXPECT_NE(dynamic_cast<const EmailFormatValidator*>(compile_ok(vocab, email).get()), nullptr);
    FormatCompileResult result = compile_format(vocab, unknown);
    ASSERT_FALSE(result.has_value());
    // The wording differs from the refusal by configuration above, because changing the skip
    // setting would not help here.
    EXPECT_EQ(result.error()->message(),
              "Unknown format: 'no-such-format'. The meta-schema asserts formats, so "
              "unrecognized ones cannot be ignored. Register a check for it or disable format "
              "validation");
  }

  // Draft 7 asserts by default and skips unknown names; assert_formats false annotates.
  FormatCompileSettings draft7 = settings_for(Draft::Draft7);
  EXPECT_FALSE(is_annotation(compile_ok(draft7, json::Value::string("date"))));
  EXPECT_EQ(compile_ok(draft7, unknown), nullptr);
  // An explicit false overrides the draft's default, so "date" is still compiled but no longer
  // asserted.
  draft7.assert_formats = false;
  EXPECT_TRUE(is_annotation(compile_ok(draft7, json::Value::string("date"))));
}

TEST(FormatCompile, NonStringValueIsATypeErrorEvenWhenAnnotating) {
  // An annotating setup never checks instances against the name, yet the keyword's own value must
  // still be a string. Skipping the type test for annotation-only validators would break this.
  FormatCompileSettings settings = settings_for(Draft::Draft202012);
  settings.assert_formats = false;
  for (const json::Value& value :
       {json::Value::integer(5), json::Value::null(), *json::read_json("[]"),
        *json::read_json("{}")}) {
    FormatCompileResult result = compile_format(settings, value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error()->kind().code(), 40);
    EXPECT_EQ(result.error()->keyword_location().text(), "/properties/a/format");
  }
}

// The validator does not look at the text: "not a date" is Satisfied and gets the "date"
// annotation. Strings and other values are still told apart, since the integer is NotApplicable.
TEST(FormatValidators, AnnotationOnlyTracesStringsAsSatisfied) {
  const BoxedValidator validator =
      compile_ok(settings_for(Draft::Draft202012), json::Value::string("date"));
  ValidationContext context;
  const LazyLocation root;
  Recorded recorded;
  EXPECT_TRUE(validator->trace(json::Value::string("not a date"), root, recorded, context));
  EXPECT_TRUE(validator->trace(json::Value::integer(1), root, recorded, context));
  EXPECT_EQ(recorded.outcomes,
            (std::vector<TraceOutcome>{TraceOutcome::Satisfied, TraceOutcome::NotApplicable}));
  const EvaluationResult result =
      validator->evaluate(json::Value::string("not a date"), root, nullptr, context);
  EXPECT_TRUE(result.valid);
  ASSERT_TRUE(result.annotations);
  EXPECT_EQ(result.annotations->value().as_string(), "date");
}

TEST(FormatValidators, HostnameRuleFollowsTheDraft) {
  const json::Value hostname = json::Value::string("hostname");
  // The two hyphens stand in the third and fourth position, which the Draft 6 rule accepts and the
  // Draft 7 rule refuses.
  const json::Value name = json::Value::string("ab--cd");
  ValidationContext context;
  const LazyLocation root;
  const BoxedValidator draft6 = compile_ok(settings_for(Draft::Draft6), hostname);
  const BoxedValidator draft7 = compile_ok(settings_for(Draft::Draft7), hostname);
  EXPECT_TRUE(draft6->is_valid(name, context));
  EXPECT_FALSE(draft7->is_valid(name, context));
  const json::Value leading_hyphen = json::Value::string("-a");  // the error borrows it
  const BoxedError error = draft6->validate(leading_hyphen, root, nullptr, context);
  ASSERT_NE(error, nullptr);
  // The message uses the shared name "hostname", although the older rule made the decision.
  EXPECT_EQ(error->message(), "\"-a\" is not a \"hostname\"");
}

// The "regex" format remembers its verdicts in the validation context: a pattern text met twice
// under one context is checked once, a refused one stays refused, and another context starts empty.
TEST(FormatValidators, RegexVerdictsLiveInTheValidationContext) {
  const BoxedValidator validator =
      compile_ok(settings_for(Draft::Draft7), json::Value::string("regex"));
  const json::Value good = json::Value::string("^a+$");
  const json::Value bad = json::Value::string("(?i)a");
  const LazyLocation root;
  ValidationContext context;
  // The table is created lazily, so a context that never meets a pattern string has none.
  EXPECT_FALSE(context.regex_check_cache().has_table());
  EXPECT_TRUE(validator->is_valid(json::Value::integer(1), context));
  EXPECT_FALSE(context.regex_check_cache().has_table());  // not a string: nothing checked

  EXPECT_TRUE(validator->is_valid(good, context));
  EXPECT_FALSE(validator->is_valid(bad, context));
  // One entry per pattern text, with the refusal stored as well as the acceptance.
  EXPECT_EQ(context.regex_check_cache().size(), 2u);
  // Every operation reads the same verdicts: a verdict planted in the cache is answered as is.
  context.regex_check_cache().remember("^a+$", false);
  // The pattern was accepted a moment ago, so a refusal now can only come from the planted
  // verdict. Any operation that checked the pattern again would say true.
  EXPECT_FALSE(validator->is_valid(good, context));
  EXPECT_NE(validator->validate(good, root, nullptr, context), nullptr);
  Recorded recorded;
  EXPECT_FALSE(validator->trace(good, root, recorded, context));
  EXPECT_FALSE(validator->evaluate(good, root, nullptr, context).valid);
  // Still two entries: planting replaced the verdict of "^a+$" and the four calls added none.
  EXPECT_EQ(context.regex_check_cache().size(), 2u);

  ValidationContext fresh;
  // The planted refusal stayed in the other context; if the validator itself held verdicts, this
  // would fail.
  EXPECT_TRUE(validator->is_valid(good, fresh));
  EXPECT_EQ(fresh.regex_check_cache().size(), 1u);
}

}  // namespace
}  // namespace kestrova::validator::formats
