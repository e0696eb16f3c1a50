#include "validator/meta/meta_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"

namespace kestrova::validator::meta {
namespace {

using referencing::Draft;

json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

constexpr Draft kDrafts[] = {Draft::Draft4, Draft::Draft6, Draft::Draft7, Draft::Draft201909,
                             Draft::Draft202012, Draft::Unknown};

// The instance location of the first error, or nothing for a valid schema.
std::optional<std::string> failure_at(Draft draft, std::string_view schema) {
  BoxedError error = validate_against_meta_schema(draft, parse(schema));
  if (!error) return std::nullopt;
  EXPECT_TRUE(error->owns_instance());
  return std::string(error->instance_location().text());
}

TEST(MetaSchemaCheckTest, ErrorsPointAtTheOffendingValue) {
  struct Case {
    const char* schema;
    std::optional<std::string> drafts_4_to_7;
    std::optional<std::string> drafts_2019_on;
  };
  const Case cases[] = {
      {"true", std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt},
      {R"({"type": "string", "pattern": "^a", "nullable": true, "example": 5})", std::nullopt, std::nullopt},
      {"5", "", ""},
      {R"({"type": 5})", "/type", "/type"},
      {R"({"pattern": 5})", "/pattern", "/pattern"},
      // The "regex" format asserts only where the draft's meta-schema makes formats assertions.
      {R"({"pattern": "(unclosed"})", "/pattern", std::nullopt},
      {R"({"properties": {"a": {"not": {"pattern": 5}}}})", "/properties/a/not/pattern",
       "/properties/a/not/pattern"},
      {R"({"properties": {"pattern": 5}})", "/properties/pattern", "/properties/pattern"},
      {R"({"allOf": [{}, {"minLength": -1}]})", "/allOf/1/minLength", "/allOf/1/minLength"},
  };
  for (const Case& c : cases) {
    for (Draft draft : kDrafts) {
      const bool legacy = draft < Draft::Draft201909;
      EXPECT_EQ(failure_at(draft, c.schema), legacy ? c.drafts_4_to_7 : c.drafts_2019_on)
          << c.schema << " " << referencing::draft_name(draft);
    }
  }
}

// Every thread shares the one validator per draft, also on first use.
TEST(MetaSchemaCheckTest, ConcurrentChecksAgree) {
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> answers(8);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&answers, i] {
      answers[i] = failure_at(kDrafts[i % 5], R"({"properties": {"a": {"type": 5}}})");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, "/properties/a/type");
}

}  // namespace
}  // namespace kestrova::validator::meta
