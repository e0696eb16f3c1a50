/*
 * Checks two shortcuts built around regex patterns. The first recognises simple anchored patterns
 * as a shape (prefix, exact text, word list or no white space) that can be matched by plain string
 * work, and the tests follow it from classification through ownership of the literal to matching
 * and the white space scan beneath it. The second renders a short sample text from a pattern, or
 * gives nothing when it cannot. Both return an optional-like result, so most tables pair a pattern
 * with either an expected text or its absence.
 */
#include "validator/regex/pattern_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "validator/regex/render.h"

namespace kestrova::validator::regex {
namespace {

// "Prefix abc", "Exact a.b", "Alternatives [a, b]", "NoWhitespace" or "none".
std::string describe(std::string_view pattern) {
  const auto shape = classify_pattern(pattern);
  if (!shape) return "none";
  switch (shape->kind()) {
    case PatternShapeKind::Prefix:
      return "Prefix " + std::string(shape->literal());
    case PatternShapeKind::Exact:
      return "Exact " + std::string(shape->literal());
    case PatternShapeKind::Alternatives: {
      std::string out = "Alternatives [";
      for (std::size_t i = 0; i < shape->alternatives().size(); ++i) {
        // The separator precedes every item but the first, so a list holding one empty word prints
        // as "[]", just as an empty list would.
        out += (i ? ", " : "") + shape->alternatives()[i];
      }
      return out + "]";
    }
    case PatternShapeKind::NoWhitespace:
      return "NoWhitespace";
  }
  return "?";
}

// A shape needs a leading ^ and plain ASCII text; a space, é or an unescaped dot is enough to give
// none. Only a final unescaped $ makes it exact: ^a\$ is the prefix "a$", while ^\$$ is exactly
// "$". Words are sorted by byte value, so 1, A, B, _, a is the right order, and duplicates stay.
TEST(PatternShape, Classifies) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"^\\S*$", "NoWhitespace"}, {"^\\S*$x", "none"}, {"^\\S+$", "none"}, {"\\S*", "none"},
      {"^abc", "Prefix abc"}, {"^abc$", "Exact abc"}, {"^a-b/c_d", "Prefix a-b/c_d"},
      {"^a\\.b", "Prefix a.b"}, {"^a\\.b$", "Exact a.b"}, {"^\\$$", "Exact $"},
      {"^a\\$", "Prefix a$"}, {"^", "Prefix "}, {"^$", "Exact "},
      {"^a.b", "none"}, {"^a b", "none"}, {"^é", "none"}, {"^a\\.é", "none"}, {"^a$$", "none"},
      {"^x$y", "none"}, {"^^a", "none"}, {"abc", "none"}, {"\\^a", "none"}, {"", "none"},
      {"^a\\\\$", "none"}, {"^a\\d", "none"},
      {"^(b|a|c)$", "Alternatives [a, b, c]"},
      {"^(B|a|A|_|1)$", "Alternatives [1, A, B, _, a]"},
      {"^(ab|a|abc|b|)$", "Alternatives [, a, ab, abc, b]"},
      {"^(a|a)$", "Alternatives [a, a]"}, {"^()$", "Alternatives []"},
      {"^(a)$", "Alternatives [a]"}, {"^(a\\.b|c)$", "Alternatives [a.b, c]"},
      {"^(a.b|c)$", "none"}, {"^(a\\|b)$", "none"}, {"^(a$|b)$", "none"},
      {"^(a(b)|c)$", "none"}, {"^((a))$", "none"}, {"^(a|b", "none"}, {"^(a|b)c$", "none"}};
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(describe(pattern), expected) << pattern;
  }
}

// Thirty words go in from w29 down to w0. The order is by text and not by number, so w10 comes
// before w2.
TEST(PatternShape, AlternativesComeBackSorted) {
  std::vector<std::string> words;
  for (int i = 29; i >= 0; --i) words.push_back("w" + std::to_string(i));
  std::string pattern = "^(";
  for (std::size_t i = 0; i < words.size(); ++i) pattern += (i ? "|" : "") + words[i];
  pattern += ")$";
  const auto shape = classify_pattern(pattern);
  ASSERT_TRUE(shape);
  std::sort(words.begin(), words.end());
  EXPECT_EQ(shape->alternatives(), words);
}

// A literal without escapes is a view into the caller's pattern, one byte past the ^, so the
// pattern must outlive the shape. ^a\.b has to drop its backslash and cannot be such a view. A
// shape that is kept longer should come from prepare_pattern_shape, which owns its text.
TEST(PatternShape, LiteralsBorrowUnlessEscapedAndPrepareOwnsThem) {
  const std::string pattern = "^abc";
  const auto shape = classify_pattern(pattern);
  ASSERT_TRUE(shape);
  EXPECT_TRUE(shape->literal_is_borrowed());
  EXPECT_EQ(shape->literal().data(), pattern.data() + 1);
  EXPECT_FALSE(classify_pattern("^a\\.b")->literal_is_borrowed());
  const auto prepared = prepare_pattern_shape(pattern);
  ASSERT_TRUE(prepared);
  EXPECT_FALSE(prepared->literal_is_borrowed());
  EXPECT_EQ(prepared->literal(), "abc");
  EXPECT_FALSE(prepare_pattern_shape("a+"));
}

TEST(PatternShape, Matches) {
  // The result is dereferenced unchecked, so only patterns known to have a shape may be passed in.
  const auto matches = [](std::string_view pattern, std::string_view text) {
    return shape_matches(*prepare_pattern_shape(pattern), text);
  };
  EXPECT_TRUE(matches("^", ""));
  EXPECT_TRUE(matches("^", "anything"));
  EXPECT_TRUE(matches("^$", ""));
  EXPECT_FALSE(matches("^$", "a"));
  EXPECT_TRUE(matches("^(ab|cd)$", "ab"));
  EXPECT_TRUE(matches("^(ab|cd)$", "cd"));
  EXPECT_FALSE(matches("^(ab|cd)$", "abc"));
  EXPECT_FALSE(matches("^(ab|cd)$", "a"));
  EXPECT_FALSE(matches("^x-", "X-Foo"));
  EXPECT_TRUE(matches("^x-", "x-Foo"));
  EXPECT_TRUE(matches("^\\S*$", ""));
  // White space follows the ECMAScript set: U+00A0, U+2028 and U+FEFF count, while U+0085 and
  // U+180E, used below, do not.
  for (std::string_view spaced : {"a b", "a\tb", "a\u00a0b", "a\u2028b", "a\ufeffb"}) {
    EXPECT_FALSE(matches("^\\S*$", spaced)) << spaced;
  }
  EXPECT_TRUE(matches("^\\S*$", "a\u0085b\u180e"));
  // A list with no words matches nothing, not even empty text; ^()$ differs, as it holds one empty
  // word.
  EXPECT_FALSE(shape_matches(PatternShape::alternatives({}), ""));
}

// Lengths are picked to hit block edges: 64 bytes fill whole blocks of 16, 32 or 64 with the
// newline in the very last byte, and 70 leaves six bytes plus a multi-byte character for the tail.
TEST(PatternShape, WhitespaceScanCoversBlocksAndTails) {
  std::string text(64, 'a');
  EXPECT_FALSE(contains_ecma_whitespace(text));
  text.back() = '\n';
  EXPECT_TRUE(contains_ecma_whitespace(text));
  EXPECT_FALSE(contains_ecma_whitespace("caf\u00e9"));
  // Non-ASCII found only in the tail after whole blocks, white space before it.
  std::string mixed = std::string(64, 'a') + " " + std::string(10, 'b') + "\u00e9";
  EXPECT_TRUE(contains_ecma_whitespace(mixed));
  EXPECT_TRUE(contains_ecma_whitespace(std::string(70, 'a') + "\u3000"));
  EXPECT_FALSE(contains_ecma_whitespace(std::string(70, 'a') + "\u00e9"));
}

// Repeats use their minimum count, so b* adds nothing and \d{3} gives 000. A class gives a when it
// contains it, otherwise its lowest member: [^b] gives a, [^a] gives NUL. An alternative that
// cannot be rendered is passed over, as in (?:a{65}|b). Assertions add no text and are not
// checked, so a\bb yields ab.
TEST(RenderPatternText, WritesTheCheapestSample) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "abc"}, {"^a+b*$", "a"}, {"\\d{3}", "000"}, {"x|y", "x"}, {"(a|b)c", "ac"},
      {"[b-d]", "b"}, {"[^b]", "a"}, {"[^a]", std::string(1, '\0')}, {"\\s", "\t"},
      {"\\S", "a"}, {"\\w+-\\w+", "a-a"}, {"[a-z]{2,}", "aa"}, {"z*", ""}, {"(?:x)?", ""},
      {"", ""}, {"(?i:B)", "B"}, {"a\\bb", "ab"}, {"(?:[\\u{1F600}]|b)c", "\U0001F600c"},
      {"(?:a{65}|b)", "b"}};
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(render_pattern_text(pattern), std::optional<std::string>(expected)) << pattern;
  }
  EXPECT_EQ(render_pattern_text("a{64}"), std::string(64, 'a'));
}

// An alternation fails only when no branch can be rendered, as in (a{65}|b{65}). Classes that
// match nothing, references, look-around and patterns that do not parse give no sample either.
TEST(RenderPatternText, GivesNoSample) {
  for (std::string_view pattern :
       {"a{65}", "(a)\\1", "(?=a)a", "\\a", "[^\\s\\S]", "[z-a]", "[]", "(a{65}|b{65})"}) {
    EXPECT_FALSE(render_pattern_text(pattern)) << pattern;
  }
}

// The four repeats make 256 characters. Literals after them still go through, giving 257 and 258,
// but a following \d is refused, so a returned sample can be somewhat longer than the limit.
TEST(RenderPatternText, StopsPastTheSizeLimitAtTheNextNode) {
  const std::string four = "a{64}a{64}a{64}a{64}";
  EXPECT_EQ(render_pattern_text(four + "b")->size(), 257u);
  EXPECT_EQ(render_pattern_text(four + "bc")->size(), 258u);
  EXPECT_FALSE(render_pattern_text(four + "b\\d"));
}

}  // namespace
}  // namespace kestrova::validator::regex
