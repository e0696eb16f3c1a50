#include "validator/regex/engines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "validator/keywords/value_errors.h"
#include "validator/regex/emit.h"
#include "validator/regex/pattern_cache.h"
#include "validator/regex/translate.h"

namespace kestrova::validator::regex {
namespace {

core::Ref<BacktrackingRegex> backtracking(std::string_view ecma,
                                          const BacktrackingSettings& settings = {}) {
  const auto translated = translate_ecma_pattern(ecma);
  if (!translated) return {};
  auto built = build_backtracking_regex(translated->text(), settings);
  return built ? *built : core::Ref<BacktrackingRegex>();
}

core::Ref<AutomatonRegex> automaton(std::string_view ecma, const AutomatonSettings& settings = {}) {
  const auto translated = translate_ecma_pattern(ecma);
  if (!translated) return {};
  auto built = build_automaton_regex(translated->text(), settings);
  return built ? *built : core::Ref<AutomatonRegex>();
}

// `unit` written `count` times over.
std::string times(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

struct MatchCase {
  std::string_view pattern;
  std::string_view text;
  bool matches;
};

// The backtracking engine decides each case as it says (`backtracks`: and only it runs the
// pattern).
void expect_decided(std::span<const MatchCase> cases, bool backtracks) {
  for (const MatchCase& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt && (!backtracks || bt->backtracks())) << c.pattern;
    EXPECT_EQ(backtracking_is_match(*bt, c.text).kind,
              c.matches ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch)
        << c.pattern << " on " << c.text;
  }
}

// Both engines must give the ECMA-262 answer.
TEST(PatternEngines, AgreeOnTranslatedPatterns) {
  const MatchCase cases[] = {
      {"b", "abc", true}, {"^b", "abc", false}, {"c$", "abc", true}, {"a$", "a\n", false},
      {"^\\d+$", "0123", true}, {"^\\d+$", "\u0663", false}, {"^\\w+$", "caf\u00e9", false},
      {"^\\s$", "\u00a0", true}, {"^\\s$", "\u0085", false}, {"^.$", "\n", false},
      {"^.$", "\u2028", false}, {"^.$", "\U0001F600", true}, {"^[^a]$", "\U0001F600", true},
      {"^(?i:k)$", "\u212a", true}, {"^[\\d-]+$", "1-2", true}, {"^[a[b]+$", "[ab", true},
      {"^[a&&b]+$", "&", true}, {"^[--a]$", "=", true}, {"^\\p{Lu}+$", "\u00c9A", true},
      {"^\\P{L}$", "a", false}, {"a\\bb", "ab", false}, {"a\\b", "a!", true},
      {"\\cJ", "\n", true}, {"^x{2,3}$", "xxxx", false}, {"^(ab)*?$", "abab", true},
      {"^\\u{1F600}$", "\U0001F600", true}, {"^\\uD83D\\uDE00$", "\U0001F600", true},
      {"^[\\s\\S]*$", "any\nthing", true}, {"^[^\\s\\S]$", "a", false}, {"", "", true},
      {"\\p{Script=Greek}", "\u03b1", true}, {"^(?s:.)$", "\n", true}, {"[\\b]", "\b", true}};
  for (const MatchCase& c : cases) {
    const auto bt = backtracking(c.pattern);
    const auto au = automaton(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    ASSERT_TRUE(au) << c.pattern;
    EXPECT_EQ(backtracking_is_match(*bt, c.text).matched(), c.matches) << c.pattern;
    EXPECT_EQ(automaton_is_match(*au, c.text).matched(), c.matches) << c.pattern;
  }
}

TEST(PatternEngines, OnlyBacktrackingRunsLookAroundAndReferences) {
  const MatchCase cases[] = {
      {"^(a)\\1$", "aa", true}, {"^(a)\\1$", "ab", false}, {"\\1(a)", "a", true},
      {"^(?:(a)|b)\\1$", "b", true}, {"(?=a)\\d", "1", false}, {"(?<!a)b", "cb", true},
      {"(?<!a)b", "ab", false}, {"^(?!x)\\w$", "y", true},
      {"(a)\\1\\0", std::string_view("aa\0", 3), true}, {"(?i:(a)\\1)", "aA", true}};
  for (const MatchCase& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    EXPECT_EQ(backtracking_is_match(*bt, c.text).matched(), c.matches) << c.pattern;
    EXPECT_FALSE(automaton(c.pattern)) << c.pattern;
  }
  // A reference to a group that does not exist is refused, as ECMA-262 refuses it.
  EXPECT_FALSE(backtracking("(a)\\2"));
}

// The classic exponential forms, as "aaa…a!" (or the form's own near miss) makes them backtrack:
// under the backtracking settings each runs on the linear-time engine and is decided, at any
// length; with a look-ahead in front (which only the backtracking engine runs) the same search is
// given up at the step limit, never answered as a match (a form anchored at the start, which the
// look-ahead leaves anchored, may be answered right: no match).
TEST(PatternEngines, ClassicExponentialFormsAreDecidedOrGivenUp) {
  struct Form {
    std::string_view pattern;
    std::string text;  // a near miss
  };
  const std::string run(5000, 'a');
  const std::string megabyte = std::string(1 << 20, 'a') + "!";
  const Form forms[] = {
      {"^(a+)+$", run + "!"},
      {"^(a|a)*$", run + "!"},
      {"^(a|aa)+$", run + "!"},
      {"^(a*)*$", run + "!"},
      {"^(a?){30}a{30}$", std::string(30, 'a') + "!"},
      {"^(\\w+\\s?)*$", run + "!"},
      {"^(\\w+\\s?)+$", std::string(2500, 'a') + " " + std::string(2500, 'b') + "!"},
      {"(x+x+)+y", std::string(5000, 'x') + "zy"},
      {"^(([a-z])+.)+[A-Z]([a-z])+$", run + "!"},
      {"^([a-zA-Z0-9])(([\\-.]|[_]+)?([a-zA-Z0-9]+))*(@){1}[a-z0-9]+[.]{1}(([a-z]{2,3})|([a-z]{2,3}[.]{1}[a-z]{2,3}))$",
       run + "!@a.com"},
      {"(.*a){12}x", run + "!x"},
      {"^(a|b|ab)*c$", [] {
         std::string pairs;
         for (int i = 0; i < 2500; ++i) pairs += "ab";
         return pairs + "!c";
       }()},
  };
  for (const Form& form : forms) {
    const auto linear = backtracking(form.pattern);
    ASSERT_TRUE(linear) << form.pattern;
    EXPECT_FALSE(linear->backtracks()) << form.pattern;
    EXPECT_EQ(backtracking_is_match(*linear, form.text).kind, MatchOutcome::Kind::NoMatch) << form.pattern;
    const MatchOutcome::Kind long_run = backtracking_is_match(*linear, megabyte).kind;
    EXPECT_TRUE(long_run == MatchOutcome::Kind::Match || long_run == MatchOutcome::Kind::NoMatch) << form.pattern;

    // (Look-around at both ends: a pattern that ends in "$" would be searched backwards too.)
    const std::string looking = "(?=[\\s\\S])" + std::string(form.pattern) + "(?<=[\\s\\S])";
    const auto backtracks = backtracking(looking);
    ASSERT_TRUE(backtracks) << looking;
    EXPECT_TRUE(backtracks->backtracks()) << looking;
    const MatchOutcome outcome = backtracking_is_match(*backtracks, form.text);
    if (form.pattern.starts_with("^") && outcome.kind == MatchOutcome::Kind::NoMatch) continue;
    ASSERT_EQ(outcome.kind, MatchOutcome::Kind::GivenUp) << looking;
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, PatternEngineError::Kind::Execute);
    EXPECT_FALSE(outcome.error->detail.empty());
  }
}

// ECMA-262's repeats (answers from V8): a group repeated no times matches the empty text,
// whatever it holds, searched as written on a short text or from every start position on a long
// one; an iteration past the least count that matches the empty text fails, so its captures never
// reach a back-reference (one within the least count stands).
TEST(PatternEngines, RepeatsIterateAsEcmaDoes) {
  const std::string far = std::string(100, 'x') + "5";
  const MatchCase cases[] = {
      {"(?:a|(?=b)){0}", "5", true}, {"(?:a|(?=b)c){0}5", "5", true},
      {"(?:()|(?=K)_){0}[5]", "5", true}, {"(?:a|(?=b)){0}5", far, true},
      {"(a){0}\\1b", "b", true}, {"x(?:a|(?=b)){0,0}$", "x", true},
      {"^(a|)+\\1$", "a", false}, {"^(a?)+b\\1$", "ab", false}, {"^(a*)+b\\1$", "ab", false},
      {"^(|a)+\\1$", "a", false}, {"^(a|)*\\1$", "a", false}, {"^(a|)+?\\1$", "a", false},
      {"^(a|){1,2}\\1$", "a", false}, {"^(?:(a)|)+\\1$", "a", false}, {"^(a|)+$", "", true},
      {"^(a|){2,}\\1$", "a", true}, {"^(a|){2,}\\1$", "aa", true}, {"^(a|){3}\\1$", "a", true},
      {"^(?:(a)|b|){2,3}\\1$", "ab", true}, {"^(?:(a)|b|){12,}\\1$", "bbbbbbbbbbba", false},
      {"^(?:(a)|b|){12,}\\1$", "bbbbbbbbbba", true}, {"(a){0}(b)\\2", "bb", true},
      {"^(a|)+(b)\\2\\1$", "abba", true}, {"^(a|)+(b)\\2\\1$", "abb", false},
      {"^(?:(a)\\1|b|){2,}\\1$", "baa", false}, {"^(?:(a)\\1|b|){2,}\\1$", "aab", true}};
  for (const MatchCase& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    EXPECT_EQ(backtracking_is_match(*bt, c.text).kind,
              c.matches ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch)
        << c.pattern << " on " << c.text;
    if (const auto au = automaton(c.pattern)) {
      EXPECT_EQ(automaton_is_match(*au, c.text).matched(), c.matches) << c.pattern << " on " << c.text;
    }
  }
}

// A look-ahead first, then a repeat that may match nothing: PCRE2's start optimisation took the
// look-ahead's character for the match's first one and lost these matches, searched or anchored.
// Every answer is V8's, on short texts (the search as written) and long ones, with and without a
// budget.
TEST(PatternEngines, LeadingLookAheadsBeforeEmptyRepeatsMatch) {
  const MatchCase cases[] = {
      {"(?=a)b*a", "a", true}, {"(?=/)[^/]*/", "a/", true}, {"(?=/)[^/]*/", "/", true},
      {"(?=x)[^x]*x", "x", true}, {"(?=a)[a]?a", "a", true}, {"((?=A)a?A)", "A", true},
      {"\\b(?=a)b*a", "a", true}, {"^(?=a)b*a", "a", true}, {"(?=#)\\w*#", "#", true},
      {"(?=-)\\d*-", "x-", true}, {"(?=a)b*a", "b", false}, {"(?=a)b*a", "ba", true},
      {"(?:x|)(?=a)b*a$", "a", true}, {"(?=a)(?=\\w)b*a", "a", true}, {"(?!b)b*a", "a", true}};
  const std::string far(100, '.');
  for (const MatchCase& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    for (const std::string& text : {std::string(c.text), far + std::string(c.text)}) {
      // (Behind the prefix an anchored pattern finds nothing.)
      const bool expected = c.matches && (text.size() == c.text.size() || !c.pattern.starts_with('^'));
      MatchBudget budget(kMatchBudgetBase);
      EXPECT_EQ(backtracking_is_match(*bt, text).matched(), expected) << c.pattern << " on " << text;
      EXPECT_EQ(backtracking_is_match(*bt, text, &budget).matched(), expected) << c.pattern << " on " << text;
    }
  }
}

// ECMA-262 clears the captures of a repeated group at the start of each iteration, and fails an
// iteration that matches the empty text past the least count: a capture in an optional part, an
// alternation inside a capture or a look-ahead, the repeated group itself, and a back-reference
// before its group closes. The answers are V8's.
TEST(PatternEngines, CapturesAreClearedAtEachIteration) {
  const MatchCase cases[] = {
      {"^(?:(a|)*){2}\\1$", "a", true}, {"^(?:(\\n|){0,}){3}\\1$", "\n", true},
      {"^(?:(c?){0,}b){2}\\1", "cbb", true},
      {"(?:(a?)?\\u{1f600}){4}\\1", "\U0001F600a\U0001F600\U0001F600\U0001F600", true},
      {"^((?<x1>a?)|b){2,}\\k<x1>$", "aab", true}, {"^(x|(a?))+\\2$", "ax", true},
      {"^(x|(a?))+\\2$", "axa", false}, {"((a)|b){2}\\2", "ab", true}, {"((a)|b){2}\\2$", "aba", false},
      {"^((a)|){2}\\2$", "a", true}, {"((?<x1>a)|b){2}\\k<x1>", "ab", true},
      {"((?=(b))|b){4}9\\2", "b9", true}, {"(\\1[\\w]){3}", "aaa", true}, {"^(\\1[\\w]){3}$", "aaa", true},
      {"^(?:\\1b(a))+$", "baba", true}, {"^(?:((a)|c))+b\\2$", "acba", false},
      {"^(?:((a)|c))+b\\2$", "acb", true}, {"^(?:(a)?b)+\\1$", "abb", true},
      {"^(?:(a)?b)+\\1$", "abba", false}, {"^(?:(a)|b)+\\1$", "ab", true}, {"^(?:(a)|b)+\\1$", "aba", false},
      {"^(?:(a)*?b)+\\1$", "abb", true}};
  expect_decided(cases, false);
}

// A pattern that leads with a look-behind and ends at the end of the text: going forwards the
// look-behind prunes every start position; going backwards it comes last, after a repeat that
// backtracks exponentially. The metered run goes the pruning way first.
TEST(PatternEngines, LeadingLookBehindsUpToTheEndAreDecided) {
  struct Case {
    std::string_view pattern;
    std::string text;
    bool matches;
  };
  std::string spaced = "\n";
  for (int i = 0; i < 250; ++i) spaced.append(" a");
  std::string after_comma(601, 'a');
  after_comma[300] = ',';
  const Case cases[] = {
      {"(?<=\\u{61})(?:.|\\P{L})+$", std::string(500, '0'), false},
      {"(?<=\\u{61})(?:.|\\P{L})+$", std::string(1, 'a').append(500, '0'), true},
      {"(?<=^|,)(?:\\w|.){2,}$", spaced, false},
      {"(?<=^|,)(?:\\w|.){2,}$", after_comma, true}};
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt && bt->backtracks()) << c.pattern;
    MatchBudget budget(kMatchBudgetBase);
    const auto expected = c.matches ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch;
    EXPECT_EQ(backtracking_is_match(*bt, c.text).kind, expected) << c.pattern;
    EXPECT_EQ(backtracking_is_match(*bt, c.text, &budget).kind, expected) << c.pattern;
  }
}

// An unanchored pattern whose every match ends at the end of the text is searched backwards
// where its search from every start position gives up: counted repeats of large counts over
// classes of characters of several bytes, with look-around beside them, are decided on texts of
// a mebibyte, with the answers of the search forwards.
TEST(PatternEngines, PatternsEndingAtTheEndAreSearchedBackwards) {
  const std::string accents = times("\u00e9", 1 << 19);
  const std::string letters(1 << 20, 'a');
  struct Case {
    std::string_view pattern;
    std::string text;
    bool matches;
    bool within_share = false;  // with the share of one string of a body
  };
  const Case cases[] = {
      {".{65535}$", accents + "!", true},
      {".{65535}$", accents + "\n!", false},
      {".{65535}$", times("\u00e9", 65534) + "!", true},
      {".{65535}$", times("\u00e9", 65533) + "!", false},
      {"[^x]{1,1001}$", accents + "x", false},
      {"[^x]{1,1001}$", accents + "!", true},
      {"\\p{L}{1,1000}$", accents + "!", false},
      {"\\p{L}{1,1000}$", accents, true},
      {"(?=a)[a-z]{1000}$", letters + "!", false},
      {"(?=a)[a-z]{1000}$", letters, true},
      {"(?=a)[a-z]{1000}$", letters + std::string(999, 'b'), true},
      {"(?=a)[a-z]{1000}$", letters + std::string(1000, 'b'), false},
      {"(?<=\u00e9)\\w{1000}$", letters, false},
      {"(?<=\u00e9)\\w{1000}$", accents + std::string(1000, 'a'), true},
      {"(?<!\u00e9)\\w{1000}$", accents + std::string(1000, 'a'), false},
      {"\\b[a-z]{1000}$", letters, false},
      {"\\b[a-z]{1000}$", accents + " " + std::string(1000, 'a'), true},
      {"\\B[a-z]{1000}$", accents + " " + std::string(1000, 'a'), false},
      {"\\B[a-z]{1000}$", accents + "b" + std::string(1000, 'a'), true},
      {"(?=\u00e9{2})\\p{L}{1,1000}$", accents, true},
      {"(?=\u00e9{2})\\p{L}{1,1000}$", accents + "5", false},
      {"(?=\u00e9{2})\\p{L}{1,1000}$", accents + "a", true},
      {"x[a-z]{1,65536}$", "x" + letters, false},
      {"x[a-z]{1,65536}$", "x" + std::string(65536, 'a'), true},
      {"[a-z]{1,65536}$", std::string(2047, 'a') + "!", false},
      {"(?:\\n|^)[a-z]{1000}$", accents + "\n" + std::string(1000, 'a'), true},
      {"(?:\\n|^)[a-z]{1000}$", accents + "\n" + std::string(1001, 'a'), false},
      {"(?:b|\u00e9{3})$|a{1000}$", accents, true},
      // Characters of one to four bytes, the text's length no multiple of eight.
      {".{1003}$", times("a\u00e9\u65e5\U0001F600", 2000) + "!", true},
      {".{1003}$", times("a\u00e9\u65e5\U0001F600", 2000) + "\n", false},
      {"\u65e5\\u{1F600}.{1001}$", times("a\u00e9\u65e5\U0001F600", 2000) + "!", true},
      {"\u65e5\\u{1F600}.{1002}$", times("a\u00e9\u65e5\U0001F600", 2000) + "!", false},
      // Short texts within one string's share, whose first run is cut short before the search
      // backwards: that search's reversed copy of the text may outgrow a string's in-place buffer.
      {"[0-9A-Za-z:\\/+=]+$", "2024-01-15T10:30:00.123+02:00", true, true},
      {"[0-9A-Za-z:\\/+=]+$", "ftp://files.example.org/a.txt", true, true},
      {"[A-Za-z0-9\\-_ ]+$", "Mon, 15 Jan 2024 10:30:00 GMT", true, true},
      {"[A-Za-z0-9\\-_ ]+$", "http://localhost:8080/", false, true},
      {"[\\P{M}\\p{M}]{1,1024}[^/]$", "http://localhost:8080/", false, true},
      {"[a-zA-Z0-9-_.!*'()/]{1,1024}$", "line one\nline two\r\nline three", true, true},
  };
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    MatchBudget share(kMatchBudgetPerByte * (c.text.size() + 3));
    EXPECT_EQ(backtracking_is_match(*bt, c.text, c.within_share ? &share : nullptr).kind,
              c.matches ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch)
        << c.pattern << " on " << c.text.size() << " bytes";
  }
}

// PCRE2 counts its steps per start position: an unanchored pattern whose every start position
// costs a little under the limit still has to be given up as a whole, not run position after
// position, and one that is cheap at each position still finds its match far into the text.
TEST(PatternEngines, StepLimitCountsEveryStartPositionTogether) {
  BacktrackingSettings settings;
  settings.backtrack_limit = 100'000;
  const auto costly = backtracking("(?:a|a){0,12}(?=c)", settings);
  ASSERT_TRUE(costly && costly->backtracks());
  EXPECT_EQ(backtracking_is_match(*costly, "aaac").kind, MatchOutcome::Kind::Match);
  EXPECT_EQ(backtracking_is_match(*costly, std::string(5000, 'a')).kind, MatchOutcome::Kind::GivenUp);
  const auto cheap = backtracking("(?<=a)b(?=c)", settings);
  ASSERT_TRUE(cheap && cheap->backtracks());
  EXPECT_EQ(backtracking_is_match(*cheap, std::string(50'000, 'a') + "bc").kind, MatchOutcome::Kind::Match);
  EXPECT_EQ(backtracking_is_match(*cheap, std::string(50'000, 'a') + "b").kind, MatchOutcome::Kind::NoMatch);
  // Anchored patterns are searched at the start only, as before.
  const auto anchored = backtracking("^(?=aa)a+$", settings);
  ASSERT_TRUE(anchored && anchored->backtracks());
  EXPECT_EQ(backtracking_is_match(*anchored, std::string(50'000, 'a')).kind, MatchOutcome::Kind::Match);
  EXPECT_EQ(backtracking_is_match(*anchored, "b" + std::string(50'000, 'a')).kind, MatchOutcome::Kind::NoMatch);
}

// A pattern without look-around and back-references runs on the linear-time engine under the
// backtracking settings too; one that engine refuses (a repeat count past its own limit) still
// compiles, on the backtracking engine.
TEST(PatternEngines, BacktrackingSettingsPreferTheLinearTimeEngine) {
  const auto plain = backtracking("^[a-z]+(-[a-z]+)*$");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->backtracks());
  const auto referring = backtracking("^(a)\\1$");
  ASSERT_TRUE(referring);
  EXPECT_TRUE(referring->backtracks());
  const auto counted = backtracking("^.{0,100000}$");
  ASSERT_TRUE(counted);
  EXPECT_TRUE(counted->backtracks());
  EXPECT_TRUE(backtracking_is_match(*counted, std::string(100000, 'a')).matched());
  EXPECT_FALSE(backtracking_is_match(*counted, std::string(100001, 'a')).matched());
}

TEST(PatternEngines, LimitsPastThirtyTwoBitsAreClamped) {
  BacktrackingSettings settings;
  settings.backtrack_limit = UINT64_MAX;
  settings.size_limit = 134217728;
  settings.dfa_size_limit = 134217728;
  const auto bt = backtracking("^(?=a)a+$", settings);
  ASSERT_TRUE(bt);
  EXPECT_TRUE(backtracking_is_match(*bt, std::string(100000, 'a')).matched());
  settings.backtrack_limit = 50;
  const auto small = backtracking("^(?:(?=a)(a|ab))*$", settings);
  ASSERT_TRUE(small);
  EXPECT_EQ(backtracking_is_match(*small, std::string(200, 'a') + "!").kind,
            MatchOutcome::Kind::GivenUp);
}

TEST(PatternEngines, SizeLimitsRefusePrograms) {
  BacktrackingSettings tight_bt;
  tight_bt.size_limit = 64;
  EXPECT_FALSE(backtracking("\\p{L}{5}", tight_bt));
  EXPECT_TRUE(backtracking("\\p{L}{5}"));
  AutomatonSettings tight_au;
  tight_au.size_limit = 1024;
  EXPECT_FALSE(automaton("[a-z]{1000}", tight_au));
  EXPECT_TRUE(automaton("[a-z]{1000}"));
}

TEST(PatternEngines, RefusalsAreTypedErrors) {
  const auto parse = build_backtracking_regex("a(", {});
  ASSERT_FALSE(parse);
  EXPECT_EQ(parse.error().kind, PatternEngineError::Kind::Parse);
  EXPECT_EQ(parse.error().position, 1u);
  const auto lookbehind = build_backtracking_regex("(?<=a+)b", {});
  ASSERT_FALSE(lookbehind);
  EXPECT_EQ(lookbehind.error().kind, PatternEngineError::Kind::Compile);
  EXPECT_FALSE(build_automaton_regex(".{0,100000}", {}));
  // README, Limits: a repeat whose empty iterations a back-reference could tell apart is written
  // out once per iteration of its least count (each copy with groups of its own), as far as PCRE2
  // compiles the program: 2,182 copies of this body, and past that one refusal, whatever the count.
  const auto copied = build_backtracking_regex("^(?:(a)|b|){2182,}\\1$", {});
  ASSERT_TRUE(copied);
  EXPECT_TRUE(backtracking_is_match(**copied, std::string(2181, 'b') + "aa").matched());
  for (const std::string_view too_many : {"^(?:(a)|b|){2183,}\\1$", "^(?:(a)|b|){16000,}\\1$",
                                          "^(?:(a)|b|){65536,}\\1$"}) {
    const auto refused = build_backtracking_regex(too_many, {});
    ASSERT_FALSE(refused) << too_many;
    EXPECT_EQ(refused.error().kind, PatternEngineError::Kind::Compile);
    EXPECT_EQ(refused.error().detail, kTooManyCopies) << too_many;
  }
}

// README, Limits: at most 32,767 capture groups and 2 MiB of pattern on either engine; a pattern
// past either does not compile, with a text that says which.
TEST(PatternEngines, PatternsPastTheirSizeBoundsAreRefused) {
  std::string groups;
  for (std::uint32_t i = 0; i < kMaxCaptures; ++i) groups += "(a)";
  EXPECT_EQ(kMaxCaptures, 32'767u);
  EXPECT_EQ(kMaxPatternBytes, 2'097'152u);
  const auto most = build_backtracking_regex(groups, {});
  ASSERT_TRUE(most);
  EXPECT_EQ(backtracking_is_match(**most, "b").kind, MatchOutcome::Kind::NoMatch);
  EXPECT_TRUE(build_automaton_regex(groups, {}));
  groups += "(a)";
  const auto backtracking_refusal = build_backtracking_regex(groups, {});
  const auto automaton_refusal = build_automaton_regex(groups, {});
  ASSERT_FALSE(backtracking_refusal);
  ASSERT_FALSE(automaton_refusal);
  EXPECT_EQ(backtracking_refusal.error().kind, PatternEngineError::Kind::Compile);
  EXPECT_EQ(backtracking_refusal.error().detail, "too many capture groups: 32768 (at most 32767)");
  EXPECT_EQ(automaton_refusal.error().detail, backtracking_refusal.error().detail);

  const auto too_long = build_backtracking_regex(std::string(kMaxPatternBytes + 1, 'a'), {});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().detail, "pattern too long: 2097153 bytes (at most 2097152)");
  EXPECT_FALSE(build_automaton_regex(std::string(kMaxPatternBytes + 1, 'a'), {}));
}

// The library's default settings compile what the loader's do: patterns up to the length bound,
// a mebibyte and two of literals among them (the linear-time engine is given the loader's memory
// where the settings give none).
TEST(PatternEngines, DefaultSettingsCompilePatternsUpToTheLengthBound) {
  for (const std::size_t length : {std::size_t{1} << 20, kMaxPatternBytes}) {
    const std::string literals(length, 'a');
    const auto built = build_backtracking_regex(literals, {});
    ASSERT_TRUE(built) << length << ": " << built.error().detail;
    EXPECT_FALSE((*built)->backtracks());
    EXPECT_EQ(backtracking_is_match(**built, "b").kind, MatchOutcome::Kind::NoMatch);
    EXPECT_TRUE(build_automaton_regex(literals, {})) << length;
  }
}

// README, Limits: what the backtracking engine compiles of a pattern it alone runs is bounded by
// PCRE2's program size, which a counted repeat of a group passes (it is compiled once per
// iteration) but not a counted repeat of a class; and a look-behind looks back at most 65535
// characters. Past either, one text says which bound, under the default settings and the loader's
// alike.
TEST(PatternEngines, PatternsPastTheBacktrackingEnginesProgramAreRefusedInItsWords) {
  const std::string too_large =
      "pattern too large for the engine: its compiled program passes 64 Ki units (a repeated group, or a class of "
      "many ranges, is compiled once per repeat)";
  const std::string too_long_behind = "look-behind too long for the engine: it may look back at most 65535 characters";
  const BacktrackingSettings loader{kDefaultBacktrackLimit, kDefaultPatternMemory, kDefaultPatternMemory};
  struct Case {
    std::string_view pattern;
    std::string refusal;  // empty: compiles
  };
  const Case cases[] = {
      {"(?<=a)(?:ab){20000}$", too_large},
      {"(?:ab){20000}(?<=b)$", too_large},
      {"(?<=a)(?:\\w|\u00e9){3000}$", too_large},
      {"(?<=a)[ab]{20000}$", ""},
      {"(?<=a{65535})x", ""},
      {"(?<=a{65536})x", too_long_behind},
      {"(?<![a-z]{70000})x$", too_long_behind},
  };
  for (const Case& c : cases) {
    const auto translated = translate_ecma_pattern(c.pattern);
    ASSERT_TRUE(translated) << c.pattern;
    for (const BacktrackingSettings& settings : {BacktrackingSettings{}, loader}) {
      const auto built = build_backtracking_regex(translated->text(), settings);
      if (c.refusal.empty()) {
        EXPECT_TRUE(built) << c.pattern << ": " << built.error().detail;
      } else {
        ASSERT_FALSE(built) << c.pattern;
        EXPECT_EQ(built.error().kind, PatternEngineError::Kind::Compile);
        EXPECT_EQ(built.error().detail, c.refusal) << c.pattern;
      }
    }
  }
  // What compiles answers as ECMA-262 does.
  const auto class_repeat = build_backtracking_regex(translate_ecma_pattern("(?<=a)[ab]{20000}$")->text(), {});
  ASSERT_TRUE(class_repeat);
  const std::string run(20000, 'b');
  EXPECT_TRUE(backtracking_is_match(**class_repeat, "a" + run).matched());
  EXPECT_FALSE(backtracking_is_match(**class_repeat, "b" + run).matched());
  EXPECT_FALSE(backtracking_is_match(**class_repeat, "a" + run.substr(1)).matched());
}

// A pattern of a mebibyte of literals compiles (under the memory limits descriptions are loaded
// with); a pattern past 4 KiB is charged on the linear-time engine its text's bytes times its
// program's instructions (about one per literal), so a text that would keep a thread on every
// literal at each byte is given up while a short one is decided; a large pattern whose program
// is small (the most capture groups, anchored, which never capture there) decides long texts.
// README, Limits (a pattern's own length): 64 units per byte of the text, 64 Mi for the searches
// of one value.
TEST(PatternEngines, SearchesOfVeryLargePatternsAreChargedByTheirPrograms) {
  EXPECT_EQ(kUnmeteredPatternBytes, 4096u);
  EXPECT_EQ(kLinearWorkPerByte, 64u);
  EXPECT_EQ(kLinearWorkBase, std::uint64_t{64} << 20);
  const BacktrackingSettings loader{kDefaultBacktrackLimit, std::uint64_t{128} << 20, std::uint64_t{128} << 20};
  const std::string literals(std::size_t{1} << 20, 'a');
  const auto big = build_backtracking_regex(literals, loader);
  ASSERT_TRUE(big);
  EXPECT_EQ(backtracking_is_match(**big, "b").kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ(backtracking_is_match(**big, "short").kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ(backtracking_is_match(**big, std::string(64, 'a')).kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ(backtracking_is_match(**big, std::string(65, 'a')).kind, MatchOutcome::Kind::GivenUp);
  for (const std::string& text : {std::string(literals.size() - 1, 'a') + "b", "x" + literals}) {
    const MatchOutcome given_up = backtracking_is_match(**big, text);
    EXPECT_EQ(given_up.kind, MatchOutcome::Kind::GivenUp);
    ASSERT_TRUE(given_up.error);
    EXPECT_EQ(given_up.error->detail, "match work limit exceeded");
  }
  // A million literals (a program of a few instructions more): 64 Mi units pay for a text of 67
  // bytes beyond what those bytes pay themselves (67 * (1,000,0xx - 64) < 64 Mi < 68 * ...).
  const auto million = build_backtracking_regex(std::string(1'000'000, 'a'), loader);
  ASSERT_TRUE(million);
  EXPECT_EQ(backtracking_is_match(**million, std::string(67, 'a')).kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ(backtracking_is_match(**million, std::string(68, 'a')).kind, MatchOutcome::Kind::GivenUp);
  // The searches of one piece of work share the 64 Mi: a second text of 40 bytes is given up
  // where a fresh budget decides it; the budget's other units are not drawn on.
  MatchBudget shared;
  EXPECT_EQ(backtracking_is_match(**million, std::string(40, 'a'), &shared).kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ(backtracking_is_match(**million, std::string(40, 'a'), &shared).kind, MatchOutcome::Kind::GivenUp);
  EXPECT_EQ(shared.left(), kMatchBudgetBase);
  MatchBudget fresh;
  EXPECT_EQ(backtracking_is_match(**million, std::string(40, 'a'), &fresh).kind, MatchOutcome::Kind::NoMatch);

  std::string groups = "^";
  for (std::uint32_t i = 0; i < kMaxCaptures; ++i) groups += "(a)";
  const auto captures = build_backtracking_regex(groups + "$", loader);
  ASSERT_TRUE(captures);
  MatchBudget budget;
  EXPECT_EQ(backtracking_is_match(**captures, std::string(kMaxCaptures, 'a'), &budget).kind, MatchOutcome::Kind::Match);
  EXPECT_EQ(backtracking_is_match(**captures, std::string(kMaxCaptures, 'a') + "a", &budget).kind,
            MatchOutcome::Kind::NoMatch);
  // An allow-list of 600 names, anchored, on 250 of them (the last ones, which the backtracking
  // engine's first run does not reach): its program of about 13,000 instructions on 3,249 bytes.
  std::string names;
  std::string value;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "R" + std::to_string(i % 7) + "/Place_" + std::to_string(i);
    names += (i == 0 ? "" : "|") + name;
    if (i >= 350) value += (i == 350 ? "" : ",") + name;
  }
  const auto allow_list = build_backtracking_regex("^(?:" + names + ")(?:,(?:" + names + "))*$", loader);
  ASSERT_TRUE(allow_list);
  MatchBudget list_budget;
  EXPECT_EQ(backtracking_is_match(**allow_list, value, &list_budget).kind, MatchOutcome::Kind::Match);
  // Its near miss decides on a budget of its own; on the one the match drew on, what is left of the
  // 64 Mi does not pay for a second search of that size.
  MatchBudget miss_budget;
  EXPECT_EQ(backtracking_is_match(**allow_list, value + ",Nowhere", &miss_budget).kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ(backtracking_is_match(**allow_list, value + ",Nowhere", &list_budget).kind, MatchOutcome::Kind::GivenUp);
  // A pattern of up to 4 KiB is not charged, whatever its text.
  const auto small = build_backtracking_regex(std::string(4096, 'a'), {});
  ASSERT_TRUE(small);
  EXPECT_EQ(backtracking_is_match(**small, std::string(4095, 'a') + "b").kind, MatchOutcome::Kind::NoMatch);
  const auto counted = build_backtracking_regex("(?:\\n|^)[^\\n]{0,2047}\\b$", {});
  ASSERT_TRUE(counted);
  EXPECT_EQ(backtracking_is_match(**counted, "55\u00e9" + std::string(2000, 'a')).kind, MatchOutcome::Kind::Match);
}

TEST(PatternEngines, ShortPatternsOfManyUnicodeClassesAreRefusedNotExpanded) {
  std::string pattern = "(?=ab)";
  for (int i = 0; i < 3000; ++i) pattern += "\\w";
  EXPECT_FALSE(backtracking(pattern));
  std::string properties;
  for (int i = 0; i < 3000; ++i) properties += "\\p{L}";
  EXPECT_FALSE(automaton(properties));
  EXPECT_TRUE(automaton("\\p{L}\\p{L}"));
}

// All-ASCII subjects skip the engine's UTF-8 check; anything else keeps it, so ill-formed UTF-8 is
// still an engine error wherever the stray byte sits (inside or past the first 32-byte block), and
// well-formed text matches by code point.
TEST(PatternEngines, SubjectsOutsideAsciiKeepTheUtf8Check) {
  const auto bt = backtracking("^.{3}x*$");
  ASSERT_TRUE(bt);
  struct Case {
    std::string text;
    MatchOutcome::Kind kind;
  };
  const std::string block(40, 'x');
  const Case cases[] = {
      {"abc", MatchOutcome::Kind::Match},
      {"abc" + block, MatchOutcome::Kind::Match},
      {"ab", MatchOutcome::Kind::NoMatch},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", MatchOutcome::Kind::Match},
      {"\xC3\xA9\xC3\xA9\xC3\xA9" + block, MatchOutcome::Kind::Match},
      {"ab\xFF", MatchOutcome::Kind::EngineError},
      {"abc" + block + "\x80", MatchOutcome::Kind::EngineError},
      {"abc" + std::string(29, 'x') + "\xC3" + block, MatchOutcome::Kind::EngineError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backtracking_is_match(*bt, c.text).kind, c.kind) << c.text;
  }
  // Short subjects too, which the scan reads in overlapping words: one stray byte at each place of
  // each length up to 20.
  for (std::size_t length = 3; length <= 20; ++length) {
    const std::string clean(length, 'x');
    EXPECT_EQ(backtracking_is_match(*bt, clean).kind, MatchOutcome::Kind::Match) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string stray = clean;
      stray[at] = '\xFF';
      EXPECT_EQ(backtracking_is_match(*bt, stray).kind, MatchOutcome::Kind::EngineError) << length << " " << at;
    }
  }
}

TEST(PatternEngines, OneHandleServesManyThreads) {
  const auto bt = backtracking("^(\\d+)-\\1$");
  const auto au = automaton("^[a-z]+\\d$");
  ASSERT_TRUE(bt && au);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i + t);
        if (!backtracking_is_match(*bt, n + "-" + n).matched()) ++wrong;
        if (backtracking_is_match(*bt, n + "-x").matched()) ++wrong;
        if (!automaton_is_match(*au, "abc" + std::to_string(i % 10)).matched()) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Every thread keeps its own match state, and each run its own limits: runs of one handle with a
// small step limit and one with the default limit, over texts of many lengths (every budget of the
// first run), interleaved on one thread and then on several at once, each give their own answer
// whatever ran before them.
TEST(PatternEngines, EachRunKeepsItsOwnLimits) {
  BacktrackingSettings small_settings;
  small_settings.backtrack_limit = 50;
  const auto small = backtracking("^(?:(?=a)(a|ab))*$", small_settings);
  const auto full = backtracking("^(?:(?=a)(a|ab))*$");
  ASSERT_TRUE(small && small->backtracks());
  ASSERT_TRUE(full && full->backtracks());
  struct Case {
    const BacktrackingRegex* regex;
    std::string text;
    MatchOutcome::Kind kind;
  };
  std::vector<Case> cases;
  const std::string hard = std::string(200, 'a') + "!";
  for (const int count : {1, 2, 3, 4, 7, 8, 63, 64, 1000, 4095, 4096, 20'000}) {
    const auto length = static_cast<std::size_t>(count);
    cases.push_back({small.get(), hard, MatchOutcome::Kind::GivenUp});
    cases.push_back({full.get(), std::string(length, 'a'), MatchOutcome::Kind::Match});
    cases.push_back({small.get(), "aab", MatchOutcome::Kind::Match});
    cases.push_back({full.get(), std::string(length, 'a') + "!", MatchOutcome::Kind::NoMatch});
    cases.push_back({full.get(), hard, MatchOutcome::Kind::NoMatch});
  }
  auto wrong_answers = [&cases] {
    int wrong = 0;
    for (const Case& c : cases) wrong += backtracking_is_match(*c.regex, c.text).kind != c.kind ? 1 : 0;
    return wrong;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backtracking_is_match(*c.regex, c.text).kind, c.kind)
        << (c.regex == small.get() ? "small limit" : "default limit") << " on " << c.text.size() << " bytes";
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) wrong += wrong_answers();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// An unanchored pattern is searched at every start position, whatever the text's length: short
// texts first try the pattern as written (a try that may give up where a start position costs
// more steps than it allows), longer ones the whole-search form; each gives the same answer.
TEST(PatternEngines, UnanchoredSearchesAnswerAtEveryLength) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  struct Case {
    std::string_view pattern;
    std::function<bool(const std::string&)> matches;
  };
  const Case cases[] = {
      {"foo", [](const std::string& t) { return t.find("foo") != std::string::npos; }},
      {"[a-z]+x", [](const std::string& t) {
         for (std::size_t i = 1; i < t.size(); ++i) {
           if (t[i] == 'x' && t[i - 1] >= 'a' && t[i - 1] <= 'z') return true;
         }
         return false;
       }},
      {"x(?=y)", [](const std::string& t) { return t.find("xy") != std::string::npos; }},
      {"(?<=a)b", [](const std::string& t) { return t.find("ab") != std::string::npos; }},
      {"\\bfoo", [&word](const std::string& t) {
         for (std::size_t at = t.find("foo"); at != std::string::npos; at = t.find("foo", at + 1)) {
           if (at == 0 || !word(t[at - 1])) return true;
         }
         return false;
       }},
      // Hundreds of steps at each start position (more than the short try allows).
      {"(?:a|a){0,7}(?=c)", [](const std::string& t) { return t.find('c') != std::string::npos; }},
  };
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    for (const std::size_t length : {0U, 1U, 2U, 15U, 16U, 31U, 32U, 60U, 62U, 63U, 64U, 100U}) {
      for (const std::string_view tail : {"", "foo", " foo", "xy", "ab", "c", "zx", "b"}) {
        const std::string text = std::string(length, 'a') + std::string(tail);
        const MatchOutcome outcome = backtracking_is_match(*bt, text);
        EXPECT_EQ(outcome.kind, c.matches(text) ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch)
            << c.pattern << " on " << text;
      }
    }
  }
}

// Unanchored searches over long texts: a pattern whose matches are of bounded length runs as
// written, under a step limit per start position that it may run out of anywhere in the text
// (then the other runs decide); every answer must be the one the rule gives, at every length.
TEST(PatternEngines, UnanchoredSearchesAnswerOnLongTexts) {
  const auto contains = [](std::string_view needle) {
    return [needle](const std::string& t) { return t.find(needle) != std::string::npos; };
  };
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  struct Case {
    std::string_view pattern;
    std::function<bool(const std::string&)> matches;
    bool may_give_up = false;  // look-around: the backtracking engine alone runs it
  };
  const Case cases[] = {
      {"foo", contains("foo")},
      {"a{2,5}b", contains("aab")},
      {"[0-9]{3}-[0-9]{4}", [](const std::string& t) {
         const auto digits = [&t](std::size_t from, std::size_t n) {
           for (std::size_t i = from; i < from + n; ++i) {
             if (t[i] < '0' || t[i] > '9') return false;
           }
           return true;
         };
         for (std::size_t i = 0; i + 8 <= t.size(); ++i) {
           if (t[i + 3] == '-' && digits(i, 3) && digits(i + 4, 4)) return true;
         }
         return false;
       }},
      {"\\bfoo\\b", [&word](const std::string& t) {
         for (std::size_t at = t.find("foo"); at != std::string::npos; at = t.find("foo", at + 1)) {
           if ((at == 0 || !word(t[at - 1])) && (at + 3 == t.size() || !word(t[at + 3]))) return true;
         }
         return false;
       }},
      {"foo$", [](const std::string& t) { return t.ends_with("foo"); }},
      {"x|^foo", [](const std::string& t) { return t.starts_with("foo") || t.find('x') != std::string::npos; }},
      {"\u00e9{2}", contains("\xc3\xa9\xc3\xa9")},
      // A repeat at the end of a pattern, which an unanchored search may take at its least count,
      // and patterns of unbounded length besides.
      {"[0-9]+", [](const std::string& t) { return t.find_first_of("0123456789") != std::string::npos; }},
      {"x[a-z]*", contains("x")},
      {"(?:ab){2,}", contains("abab")},
      {"foo(?:bar)*|[0-9]{2,}", [](const std::string& t) {
         for (std::size_t i = 0; i + 1 < t.size(); ++i) {
           if (std::isdigit(static_cast<unsigned char>(t[i])) != 0 &&
               std::isdigit(static_cast<unsigned char>(t[i + 1])) != 0) {
             return true;
           }
         }
         return t.find("foo") != std::string::npos;
       }},
      {"[a-z]+@x", [](const std::string& t) {
         for (std::size_t at = t.find("@x"); at != std::string::npos; at = t.find("@x", at + 1)) {
           if (at > 0 && t[at - 1] >= 'a' && t[at - 1] <= 'z') return true;
         }
         return false;
       }},
      {"a+b+", contains("ab")},
      {"(?:ab)+c|x[0-9]*", [](const std::string& t) {
         return t.find("abc") != std::string::npos || t.find('x') != std::string::npos;
       }},
      // Hundreds of steps at a start position on a run of "a": past the limit of the try as
      // written wherever such a run starts.
      {"(?:a|a){0,7}c", contains("c")},
      // Matches of unbounded length, and look-around: never tried as written on these lengths.
      {"fo+ ", [](const std::string& t) {
         for (std::size_t at = t.find("fo"); at != std::string::npos; at = t.find("fo", at + 1)) {
           const std::size_t end = t.find_first_not_of('o', at + 1);
           if (end != std::string::npos && t[end] == ' ') return true;
         }
         return false;
       }},
      {"(?<=a)b", contains("ab"), true},
  };
  const std::string_view fills[] = {"a", "bo fo 55-12 \xc3\xa9 "};
  const std::string_view tails[] = {"", "foo", " foo ", "555-1234", "aab", "x", "aaaaaaaac", "\xc3\xa9\xc3\xa9", "ab", "fo ",
                                    "ab@x", "ababc", "xyz", "9"};
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    for (const std::size_t length : {64U, 65U, 1000U, 4096U, 65536U, 1U << 20}) {
      for (const std::string_view fill : fills) {
        std::string text;
        while (text.size() < length) text.append(fill);
        text.resize(length);
        if (fill.size() > 1) text.back() = ' ';  // never the half of a character
        for (const std::string_view tail : tails) {
          for (const bool at_start : {false, true}) {
            const std::string subject = at_start ? std::string(tail) + text : text + std::string(tail);
            const MatchOutcome outcome = backtracking_is_match(*bt, subject);
            if (c.may_give_up && outcome.kind == MatchOutcome::Kind::GivenUp) continue;
            EXPECT_EQ(outcome.kind, c.matches(subject) ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch)
                << c.pattern << " on " << subject.size() << " bytes, tail " << tail
                << (at_start ? " first" : " last");
          }
        }
      }
    }
  }
}

// Groups that nothing refers to capture nothing on the backtracking engine; groups a
// back-reference compares, and the shared subpatterns of long classes (called by group number),
// keep theirs.
TEST(PatternEngines, GroupsAnswerWithAndWithoutReferences) {
  const MatchCase cases[] = {
      {"^(?=[a-z])([a-z]+)(-[a-z]+)*$", "ab-cd-e", true},
      {"^(?=[a-z])([a-z]+)(-[a-z]+)*$", "ab-", false},
      {"(?<=([ab]))(c)", "xbc", true},
      {"^(?!-)(\\p{L}+[- ]?){1,20}$", "caf\u00e9 au-lait", true},
      {"^(?!-)(\\p{L}+[- ]?){1,20}$", "-caf\u00e9", false},
      {"^(?=.)(a)(b)?\\1$", "aba", true},
      {"^(?=.)(a)(b)?\\1$", "aa", true},
      {"^(?=.)(a)(b)?\\1$", "abb", false},
      {"^(\\p{L})(\\p{L}*)\\1$", "\u00e9a\u00e9", true},
      {"^(\\p{L})(\\p{L}*)\\1$", "\u00e9ab", false},
  };
  expect_decided(cases, true);
}

// A counted step of the backtracking engine may cost a pass over the text besides itself (a
// back-reference comparing a long capture, a look-ahead scanning the rest of the text from every
// position). That work is metered: such searches are given up within the work allowance instead
// of running for minutes, while the same patterns on texts they handle cheaply are still decided,
// far into long texts.
TEST(PatternEngines, WorkBesidesCountedStepsIsMetered) {
  struct Case {
    std::string_view pattern;
    std::string text;
    MatchOutcome::Kind kind;
  };
  const std::string word(100'000, 'w');
  const Case cases[] = {
      {"^(a+)\\1+$", std::string((1 << 18) - 1, 'a') + "!", MatchOutcome::Kind::GivenUp},
      {"^(a+)\\1+$", std::string(1 << 20, 'a') + "!", MatchOutcome::Kind::GivenUp},
      {"^(a+)\\1+$", "aaaaaa", MatchOutcome::Kind::Match},
      {"^(a+)\\1+$", "a", MatchOutcome::Kind::NoMatch},
      {"^(a+?)\\1+$", std::string((1 << 18) - 1, 'a') + "!", MatchOutcome::Kind::GivenUp},
      {"^(a+?)\\1{2,}$", "aaaaaaaaa", MatchOutcome::Kind::Match},
      {"(?i:^(a+)\\1+$)", std::string((1 << 18) - 1, 'A') + "!", MatchOutcome::Kind::GivenUp},
      {"(?i:^(a+)\\1+$)", "aAaAaA", MatchOutcome::Kind::Match},
      {"^[{}]*(?<![{])([a-z]{2,})\\1$", "{}{}abcabc", MatchOutcome::Kind::Match},
      {"^(?:(?![{]b)[\\s\\S])*?$", std::string(100'000, 'a') + "{c", MatchOutcome::Kind::Match},
      {"^(?:(?![{]b)[\\s\\S])*?$", std::string(100'000, 'a') + "{b", MatchOutcome::Kind::NoMatch},
      {"^(a)(?:\\1|b)*$", "a" + std::string(20'000, 'b') + "c", MatchOutcome::Kind::NoMatch},
      {"^(a)(?:\\1|b){2,}$", "a" + std::string(20'000, 'b') + "a", MatchOutcome::Kind::Match},
      {"^(\\w+) \\1$", word + " " + word, MatchOutcome::Kind::Match},
      {"^(\\w+) \\1$", word + " " + word + "x", MatchOutcome::Kind::NoMatch},
      {"(?=(?:yy|z)*x)y", std::string(200'000, 'y') + "!", MatchOutcome::Kind::GivenUp},
      {"(?=(?:yy|z)*x)y", std::string(200'000, 'y') + "x", MatchOutcome::Kind::Match},
      {"(?=[\\s\\S]*x)y", std::string(200'000, 'y') + "!", MatchOutcome::Kind::NoMatch},
      {"(?=[\\s\\S]*x)y", std::string(200'000, 'y') + "x", MatchOutcome::Kind::Match},
      {"(?<=a)b(?=c)", std::string(200'000, 'a') + "bc", MatchOutcome::Kind::Match},
      {"^(?:(?!ab)[\\s\\S])*$", std::string(100'000, 'a') + "c", MatchOutcome::Kind::Match},
      {"^(?:(?!ab)[\\s\\S])*$", std::string(100'000, 'a') + "b", MatchOutcome::Kind::NoMatch},
  };
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt && bt->backtracks()) << c.pattern;
    const MatchOutcome outcome = backtracking_is_match(*bt, c.text);
    EXPECT_EQ(outcome.kind, c.kind) << c.pattern << " on " << c.text.size() << " bytes";
    if (c.kind == MatchOutcome::Kind::GivenUp && outcome.error) {
      EXPECT_EQ(outcome.error->kind, PatternEngineError::Kind::Execute);
    }
  }
}

// README, Limits (one pattern match): a repeat that a search runs again from each start position
// (inside a look-ahead or a capture) is counted again each time, so that a search whose work grows
// with the square of the text is given up within 2 Mi + 20 units per byte, where it was decided
// only after seconds; on short texts it is decided. A search that leads with a look-ahead over a
// run of one class steps over the run where the look-ahead fails, and is decided at any length.
TEST(PatternEngines, RepeatsRunAgainFromEachStartAreMetered) {
  EXPECT_EQ(kDefaultBacktrackLimit, 1'000'000u);
  const std::string run(1 << 20, 'a');
  const std::string digit = run + "1";
  const std::string space = run + " ";
  const std::string b_digit = run + "b1";
  const std::string b_after = run + "1 b";
  const std::string spaced = " " + run + " ";
  const MatchCase stepped_over[] = {
      {"(?=[a-z]+\\d)", run, false},        {"(?=[a-z]+\\d)", digit, true},
      {"(?=\\w+\\s)\\w", run, false},       {"(?=\\w+\\s)\\w", space, true},
      {"(?!\\w*\\d)b", b_digit, false},     {"(?!\\w*\\d)b", b_after, true},
      {"(?!.*\\s)", space, true},           {"(?!.*\\s)\\S+", spaced, false},
  };
  expect_decided(stepped_over, true);
  const std::string_view patterns[] = {"(?=(?:\\w\\w)+\\d)", "(?=(?:[a-z]{2})+\\s)\\w", "(\\w+)\\s\\1$"};
  for (const std::string_view pattern : patterns) {
    const auto bt = backtracking(pattern);
    ASSERT_TRUE(bt && bt->backtracks()) << pattern;
    EXPECT_EQ(backtracking_is_match(*bt, std::string(300, 'a')).kind, MatchOutcome::Kind::NoMatch) << pattern;
    EXPECT_EQ(backtracking_is_match(*bt, std::string(1 << 16, 'a')).kind, MatchOutcome::Kind::GivenUp)
        << pattern;
  }
  const auto lookahead = backtracking("(?=[a-z]+\\d)");
  EXPECT_TRUE(backtracking_is_match(*lookahead, std::string(1 << 16, 'a') + "1").matched());
}

// The repeats inside a repeated group are charged at every iteration, also where the group's body
// holds a look-ahead (which takes the position back) or the group repeats lazily: such searches
// are given up once their work passes the bound, and decided on short texts. README, Limits (one
// pattern match): two shapes whose searches try every way to split the string are given up on
// short strings too (V8: no match, and a match).
TEST(PatternEngines, RepeatedGroupsAreMeteredAtEveryIteration) {
  struct Case {
    std::string_view pattern;
    std::string unit;
    std::size_t count;
    std::string_view tail;
    MatchOutcome::Kind kind;
  };
  const Case cases[] = {
      {"(?:a(?=[a-z]+))*\\d", "a", 100, "", MatchOutcome::Kind::NoMatch},
      {"(?:a(?=[a-z]+))*\\d", "a", 300, "", MatchOutcome::Kind::GivenUp},
      {"^(?!d-)([\\da-zA-Z]+)([-]*[\\da-zA-Z])*$", "a", 100, "!", MatchOutcome::Kind::NoMatch},
      // (Look-aheads at the start of the text before a rest without any: the linear-time engine
      // decides them in parts.)
      {"^(?!d-)([\\da-zA-Z]+)([-]*[\\da-zA-Z])*$", "a", 1000, "!", MatchOutcome::Kind::NoMatch},
      {"^(?!d-)([\\da-zA-Z]+)([-]*[\\da-zA-Z])*$", "a", 1000, "", MatchOutcome::Kind::Match},
      {"^(?=a)(?:[a-z]*?b)*?\\d", "ab", 10, "", MatchOutcome::Kind::NoMatch},
      {"^(?=a)(?:[a-z]*?b)*?\\d", "ab", 3000, "", MatchOutcome::Kind::NoMatch},
      {"^(?=a)(?:[a-z]*?b)*?\\d", "ab", 3000, "1", MatchOutcome::Kind::Match},
      {"^a(?=b)(?:[a-z]*?b)*?\\d", "ab", 10, "", MatchOutcome::Kind::NoMatch},
      {"^a(?=b)(?:[a-z]*?b)*?\\d", "ab", 3000, "", MatchOutcome::Kind::GivenUp},
      {"^a(?=b)(?:[a-z]*?b)*?\\d", "ab", 3000, "1", MatchOutcome::Kind::Match},
      {"((\\1(x))+){2,}\\u0063(\\1)", "x", 15, "c", MatchOutcome::Kind::GivenUp},
      {"(?:((\\n)?\\u{62}?){0,3}){2,}\\2$", "bbbbbb\nb\nbb\n", 1, "", MatchOutcome::Kind::GivenUp},
      // A look-ahead that scans to the end of the text from every start position, on a long
      // string it finds nothing in.
      {"(\\d{17}|(?=[^A-Za-z]*[A-Za-z][^A-Za-z]*$)[0-9A-Za-z]{17})", "-42", 300, "", MatchOutcome::Kind::NoMatch},
      {"(\\d{17}|(?=[^A-Za-z]*[A-Za-z][^A-Za-z]*$)[0-9A-Za-z]{17})", "-42", 3334, "", MatchOutcome::Kind::GivenUp},
  };
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt && bt->backtracks()) << c.pattern;
    std::string text;
    for (std::size_t i = 0; i < c.count; ++i) text += c.unit;
    text += c.tail;
    EXPECT_EQ(backtracking_is_match(*bt, text).kind, c.kind) << c.pattern << " on " << text.size() << " bytes";
  }
}

// Under the backtracking settings a pattern without look-around and back-references is never
// given up: where the backtracking engine's first run stops, the linear-time engine decides, the
// automaton blow-up shapes included (searched from the end of the text), whatever the text's size.
TEST(PatternEngines, LinearPatternsAreAlwaysDecided) {
  std::string random_ab;
  unsigned state = 7;
  for (int i = 0; i < (1 << 20); ++i) {
    state = state * 1103515245u + 12345u;
    random_ab.push_back((state >> 16) & 1 ? 'a' : 'b');
  }
  const std::string twenty = "abababababababababab";
  struct Case {
    std::string_view pattern;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {"(a|b)*a(a|b){20}c", random_ab + "!", false},
      {"(a|b)*a(a|b){20}c", random_ab + "a" + twenty + "c", true},
      {"(a|b)*a(a|b){20}c", "a" + twenty + "c" + random_ab, true},
      {"[ab]{20}a[ab]*c", random_ab + "c", true},
      {"^(a|aa)+$", std::string(5000, 'a'), true},
      {"^(a|aa)+$", std::string(5000, 'a') + "!", false},
      {"(x+x+)+y", std::string(5000, 'x') + "y", true},
      {"(x+x+)+y", std::string(5000, 'x') + "zy", false},
      {"\\d*\\d*x", std::string(20'000, '1') + "!", false},
      {"\\d*\\d*x", std::string(20'000, '1') + "x", true},
      {"^[a-z]*[a-z]*[a-z]*[a-z]*x", std::string(2000, 'a'), false},
  };
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    EXPECT_FALSE(bt->backtracks()) << c.pattern;
    const MatchOutcome outcome = backtracking_is_match(*bt, c.text);
    EXPECT_EQ(outcome.kind, c.matches ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch)
        << c.pattern << " on " << c.text.size() << " bytes";
  }
}

// Searches that share a budget: once it is spent, each search does only the work its own text
// pays for, so a search that needs more is given up; a search that needs little is decided
// whatever is left, and so is any pattern the linear-time engine takes. A budget of the base alone
// lets one search go as far as a search without one.
// README, Limits (all the matches of one value): 2.25 Mi + 384 units per byte.
TEST(PatternEngines, SearchesSharingABudgetStopAtIt) {
  EXPECT_EQ(kMatchBudgetBase, std::uint64_t{9} << 18);
  EXPECT_EQ(kMatchBudgetPerByte, 384u);
  const std::string hostile = std::string(23, 'a') + "!";
  const auto reference = backtracking("^((a)\\2?)+$");
  const auto lookahead = backtracking("(a|a)*(?=c)");
  ASSERT_TRUE(reference && reference->backtracks() && lookahead && lookahead->backtracks());

  // One search: the base lets it run as it runs alone (where it is given up all the same).
  MatchBudget one(kMatchBudgetBase);
  EXPECT_EQ(backtracking_is_match(*reference, hostile, &one).kind, MatchOutcome::Kind::GivenUp);
  EXPECT_EQ(backtracking_is_match(*reference, hostile).kind, MatchOutcome::Kind::GivenUp);
  EXPECT_LT(one.left(), kMatchBudgetBase / 8) << "the search spent what a lone search spends";

  // A thousand searches of a spent budget: each given up, none spends more.
  MatchBudget spent(0);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(backtracking_is_match(*reference, hostile, &spent).kind, MatchOutcome::Kind::GivenUp);
    ASSERT_EQ(backtracking_is_match(*lookahead, std::string(16, 'a'), &spent).kind,
              MatchOutcome::Kind::GivenUp);
  }
  EXPECT_EQ(spent.left(), 0u);

  // What the same patterns decide on short work, and ordinary look-around and back-reference
  // patterns on ordinary texts, is decided with nothing left, and as without a budget.
  const std::string user = "user.name." + std::string(27, '4') + std::string(27, '2');
  struct Decided {
    std::string_view pattern;
    std::string text;
    bool matches;
  };
  const Decided decided[] = {
      {"^((a)\\2?)+$", "aaaa", true},
      {"^((a)\\2?)+$", "aab", false},
      {"(a|a)*(?=c)", "aac", true},
      {"^(?=.*[A-Z])(?=.*\\d)(?=.*[a-z]).{8,}$", "Passw0rdIsLong", true},
      {"^(?=.*[A-Z])(?=.*\\d)(?=.*[a-z]).{8,}$", "PASSWORD1234567890abc", true},
      {"^(?=.*[A-Z])(?=.*\\d)(?=.*[a-z]).{8,}$", std::string(57, 'a'), false},
      {"^(?=.*[A-Z])(?=.*\\d)(?=.*[a-z]).{8,}$", std::string(500, 'a') + "B1", true},
      {"^(?=.{1,253}$)(?!-)[A-Za-z0-9-]{1,63}(\\.[A-Za-z0-9-]{1,63})*$", "a.b.c.d.e.f.g.h.i.j.k.l", true},
      {"^(?=.{1,253}$)(?!-)[A-Za-z0-9-]{1,63}(\\.[A-Za-z0-9-]{1,63})*$", "bad..host", false},
      {"(?<=\\s|^)#\\w+", "hello #tag", true},
      {"(?<=\\s|^)#\\w+", "no tags here at all in this sentence, #", false},
      {"(?<=^|,)x", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,x", true},
      {"(?<=^|,)x", std::string(100, 'b'), false},
      {"(?<!\\w)\\d+", "abc 123", true},
      {"^(?!000|666|9\\d{2})\\d{3}-(?!00)\\d{2}-(?!0000)\\d{4}$", "123-45-6789", true},
      {"^(\\w+)\\s\\1$", "hello hello", true},
      {"^(\\w+)\\s\\1$", std::string(300, 'w') + " " + std::string(300, 'w'), true},
      {"^(a+)+$", hostile, false},
      {"(x+x+)+y", std::string(5000, 'x') + "zy", false},
      // README (all the matches of one value): rules a string must meet somewhere in it, on
      // strings of up to 256 characters, and a single string of 10,000.
      {"(?=.*\\d)", std::string(256, 'a'), false},
      {"(?=.*\\d)", std::string(255, 'a') + "1", true},
      {"(?=.*\\d)(?=.*[a-z])", std::string(256, 'Q'), false},
      {"(?=.*[A-Z])(?=.*[0-9]).{8,}", std::string(256, 'a'), false},
      {"(?=\\S+@)", std::string(256, 'a'), false},
      {"(?=[^@]+@)", user, false},
      {"(?=[\\w.]+@)", user, false},
      {"(\\w+)\\.\\1$", user, false},
      {"(\\w+)\\.\\1$", "user.name.name", true},
      {"(?=[a-z]+\\d)", user, false},
      {"(?!.*\\s)", std::string(10'000, 'a'), true},
      {"(?!.*\\s)\\S+", std::string(10'000, 'a'), true},
      {"(?!.*\\s)\\S+", std::string(10'000, 'a') + " ", false},
      {"(?!.*\\s)\\S+", " " + std::string(10'000, 'a') + " ", false},
  };
  for (const Decided& c : decided) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    MatchBudget none(0);
    const MatchOutcome alone = backtracking_is_match(*bt, c.text);
    const MatchOutcome shared = backtracking_is_match(*bt, c.text, &none);
    EXPECT_EQ(alone.kind, c.matches ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch)
        << c.pattern << " on " << c.text;
    EXPECT_EQ(shared.kind, alone.kind) << c.pattern << " on " << c.text;
  }
}

// README, Limits (all the matches of one value): patterns of real descriptions that scan on from
// every start position decide within a body's share of the budget, however many strings the body
// holds (a budget of the body's bytes alone, without the base, stands for a body of 10,000); near
// misses that make a pattern backtrack over the square of the string are given up there. The
// answers are V8's.
TEST(PatternEngines, RealPatternsDecideWithinABodysShare) {
  const std::string dotted =
      "quick.dog.quick.elit.amet.quick.quick.lorem.consectetur.adipiscing.ipsum.quick.quick.lazy.over.sed.amet."
      "lazy.do.dog.brown.dolor.@example.com";
  std::string words;
  while (words.size() < 256) words += "tempor tempor quick ipsum dog consectetur ";
  words.resize(256);
  const std::string near_miss = std::string(255, 'a') + "!";
  const std::string email =
      "(?=.{0,80}$)[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@"
      "(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?";
  const std::string role =
      "(^$|(?!.*\\/aws-service-role\\/.*)arn:aws:iam:[A-Za-z0-9_\\/.-]{0,63}:[A-Za-z0-9_\\/.-]{0,63}:"
      "[A-Za-z0-9][A-Za-z0-9:_\\/+=,@.-]{0,1023})";
  struct Case {
    std::string_view pattern;
    const std::string& text;
    MatchOutcome::Kind kind;
  };
  const Case cases[] = {
      {email, dotted, MatchOutcome::Kind::NoMatch},
      {email, words, MatchOutcome::Kind::NoMatch},
      {role, words, MatchOutcome::Kind::NoMatch},
      {role, near_miss, MatchOutcome::Kind::NoMatch},
      {"^(?!svc-)[a-zA-Z0-9]+[a-zA-Z0-9-_ ]+$", near_miss, MatchOutcome::Kind::NoMatch},
      {"(?![0-9_])\\w+$|^_\\w*[a-zA-Z0-9]\\w*", near_miss, MatchOutcome::Kind::NoMatch},
      {"^(?!d-)([\\da-zA-Z]+)([-]*[\\da-zA-Z])*$", near_miss, MatchOutcome::Kind::NoMatch},
  };
  constexpr int kCopies = 24;
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    MatchBudget share(kMatchBudgetPerByte * kCopies * (c.text.size() + 3));
    int as_said = 0;
    for (int i = 0; i < kCopies; ++i) as_said += backtracking_is_match(*bt, c.text, &share).kind == c.kind;
    // (Given up: the budget runs out within the first few copies, and the rest are given up too.)
    EXPECT_GE(as_said, c.kind == MatchOutcome::Kind::GivenUp ? kCopies - 2 : kCopies) << c.pattern << " on " << c.text;
  }
}

// Patterns whose look-arounds the linear-time engine decides in parts: look-aheads at the start of
// the text, a guard on the length of the rest, "(?!.*X)" before the rest, a one-character
// look-ahead before a class, and alternatives of those. Long texts on which trying every start
// position (or backtracking from the start) would not end within the limits; the answers are
// JavaScript's. A text that does not fit a shape (a line break where "." stops) is left to the
// other runs. Each is searched alone and, with a body's budget, among copies of itself.
TEST(PatternEngines, LookAroundsDecidedInPartsAnswerAsWritten) {
  const std::string role =
      "(^$|(?!.*\\/aws-service-role\\/.*)arn:aws:iam:[A-Za-z0-9_\\/.-]{0,63}:[A-Za-z0-9_\\/.-]{0,63}:"
      "[A-Za-z0-9][A-Za-z0-9:_\\/+=,@.-]{0,1023})";
  const std::string guard =
      "(?=.{0,2048}$)(arn:aws:iam::\\d{12}:role/([-+=,.@_a-zA-Z0-9]+/)*)?[-+=,.@_a-zA-Z0-9]{1,64}";
  const std::string dashed = "^(?!d-)([\\da-zA-Z]+)([-]*[\\da-zA-Z])*$";
  const std::string internal = "^(?!internal-)[a-zA-Z0-9]+[a-zA-Z0-9-_ ]+.*[^-]$";
  const std::string word = "(?![0-9_])\\w+$|^_\\w*[a-zA-Z0-9]\\w*";
  const std::string spaced = "(?!.* {2})[a-zA-Z0-9_-][ a-zA-Z0-9_-]*[a-zA-Z0-9_-]";
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      // At the start of the text.
      {dashed, times("a", 255) + "!", false},
      {dashed, "d-" + times("a", 300), false},
      {dashed, "d" + times("a-", 300) + "a", true},
      {internal, times("dog-tempor-", 800) + "-", false},
      {internal, "internal-" + times("dog-tempor-", 800) + "x", false},
      {internal, "internal" + times("dog-tempor-", 800) + "x", true},
      {"^(?=.*\\d)(?=.*[a-z])[a-z0-9]{8,}$", times("a", 5000) + "1", true},
      {"^(?=.*\\d)(?=.*[a-z])[a-z0-9]{8,}$", times("a", 5000), false},
      // A guard on the length of the rest.
      {guard, times("!", 10'000), false},
      {guard, times("!", 9999) + "a", true},
      {guard, "a" + times("!", 2048), false},
      {guard, "a" + times("!", 2047), true},
      {guard, times("a", 3000) + "\n", false},
      {guard, times("a", 3000) + "\nb", true},
      {"(?=.{1,255}$)(arn:.*|engi-[0-9a-z]{13})", times("a", 10'000), false},
      {"(?=.{1,255}$)(arn:.*|engi-[0-9a-z]{13})", times("a", 10'000) + "arn:", true},
      {"(?=.{1,3}$)(arn:.*|x?)", times("a", 10'000), true},  // the rest matches the empty text
      // "(?!.*X)" before the rest: what follows X's last match.
      {role, "arn:aws:iam::123:role/aws-service-role/x" + times("a", 5000), false},
      {role, "arn:aws:iam::123:role/aws-service-role/x arn:aws:iam::1:x" + times("a", 5000), true},
      {role, times("arn:aws:iam::1:role/a", 400) + "/aws-service-role/", false},
      {role, "arn:aws:iam::1:role/a\n/aws-service-role/", true},
      {role, times("\xc3\xa9", 3000) + "arn:aws:iam::1:x", true},
      {spaced, times("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 1000), false},
      {spaced, "ab  cd" + times("\xc3\xa9", 5000), true},
      {spaced, times("\xc3\xa9", 5000) + "ab  ", false},
      {spaced, "ab\n  ", true},
      {"(?!.*)a", times("a", 3000), false},
      {"(?!.*b)", times("a", 3000) + "b", true},
      // One character asked for before the class that takes it, and alternatives.
      {word, times("a", 10'000) + "!", false},
      {word, times("_", 10'000), false},
      {word, times("_", 5000) + "1", true},
      {word, times("1", 5000) + "x", true},
      {"(?=[a-c])\\w{2}", "b1", true},
      {"(?=[a-c])\\w{2}", "d1", false},
      {"x(?![0-9])\\d?", "x5", false},
      {"x(?![0-9])\\d?", "x", true},
      {"(?!a)a", "aaa", false},
      {"(?=a)[a-b]{1,1}", "b", false},
      {"(?=a)[a-b]{1,1}", "ba", true},
      // No character after: the end of the text (a line break is a character).
      {"[A-Za-z0-9_.:/=+@-]+(?![\\s\\S]).*", times("a", 10'000) + "!", false},
      {"[A-Za-z0-9_.:/=+@-]+(?![\\s\\S]).*", "!" + times("a", 10'000), true},
      {"\\S([\\s\\S]*\\S)?(?![\\s\\S]).*", times("  padded  ", 1000), false},
      {"\\S([\\s\\S]*\\S)?(?![\\s\\S]).*", times("  padded  ", 1000) + "x", true},
      {"a(?![\\s\\S])", "ba\n", false},
      {"(?:a|b(?![\\s\\S]))c?", "xb", true},
      {"(?:a|b(?![\\s\\S]))c?", "xb\n", false},
  };
  struct Subject final : MatchBudget {
    std::uint64_t bytes = 0;
    [[nodiscard]] std::uint64_t subject_bytes() const override { return bytes; }
  };
  constexpr int kCopies = 8;
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    const MatchOutcome::Kind want = c.matches ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch;
    EXPECT_EQ(backtracking_is_match(*bt, c.text).kind, want) << c.pattern << " on " << c.text.substr(0, 40);
    Subject body;
    body.bytes = kCopies * (c.text.size() + 3);
    for (int i = 0; i < kCopies; ++i) {
      ASSERT_EQ(backtracking_is_match(*bt, c.text, &body).kind, want)
          << c.pattern << " on " << c.text.substr(0, 40) << ", copy " << i;
    }
  }
}

// Once a pattern's metered run gave up with nothing left, its later searches of the same work are
// given up where its free first run gives up; what its free runs decide stays decided, and the
// other patterns keep their own free metered run.
TEST(PatternEngines, APatternGivenUpOnASpentBudgetStopsAtItsFreeRun) {
  const auto reference = backtracking("^((a)\\2?)+$");
  const auto tag = backtracking("(?<=\\s|^)#\\w+");
  ASSERT_TRUE(reference && tag);
  const std::string long_tagged = std::string(200, 'x') + " #end";  // needs the metered run
  MatchBudget spent(0);
  EXPECT_EQ(backtracking_is_match(*tag, long_tagged, &spent).kind, MatchOutcome::Kind::Match);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(backtracking_is_match(*reference, std::string(23, 'a') + "!", &spent).kind,
              MatchOutcome::Kind::GivenUp);
  }
  EXPECT_EQ(backtracking_is_match(*reference, "aaaa", &spent).kind, MatchOutcome::Kind::Match);
  EXPECT_EQ(backtracking_is_match(*reference, "aab", &spent).kind, MatchOutcome::Kind::NoMatch);
  EXPECT_EQ(backtracking_is_match(*tag, long_tagged, &spent).kind, MatchOutcome::Kind::Match);
  EXPECT_EQ(backtracking_is_match(*tag, std::string(200, 'x') + " #", &spent).kind, MatchOutcome::Kind::NoMatch);
  // A budget of its own: the same search as alone.
  MatchBudget fresh(kMatchBudgetBase);
  EXPECT_EQ(backtracking_is_match(*reference, std::string(12, 'a') + "!", &fresh).kind,
            backtracking_is_match(*reference, std::string(12, 'a') + "!").kind);
}

// A pattern that ends in "$" is searched backwards within a shared budget as alone: a budget
// sized by the subject decides it on a long text, and a spent budget gives it up or decides it
// as alone, never otherwise (a pattern the linear-time engine takes is decided all the same).
TEST(PatternEngines, PatternsEndingAtTheEndAreSearchedBackwardsWithinABudget) {
  const std::string accents = times("\u00e9", 1 << 17);
  const std::string letters(1 << 18, 'a');
  struct Case {
    std::string_view pattern;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {".{1000}$", accents + "!", true},
      {".{1000}$", accents + "\n!", false},
      {"[^x]{1,1001}$", accents + "x", false},
      {"(?=a)[a-z]{1000}$", letters, true},
      {"(?=a)[a-z]{1000}$", letters + "!", false},
      {"(?<=\u00e9)\\w{1000}$", accents + std::string(1000, 'a'), true},
      {"(?<=\u00e9)\\w{1000}$", letters, false},
  };
  for (const Case& c : cases) {
    const auto bt = backtracking(c.pattern);
    ASSERT_TRUE(bt) << c.pattern;
    const MatchOutcome::Kind expected = c.matches ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch;
    MatchBudget sized(kMatchBudgetBase + kMatchBudgetPerByte * c.text.size());
    EXPECT_EQ(backtracking_is_match(*bt, c.text, &sized).kind, expected) << c.pattern << " on " << c.text.size();
    EXPECT_GT(sized.left(), 0u) << c.pattern << " on " << c.text.size();
    MatchBudget spent(0);
    for (int i = 0; i < 3; ++i) {
      const MatchOutcome::Kind kind = backtracking_is_match(*bt, c.text, &spent).kind;
      if (bt->backtracks()) {
        EXPECT_TRUE(kind == expected || kind == MatchOutcome::Kind::GivenUp) << c.pattern << " on " << c.text.size();
      } else {
        EXPECT_EQ(kind, expected) << c.pattern << " on " << c.text.size();
      }
    }
    EXPECT_EQ(spent.left(), 0u);
  }
}

// A budget is sized once, by its subject, at the first search that needs more than its text pays
// for; searches that need no more never size it.
TEST(PatternEngines, ABudgetIsSizedByItsSubjectWhenFirstDrawnOn) {
  struct Subject final : MatchBudget {
    mutable int asked = 0;
    std::uint64_t bytes = 0;
    [[nodiscard]] std::uint64_t subject_bytes() const override {
      ++asked;
      return bytes;
    }
  };
  const auto bt = backtracking("^((a)\\2?)+$");
  ASSERT_TRUE(bt);
  Subject subject;
  subject.bytes = 1000;
  EXPECT_EQ(backtracking_is_match(*bt, "aaaa", &subject).kind, MatchOutcome::Kind::Match);
  EXPECT_EQ(subject.asked, 0);
  EXPECT_EQ(backtracking_is_match(*bt, std::string(23, 'a') + "!", &subject).kind, MatchOutcome::Kind::GivenUp);
  EXPECT_EQ(subject.asked, 1);
  EXPECT_LT(subject.left(), kMatchBudgetBase + kMatchBudgetPerByte * 1000);
  (void)backtracking_is_match(*bt, std::string(23, 'a') + "!", &subject);
  EXPECT_EQ(subject.asked, 1);
}

TEST(PatternCache, TranslatesOnceAndSharesHandles) {
  PatternCache cache;
  const PatternOptions options = BacktrackingSettings{};
  const auto first = cache.compile_pattern_backtracking("^\\d+$", options);
  const auto second = cache.compile_pattern_backtracking("^\\d+$", options);
  const auto text = cache.translated_pattern("^\\d+$");
  ASSERT_TRUE(first && second && text);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(text->view(), "^[0-9]+$");
  EXPECT_EQ(cache.translated_pattern("^\\d+$").get(), text.get());
  // Spelling decides the key, not the translation.
  ASSERT_TRUE(cache.compile_pattern_backtracking("^[0-9]+$", options));
  EXPECT_NE(cache.compile_pattern_backtracking("^[0-9]+$", options).get(), first.get());
  EXPECT_EQ(cache.size(), 2u);
  // Each engine has its own slot.
  const auto au = cache.compile_pattern_automaton("^\\d+$", options);
  ASSERT_TRUE(au);
  EXPECT_EQ(cache.compile_pattern_automaton("^\\d+$", options).get(), au.get());
}

TEST(PatternCache, FailuresAreNotStored) {
  PatternCache cache;
  const PatternOptions options = AutomatonSettings{};
  EXPECT_FALSE(cache.compile_pattern_automaton("(", options));
  EXPECT_EQ(cache.size(), 0u);
  // Translates, but the automaton refuses it: the translation stays, no handle does.
  EXPECT_FALSE(cache.compile_pattern_automaton("(?=a)a", options));
  EXPECT_FALSE(cache.compile_pattern_automaton("(?=a)a", options));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.translated_pattern("(?=a)a"));
}

TEST(PatternCache, AnotherEnginesSettingsAreNotApplied) {
  PatternCache cache;
  // Automaton settings: the backtracking compile keeps its own default step limit.
  const PatternOptions automaton_options = AutomatonSettings{1, 1};
  const auto bt = cache.compile_pattern_backtracking("^(?:(?=a)(a+))+$", automaton_options);
  ASSERT_TRUE(bt);
  EXPECT_EQ(backtracking_is_match(*bt, std::string(3000, 'a') + "!").kind,
            MatchOutcome::Kind::GivenUp);
  // Backtracking settings with a tiny program limit do not reach the automaton.
  const PatternOptions backtracking_options = BacktrackingSettings{std::nullopt, 1, 1};
  EXPECT_TRUE(cache.compile_pattern_automaton("[a-z]{100}", backtracking_options));
  EXPECT_FALSE(cache.compile_pattern_backtracking("[a-z]{100}", backtracking_options));
}

TEST(PatternCache, InvalidPatternErrorNamesTheRegexFormat) {
  const Location location = Location::from_text("/patternProperties/(");
  const BoxedCompileError error = keywords::invalid_pattern_error(location, "(");
  EXPECT_EQ(error->message(), "\"(\" is not a \"regex\"");
  EXPECT_EQ(error->value(), json::Value::string("("));
  EXPECT_TRUE(error->value_location().empty());
  EXPECT_EQ(error->keyword_location().text(), "/patternProperties/(");
}

}  // namespace
}  // namespace kestrova::validator::regex
