/*
 * Checks two questions asked of a regular expression: does it match every string, and does it
 * match none. False for both covers ordinary patterns as well as those not parsed or nested too
 * deeply.
 */
#include "coverage/pattern_tests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::coverage {
namespace {

struct Case {
  std::string pattern;
  bool everything;
  bool nothing;
};

TEST(PatternTests, AnswerBothQuestions) {
  // A match may start anywhere, so a* finds an empty one in every string, while ^.*$ fails on a
  // line break, which the dot does not match. (?:a^) can never match, but (?:a^)* may repeat it
  // zero times and so matches everything.
  const std::vector<Case> cases = {
      // Listed texts, answered without parsing.
      {".*", true, false}, {"^[\\s\\S]*$", true, false}, {"[^\\/]*", true, false},
      // Anchored at both ends.
      {"^.*$", false, false}, {"^(?s:.)*$", true, false}, {"^(?:[\\s\\S])*$", true, false},
      {"^([\\d\\D]|x)*$", true, false}, {"^[\\s\\S]+$", false, false},
      {"^[\\s\\S]{0,100}$", false, false}, {"^(?:[\\s\\S]*)+$", true, false},
      {"^(?:[\\s\\S]*|a)$", true, false}, {"^(?:a|b)*$", false, false},
      // Unanchored or anchored at one end.
      {"a*", true, false}, {"", true, false}, {"a", false, false}, {"^a", false, false},
      {"^", true, false}, {"$", true, false}, {"^$", false, false}, {"\\b", true, false},
      {"(a|)", true, false}, {".*$", false, false},
      // Never matching.
      {"a^", false, true}, {"$a", false, true}, {"a$", false, false},
      {"(?:a^)|b", false, false}, {"(?:a^)|(?:$b)", false, true}, {"(?:a^)+", false, true},
      {"(?:a^)*", true, false}, {"[^\\s\\S]", false, false}, {"x(a^)", false, true},
      {"a*^", true, false},
      // Not parsed: neither.
      {"(?=a)", false, false}, {"(", false, false}, {"(a)\\1a^", false, false},
      {"\\cA^", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(pattern_matches_everything(c.pattern), c.everything) << c.pattern;
    EXPECT_EQ(pattern_matches_nothing(c.pattern), c.nothing) << c.pattern;
  }
}

TEST(PatternTests, DeepPatternsStopAtTheNestingLimit) {
  // The innermost () is empty and would match every string, so false here comes from the limit,
  // not the pattern.
  const std::string deep = std::string(100000, '(') + std::string(100000, ')');
  EXPECT_FALSE(pattern_matches_everything(deep));
  EXPECT_FALSE(pattern_matches_nothing(deep));
  // 250 levels must still be parsed down to the a^ inside.
  const std::string allowed = std::string(250, '(') + "a^" + std::string(250, ')');
  EXPECT_TRUE(pattern_matches_nothing(allowed));
}

}  // namespace
}  // namespace kestrova::coverage
