// The shared parts of the generated meta-schema checks: exact tests against zero, simple type
// names, the per-thread format caches and the dynamic scope and re-entry guard stacks.
#include "validator/meta/meta_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/internal_error.h"
#include "../spine_fixtures.h"
#include "error_description.h"

namespace kestrova::validator::meta {
namespace {

using referencing::Draft;
using validator::testing::parse;

TEST(MetaFrameTest, NumberSignsComeFromTheText) {
  struct Case {
    const char* text;
    bool above;
    bool at_least;
  };
  const Case cases[] = {
      {"0", false, true},        {"00", false, true},        {"+0", false, true},
      {"-0", false, true},       {"7", true, true},          {"+7", true, true},
      {"-7", false, false},      {"0.0", false, true},       {"-0.0", false, true},
      {"0e10", false, true},     {"0E-3", false, true},      {"1e-400", true, true},
      {"-1e-400", false, false}, {"1E2", true, true},        {"2.5e0", true, true},
      {"0.5", true, true},       {"-0.5", false, false},     {"18446744073709551616", true, true},
      {"-9223372036854775809", false, false},                {"1e400", true, true},
      {"-1e400", false, false},  {"1e-1000001", true, true}, {"-1e-1000001", false, false},
      {"0.000e-1000001", false, true},
  };
  for (const Case& c : cases) {
    const json::Number number(c.text);
    EXPECT_EQ(number_text_above_zero(number), c.above) << c.text;
    EXPECT_EQ(number_text_at_least_zero(number), c.at_least) << c.text;
  }
}

TEST(MetaFrameTest, SimpleTypeNamesAreExact) {
  for (const char* name : {"array", "boolean", "integer", "null", "number", "object", "string"}) {
    EXPECT_TRUE(is_simple_type_name(json::Value::string(name))) << name;
  }
  for (const char* text : {R"("Integer")", R"("int")", "1", R"("")", R"("objects")", "null"}) {
    EXPECT_FALSE(is_simple_type_name(parse(text))) << text;
  }
  EXPECT_EQ(json::to_compact(simple_types_options(Draft::Draft4)), std::string(kSimpleTypesText));
}

TEST(MetaFrameTest, UriFormatCachesArePerDraftAndPerThread) {
  reset_format_caches(Draft::Draft6);
  EXPECT_FALSE(is_uri_cached(Draft::Draft6, "relative/path"));
  EXPECT_TRUE(is_uri_reference_cached(Draft::Draft6, "relative/path"));
  EXPECT_TRUE(is_uri_cached(Draft::Draft6, "http://[::1]/x"));  // decided by the full parser
  EXPECT_FALSE(is_uri_cached(Draft::Draft6, "relative/path"));
  EXPECT_EQ(format_cache_size(Draft::Draft6, false), 2u);
  EXPECT_EQ(format_cache_size(Draft::Draft6, true), 1u);
  EXPECT_EQ(format_cache_size(Draft::Draft7, false), 0u);
  std::thread([] { EXPECT_EQ(format_cache_size(Draft::Draft6, false), 0u); }).join();
  reset_format_caches(Draft::Draft6);
  EXPECT_EQ(format_cache_size(Draft::Draft6, false), 0u);
}

// A handful of texts and many (past the compared ones, through several growths of the table),
// texts that share a prefix or differ in length only, and emptying: a stored text is answered
// without its test, nothing stored before the emptying is found after it, and each round starts
// afresh.
TEST(MetaFrameTest, FormatResultCacheAnswersWhatItStored) {
  FormatResultCache cache;
  std::size_t tests = 0;
  const auto result_for = [&](const std::string& text, bool result) {
    return cache.result_for(text, [&] {
      ++tests;
      return result;
    });
  };
  for (int count : {3, 9, 1000, 8, 5000}) {
    cache.clear();
    tests = 0;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(result_for("#/definitions/" + std::to_string(i), i % 3 == 0), i % 3 == 0);
    }
    EXPECT_FALSE(result_for("", false));
    ASSERT_EQ(cache.size(), static_cast<std::size_t>(count) + 1);
    ASSERT_EQ(tests, static_cast<std::size_t>(count) + 1);
    // Answered from the cache: the result handed in now is not taken.
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(result_for("#/definitions/" + std::to_string(i), i % 3 != 0), i % 3 == 0) << i;
    }
    EXPECT_FALSE(result_for("", true));
    EXPECT_EQ(tests, static_cast<std::size_t>(count) + 1);
    EXPECT_TRUE(result_for("#/definitions/", true));
    EXPECT_TRUE(result_for("#/definitions/" + std::to_string(count), true));
    EXPECT_EQ(tests, static_cast<std::size_t>(count) + 3);
  }
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(result_for("#/definitions/0", true));
  EXPECT_EQ(tests, 5004u);
}

TEST(MetaFrameTest, DynamicScopeLookupsTakeTheBottomMostEntry) {
  static const int first = 0;
  static const int second = 0;
  DynamicScopeStack202012& stack = dynamic_scope_stack(ScopeForm::Boolean);
  ASSERT_EQ(stack.depth(), 0u);
  EXPECT_EQ(dynamic_anchor_lookup(ScopeForm::Boolean), nullptr);
  stack.pop();  // an empty stack stays empty
  EXPECT_EQ(stack.depth(), 0u);
  stack.push({"other", &second});
  EXPECT_EQ(dynamic_anchor_lookup(ScopeForm::Boolean), nullptr);
  stack.push({"meta", &first});
  stack.push({"meta", &second});
  EXPECT_EQ(dynamic_anchor_lookup(ScopeForm::Boolean), &first);
  // The other forms' stacks and the other draft's stacks are apart.
  EXPECT_EQ(dynamic_anchor_lookup(ScopeForm::FirstError), nullptr);
  EXPECT_EQ(recursive_anchor_lookup(ScopeForm::Boolean), nullptr);
  std::thread([] { EXPECT_EQ(dynamic_anchor_lookup(ScopeForm::Boolean), nullptr); }).join();
  stack.pop();
  stack.pop();
  stack.pop();
  EXPECT_EQ(stack.depth(), 0u);

  DynamicScopeStack201909& recursive = recursive_scope_stack(ScopeForm::EveryError);
  recursive.push({&second, 0});
  recursive.push({&first, 1});
  recursive.push({&second, 1});
  EXPECT_EQ(recursive_anchor_lookup(ScopeForm::EveryError), &first);
  for (int i = 0; i < 3; ++i) recursive.pop();
}

TEST(MetaFrameTest, TheGuardSkipsACheckAlreadyRunningOnTheSameValue) {
  static const int function = 0;
  const json::Value value = parse("{}");
  const json::Value equal = parse("{}");
  {
    ReentryGuard outer(Draft::Draft202012, &function, value);
    EXPECT_TRUE(outer.entered());
    {
      ReentryGuard again(Draft::Draft202012, &function, value);
      EXPECT_FALSE(again.entered());
      // Identity, not equality; and the other draft's guard is its own.
      ReentryGuard other_value(Draft::Draft202012, &function, equal);
      EXPECT_TRUE(other_value.entered());
      ReentryGuard other_draft(Draft::Draft201909, &function, value);
      EXPECT_TRUE(other_draft.entered());
    }
    EXPECT_EQ(reentry_guard_stack(Draft::Draft202012).depth(), 1u);
  }
  EXPECT_EQ(reentry_guard_stack(Draft::Draft202012).depth(), 0u);
  EXPECT_EQ(reentry_guard_stack(Draft::Draft201909).depth(), 0u);
}

// As deep as a nested document makes it, the guard's index finds exactly the checks in progress:
// through its growth, entries leaving newest first, and a thread taking the entries over.
constexpr int kGuardedFunction = 0;
constexpr int kOtherFunction = 0;

TEST(MetaFrameTest, TheGuardKnowsEveryCheckInProgressAtAnyDepth) {
  const void* const function = &kGuardedFunction;
  const std::vector<json::Value> values(3000);
  ReentryGuardStack& guards = reentry_guard_stack(Draft::Draft201909);
  const auto running = [&](std::size_t i, const void* entry = &kGuardedFunction) {
    const bool present = guards.enter_unless_present(GuardEntry{entry, &values[i]});
    if (!present) guards.pop();
    return present;
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_FALSE(guards.enter_unless_present(GuardEntry{function, &values[i]})) << i;
    if (i % 250 == 0) {
      for (std::size_t j = 0; j <= i; j += 7) EXPECT_TRUE(running(j)) << i << " " << j;
      if (i + 1 < values.size()) {
        EXPECT_FALSE(running(i + 1)) << i;
      }
      EXPECT_FALSE(running(i, &kOtherFunction)) << i;
    }
  }
  EXPECT_EQ(guards.depth(), values.size());
  // Half of them end, newest first.
  for (std::size_t i = 0; i < values.size() / 2; ++i) guards.pop();
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(running(i), i < values.size() / 2) << i;
  // Another thread taking the entries over answers the same.
  const std::vector<GuardEntry> entries = guards.entries();
  std::thread([&] {
    ReentryGuardStack& own = reentry_guard_stack(Draft::Draft201909);
    own.assign(entries);
    for (std::size_t i = 0; i < values.size(); i += 11) {
      const bool present = own.enter_unless_present(GuardEntry{function, &values[i]});
      if (!present) own.pop();
      EXPECT_EQ(present, i < values.size() / 2) << i;
    }
  }).join();
  while (guards.depth() != 0) guards.pop();
  EXPECT_FALSE(running(0));
}

TEST(MetaFrameTest, ChangingAStackWhileItIsScannedIsABrokenInvariant) {
  static const int function = 0;
  DynamicScopeStack202012& stack = dynamic_scope_stack(ScopeForm::Item);
  stack.push({"meta", &function});
  EXPECT_THROW(static_cast<void>(stack.find_first([&](const DynamicScopeEntry&) {
                 stack.push({"meta", &function});
                 return false;
               })),
               core::InternalError);
  EXPECT_EQ(stack.borrow_word(), 0);
  stack.pop();
  EXPECT_EQ(stack.depth(), 0u);
}

}  // namespace
}  // namespace kestrova::validator::meta
