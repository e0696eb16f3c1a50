/*
 * Tests format_placeholders, which fills names in braces from a list of values or from a lookup
 * function and refuses malformed patterns. The substitution tests share one list of values, and
 * format turns a result or its error into one string for the table. The error table compares whole
 * PlaceholderError values, so kind, index and name must all be right. The last test covers the
 * limit on the output size.
 */
#include "text/placeholders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestrova::text {
namespace {

const std::vector<PlaceholderValue>& server_variables() {
  // Built once on the first call and then shared. "region" is given twice on purpose: the value
  // "shadowed" must never appear in an output.
  static const std::vector<PlaceholderValue> values = {
      {"region", "east"}, {"tier", "free"}, {"api-version", "v2"}, {"empty", ""}, {"braces", "{tier}}"}, {"region", "shadowed"}};
  return values;
}

std::string format(std::string_view pattern) {
  auto result = format_placeholders(pattern, server_variables());
  if (!result) return "error: " + result.error().message();
  return *result;
}

// Braces are paired from the left: in "{{{region}}}" the first two give '{', then {region} gives
// "east", and the last two give '}'.
TEST(FormatPlaceholders, SubstitutesNamesAndUnescapesBraces) {
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"https://{region}.example.com/{tier}", "https://east.example.com/free"},
      {"https://example.com/{api-version}/x", "https://example.com/v2/x"},
      {"no placeholders", "no placeholders"},
      {"", ""},
      // The first value given for a name counts.
      {"{region}{region}", "easteast"},
      {"a{empty}b", "ab"},
      {"{{region}}", "{region}"},
      {"{{{region}}}", "{east}"},
      {"}}{{", "}{"},
      // A value is inserted as it is, never read as a pattern.
      {"{braces}", "{tier}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.pattern), c.expected) << c.pattern;
}

// The index points at the opening brace of the faulty placeholder, or at a closing brace that has
// no partner: in "{region}}" the placeholder takes 0 to 7, so the stray brace is at 8. A colon is
// refused even with nothing after it, and "0" is looked up as a name, not as a position.
TEST(FormatPlaceholders, RefusesEverythingElse) {
  struct Case {
    const char* pattern;
    PlaceholderError expected;
  } cases[] = {
      {"https://{port}/", {PlaceholderError::Kind::UnknownName, 8, "port"}},
      {"{Region}", {PlaceholderError::Kind::UnknownName, 0, "Region"}},
      {"x{}", {PlaceholderError::Kind::EmptyName, 1, ""}},
      {"{region", {PlaceholderError::Kind::UnclosedBrace, 0, ""}},
      {"{reg{ion}", {PlaceholderError::Kind::UnclosedBrace, 0, ""}},
      {"{", {PlaceholderError::Kind::UnclosedBrace, 0, ""}},
      {"a}b", {PlaceholderError::Kind::UnopenedBrace, 1, ""}},
      {"{region}}", {PlaceholderError::Kind::UnopenedBrace, 8, ""}},
      {"{region:>8}", {PlaceholderError::Kind::FormatSpec, 0, "region"}},
      {"{tier:}", {PlaceholderError::Kind::FormatSpec, 0, "tier"}},
      {"{0}", {PlaceholderError::Kind::UnknownName, 0, "0"}},
  };
  for (const Case& c : cases) {
    auto result = format_placeholders(c.pattern, server_variables());
    ASSERT_FALSE(result) << c.pattern;
    EXPECT_EQ(result.error(), c.expected) << c.pattern << ": " << result.error().message();
  }
}

TEST(FormatPlaceholders, TakesALookup) {
  // std::less<> lets find take a string_view directly, without building a std::string for each
  // lookup.
  const std::map<std::string, std::string, std::less<>> values = {{"host", "h"}};
  const auto lookup = [&values](std::string_view name) -> std::optional<std::string_view> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    // The returned view points into the map, which outlives the call to format_placeholders.
    return found->second;
  };
  EXPECT_EQ(format_placeholders("//{host}/", lookup), "//h/");
  EXPECT_EQ(format_placeholders("//{port}/", lookup).error().message(),
            "no value for the placeholder 'port' at index 2");
}

// The limit counts output bytes and may be reached but not passed: two values of 3 bytes fit into
// 6. With 5, the second value is refused before it is added. The index is the start of the piece
// that does not fit, so "abcdef" reports 0 and not the byte that went over.
TEST(FormatPlaceholders, StopsBeforePassingTheSizeLimit) {
  const auto lookup = [](std::string_view) -> std::optional<std::string_view> { return "abc"; };
  struct Case {
    const char* pattern;
    std::size_t limit;
    std::optional<std::size_t> too_long_at;  // nothing: formatted in full
  } cases[] = {
      {"{x}{x}", 6, std::nullopt},
      {"{x}{x}", 5, 3},   // the second value would pass it
      {"ab{x}", 4, 2},
      {"abcdef", 5, 0},   // a literal run alone
      {"{x}{{", 3, 3},    // an escaped brace counts as one byte
      {"{x}{{", 4, std::nullopt},
  };
  for (const Case& c : cases) {
    auto result = format_placeholders(c.pattern, lookup, c.limit);
    if (!c.too_long_at) {
      EXPECT_TRUE(result) << c.pattern;
      continue;
    }
    ASSERT_FALSE(result) << c.pattern;
    EXPECT_EQ(result.error().kind, PlaceholderError::Kind::TooLong) << c.pattern;
    EXPECT_EQ(result.error().index, *c.too_long_at) << c.pattern;
  }
}

}  // namespace
}  // namespace kestrova::text
