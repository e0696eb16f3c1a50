#include "validator/regex/class_sequence.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "validator/regex/engines.h"
#include "validator/regex/parser.h"
#include "validator/regex/translate.h"

namespace kestrova::validator::regex {
namespace {

std::optional<ClassSequence> sequence_of(std::string_view ecma) {
  const auto translated = translate_ecma_pattern(ecma);
  if (!translated) return std::nullopt;
  ParseOptions options;
  options.backtracking = true;
  const auto parsed = parse_pattern(translated->text(), options);
  if (!parsed) return std::nullopt;
  return ClassSequence::of(parsed->root);
}

// Which patterns are sequences: anchored at both ends, single characters or classes repeated, and
// an item of varying count never sharing a character with what may follow it.
TEST(ClassSequence, RecognisesOnlyRowsThatOnePassDecides) {
  const std::pair<std::string_view, bool> cases[] = {
      {"^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$", true},
      {"^[A-Z]{3}-[0-9]{4,6}$", true},
      {"^\\+?[0-9 ()-]{7,20}$", true},
      {"^[a-z0-9-]+$", true},
      {"^[^a]$", true},
      {"^\\d*x$", true},
      {"^$", true},                                   // nothing between the anchors
      {"^[a-z]+$x", false},                          // an assertion inside
      {"[a-z]+$", false},                            // not anchored at the start
      {"^[a-z]+", false},                            // nor at the end
      {"^[a-z]+[a-z]$", false},                      // the repeat could give one back
      {"^[a-z]+[0-9]?[a-z]$", false},                // past an optional item too
      {"^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$", false},
      {"^[a-z0-9]+(?:-[a-z0-9]+)*$", false},         // a group
      {"^(ab)$", false},                             // a capture
      {"^a|b$", false},                              // an alternation
      {"^\u00e9+$", false},                          // a character outside ASCII
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(sequence_of(pattern).has_value(), expected) << pattern;
  }
}

// Every answer equals the ECMAScript grammar's on random texts over the characters that matter,
// and texts with a byte outside ASCII are left to the engine.
TEST(ClassSequence, AnswersAsTheEcmaGrammarDoes) {
  const std::string_view patterns[] = {
      "^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}$", "^[A-Z]{3}-[0-9]{4,6}$",
      "^\\+?[0-9 ()-]{2,5}$",                        "^[a-z0-9-]+$",
      "^[^a]$",                                      "^\\d*x$",
      "^a{0,2}b?c{2}$",                              "^[a-z_]+\\s?\\d{1,3}$",
      "^x*$",                                        "^$",
  };
  const std::string alphabet = "abcxAZ019-+ ()_\t";
  std::mt19937 random(11);
  for (const std::string_view pattern : patterns) {
    SCOPED_TRACE(pattern);
    const std::optional<ClassSequence> sequence = sequence_of(pattern);
    ASSERT_TRUE(sequence);
    const std::regex oracle{std::string(pattern), std::regex::ECMAScript};
    for (int i = 0; i < 4000; ++i) {
      std::string text;
      const int length = std::uniform_int_distribution<int>(0, 12)(random);
      for (int k = 0; k < length; ++k) {
        text.push_back(alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)]);
      }
      ASSERT_EQ(sequence->match(text), std::optional<bool>(std::regex_search(text, oracle)))
          << '"' << text << '"';
    }
  }
  const std::optional<ClassSequence> digits = sequence_of("^[0-9]{2}$");
  ASSERT_TRUE(digits);
  EXPECT_EQ(digits->match("1\xc3\xa9"), std::nullopt);  // valid UTF-8: the engine answers
  EXPECT_EQ(digits->match("x\xff"), std::nullopt);      // ill-formed: the engine reports it
  EXPECT_EQ(digits->match("12\x80"), std::nullopt);
  EXPECT_EQ(digits->match("123"), std::optional<bool>(false));
  // A fixed count too long to spell out position by position.
  const std::optional<ClassSequence> long_run = sequence_of("^a{70}b{2}$");
  ASSERT_TRUE(long_run);
  EXPECT_EQ(long_run->match(std::string(70, 'a') + "bb"), std::optional<bool>(true));
  EXPECT_EQ(long_run->match(std::string(69, 'a') + "bbb"), std::optional<bool>(false));
  EXPECT_EQ(long_run->match(std::string(71, 'a') + "bb"), std::optional<bool>(false));
}

// Through the engines: ill-formed UTF-8 is still the backtracking engine's error, and both engines
// agree with the sequence on the texts it answers.
TEST(ClassSequence, EnginesKeepTheirAnswersForOtherTexts) {
  const auto translated = translate_ecma_pattern("^[a-z]{2}$");
  ASSERT_TRUE(translated);
  const auto backtracking = build_backtracking_regex(translated->text(), {});
  const auto automaton = build_automaton_regex(translated->text(), {});
  ASSERT_TRUE(backtracking && automaton);
  EXPECT_EQ((*backtracking)->match("ab").kind, MatchOutcome::Kind::Match);
  EXPECT_EQ((*automaton)->match("ab").kind, MatchOutcome::Kind::Match);
  EXPECT_EQ((*backtracking)->match("a\xc3\xa9").kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ((*automaton)->match("a\xc3\xa9").kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ((*backtracking)->match("a\xff").kind, MatchOutcome::Kind::EngineError);
  EXPECT_EQ((*automaton)->match("a\xff").kind, MatchOutcome::Kind::NoMatch);
}

}  // namespace
}  // namespace kestrova::validator::regex
