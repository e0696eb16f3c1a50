/*
 * Checks the "uniqueItems" keyword, from the schema values that yield a validator to its verdicts,
 * errors and trace events. Items are compared as JSON values, so numbers match across spellings
 * and objects match whatever their key order. Arrays report satisfied or violated, while a string
 * instance passes as not applicable.
 */
#include "validator/keywords/unique_items.h"

#include <string>

#include <gtest/gtest.h>

#include "../spine_fixtures.h"
#include "json/writer.h"

namespace kestrova::validator::keywords {
namespace {

using testing::kNotApplicable;
using testing::kSatisfied;
using testing::kViolated;
using testing::parse;
using testing::RecordedEvent;
using testing::TraceRecorder;

TEST(UniqueItemsKeyword, OnlyTrueMakesAValidator) {
  // None of these is the JSON value true, not even the string "true" or [true], so compilation
  // returns an empty pointer, meaning there is nothing to check.
  for (const char* value : {"false", "1", R"("true")", "null", "[true]", "{}"}) {
    EXPECT_FALSE(compile_unique_items(Location(), parse(value))) << value;
  }
  const BoxedValidator validator = compile_unique_items(Location::from_text("/items"), parse("true"));
  ASSERT_TRUE(validator);
  EXPECT_EQ(validator->keyword_location().text(), "/items/uniqueItems");
}

TEST(UniqueItemsKeyword, DuplicatesByJsonValue) {
  // 1 equals 1.0, also inside nested arrays and objects, but 1 differs from "1" and from true. In
  // the sixteen-item row the equal objects sit first and last, so comparing neighbours alone would
  // miss them.
  const struct {
    std::string_view instance;
    bool valid;
  } cases[] = {
      {"[1, 1.0]", false},
      {"[0, -0]", false},
      {R"([1, "1"])", true},
      {"[true, 1]", true},
      {R"([{"a": 1, "b": 2}, {"b": 2, "a": 1.0}])", false},
      {"[]", true},
      {"[null]", true},
      {"[[1], [1.0]]", false},
      // Sixteen items: the hashed route.
      {R"([{"a": 1}, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, {"a": 1.0}])", false},
      {"[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]", true},
  };
  const BoxedValidator validator = compile_unique_items(Location(), parse("true"));
  for (const auto& c : cases) {
    const json::Value instance = parse(c.instance);
    ValidationContext context;
    const LazyLocation root;
    EXPECT_EQ(validator->is_valid(instance, context), c.valid) << c.instance;
    const BoxedError error = validator->validate(instance, root, nullptr, context);
    EXPECT_EQ(error == nullptr, c.valid) << c.instance;
    // Accepted arrays return a null error, so code and message are read only on rejection; the
    // message quotes the whole array.
    if (error) {
      EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::UniqueItems));
      EXPECT_EQ(error->message(), json::to_compact(instance) + " has non-unique elements");
    }
    TraceRecorder recorder;
    EXPECT_EQ(validator->trace(instance, root, recorder, context), c.valid);
    // Fatal, because the next check indexes the first event.
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].outcome, c.valid ? kSatisfied : kViolated);
  }
}

TEST(UniqueItemsKeyword, OtherKindsAreNotApplicable) {
  const BoxedValidator validator = compile_unique_items(Location(), parse("true"));
  const json::Value instance = parse(R"("abc")");
  ValidationContext context;
  const LazyLocation root;
  TraceRecorder recorder;
  // True here means "not rejected"; the recorded outcome is what separates a skipped string from a
  // satisfied array.
  EXPECT_TRUE(validator->trace(instance, root, recorder, context));
  EXPECT_EQ(recorder.events, (std::vector<RecordedEvent>{{"", "/uniqueItems", kNotApplicable}}));
  EXPECT_TRUE(validator->is_valid(instance, context));
  EXPECT_FALSE(validator->applies_to(instance));
}

}  // namespace
}  // namespace kestrova::validator::keywords
