// A check that every way of running a compiled validator gives the same answer: is_valid, validate,
// iter_errors, structured evaluation and trace, on the fused compile and on the keyword-by-keyword
// one (fusion off); the evaluation output is also compared node by node with the compile that
// leaves out the fused array check. Each keyword's case table runs through `expect_modes_agree`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "validator/compiler/driver.h"
#include "validator/node/schema_node.h"
#include "support/evaluation_listing.h"
#include "../spine_fixtures.h"

namespace kestrova::validator::testing {

// A schema, an instance and whether the instance is valid.
struct ModeCase {
  std::string_view schema;
  std::string_view instance;
  bool valid;
};

// One error as every mode must report it.
inline std::string described(const ValidationError& error) {
  return error.message() + " @" + std::string(error.instance_location().text()) + " by " +
         std::string(error.keyword_location().text());
}

struct ModeAnswers {
  bool is_valid = false;
  std::string first_error;          // validate; empty when valid
  std::vector<std::string> errors;  // iter_errors
  bool evaluated_valid = false;
  std::vector<std::string> evaluation;  // the output tree, node by node
  bool traced_valid = false;
  std::size_t trace_events = 0;
};

inline ModeAnswers run_modes(const Validator& validator, const json::Value& instance) {
  ModeAnswers answers;
  answers.is_valid = validator.is_valid(instance);
  if (const BoxedError first = validator.validate(instance)) answers.first_error = described(*first);
  for (const BoxedError& error : validator.iter_errors(instance)) {
    answers.errors.push_back(described(*error));
  }
  answers.evaluation = test_support::evaluation_listing(validator, instance);
  answers.evaluated_valid = answers.evaluation.back() == "valid";
  TraceRecorder recorder;
  answers.traced_valid = validator.trace(instance, recorder);
  answers.trace_events = recorder.events.size();
  return answers;
}

inline void expect_modes_agree(const ModeCase& c, Draft draft = Draft::Draft202012) {
  SCOPED_TRACE(std::string(c.schema) + " on " + std::string(c.instance));
  const json::Value schema = parse(c.schema);
  const json::Value instance = parse(c.instance);
  ValidationOptions options;
  options.draft = draft;
  auto fused = compile_validator(options, schema);
  options.fuse_keywords = false;
  auto unfused = compile_validator(options, schema);
  options.fuse_keywords = true;
  options.fuse_array_keywords = false;
  auto arrays_unfused = compile_validator(options, schema);
  ASSERT_TRUE(arrays_unfused.has_value()) << arrays_unfused.error()->message();
  ASSERT_TRUE(fused.has_value()) << fused.error()->message();
  ASSERT_TRUE(unfused.has_value()) << unfused.error()->message();

  const ModeAnswers answers = run_modes(*fused, instance);
  EXPECT_EQ(answers.is_valid, c.valid);
  EXPECT_EQ(answers.first_error.empty(), c.valid);
  EXPECT_EQ(answers.errors.empty(), c.valid);
  // validate reports the first of the errors iter_errors reports.
  if (!answers.errors.empty()) {
    EXPECT_EQ(answers.first_error, answers.errors.front());
  }
  EXPECT_EQ(answers.evaluated_valid, c.valid);
  EXPECT_EQ(answers.traced_valid, c.valid);

  const ModeAnswers plain = run_modes(*unfused, instance);
  EXPECT_EQ(plain.is_valid, answers.is_valid);
  EXPECT_EQ(plain.first_error, answers.first_error);
  EXPECT_EQ(plain.errors, answers.errors);
  EXPECT_EQ(plain.evaluated_valid, answers.evaluated_valid);
  // The fused array check never shows in the evaluation output: same nodes, same order, same
  // errors. (The fused "properties"/"required" pair lists "required" beside its property children.)
  EXPECT_EQ(test_support::evaluation_listing(*arrays_unfused, instance), answers.evaluation);
  EXPECT_EQ(plain.traced_valid, answers.traced_valid);
  // A fused keyword still reports one trace event of its own.
  EXPECT_EQ(plain.trace_events, answers.trace_events);
}

}  // namespace kestrova::validator::testing
