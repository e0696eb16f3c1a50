/*
 * Checks the text that translate_ecma_pattern produces for the pattern engine, or that it yields
 * no value. Most cases are pattern and expected text pairs, which one parameterised body runs
 * through a small helper and compares exactly. Separate tests cover what a pair cannot show: that
 * an untouched pattern is not copied, where the nesting limit lies, and how very long patterns
 * fare.
 */
#include "validator/regex/translate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrova::validator::regex {
namespace {

// Ends with the closing bracket but has no opening one, so that a case can put either "[" in front
// for \s or "[^" for \S.
constexpr std::string_view kSpaceRanges =
    "\\x{9}-\\x{d}\\x{20}-\\x{20}\\x{a0}-\\x{a0}\\x{1680}-\\x{1680}\\x{2000}-\\x{200a}"
    "\\x{2028}-\\x{2029}\\x{202f}-\\x{202f}\\x{205f}-\\x{205f}\\x{3000}-\\x{3000}"
    "\\x{feff}-\\x{feff}]";

// Copies the text into a string of its own, because the translation result it is read from is
// destroyed on return. A refused pattern becomes an empty optional.
std::optional<std::string> translate(std::string_view pattern) {
  const auto out = translate_ecma_pattern(pattern);
  if (!out) return std::nullopt;
  return std::string(out->text());
}

struct Case {
  std::string_view pattern;
  std::optional<std::string> expected;  // none: no translation
};

class TranslateTable : public ::testing::TestWithParam<Case> {};

TEST_P(TranslateTable, GivesItsText) {
  // Comparing optionals covers both outcomes: two empty ones are equal, while a translation where
  // none is expected fails, and so does the reverse.
  EXPECT_EQ(translate(GetParam().pattern), GetParam().expected) << GetParam().pattern;
}

const std::optional<std::string> kNone;

// Inside a class the shorthand becomes a nested class with its own brackets. This keeps negation
// right: [^\D] turns into [^[^0-9]], which is the digits again.
INSTANTIATE_TEST_SUITE_P(
    ClassEscapes, TranslateTable,
    ::testing::Values(Case{"\\d+", "[0-9]+"},
                      Case{"\\w\\W\\D", "[A-Za-z0-9_][^A-Za-z0-9_][^0-9]"},
                      Case{"\\s", "[" + std::string(kSpaceRanges)},
                      Case{"\\S", "[^" + std::string(kSpaceRanges)},
                      Case{"[a-z\\d]", "[a-z[0-9]]"}, Case{"[^\\D]", "[^[^0-9]]"},
                      Case{"[\\w-]", "[[A-Za-z0-9_]-]"}, Case{"(?i:a)\\d", "(?i:a)[0-9]"},
                      Case{"\\u{41}\\d", "\\u{41}[0-9]"},
                      Case{"(?<a_1>x)\\d", "(?<a_1>x)[0-9]"},
                      Case{"a\\d\\db\\d", "a[0-9][0-9]b[0-9]"}));

// In a class the engine syntax reads an opening bracket as a nested class and a doubled & or ~ as
// a set operator, so these are escaped. Pairs are taken from the left: in [~~~] the first two are
// escaped and the third, now alone, stays. Outside a class, && is left as it is.
INSTANTIATE_TEST_SUITE_P(
    ClassOperators, TranslateTable,
    ::testing::Values(Case{"[a[b]", "[a\\[b]"}, Case{"[[:alpha:]", "[\\[:alpha:]"},
                      Case{"[a&&b]", "[a\\&\\&b]"}, Case{"[~~~]", "[\\~\\~~]"},
                      Case{"[&&&&]", "[\\&\\&\\&\\&]"}, Case{"[&]", "[&]"}, Case{"[a&]", "[a&]"},
                      Case{"\\[a&&b", "\\[a&&b"}));

// A dash that is a literal next to another dash is escaped, while one that forms a range stays
// bare. [---] is the range from dash to dash, so its outer two are escaped and the middle one is
// kept. [a--b] has no translation, since it asks for a range from a (0x61) down to the dash
// (0x2d).
INSTANTIATE_TEST_SUITE_P(
    Dashes, TranslateTable,
    ::testing::Values(Case{"[--]", "[\\-\\-]"}, Case{"[---]", "[\\--\\-]"},
                      Case{"[----]", "[\\--\\-\\-]"}, Case{"[--a]", "[\\--a]"},
                      Case{"[a-b--c]", "[a-b\\--c]"}, Case{"[a-z--]", "[a-z\\-\\-]"},
                      Case{"[-]", "[-]"}, Case{"[-a]", "[-a]"}, Case{"[a-]", "[a-]"},
                      Case{"[^-]", "[^-]"}, Case{"[a-z-0]", "[a-z-0]"}, Case{"[a--b]", kNone},
                      Case{"[ab--c]", kNone}));

// A control escape is replaced by the character itself, whose code is the letter's modulo 32: both
// J (74) and j (106) give 10, the newline. Without a letter after \c there is no translation.
INSTANTIATE_TEST_SUITE_P(
    ControlEscapes, TranslateTable,
    ::testing::Values(Case{"\\cA", std::string("\x01")}, Case{"x\\cjy", std::string("x\ny")},
                      Case{"[\\cA]", std::string("[\x01]")}, Case{"\\c1", kNone},
                      Case{"\\c", kNone}, Case{"\\cA\\d", std::string("\x01[0-9]")},
                      // A look-around or back-reference stops no repair.
                      Case{"\\cA(?=a)\\cB", std::string("\x01(?=a)\x02")},
                      Case{"(?=a)a\\cJ", std::string("(?=a)a\n")},
                      Case{"(a)\\1[\\cJ]", std::string("(a)\\1[\n]")}));

// Look-around and back-references are translated like the rest of the pattern.
INSTANTIATE_TEST_SUITE_P(
    LookAroundAndReferences, TranslateTable,
    ::testing::Values(Case{"(a)\\1", "(a)\\1"}, Case{"(?=a)\\d", "(?=a)[0-9]"},
                      Case{"(?<!a)b", "(?<!a)b"}, Case{"\\0", "\\0"},
                      Case{"(?!a)\\w", "(?!a)[A-Za-z0-9_]"}, Case{"^\\0?\\d$", "^\\0?[0-9]$"},
                      Case{"(a)\\1\\S", "(a)\\1[^" + std::string(kSpaceRanges)},
                      Case{"[a[](?=x)", "[a\\[](?=x)"},
                      Case{"(?<n>a)\\k<n>", "(?<n>a)(?:\\1)"},
                      Case{"\\k<n>+(?<n>a)", "(?:\\1)+(?<n>a)"},
                      Case{"(?<\\u0061>x)\\k<a>", "(?<\\u0061>x)(?:\\1)"},
                      Case{"(?<$a>x)", "(?<$a>x)"}));

// \a is not an ECMA-262 escape, so it is refused inside and outside a class, and a translatable \d
// before it does not rescue the pattern.
INSTANTIATE_TEST_SUITE_P(
    Bell, TranslateTable,
    ::testing::Values(Case{"\\a", kNone}, Case{"\\d\\a", kNone}, Case{"[\\a]", kNone}));

// An escape is one class atom however long it is, so a dash after it still forms a range.
INSTANTIATE_TEST_SUITE_P(
    LongEscapesInClasses, TranslateTable,
    ::testing::Values(Case{"[a-\\u{62}--y]", "[a-\\u{62}\\--y]"},
                      Case{"[a-\\x62--y]", "[a-\\x62\\--y]"},
                      Case{"[a-\\uD83D\\uDE00--y]", "[a-\\uD83D\\uDE00\\--y]"},
                      Case{"[\\cA-\\cJ--y]", std::string("[\x01-\n\\--y]")}));

// "[]" matches nothing and "[^]" any character; the engine syntax would read their "]" as a member.
INSTANTIATE_TEST_SUITE_P(
    EmptyClasses, TranslateTable,
    ::testing::Values(Case{"[]", "[^\\x{0}-\\x{10ffff}]"}, Case{"[^]", "[\\x{0}-\\x{10ffff}]"},
                      Case{"a[]?[^]b", "a[^\\x{0}-\\x{10ffff}]?[\\x{0}-\\x{10ffff}]b"}));

// A single bad part refuses the whole pattern; no partial text comes back. In [\d--] the class
// escape would have to be the start of a range, which it cannot be.
INSTANTIATE_TEST_SUITE_P(
    Refused, TranslateTable,
    ::testing::Values(Case{"[z-a]", kNone},
                      Case{"[\\s-a]", kNone}, Case{"a[b", kNone}, Case{"a{", kNone},
                      Case{"a{,3}", kNone}, Case{"x{2,1}", kNone}, Case{"\\e", kNone},
                      Case{"\\Z", kNone}, Case{"\\k<n>", kNone}, Case{"(?<a>x)|(?<a>y)", kNone},
                      Case{"(", kNone}, Case{")", kNone}, Case{"*a", kNone}, Case{"\xff", kNone},
                      Case{"[\\d--]", kNone}, Case{"\\p{Foo}", kNone}, Case{"\\·", kNone}));

// What the engine syntax adds to ECMA-262 is not ECMA-262: such a pattern has no translation.
INSTANTIATE_TEST_SUITE_P(
    EngineSyntaxOnly, TranslateTable,
    ::testing::Values(Case{"\\A", kNone}, Case{"a\\z", kNone}, Case{"(?i)\\d", kNone},
                      Case{"\\pL", kNone}, Case{"(?P<n>a)", kNone}, Case{"[]a]", kNone},
                      Case{"\\x{41}", kNone}, Case{"[a&&b]\\p{L}+\\b\\A\\z", kNone}));

// Identity escapes of ASCII punctuation, which real descriptions use, stay accepted.
INSTANTIATE_TEST_SUITE_P(
    IdentityEscapes, TranslateTable,
    ::testing::Values(Case{"\\-\\_", "\\-\\_"}, Case{"\\#\\ ", "\\#\\ "}));

// Nothing here needs rewriting, so the expected text equals the pattern, non-ASCII group name and
// the empty pattern included.
INSTANTIATE_TEST_SUITE_P(
    Unchanged, TranslateTable,
    ::testing::Values(Case{"abc", "abc"}, Case{"^a+$", "^a+$"},
                      Case{"(?<é>x)", "(?<é>x)"}, Case{"\\p{L}+\\b", "\\p{L}+\\b"},
                      Case{"\\x41\\u0041\\u{41}", "\\x41\\u0041\\u{41}"}, Case{"", ""}));

TEST(Translate, UnchangedTextIsNotCopied) {
  const std::string pattern = "^a+$";
  const auto out = translate_ecma_pattern(pattern);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->is_unchanged());
  // Equal addresses, not just equal characters, show that the result points into the caller's
  // buffer. The pattern therefore has to outlive the result.
  EXPECT_EQ(out->text().data(), pattern.data());
  EXPECT_FALSE(translate_ecma_pattern("\\d")->is_unchanged());
}

TEST(Translate, NestingLimitIs250Groups) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '(') + "a" +
           std::string(static_cast<std::size_t>(depth), ')');
  };
  // Checks both sides of the limit: 250 groups around the letter pass and one more is refused.
  EXPECT_TRUE(translate_ecma_pattern(nested(250)));
  EXPECT_FALSE(translate_ecma_pattern(nested(251)));
  // Far past the limit the parser stops early instead of descending.
  EXPECT_FALSE(translate_ecma_pattern(nested(200000)));
}

TEST(Translate, ManyGroupNamesStayFast) {
  std::string pattern;
  for (int i = 0; i < 50000; ++i) pattern += "(?<n" + std::to_string(i) + ">a)";
  EXPECT_TRUE(translate_ecma_pattern(pattern));
  // The names n0 to n49999 are all distinct, so the refusal can come only from the second n9,
  // which stands in sequence with the first.
  EXPECT_FALSE(translate_ecma_pattern(pattern + "(?<n9>b)"));
}

TEST(Translate, ManyEscapesStayLinear) {
  std::string pattern;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    // Each round turns five characters into six, so the output drifts ever further from the input,
    // from 100000 to 120000 characters in the end. The exact comparison would catch a replacement
    // put at a wrong offset anywhere along the way.
    pattern += "\\d\\cA";
    expected += "[0-9]\x01";
  }
  EXPECT_EQ(translate(pattern), expected);
}

}  // namespace
}  // namespace kestrova::validator::regex
