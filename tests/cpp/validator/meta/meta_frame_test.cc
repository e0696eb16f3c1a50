// The shared parts of the generated meta-schema checks: exact tests against zero, simple type
// names, the per-thread format caches and the dynamic scope and re-entry guard stacks.
#include "validator/meta/meta_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

// Growth past many texts, texts that share a prefix or differ in length only, a result replaced,
// and emptying: nothing stored before the emptying is found after it, and storing starts afresh.
TEST(MetaFrameTest, FormatResultCacheFindsWhatItStored) {
  FormatResultCache cache;
  const auto stored = [&](const std::string& text) { return cache.find(text, FormatResultCache::hash_of(text)); };
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(stored("a"), nullptr);
    for (int i = 0; i < 1000; ++i) {
      const std::string text = "#/definitions/" + std::to_string(i);
      cache.store(text, FormatResultCache::hash_of(text), i % 3 == 0);
    }
    cache.store("", FormatResultCache::hash_of(""), true);
    ASSERT_EQ(cache.size(), 1001u);
    for (int i = 0; i < 1000; ++i) {
      const bool* result = stored("#/definitions/" + std::to_string(i));
      ASSERT_NE(result, nullptr) << i;
      EXPECT_EQ(*result, i % 3 == 0) << i;
    }
    EXPECT_EQ(stored("#/definitions/"), nullptr);
    EXPECT_EQ(stored("#/definitions/1000"), nullptr);
    ASSERT_NE(stored(""), nullptr);
    cache.store("#/definitions/1", FormatResultCache::hash_of("#/definitions/1"), true);
    EXPECT_EQ(cache.size(), 1001u);
    EXPECT_TRUE(*stored("#/definitions/1"));
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(stored("#/definitions/0"), nullptr);
    EXPECT_EQ(stored(""), nullptr);
  }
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
