/*
 * Checks the wording that turns validation errors into plain sentences. explain_error names the
 * subject from the instance location, says what was expected and quotes or summarises the value
 * found. describe_expected gives the middle phrase alone, or nothing for kinds that have no such
 * phrase. The tests build errors directly from a kind, a location and JSON text, without running a
 * schema.
 */
#include "validator/node/explanations.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "spine_fixtures.h"

namespace kestrova::validator {
namespace {

using testing::parse;

// The instance is JSON text, so a string value needs its own quotes inside the argument. The
// schema location is fixed at "/x" because none of the expected sentences mentions it.
BoxedError error_at(ValidationErrorKind kind, std::string_view instance_location,
                    std::string_view instance) {
  return std::make_unique<ValidationError>(std::move(kind), parse(instance),
                                           Location::from_text(instance_location),
                                           Location::from_text("/x"));
}

// The subject is the last location segment that does not read as an index: "/items/0" gives
// `items`, and "/a/007/+3" skips both 007 and +3 to give `a`. The segment of twenty nines is
// larger than a 64-bit integer can hold and counts as a name. When no name is left, as in "/0/1"
// or the root, the sentence speaks of "The value".
TEST(ExplainError, Sentences) {
  const struct {
    BoxedError error;
    std::string_view expected;
  } cases[] = {
      {error_at(ValidationErrorKind::required(json::Value::string("id")), "/properties/pet", "{}"),
       "`pet` is missing `id`"},
      {error_at(ValidationErrorKind::required(json::Value::string("id")), "", "{}"),
       "The value is missing `id`"},
      {error_at(ValidationErrorKind::type(ExpectedTypes::one(numbers::JsonType::String)), "/items/0", "5"),
       "`items` must be a string; found `5`"},
      {error_at(ValidationErrorKind::negation(parse("{}")), "", "5"),
       "The value is not valid here; found `5`"},
      // Index-like segments are skipped; a leading "-" makes a name.
      {error_at(ValidationErrorKind::minimum(parse("3")), "/a/007/+3", "1"),
       "`a` must be at least 3; found `1`"},
      {error_at(ValidationErrorKind::minimum(parse("3")), "/a/-3", "1"),
       "`-3` must be at least 3; found `1`"},
      {error_at(ValidationErrorKind::minimum(parse("3")), "/a/99999999999999999999", "1"),
       "`99999999999999999999` must be at least 3; found `1`"},
      {error_at(ValidationErrorKind::minimum(parse("3")), "/0/1", "1"),
       "The value must be at least 3; found `1`"},
      {error_at(ValidationErrorKind::format("date"), "/d", R"("x")"),
       "`d` must be a valid date; found `\"x\"`"},
      // A compile's own reason is its message, with the value it refused when there is one.
      {error_at(ValidationErrorKind::custom("", "Schema nesting exceeds 4096 levels"), "/allOf/0", "null"),
       "Schema nesting exceeds 4096 levels"},
      {error_at(ValidationErrorKind::custom("", "Unexpected type"), "/type", R"("strin")"),
       "Unexpected type; found `\"strin\"`"},
  };
  for (const auto& c : cases) EXPECT_EQ(explain_error(*c.error), c.expected);
  // A message may quote outside input at any length: it is clipped like any quoted input.
  const std::string reason = "Unknown format: '" + std::string(1000, 'f') + "'";
  // The reason has 1018 characters: 17 before the run of f, 1000 in it and the closing quote. The
  // first 256 are kept and "..." is added. The null instance adds no "found" part.
  EXPECT_EQ(explain_error(*error_at(ValidationErrorKind::custom("", reason), "/format", "null")),
            reason.substr(0, 256) + "...");
}

// The limit applies to the JSON text, quotes included: 78 letters make 80 characters and are
// quoted, 79 make 81 and are summarised. The summary counts the letters alone, hence 79 and not
// 81.
TEST(ExplainError, LongInstancesAreSummarised) {
  const std::string s78(78, 'a');
  const std::string s79(79, 'a');
  const std::string s100(100, 'a');
  // Wrapping the text in quotes is enough to make valid JSON only because the texts hold nothing
  // that needs escaping.
  const auto type_error = [](const std::string& text) {
    return error_at(ValidationErrorKind::type(ExpectedTypes::one(numbers::JsonType::Integer)), "",
                    "\"" + text + "\"");
  };
  EXPECT_EQ(explain_error(*type_error(s78)), "The value must be an integer; found `\"" + s78 + "\"`");
  EXPECT_EQ(explain_error(*type_error(s79)),
            "The value must be an integer; found a string of 79 characters");
  EXPECT_EQ(explain_error(*type_error(s100)),
            "The value must be an integer; found a string of 100 characters");
  std::string items = "[";
  // Forty ones, 39 commas and two brackets make 81 characters, again just over what is quoted in
  // full.
  for (int i = 0; i < 40; ++i) items += i ? ",1" : "1";
  items += "]";
  EXPECT_EQ(explain_error(*error_at(ValidationErrorKind::unique_items(), "", items)),
            "The value must be an array without repeats; found an array of 40 items");
}

TEST(DescribeExpected, Phrases) {
  numbers::JsonTypeSet two;
  // String goes in first, yet the phrase starts with the integer: the wording follows the order of
  // the set, not the order of insertion.
  two.insert(numbers::JsonType::String).insert(numbers::JsonType::Integer);
  std::string twelve = "[";
  std::string thirteen = "[";
  // Fills both lists in one pass; twelve stops after 11 while thirteen goes on to 12. Twelve
  // values are still spelled out, whereas thirteen are only counted.
  for (int i = 0; i < 13; ++i) {
    if (i < 12) twelve += (i ? "," : "") + std::to_string(i);
    thirteen += (i ? "," : "") + std::to_string(i);
  }
  twelve += "]";
  thirteen += "]";
  const struct {
    ValidationErrorKind kind;
    std::string_view phrase;
  } cases[] = {
      {ValidationErrorKind::type(ExpectedTypes::several(two)), "an integer or a string"},
      {ValidationErrorKind::max_length(1), "a string of at most 1 character"},
      {ValidationErrorKind::max_length(2), "a string of at most 2 characters"},
      {ValidationErrorKind::min_items(1), "an array of at least 1 item"},
      {ValidationErrorKind::enumeration(parse(thirteen)), "one of 13 listed values"},
      {ValidationErrorKind::enumeration(parse(twelve)), "one of 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"},
      {ValidationErrorKind::constant(parse(R"({"a": 1})")), R"({"a":1})"},
      {ValidationErrorKind::exclusive_maximum(parse("1.5")), "less than 1.5"},
      {ValidationErrorKind::pattern("^a"), "a string matching `^a`"},
      {ValidationErrorKind::multiple_of(parse("2")), "a multiple of 2"},
  };
  // The fallback text makes a missing phrase fail as a readable mismatch instead of reading an
  // empty optional.
  for (const auto& c : cases) EXPECT_EQ(describe_expected(c.kind).value_or("<none>"), c.phrase);
  // Neither kind has a phrase. For a negation, explain_error therefore falls back to "is not valid
  // here", as the sentences above show.
  EXPECT_FALSE(describe_expected(ValidationErrorKind::negation(parse("{}"))));
  EXPECT_FALSE(describe_expected(ValidationErrorKind::min_properties(1)));
}

// The phrases of the branches are joined with "or", and equal ones are merged: two string errors
// and one minimum give two phrases, not three.
TEST(DescribeExpected, BranchPhrasesTakenOnce) {
  const auto string_error = [] {
    return error_at(ValidationErrorKind::type(ExpectedTypes::one(numbers::JsonType::String)), "", "5");
  };
  SubschemaErrors branches;
  branches.emplace_back().push_back(string_error());
  branches.emplace_back().push_back(string_error());
  branches.emplace_back();  // a branch without errors is skipped
  branches.emplace_back().push_back(error_at(ValidationErrorKind::minimum(parse("3")), "", "1"));
  EXPECT_EQ(describe_expected(ValidationErrorKind::any_of(std::move(branches))),
            "a string or at least 3");
  // The only branch holds a negation, which has no phrase, so nothing remains to join and the
  // whole result is empty, not an empty string.
  SubschemaErrors silent;
  silent.emplace_back().push_back(error_at(ValidationErrorKind::negation(parse("{}")), "", "1"));
  EXPECT_FALSE(describe_expected(ValidationErrorKind::one_of_not_valid(std::move(silent))));
}

}  // namespace
}  // namespace kestrova::validator
