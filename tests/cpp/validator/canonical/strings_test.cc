// String leaves: the string builder's normalisations, the value test behind them, patterns compiled
// through the context and the format checks with their implied lengths.
#include <gtest/gtest.h>

#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/patterns.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::shape;

// Tests string leaves from the builder down to the checks it rests on. The table test fills a
// StringLeaf from a row, passes it through make_string_schema and compares the shape text of the
// result. The later tests take the parts separately: the lengths a format implies, the format
// checkers, pattern compilation with its caches, and the test of one value against a leaf. The
// checks and the pattern compiler work through a CanonicalContext, which remembers regex checks
// and can share a pattern cache, so a test that needs an empty state makes a new context.
CanonicalContext fresh(regex::PatternOptions options = regex::BacktrackingSettings{}) {
  return new_canonical_context(std::move(options), false, Draft::Draft202012);
}

// Keeps a missing bound missing: an empty optional in a row means no limit, which is not the same
// as a limit of 0.
std::optional<numbers::BigInteger> count(std::optional<std::uint64_t> value) {
  if (!value) return std::nullopt;
  return numbers::BigInteger::from_u64(*value);
}

// Rows are filled by position, so a new field must go at the same place in every row. Empty braces
// mean no bound or an empty list, whereas {""} is a list that holds the empty string.
struct StringRow {
  std::string name;
  std::optional<std::uint64_t> minimum;
  std::optional<std::uint64_t> maximum;
  std::vector<StringFormat> formats;
  std::vector<StringFormat> excluded_formats;
  std::vector<std::string> patterns;
  std::vector<std::string> excluded_patterns;
  std::vector<std::string> excluded;
  std::string expected;
};

std::vector<Text> text_list(const std::vector<std::string>& list) {
  std::vector<Text> out;
  for (const std::string& entry : list) out.push_back(make_text(entry));
  return out;
}

TEST(StringBuilder, Normalisations) {
  // A format made from text is a different format from the builtin one, even when it is spelled
  // "date". Requiring one and excluding the other is therefore no contradiction.
  const StringFormat unknown_date = make_text("date");
  // Two rows traced: with at most 3 characters and pattern ^a, the excluded "abcd" is too long and
  // "b" fails the pattern, so both are dropped and "ab" and "ac" stay. Excluding the empty string
  // raises the minimum to 1, and the exclusion itself disappears from the text.
  const std::vector<StringRow> rows = {
      {"uuid longer than 10", {}, 10, {BuiltinFormat::Uuid}, {}, {}, {}, {}, "False"},
      {"date-time needs 20", {}, 19, {BuiltinFormat::DateTime}, {}, {}, {}, {}, "False"},
      // The implied lengths decide emptiness only; the leaf keeps its own lengths.
      {"date-time fits 20", {}, 20, {BuiltinFormat::DateTime}, {}, {}, {}, {},
       "String [_,20] formats 1"},
      {"format required and excluded", {}, {}, {BuiltinFormat::Email}, {BuiltinFormat::Email}, {},
       {}, {}, "False"},
      {"unknown format required and excluded", {}, {}, {make_text("x-a")}, {make_text("x-a")}, {},
       {}, {}, "False"},
      {"builtin date and unknown date differ", {}, {}, {BuiltinFormat::Date}, {unknown_date}, {},
       {}, {}, "String [_,_] formats 1 not-formats 1"},
      {"hostname rules differ", {}, {}, {BuiltinFormat::Hostname}, {BuiltinFormat::HostnameDraft4},
       {}, {}, {}, "String [_,_] formats 1 not-formats 1"},
      {"empty string excluded", {}, {}, {}, {}, {}, {}, {""}, "String [1,_]"},
      {"ipv4 exclusion useless at 16", 16, {}, {}, {BuiltinFormat::Ipv4}, {}, {}, {},
       "String [16,_]"},
      {"email exclusion stays", 16, {}, {}, {BuiltinFormat::Email}, {}, {}, {},
       "String [16,_] not-formats 1"},
      {"pattern required and excluded", {}, {}, {}, {}, {"^a"}, {"^a"}, {}, "False"},
      {"only the empty string", {}, 0, {}, {}, {}, {}, {}, "Const \"\""},
      {"empty string fails the pattern", {}, 0, {}, {}, {"."}, {}, {}, "False"},
      {"lengths cross", 3, 2, {}, {}, {}, {}, {}, "False"},
      // Exclusions the leaf rejects anyway are dropped; the others stay in order.
      {"useless excluded values", {}, 3, {}, {}, {"^a"}, {}, {"abcd", "ab", "b", "ac"},
       "String [_,3] pattern ^a not ab,ac"},
      // A format the system cannot check does not keep the empty string out.
      {"empty string with unknown format", {}, 0, {make_text("x-a")}, {}, {}, {}, {},
       "Const \"\""},
      {"empty string is no date", {}, 0, {BuiltinFormat::Date}, {}, {}, {}, {}, "False"},
  };
  for (const StringRow& row : rows) {
    // A new context for each row, so nothing remembered or spent by one row can change the result
    // of the next.
    CanonicalContext context = fresh();
    StringLeaf leaf;
    leaf.lengths = {count(row.minimum), count(row.maximum)};
    leaf.formats = row.formats;
    leaf.excluded_formats = row.excluded_formats;
    leaf.patterns = text_list(row.patterns);
    leaf.excluded_patterns = text_list(row.excluded_patterns);
    leaf.excluded = text_list(row.excluded);
    // The result need not be a String: contradictions give False, and a leaf that admits only the
    // empty string becomes a Const.
    EXPECT_EQ(shape(make_string_schema(std::move(leaf), context)), row.expected) << row.name;
  }
}

// A format fits when its implied range overlaps the bounds. The longest ipv4 text has 15
// characters and cannot reach 16, while ipv6 goes up to 45. Formats without implied lengths, such
// as email or an unknown one, always fit.
TEST(StringBuilder, FormatFitsLengths) {
  const Bounds at_least_16{numbers::BigInteger::from_u64(16), std::nullopt};
  EXPECT_FALSE(format_fits_lengths(at_least_16, BuiltinFormat::Ipv4));
  EXPECT_TRUE(format_fits_lengths(at_least_16, BuiltinFormat::Ipv6));
  EXPECT_TRUE(format_fits_lengths(at_least_16, BuiltinFormat::Email));
  EXPECT_TRUE(format_fits_lengths(at_least_16, StringFormat(make_text("x"))));
  // With both ends at 36, uuid fits because all its texts have exactly that length, and date fails
  // because its texts have 10.
  const Bounds exactly_36{numbers::BigInteger::from_u64(36), numbers::BigInteger::from_u64(36)};
  EXPECT_TRUE(format_fits_lengths(exactly_36, BuiltinFormat::Uuid));
  EXPECT_FALSE(format_fits_lengths(exactly_36, BuiltinFormat::Date));
}

// The implied lengths must agree with the checkers: a text one shorter than the minimum or one
// longer than the maximum is never valid, and a valid text exists at each end.
TEST(StringFormats, ImpliedLengthsAgreeWithCheckers) {
  struct Row {
    BuiltinFormat format;
    std::string shortest;             // valid, of the minimum length
    std::string longest;              // valid, of the maximum length (empty: no maximum)
    std::vector<std::string> outside;  // candidates just outside the range, all invalid
  };
  const std::string label63(63, 'a');
  // Three labels of 63, three dots and a label of 61 make 253 characters. Adding one more b gives
  // a last label of 62, still within the label limit, so that text is invalid only because of its
  // total length of 254.
  const std::string host253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  // Lists formats that have implied lengths. A format given new implied lengths needs a row here,
  // or nothing compares its range with its checker.
  const std::vector<Row> rows = {
      {BuiltinFormat::Date, "2024-01-31", "2024-01-31", {"2024-1-31", "2024-01-311"}},
      {BuiltinFormat::DateTime, "2024-01-31T10:00:00Z", "", {"2024-01-31T10:00:0Z"}},
      {BuiltinFormat::Duration, "P1D", "", {"PD", "P1"}},
      {BuiltinFormat::Hostname, "a", host253, {"", host253 + "b"}},
      {BuiltinFormat::HostnameDraft4, "a", host253, {"", host253 + "b"}},
      {BuiltinFormat::Ipv4, "1.1.1.1", "255.255.255.255", {"1.1.11", "255.255.255.2550"}},
      {BuiltinFormat::Ipv6, "::", "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", {":", "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.2555"}},
      {BuiltinFormat::Time, "10:00:00Z", "", {"10:00:0Z", "1:00:00Z"}},
      {BuiltinFormat::Uuid, "123e4567-e89b-12d3-a456-426614174000",
       "123e4567-e89b-12d3-a456-426614174000",
       {"123e4567-e89b-12d3-a456-42661417400", "123e4567-e89b-12d3-a456-4266141740000"}},
  };
  CanonicalContext context = fresh();
  for (const Row& row : rows) {
    // The assertion must come before the uses below, since they dereference the optional.
    const auto implied = implied_format_lengths(row.format);
    ASSERT_TRUE(implied.has_value()) << row.shortest;
    EXPECT_EQ(row.shortest.size(), implied->minimum) << row.shortest;
    EXPECT_EQ(check_builtin_format(row.format, row.shortest, context), FormatAnswer::Valid)
        << row.shortest;
    if (!row.longest.empty()) {
      EXPECT_EQ(row.longest.size(), implied->maximum) << row.longest;
      EXPECT_EQ(check_builtin_format(row.format, row.longest, context), FormatAnswer::Valid)
          << row.longest;
    } else {
      // A format without an upper limit reports the largest 64-bit value, so range comparisons
      // need no special case.
      EXPECT_EQ(implied->maximum, UINT64_MAX);
    }
    for (const std::string& text : row.outside) {
      // First makes sure the candidate really lies outside the range. Without this, a mistyped
      // candidate of allowed length could be invalid for another reason and prove nothing about
      // the lengths.
      EXPECT_TRUE(text.size() < implied->minimum || text.size() > implied->maximum) << text;
      EXPECT_EQ(check_builtin_format(row.format, text, context), FormatAnswer::Invalid) << text;
    }
  }
  // No range is claimed for email, or for a text format even if it is spelled like a builtin one.
  EXPECT_FALSE(implied_format_lengths(BuiltinFormat::Email).has_value());
  EXPECT_FALSE(implied_format_lengths(StringFormat(make_text("date"))).has_value());
}

TEST(StringFormats, Checks) {
  CanonicalContext context = fresh();
  // An unknown format gives a third answer, neither Valid nor Invalid, so that callers can decide
  // how to treat it.
  EXPECT_EQ(check_builtin_format(StringFormat(make_text("x-any")), "", context),
            FormatAnswer::CannotTell);
  EXPECT_EQ(check_builtin_format(BuiltinFormat::Uuid, std::string(35, 'a'), context),
            FormatAnswer::Invalid);
  // The invalid hosts each break one rule: a hyphen at the start or the end of a label, an empty
  // label, a trailing dot, and a label of 64 characters where 63 is the limit.
  const std::vector<std::pair<std::string, bool>> draft4_hosts = {
      {"my-host.example", true}, {"-host.example", false}, {"host-.example", false},
      {"a..b", false},           {"example.", false},      {std::string(64, 'a'), false},
  };
  for (const auto& [text, valid] : draft4_hosts) {
    EXPECT_EQ(check_builtin_format(BuiltinFormat::HostnameDraft4, text, context),
              valid ? FormatAnswer::Valid : FormatAnswer::Invalid)
        << text;
  }
  EXPECT_TRUE(check_regex_format("a+", context));
  EXPECT_FALSE(check_regex_format("(", context));
  // Both answers are remembered, the failure too. The check through the Regex format below asks
  // for "(" again and must use that entry, so the count stays at 2.
  EXPECT_EQ(context.regex_checks.size(), 2U);
  EXPECT_EQ(check_builtin_format(BuiltinFormat::Regex, "(", context), FormatAnswer::Invalid);
  EXPECT_EQ(context.regex_checks.size(), 2U);
}

TEST(StringPatterns, CompiledOncePerContextAndAcrossContexts) {
  // Runs everything with both regex engines, since caching and unanchored search must behave the
  // same in each.
  for (const regex::PatternOptions& options :
       {regex::PatternOptions(regex::BacktrackingSettings{}),
        regex::PatternOptions(regex::AutomatonSettings{})}) {
    auto shared = std::make_shared<SharedPatternCache>();
    CanonicalContext first = fresh(options);
    first.pattern_cache = shared;
    const PatternSlot a = compile_pattern(first, std::string("b"));
    // Asks for the same pattern through another string type. It must give an equal compiled
    // pattern and leave the shared cache at one entry.
    const PatternSlot b = compile_pattern(first, std::string_view("b"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(shared->size(), 1U);
    // Another context with the same cache takes the compiled pattern over.
    CanonicalContext second = fresh(options);
    second.pattern_cache = shared;
    const PatternSlot c = compile_pattern(second, "b");
    ASSERT_TRUE(c);
    EXPECT_EQ(*a, *c);
    // Unanchored.
    EXPECT_TRUE(expect_compiled_pattern("b", "abc", second));
    // Anchored at the start, b does not match "abc", while the search without an anchor finds it
    // in the middle.
    EXPECT_FALSE(expect_compiled_pattern("^b", "abc", second));
    // A pattern that does not compile gives an empty slot rather than an exception. Asking twice
    // checks that the second answer, when the failure may already be known, is the same.
    EXPECT_FALSE(compile_pattern(second, "(").has_value());
    EXPECT_FALSE(compile_pattern(second, "(").has_value());
  }
}

TEST(StringPatterns, PatternThatDoesNotCompileBreaksTheLeafInvariant) {
  CanonicalContext context = fresh();
  const std::vector<Text> patterns = {make_text("(")};
  // compile_pattern reports a bad pattern by an empty slot, but the list form throws. Patterns
  // must therefore be known to compile before they are put in a leaf.
  EXPECT_THROW((void)compile_pattern_list(patterns, context), core::InternalError);
}

TEST(StringValues, FitsStringLeaf) {
  CanonicalContext context = fresh();
  StringLeaf leaf;
  // The limit counts characters, not bytes: the first text has 8 bytes but 2 characters and fits,
  // while "abc" has 3 and is rejected.
  leaf.lengths.maximum = numbers::BigInteger::from_u64(2);
  const CompiledStringPatterns none = compile_string_patterns(leaf, context);
  // Two four-byte characters are two characters.
  EXPECT_EQ(value_fits_string_leaf(leaf, none, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true, context),
            Admission::Admitted);
  EXPECT_EQ(value_fits_string_leaf(leaf, none, "abc", true, context), Admission::Rejected);

  StringLeaf unknown;
  unknown.formats = {make_text("x-mine")};
  const CompiledStringPatterns plain = compile_string_patterns(unknown, context);
  // With the flag false, an unknown format is taken to hold, so requiring it admits the value and
  // excluding it rejects the value. With the flag true, both cases answer Undecided.
  EXPECT_EQ(value_fits_string_leaf(unknown, plain, "v", false, context), Admission::Admitted);
  EXPECT_EQ(value_fits_string_leaf(unknown, plain, "v", true, context), Admission::Undecided);
  // Turns the required format into an excluded one. The compiled patterns can be used again
  // because the swap touches no pattern.
  std::swap(unknown.formats, unknown.excluded_formats);
  EXPECT_EQ(value_fits_string_leaf(unknown, plain, "v", false, context), Admission::Rejected);
  EXPECT_EQ(value_fits_string_leaf(unknown, plain, "v", true, context), Admission::Undecided);

  StringLeaf content;
  content.content_media_types = {make_text("application/json")};
  content.content_encodings = {make_text("base64")};
  const CompiledStringPatterns none2 = compile_string_patterns(content, context);
  // The text is not JSON as it stands and is rejected here. With the encodings cleared, "{}" is
  // tested as JSON and admitted.
  EXPECT_EQ(value_fits_string_leaf(content, none2, "e30=", true, context), Admission::Rejected);
  content.content_encodings.clear();
  EXPECT_EQ(value_fits_string_leaf(content, none2, "{}", true, context), Admission::Admitted);
  // An unknown media type behaves like an unknown required format: Undecided with the flag true,
  // Admitted with it false. The text "{" would not pass as JSON, so these answers also show that
  // no JSON test is applied.
  content.content_media_types = {make_text("text/x-mine")};
  EXPECT_EQ(value_fits_string_leaf(content, none2, "{", true, context), Admission::Undecided);
  EXPECT_EQ(value_fits_string_leaf(content, none2, "{", false, context), Admission::Admitted);
}

}  // namespace
}  // namespace kestrova::validator::canonical
