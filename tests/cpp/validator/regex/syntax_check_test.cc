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
      "\\k<a>(?<a>x)", "(?<n>a)|(?<n>b)", "((?<n>a)|(?<n>b))", "(?<\\u0061>a)\\k<a>", "(?<$>a)",
      "(?<_a>a)", "(?<a1>a)", "(?<é>a)", "(?<a²>a)", "\\p{L}", "\\P{L}+", "\\p{Script=Greek}",
      "\\u{10FFFF}", "\\uD83D\\uDE00", "\\uD83D", "\\x41", "\\cA", "\\0", "[\\0]", "\\·",
      "(a|(b|c))*",
      // More than the listed examples.
      "\\.", "\\/", "\\ ", "\\#", "[\\-]", "a{1,2}?b", "(?<a>x)(?<b>y)\\k<b>\\k<a>",
      "\\u{1F600}", "^(?:\\d+)$", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10"};
  for (const std::string& pattern : valid) {
    EXPECT_TRUE(check_ecma_regex_syntax(pattern)) << pattern;
  }
}

TEST(EcmaSyntaxCheck, RefusesInvalidPatterns) {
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

TEST(EcmaSyntaxCheck, DeepNestingNeedsNoNativeStack) {
  const std::size_t depth = 200000;
  const std::string open(depth, '(');
  const std::string close(depth, ')');
  EXPECT_TRUE(check_ecma_regex_syntax(open + "a" + close));
  EXPECT_FALSE(check_ecma_regex_syntax(open + "a" + close.substr(1)));
}

TEST(EcmaSyntaxCheck, ManyGroupNamesStayFast) {
  std::string pattern;
  for (int i = 0; i < 50000; ++i) {
    const std::string name = "n" + std::to_string(i);
    pattern += "(?<" + name + ">a)\\k<" + name + ">";
  }
  EXPECT_TRUE(check_ecma_regex_syntax(pattern));
  EXPECT_FALSE(check_ecma_regex_syntax(pattern + "(?<n7>b)"));
  EXPECT_TRUE(check_ecma_regex_syntax(pattern + "|(?<n7>b)"));
}

}  // namespace
}  // namespace kestrova::validator::regex
