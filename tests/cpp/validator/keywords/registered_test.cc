/*
 * Checks the adapter that lets a user-supplied keyword act like a built-in one. registered() wraps
 * an EqualsKeyword that accepts only 1, and the tests send instances through the adapter's entry
 * points: validity, first error, full list, evaluation and trace. The stub's errors name a false
 * keyword, instance and locations, so whatever comes out right must have been written by the
 * wrapper; the message alone is the stub's own.
 */
#include "validator/keywords/registered.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applicator_fixtures.h"

namespace kestrova::validator::keywords {
namespace {

using namespace testing;  // NOLINT: the fixtures are this file's vocabulary

using Events = std::vector<RecordedEvent>;

// Accepts exactly `expected`; its errors carry locations and an instance of their own, which the
// wrapper must replace.
class EqualsKeyword final : public CustomKeyword {
 public:
  EqualsKeyword(json::Value expected, bool annotation_only, int errors_per_failure = 1)
      : expected_(std::move(expected)),
        annotation_only_(annotation_only),
        errors_per_failure_(errors_per_failure) {}

  // Returns the first error that iter_errors() would list, so the two entry points agree.
  BoxedError validate(const json::Value& instance) const override {
    return is_valid(instance) ? nullptr : make(0);
  }
  bool is_valid(const json::Value& instance) const override { return instance == expected_; }
  ErrorList iter_errors(const json::Value& instance) const override {
    ErrorList errors;
    if (!is_valid(instance)) {
      for (int i = 0; i < errors_per_failure_; ++i) errors.push_back(make(i));
    }
    return errors;
  }
  bool annotation_only() const override { return annotation_only_; }

 private:
  // The index goes into the message, which the wrapper keeps, so the tests can check the order of
  // several errors.
  BoxedError make(int i) const {
    return std::make_unique<ValidationError>(
        ValidationErrorKind::custom("elsewhere", "wrong " + std::to_string(i)),
        json::Value::string("not the instance"), at("/somewhere"), at("/nowhere"));
  }
  json::Value expected_;
  bool annotation_only_;
  int errors_per_failure_;
};

// The name serves both as the keyword and as the last part of its location, so "nullable" sits at
// "/properties/p/nullable".
RegisteredKeywordValidator registered(std::string name, bool annotation_only, int errors = 1) {
  return RegisteredKeywordValidator(
      name, std::make_unique<EqualsKeyword>(parse("1"), annotation_only, errors),
      join_location(at("/properties/p"), name));
}

TEST(RegisteredKeyword, AnnotationOnlyNeverFailsButTracesItsCheck) {
  const RegisteredKeywordValidator example = registered("example", true);
  const json::Value other = parse(R"("two")");
  EXPECT_TRUE(valid(example, other));
  EXPECT_FALSE(first_error(example, other));
  EXPECT_TRUE(all_errors(example, other).empty());
  ValidationContext context;
  const LazyLocation root;
  EXPECT_TRUE(example.evaluate(other, root, nullptr, context).valid);
  // An annotation-only keyword reports the failed check as an event but still answers true. The
  // flag starts as false so that the true must come from the trace call.
  bool answer = false;
  EXPECT_EQ(trace_events(example, other, &answer),
            (Events{{"", "/properties/p/example", kViolated}}));
  EXPECT_TRUE(answer);
  EXPECT_EQ(trace_events(example, parse("1")), (Events{{"", "/properties/p/example", kSatisfied}}));
}

TEST(RegisteredKeyword, ErrorsAreReshapedToThisCall) {
  const RegisteredKeywordValidator nullable = registered("nullable", false);
  const json::Value instance = parse("null");
  ValidationContext context;
  const LazyLocation root;
  // The instance sits at "/p" and the keyword at "/properties/p/nullable", so a mix-up of the two
  // paths would show.
  const LazyLocation at_p = root.push_property("p");
  const BoxedError error = nullable.validate(instance, at_p, nullptr, context);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind().output_keyword(), "nullable");
  EXPECT_EQ(error->message(), "wrong 0");
  // Compares addresses: the error must refer to the caller's own instance, not to an equal copy or
  // to the stub's string.
  EXPECT_EQ(&error->instance(), &instance);
  EXPECT_EQ(error->instance_location().text(), "/p");
  EXPECT_EQ(error->keyword_location().text(), "/properties/p/nullable");
  EXPECT_FALSE(error->absolute_keyword_location());
  bool answer = true;
  EXPECT_EQ(trace_events(nullable, instance, &answer),
            (Events{{"", "/properties/p/nullable", kViolated}}));
  EXPECT_FALSE(answer);
}

TEST(RegisteredKeyword, EveryErrorOfTheSequenceInOrder) {
  const RegisteredKeywordValidator keyword = registered("x-check", false, 3);
  const ErrorList errors = all_errors(keyword, parse("[]"));
  ASSERT_EQ(errors.size(), 3u);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i]->message(), "wrong " + std::to_string(i));
    EXPECT_EQ(errors[i]->keyword_location().text(), "/properties/p/x-check");
  }
  ValidationContext context;
  const LazyLocation root;
  // The evaluation must carry the whole sequence too, not just the first error that validate()
  // gives.
  const EvaluationResult result = keyword.evaluate(parse("[]"), root, nullptr, context);
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(result.errors.size(), 3u);
  EXPECT_EQ(result.errors[0].keyword, "x-check");
}

}  // namespace
}  // namespace kestrova::validator::keywords
