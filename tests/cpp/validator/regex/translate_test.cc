#include "validator/regex/translate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrova::validator::regex {
namespace {

constexpr std::string_view kSpaceRanges =
    "\\x{9}-\\x{d}\\x{20}-\\x{20}\\x{a0}-\\x{a0}\\x{1680}-\\x{1680}\\x{2000}-\\x{200a}"
    "\\x{2028}-\\x{2029}\\x{202f}-\\x{202f}\\x{205f}-\\x{205f}\\x{3000}-\\x{3000}"
    "\\x{feff}-\\x{feff}]";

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
  EXPECT_EQ(translate(GetParam().pattern), GetParam().expected) << GetParam().pattern;
}

const std::optional<std::string> kNone;

INSTANTIATE_TEST_SUITE_P(
    ClassEscapes, TranslateTable,
    ::testing::Values(Case{"\\d+", "[0-9]+"},
                      Case{"\\w\\W\\D", "[A-Za-z0-9_][^A-Za-z0-9_][^0-9]"},
                      Case{"\\s", "[" + std::string(kSpaceRanges)},
                      Case{"\\S", "[^" + std::string(kSpaceRanges)},
                      Case{"[a-z\\d]", "[a-z[0-9]]"}, Case{"[^\\D]", "[^[^0-9]]"},
                      Case{"[\\d--]", "[[0-9]\\-\\-]"}, Case{"[\\w-]", "[[A-Za-z0-9_]-]"},
                      Case{"(?i)\\d", "(?i)[0-9]"}, Case{"(?i:a)\\d", "(?i:a)[0-9]"},
                      Case{"\\u{41}\\d", "\\u{41}[0-9]"},
                      Case{"(?<a_1>x)\\d", "(?<a_1>x)[0-9]"},
                      Case{"a\\d\\db\\d", "a[0-9][0-9]b[0-9]"}));

INSTANTIATE_TEST_SUITE_P(
    ClassOperators, TranslateTable,
    ::testing::Values(Case{"[a[b]", "[a\\[b]"}, Case{"[[:alpha:]]", "[\\[:alpha:]]"},
                      Case{"[a&&b]", "[a\\&\\&b]"}, Case{"[~~~]", "[\\~\\~~]"},
                      Case{"[&&&&]", "[\\&\\&\\&\\&]"}, Case{"[&]", "[&]"}, Case{"[a&]", "[a&]"},
                      Case{"\\[a&&b", "\\[a&&b"}));

INSTANTIATE_TEST_SUITE_P(
    Dashes, TranslateTable,
    ::testing::Values(Case{"[--]", "[\\-\\-]"}, Case{"[---]", "[\\--\\-]"},
                      Case{"[----]", "[\\--\\-\\-]"}, Case{"[--a]", "[\\--a]"},
                      Case{"[a-b--c]", "[a-b\\--c]"}, Case{"[a-z--]", "[a-z\\-\\-]"},
                      Case{"[-]", "[-]"}, Case{"[-a]", "[-a]"}, Case{"[a-]", "[a-]"},
                      Case{"[^-]", "[^-]"}, Case{"[a-z-0]", "[a-z-0]"}, Case{"[a--b]", kNone},
                      Case{"[ab--c]", kNone}));

INSTANTIATE_TEST_SUITE_P(
    ControlEscapes, TranslateTable,
    ::testing::Values(Case{"\\cA", std::string("\x01")}, Case{"x\\cjy", std::string("x\ny")},
                      Case{"[\\cA]", std::string("[\x01]")}, Case{"\\c1", kNone},
                      Case{"\\c", kNone}, Case{"\\cA\\d", std::string("\x01[0-9]")},
                      // Repairs stop where a look-around hands the text on.
                      Case{"\\cA(?=a)\\cB", std::string("\x01(?=a)\\cB")}));

INSTANTIATE_TEST_SUITE_P(
    HandedOn, TranslateTable,
    ::testing::Values(Case{"(a)\\1", "(a)\\1"}, Case{"(?=a)\\d", "(?=a)\\d"},
                      Case{"(?<!a)b", "(?<!a)b"}, Case{"\\0", "\\0"}, Case{"(?!a)\\w", "(?!a)\\w"},
                      Case{"[a[](?=x)", "[a\\[](?=x)"}));

INSTANTIATE_TEST_SUITE_P(
    Bell, TranslateTable,
    ::testing::Values(Case{"\\a", kNone}, Case{"\\d\\a", kNone}, Case{"[\\a]", "[\\a]"}));

INSTANTIATE_TEST_SUITE_P(
    Refused, TranslateTable,
    ::testing::Values(Case{"[]", kNone}, Case{"[^]", kNone}, Case{"[z-a]", kNone},
                      Case{"[\\s-a]", kNone}, Case{"a[b", kNone}, Case{"a{", kNone},
                      Case{"a{,3}", kNone}, Case{"x{2,1}", kNone}, Case{"\\e", kNone},
                      Case{"\\Z", kNone}, Case{"(?<n>a)\\k<n>", kNone}, Case{"(?<$a>x)", kNone},
                      Case{"(?<a>x)|(?<a>y)", kNone}, Case{"(", kNone}, Case{")", kNone},
                      Case{"*a", kNone}, Case{"\xff", kNone}));

INSTANTIATE_TEST_SUITE_P(
    Unchanged, TranslateTable,
    ::testing::Values(Case{"abc", "abc"}, Case{"^a+$", "^a+$"}, Case{"[]a]", "[]a]"},
                      Case{"(?<é>x)", "(?<é>x)"}, Case{"\\p{L}+\\b\\A\\z", "\\p{L}+\\b\\A\\z"},
                      Case{"\\x41\\u0041\\x{41}", "\\x41\\u0041\\x{41}"}, Case{"", ""}));

TEST(Translate, UnchangedTextIsNotCopied) {
  const std::string pattern = "^a+$";
  const auto out = translate_ecma_pattern(pattern);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->is_unchanged());
  EXPECT_EQ(out->text().data(), pattern.data());
  EXPECT_FALSE(translate_ecma_pattern("\\d")->is_unchanged());
}

TEST(Translate, NestingLimitIs250Groups) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '(') + "a" +
           std::string(static_cast<std::size_t>(depth), ')');
  };
  EXPECT_TRUE(translate_ecma_pattern(nested(250)));
  EXPECT_FALSE(translate_ecma_pattern(nested(251)));
  // Far past the limit the parser stops early instead of descending.
  EXPECT_FALSE(translate_ecma_pattern(nested(200000)));
}

TEST(Translate, ManyGroupNamesStayFast) {
  std::string pattern;
  for (int i = 0; i < 50000; ++i) pattern += "(?<n" + std::to_string(i) + ">a)";
  EXPECT_TRUE(translate_ecma_pattern(pattern));
  EXPECT_FALSE(translate_ecma_pattern(pattern + "(?<n9>b)"));
}

TEST(Translate, ManyEscapesStayLinear) {
  std::string pattern;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    pattern += "\\d\\cA";
    expected += "[0-9]\x01";
  }
  EXPECT_EQ(translate(pattern), expected);
}

}  // namespace
}  // namespace kestrova::validator::regex
