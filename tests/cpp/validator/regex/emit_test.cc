// The writers: each engine's text must keep the ECMA-262 meaning of the constructs where the
// engine's own reading differs, or the engine must refuse the pattern. Answers are ECMA-262's
// (hand-checked where V8 itself is wrong: modifier groups under the i flag).
#include "validator/regex/emit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "validator/regex/engines.h"
#include "validator/regex/parser.h"
#include "validator/regex/translate.h"

namespace kestrova::validator::regex {
namespace {

enum class Answer : std::uint8_t { Match, NoMatch, Refused };

Answer backtracking_answer(std::string_view ecma, std::string_view text) {
  const auto translated = translate_ecma_pattern(ecma);
  if (!translated) return Answer::Refused;
  const auto built = build_backtracking_regex(translated->text(), {});
  if (!built) return Answer::Refused;
  return backtracking_is_match(**built, text).matched() ? Answer::Match : Answer::NoMatch;
}

Answer automaton_answer(std::string_view ecma, std::string_view text) {
  const auto translated = translate_ecma_pattern(ecma);
  if (!translated) return Answer::Refused;
  const auto built = build_automaton_regex(translated->text(), {});
  if (!built) return Answer::Refused;
  return automaton_is_match(**built, text).matched() ? Answer::Match : Answer::NoMatch;
}

struct Case {
  std::string_view pattern;
  std::string text;
  Answer backtracking;
  Answer automaton;
};

constexpr Answer kYes = Answer::Match;
constexpr Answer kNo = Answer::NoMatch;
constexpr Answer kRefused = Answer::Refused;

void check(const Case& c) {
  EXPECT_EQ(backtracking_answer(c.pattern, c.text), c.backtracking)
      << "backtracking " << c.pattern << " on \"" << c.text << "\"";
  EXPECT_EQ(automaton_answer(c.pattern, c.text), c.automaton)
      << "automaton " << c.pattern << " on \"" << c.text << "\"";
}

class EmitTable : public ::testing::TestWithParam<Case> {};

TEST_P(EmitTable, AnswersAsEcma) { check(GetParam()); }

// Under the i flag ſ (U+017F) and K (U+212A) are word characters: they fold onto "s" and "k".
// RE2 has no way to say so for \b and \B, and refuses them there.
INSTANTIATE_TEST_SUITE_P(
    FoldedWordCharacters, EmitTable,
    ::testing::Values(Case{"(?i:a\\b)", "a\u017f", kNo, kRefused},
                      Case{"(?i:a\\b)", "a!", kYes, kRefused},
                      Case{"(?i:a\\B)", "a\u212a", kYes, kRefused},
                      Case{"(?i:a\\B)", "a!", kNo, kRefused},
                      Case{"a\\b", "a\u017f", kYes, kYes},
                      Case{"^(?i:\\w)$", "\u017f", kYes, kYes},
                      Case{"^(?i:\\W)$", "\u212a", kNo, kNo},
                      Case{"^(?i:\\W)$", "!", kYes, kYes},
                      Case{"^(?i:[^\\W])$", "\u017f", kYes, kYes}));

// (?m:^) and (?m:$) hold next to every ECMA-262 line terminator. RE2 can only say so where the
// anchor stands first (or last) on every path.
INSTANTIATE_TEST_SUITE_P(
    LineAnchors, EmitTable,
    ::testing::Values(Case{"(?m:^b)", "a\rb", kYes, kYes}, Case{"(?m:^b)", "a\u2028b", kYes, kYes},
                      Case{"(?m:^b)", "a\u2029b", kYes, kYes}, Case{"(?m:^b)", "a\nb", kYes, kYes},
                      Case{"(?m:^b)", "b", kYes, kYes}, Case{"(?m:^b)", "ab", kNo, kNo},
                      Case{"(?m:^b)", "a\u0085b", kNo, kNo}, Case{"(?m:a$)", "a\rb", kYes, kYes},
                      Case{"(?m:a$)", "ab", kNo, kNo}, Case{"(?m:^a$|^b)", "x\rb", kYes, kYes},
                      Case{"\\r(?m:^b)", "\rb", kYes, kRefused},
                      Case{"(?:(?m:^)a)+", "\na", kYes, kRefused}));

// RE2's search may start between the bytes of one character; \B must not hold there.
INSTANTIATE_TEST_SUITE_P(
    NotWordBoundary, EmitTable,
    ::testing::Values(Case{"\\B", "a\u00e9b", kNo, kNo}, Case{"\\B", "\u00e9", kYes, kYes},
                      Case{"a\\Bb", "ab", kYes, kYes}, Case{"\\B\\u00e9", "a\u00e9", kNo, kNo},
                      Case{"x\\B", "x\u00e9\u00e9", kNo, kNo}));

// A look-behind's alternatives of different lengths.
INSTANTIATE_TEST_SUITE_P(
    LookBehindAlternatives, EmitTable,
    ::testing::Values(Case{"(?<=^|,)x", "a,x", kYes, kRefused}, Case{"(?<=^|,)x", "x", kYes, kRefused},
                      Case{"(?<=^|,)x", "ax", kNo, kRefused},
                      Case{"(?<=\\s|^)#\\w+", "a #t", kYes, kRefused},
                      Case{"(?<=\\s|^)#\\w+", "a#t", kNo, kRefused},
                      Case{"(?<!ab|c)d", "abd", kNo, kRefused},
                      Case{"(?<!ab|c)d", "bd", kYes, kRefused}));

// Counts past an engine's ceiling, alone and nested.
INSTANTIATE_TEST_SUITE_P(
    LargeCounts, EmitTable,
    ::testing::Values(Case{"^[a-z]{1,1001}$", std::string(1001, 'a'), kYes, kYes},
                      Case{"^[a-z]{1,1001}$", std::string(1002, 'a'), kNo, kNo},
                      Case{"^[a-z]{1,1001}$", "", kNo, kNo},
                      Case{"^a{1500}$", std::string(1500, 'a'), kYes, kYes},
                      Case{"^a{1500}$", std::string(1499, 'a'), kNo, kNo},
                      Case{"^a{1200,}$", std::string(1300, 'a'), kYes, kYes},
                      Case{"^a{1200,}$", std::string(1199, 'a'), kNo, kNo},
                      Case{"^(?:ab{10}){200}$", [] {
                             std::string text;
                             for (int i = 0; i < 200; ++i) text += "abbbbbbbbbb";
                             return text;
                           }(), kYes, kYes},
                      Case{"^(?:ab{10}){200}$", "abbbbbbbbbb", kNo, kNo},
                      Case{"^.{0,100000}$", std::string(100000, 'x'), kYes, kRefused},
                      Case{"^.QQ{0,100000}$", "xQQ", kYes, kRefused},
                      Case{"^(?:a{200}){200}$", std::string(40000, 'a'), kYes, kRefused},
                      Case{"^.{0,100000}$", std::string(100001, 'x'), kNo, kRefused},
                      Case{"^(?=x).{70000,70001}$", std::string(70001, 'x'), kYes, kRefused},
                      Case{"^(?=x).{70000,70001}$", std::string(69999, 'x'), kNo, kRefused}));

// ECMA-262 clears the captures of a quantified group at each iteration: a reference to one that
// the last iteration left unset matches the empty text.
INSTANTIATE_TEST_SUITE_P(
    CapturesOfRepeatedGroups, EmitTable,
    ::testing::Values(Case{"^(?:(a)|b)+\\1$", "ab", kYes, kRefused},
                      Case{"^(?:(a)|b)+\\1$", "aba", kNo, kRefused},
                      Case{"^(?:(a)|b)+\\1$", "aa", kYes, kRefused},
                      Case{"^(?:x(a)|(b)y)+\\1\\2$", "byxaa", kYes, kRefused},
                      Case{"^(?:x(a)|(b)y)+\\1\\2$", "xabyb", kYes, kRefused},
                      Case{"^(?:x(a)|(b)y)+\\1\\2$", "xaby", kNo, kRefused},
                      Case{"^(?:(a)|b)\\1$", "aa", kYes, kRefused}));

// Many-range classes in a repeated group do not make the written program too large.
INSTANTIATE_TEST_SUITE_P(
    LargeClasses, EmitTable,
    ::testing::Values(Case{"^(?!-)(\\p{L}+[- ]?){1,20}$", "ab-cd", kYes, kRefused},
                      Case{"^(?!-)(\\p{L}+[- ]?){1,20}$", "-ab", kNo, kRefused},
                      Case{"^(?=.)(\\w\\w){20}$", std::string(40, 'a'), kYes, kRefused},
                      Case{"(?<=\\p{L})x", "\u00e9x", kYes, kRefused},
                      Case{"^(?=\\P{L})(?:\\P{L}\\p{Lu}){30}$", std::string(60, '1'), kNo, kRefused}));

TEST(Emit, LookBehindAlternativesAreItsOwnBranches) {
  ParseOptions options;
  options.backtracking = true;
  const auto parsed = parse_pattern("(?<=\\A|,)x", options);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(emit_pcre2(parsed->root), "(?<=\\A|\\x{2c})x");
}

TEST(Emit, ManyRangeClassesAreWrittenOnce) {
  ParseOptions options;
  options.backtracking = true;
  const auto parsed = parse_pattern("(?=a)(\\p{L}\\p{L})\\p{L}", options);
  ASSERT_TRUE(parsed);
  const auto written = emit_pcre2(parsed->root);
  ASSERT_TRUE(written);
  // One capture group, so the class is group 2, defined once after the pattern.
  EXPECT_EQ(written->substr(0, 20), "(?=a)((?2)(?2))(?2)(");
  EXPECT_NE(written->find("(?(DEFINE)([A-Za-z"), std::string::npos);
}

TEST(Emit, VariableLengthLookBehindNamesTheEngineVersionItNeeds) {
  const auto translated = translate_ecma_pattern("(?<=a+)b");
  ASSERT_TRUE(translated);
  const auto built = build_backtracking_regex(translated->text(), {});
  if (built) {
    // A PCRE2 of 10.43 or later runs it.
    EXPECT_TRUE(backtracking_is_match(**built, "aab").matched());
    EXPECT_FALSE(backtracking_is_match(**built, "cb").matched());
  } else {
    EXPECT_NE(built.error().detail.find("variable-length look-behind needs PCRE2 10.43 or later"),
              std::string::npos)
        << built.error().detail;
  }
}

}  // namespace
}  // namespace kestrova::validator::regex
