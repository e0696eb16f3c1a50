/*
 * Runs tables of patterns through check_ecma_regex_syntax and check_ecma_grammar and asserts which
 * are accepted. The refusals of the first that the second does not share are checked by calling
 * both on one pattern. The last two tests build very large patterns, to cover deep nesting and big
 * sets of group names.
 */
#include "validator/regex/syntax_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::validator::regex {
namespace {

TEST(EcmaSyntaxCheck, AcceptsValidPatterns) {
  const std::vector<std::string> valid = {
      "", "abc", "|", "a|", "(|)", "()", "(?:)", "(?=)", "[]", "[^]", "[a-]", "[-a]", "[--a]",
      "[a-z-0]", "[\\b]", "[\\w]", "[\\]]", "[\\p{L}]", ".*", "a*?", "a+?", "a??", "a{2}",
      "a{2,}", "a{2,3}", "a{2}?", "a{02,3}", "a{99999999999999999999}", "(?i:a)", "(?-i:a)",
      "(?i-m:a)", "(?s:a)", "(?<=a)b", "(?<!a)b", "(a)\\1", "\\1(a)", "(?<n>a)\\k<n>",
      "\\k<a>(?<a>x)", "(?<\\u0061>a)\\k<a>", "(?<$>a)",
      "(?<_a>a)", "(?<a1>a)", "(?<é>a)", "(?<a²>a)", "\\p{L}", "\\P{L}+", "\\p{Script=Greek}",
      "\\u{10FFFF}", "\\uD83D\\uDE00", "\\uD83D", "\\x41", "\\cA", "\\0", "[\\0]", "\\-", "\\_",
      "(a|(b|c))*",
      // More than the listed examples.
      "\\.", "\\/", "\\ ", "\\#", "[\\-]", "a{1,2}?b", "(?<a>x)(?<b>y)\\k<b>\\k<a>",
      "\\u{1F600}", "^(?:\\d+)$", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10"};
  for (const std::string& pattern : valid) {
    EXPECT_TRUE(check_ecma_regex_syntax(pattern)) << pattern;
  }
}

TEST(EcmaSyntaxCheck, RefusesInvalidPatterns) {
  // Repeat bounds compare as numbers, not as text: a{010,9} fails because 10 is above 9. A number
  // too long for a machine integer must not wrap round to an existing group, as the last entry
  // checks.
  const std::vector<std::string> invalid = {
      "a(", "a)", "(?", "(?<a", "(?<a>", "(?<=a", "*a", "a**", "a???", "^*", "$+", "\\b*",
      "(?=a)*", "(?<=a)+", "a{3,2}", "a{010,9}", "a{,3}", "a{", "a{}", "{2}", "a{2}*", "a{2}??",
      "a}", "a]", "[", "[a\\]", "[z-a]", "[a--]", "[\\d-z]", "[a-\\d]", "[\\p{L}-a]", "(?i)a",
      "(?-:a)", "(?ii:a)", "(?i-i:a)", "(?--i:a)", "(?x:a)", "\\1", "(a)\\2", "\\8", "(a)\\8",
      "\\k<n>", "\\k", "(?<a>x)\\k<b>", "(?<n>a)(?<n>b)", "(?:(?<n>x)|y)(?<n>z)", "(?<>a)",
      "(?<1a>a)", "(?<a-b>a)", "(?<a·>a)", "(?<a\\ud800>a)", "\\pL", "\\p{}", "\\p{L",
      "\\u{110000}", "\\u{}", "\\x4", "\\x4G", "\\c1", "\\c", "[\\c1]", "\\01", "[\\01]", "\\é",
      "a\\",
      // More than the listed examples.
      "[\\B]", "[\\k]", "[\\1]", "\\q", "[\\8]", "(?<a>x)((?<a>y))", "\\u{FFFFFFFFFFFF}",
      "a\xff", "(a)\\99999999999999999999999"};
  for (const std::string& pattern : invalid) {
    EXPECT_FALSE(check_ecma_regex_syntax(pattern)) << pattern;
  }
}

// The format accepts what "pattern" compiles: the grammar, less what the engines cannot be given
// (an unknown property, one group name twice, an escaped character outside ASCII), and none of
// the engine syntax's own additions.
TEST(EcmaSyntaxCheck, AcceptsWhatPatternAccepts) {
  const std::vector<std::string> grammar_only = {
      "\\p{Foo}", "\\p{Script=Foo}", "(?<n>a)|(?<n>b)", "((?<n>a)|(?<n>b))", "\\·"};
  for (const std::string& pattern : grammar_only) {
    // Both calls are needed: the first shows that the refusal below does not come from the
    // grammar.
    EXPECT_TRUE(check_ecma_grammar(pattern)) << pattern;
    EXPECT_FALSE(check_ecma_regex_syntax(pattern)) << pattern;
  }
  const std::vector<std::string> engine_syntax = {"\\A", "a\\z", "(?i)a", "\\pL", "(?P<n>a)",
                                                  "[]a]", "\\x{41}"};
  for (const std::string& pattern : engine_syntax) {
    EXPECT_FALSE(check_ecma_regex_syntax(pattern)) << pattern;
  }
}

TEST(EcmaSyntaxCheck, DeepNestingNeedsNoNativeStack) {
  const std::size_t depth = 200000;
  const std::string open(depth, '(');
  const std::string close(depth, ')');
  EXPECT_TRUE(check_ecma_grammar(open + "a" + close));
  // Dropping one parenthesis leaves 200000 openings against 199999 closings, so the outermost
  // group stays open.
  EXPECT_FALSE(check_ecma_grammar(open + "a" + close.substr(1)));
  // The pattern engines take 250 levels; the format accepts what they take.
  EXPECT_FALSE(check_ecma_regex_syntax(open + "a" + close));
}

TEST(EcmaSyntaxCheck, ManyGroupNamesStayFast) {
  std::string pattern;
  for (int i = 0; i < 50000; ++i) {
    const std::string name = "n" + std::to_string(i);
    pattern += "(?<" + name + ">a)\\k<" + name + ">";
  }
  EXPECT_TRUE(check_ecma_regex_syntax(pattern));
  // The added group follows the existing n7 in sequence, so both could take part in one match.
  // Below, the bar puts it in another alternative, which the grammar allows.
  EXPECT_FALSE(check_ecma_regex_syntax(pattern + "(?<n7>b)"));
  EXPECT_TRUE(check_ecma_grammar(pattern + "|(?<n7>b)"));
}

}  // namespace
}  // namespace kestrova::validator::regex
