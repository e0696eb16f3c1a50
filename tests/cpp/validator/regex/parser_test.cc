/*
 * Checks the regex parser from outside: pattern text goes in, and the printed tree, the error or
 * the recorded positions that come out are compared with fixed values. Most syntax is covered by
 * two tables that run through one helper, which flattens success and failure into a single string.
 * The later tests read the parse result directly, because spans, error kinds, escape sites and
 * control escape offsets do not show in that string. The last test parses each pattern twice, with
 * and without a tree, and requires the remaining answers to agree.
 */
#include "validator/regex/parser.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::validator::regex {
namespace {

// A failed parse comes back as "error: " plus the message, so one table can list accepted and
// rejected patterns side by side. The error kind and span are dropped here and need a direct
// parse_pattern call.
std::string tree(std::string_view pattern, bool backtracking = false) {
  ParseOptions options;
  options.backtracking = backtracking;
  const auto parsed = parse_pattern(pattern, options);
  if (!parsed) return "error: " + parsed.error().message;
  return print_tree(parsed->root);
}

// Both views point at string literals, which outlive the parameter generator; a view of a
// temporary string would dangle by the time the case runs.
struct TreeCase {
  std::string_view pattern;
  std::string_view printed;
};

class ParserTree : public ::testing::TestWithParam<TreeCase> {};

// The second argument of tree is left out, so both tables run with backtracking off; look-around
// and backreference cases belong in the test that turns it on.
TEST_P(ParserTree, PrintsAs) { EXPECT_EQ(tree(GetParam().pattern), GetParam().printed); }

// Non-capturing groups vanish when they add no structure: (?:a|b)|c prints as one three-way alt.
// Class ranges print in code point order, so [a-c_] puts _ (0x5f) before a (0x61), and [a-f--c-d]
// leaves a-b and e-f. A surrogate pair joins into one literal: D83D and DE00 give 0x10000 + 0x3d *
// 0x400 + 0x200 = 0x1f600. The dot leaves out \n, \r, U+2028 and U+2029 unless s is set. The range
// counts for Greek and L depend on the Unicode tables in use, so a table update can change them.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParserTree,
    ::testing::Values(
        TreeCase{"", "empty"}, TreeCase{"a", "lit(a)"}, TreeCase{"ab", "cat(lit(a), lit(b))"},
        TreeCase{"a|b|", "alt(lit(a), lit(b), empty)"},
        TreeCase{"(?:a|b)|c", "alt(lit(a), lit(b), lit(c))"},
        TreeCase{"a(?:bc)d", "cat(lit(a), lit(b), lit(c), lit(d))"},
        TreeCase{"(?:ab)*", "rep{0,}(cat(lit(a), lit(b)))"},
        TreeCase{"a+?b{2,3}c{4}d{5,}", "cat(rep{1,}?(lit(a)), rep{2,3}(lit(b)), rep{4,4}(lit(c)), "
                                       "rep{5,}(lit(d)))"},
        TreeCase{"(a)(?<n_1>b)", "cat(cap1(lit(a)), cap2<n_1>(lit(b)))"},
        TreeCase{"^a$", "cat(^, lit(a), $)"}, TreeCase{"(?m)^a$", "cat((?m:^), lit(a), (?m:$))"},
        TreeCase{"\\A\\b\\B\\z", "cat(^, \\b, \\B, $)"},
        TreeCase{"[a-c_]", "class[_a-c]"}, TreeCase{"[]a]", "class[\\x{5d}a]"},
        TreeCase{"[^\\x{0}-\\x{60}\\x{62}-\\x{10ffff}]", "class[a]"},
        TreeCase{"[a-z&&[^aeiou]]", "class[b-df-hj-np-tv-z]"},
        TreeCase{"[a-f--c-d]", "class[a-be-f]"}, TreeCase{"[a-c~~b-d]", "class[ad]"},
        TreeCase{"[a-z[0-9]]", "class[0-9a-z]"}, TreeCase{"[\\--a]", "class[\\x{2d}-a]"},
        TreeCase{"[a-z-0]", "class[\\x{2d}0a-z]"}, TreeCase{"[\\b\\0]", "class[\\x{0}\\x{8}]"},
        TreeCase{".", "class[\\x{0}-\\x{9}\\x{b}-\\x{c}\\x{e}-\\x{2027}\\x{202a}-\\x{10ffff}]"},
        TreeCase{"(?s).", "class[\\x{0}-\\x{10ffff}]"},
        TreeCase{"(?i)k", "class[Kk\\x{212a}]"},
        TreeCase{"(?i:s)s", "cat(class[Ss\\x{17f}], lit(s))"},
        TreeCase{"(?i)[a-b]", "class[A-Ba-b]"}, TreeCase{"(?i)1", "lit(1)"},
        TreeCase{"\\x41\\u0042\\u{43}\\x{44}", "cat(lit(A), lit(B), lit(C), lit(D))"},
        TreeCase{"\\uD83D\\uDE00", "lit(\\x{1f600})"},
        TreeCase{"\\cA", "error: unrecognized escape sequence"},
        TreeCase{"\\p{Greek}", "class<36 ranges>"},
        TreeCase{"\\p{Script=Greek}", "class<36 ranges>"},
        TreeCase{"\\pL", "class<659 ranges>"},
        TreeCase{"\\.\\/\\-\\ ", "cat(lit(.), lit(/), lit(\\x{2d}), lit(\\x{20}))"}));

INSTANTIATE_TEST_SUITE_P(
    Errors, ParserTree,
    ::testing::Values(
        TreeCase{"(", "error: unclosed group"}, TreeCase{")", "error: unopened group"},
        TreeCase{"[a", "error: unclosed class"}, TreeCase{"[]", "error: unclosed class"},
        TreeCase{"a{", "error: invalid repetition"}, TreeCase{"a{2", "error: unclosed repetition"},
        TreeCase{"a{2,1}", "error: invalid repetition range"},
        TreeCase{"*", "error: repetition operator missing expression"},
        TreeCase{"^*", "error: repetition operator missing expression"},
        TreeCase{"a**", "error: nested repetition operator"},
        TreeCase{"[\\d-z]", "error: invalid class range"},
        TreeCase{"[z-a]", "error: reversed class range"},
        TreeCase{"\\uD83D", "class[]"},
        TreeCase{"\\p{Nope}", "error: unknown Unicode property"},
        TreeCase{"(?x)a", "error: unrecognized flag"}, TreeCase{"(?ii)a", "error: duplicate flag"},
        TreeCase{"(?<1a>x)", "error: invalid capture group name"},
        TreeCase{"(?<a>x)(?<a>y)", "error: duplicate capture group name"},
        TreeCase{"\\", "error: incomplete escape sequence"}));

// Spans are half-open byte offsets, not character counts: \é is one byte for the backslash plus
// two for é in UTF-8, hence {0, 3}. Look-around spans cover just the opener, so x(?=a) reports {1,
// 4}, and \12 reports both digits.
TEST(Parser, TypedErrorsCarryTheirSpans) {
  struct Expected {
    std::string_view pattern;
    ParseErrorKind kind;
    Span span;
  };
  const Expected cases[] = {
      {"ab\\cA", ParseErrorKind::UnrecognizedEscape, {2, 4}},
      {"\\é", ParseErrorKind::UnrecognizedEscape, {0, 3}},
      {"x(?=a)", ParseErrorKind::UnsupportedLookAround, {1, 4}},
      {"(?<!a)", ParseErrorKind::UnsupportedLookAround, {0, 4}},
      {"(a)\\12", ParseErrorKind::UnsupportedBackreference, {3, 6}},
      {"\\01", ParseErrorKind::Other, {0, 3}},
  };
  for (const Expected& c : cases) {
    const auto parsed = parse_pattern(c.pattern);
    // Stops the test here if the pattern parsed, since the lines below read error().
    ASSERT_FALSE(parsed) << c.pattern;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.pattern;
    EXPECT_EQ(parsed.error().span, c.span) << c.pattern;
  }
}

// A reference keeps the case flag in force where it stands, printed as the i in ref1i. \0 is NUL
// only when no digit follows, so \01 is still refused in this mode, and a look-ahead cannot be
// repeated.
TEST(Parser, BacktrackingModeReadsLookAroundAndReferences) {
  EXPECT_EQ(tree("(?<=a)(b)\\1(?!c)", true),
            "cat(look<=(lit(a)), cap1(lit(b)), ref1, look!(lit(c)))");
  EXPECT_EQ(tree("(?i)(a)\\1", true), "cat(cap1(class[Aa]), ref1i)");
  EXPECT_EQ(tree("\\0", true), "lit(\\x{0})");
  EXPECT_EQ(tree("\\01", true), "error: octal escape");
  EXPECT_EQ(tree("(?=a)*", true), "error: repetition operator missing expression");
}

// Offsets in this pattern: \d is 0-2, \W 4-6, \s 7-9 inside the nested class, and \a 11-13. The
// second \a, inside a class, leaves no site, which is why four are expected and not five.
TEST(Parser, RecordsEscapeSitesInTextOrder) {
  const auto parsed = parse_pattern("\\d[a\\W[\\s]]\\a[\\a]");
  ASSERT_TRUE(parsed);
  const auto& sites = parsed->escape_sites;
  ASSERT_EQ(sites.size(), 4u);
  EXPECT_EQ(sites[0].kind, EscapeSite::Kind::StandalonePerl);
  EXPECT_EQ(sites[0].span, (Span{0, 2}));
  EXPECT_EQ(sites[1].kind, EscapeSite::Kind::ClassItemPerl);
  EXPECT_TRUE(sites[1].negated);
  EXPECT_EQ(sites[1].perl, PerlClass::Word);
  EXPECT_EQ(sites[2].span, (Span{7, 9}));
  EXPECT_EQ(sites[3].kind, EscapeSite::Kind::StandaloneBell);
  EXPECT_EQ(sites[3].span, (Span{11, 13}));
}

// The value is the letter's low five bits: A (0x41) gives 1, z (0x7a) gives 0x1a. Recorded offsets
// point at the backslash, 0 and 4 here. Backtracking is off, so (?= ends the second parse before
// \cB at offset 8 is reached, and the error carries the single offset found so far.
TEST(Parser, ControlEscapesAreRecordedUpToTheFirstError) {
  ParseOptions options;
  options.control_escapes = true;
  const auto ok = parse_pattern("\\cA[\\cz]", options);
  ASSERT_TRUE(ok);
  EXPECT_EQ(print_tree(ok->root), "cat(lit(\\x{1}), class[\\x{1a}])");
  EXPECT_EQ(ok->control_escapes, (std::vector<std::size_t>{0, 4}));
  const auto failed = parse_pattern("\\cA(?=x)\\cB", options);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().control_escapes, (std::vector<std::size_t>{0}));
}

// The boundary is 250: that many nested groups parse, one more pair fails, and 251 nested classes
// fail too. The error kind is checked for classes alone.
TEST(Parser, NestingLimitCountsGroupsAndClasses) {
  const std::string groups = std::string(250, '(') + std::string(250, ')');
  EXPECT_TRUE(parse_pattern(groups));
  EXPECT_FALSE(parse_pattern("(" + groups + ")"));
  const std::string classes = std::string(251, '[') + "a" + std::string(251, ']');
  const auto deep = parse_pattern(classes);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, ParseErrorKind::NestLimitExceeded);
}

// A parse that makes no tree (what the translation asks for) answers everything else as one that
// does: the error and its span, the escape sites (named references resolved to their groups,
// found after the whole pattern is read), the control escapes, the groups and their names.
TEST(Parser, WithoutTheTreeEverythingElseIsAnsweredAlike) {
  // The list mixes accepted and rejected patterns without saying which is which; the loop only
  // requires both parses to agree. Several use \k before the group it names, where the number
  // cannot be known until later text is read: in the second pattern b is group 2, though its
  // reference comes first.
  const std::string_view patterns[] = {
      "\\d[a\\W[\\s]]\\a[\\a]",
      "\\k<b>(?<a>x)\\k<a>|(?<b>\\w)\\k<b>",
      "(?:\\k<a>(?<a>y))+\\k<a>{2}",
      "(?<a>x)\\k<c>",
      "\\cA(?=x)\\cB[\\cz]\\1",
      "a|b\\d+|(c\\S)*?d{2,}|",
      "(?=a)*",
      "a{2,1}",
      "x(?<=\\w{3}(\\d))\\1$",
      "\\k<a>",
  };
  for (const std::string_view pattern : patterns) {
    // Both modes are on so that references, look-around and \c get past the parser and produce
    // sites and offsets to compare.
    const ParseOptions with_tree{.backtracking = true, .control_escapes = true};
    ParseOptions without = with_tree;
    without.tree = false;
    const auto tree = parse_pattern(pattern, with_tree);
    const auto none = parse_pattern(pattern, without);
    // After this, testing tree alone is enough to know the state of both results.
    ASSERT_EQ(static_cast<bool>(tree), static_cast<bool>(none)) << pattern;
    if (!tree) {
      EXPECT_EQ(tree.error().kind, none.error().kind) << pattern;
      EXPECT_EQ(tree.error().span, none.error().span) << pattern;
      EXPECT_EQ(tree.error().message, none.error().message) << pattern;
      EXPECT_EQ(tree.error().control_escapes, none.error().control_escapes) << pattern;
      continue;
    }
    // Without a tree the root stays an Empty node, so it says nothing about the pattern.
    EXPECT_EQ(none->root.kind, NodeKind::Empty) << pattern;
    EXPECT_EQ(none->capture_count, tree->capture_count) << pattern;
    EXPECT_EQ(none->group_names, tree->group_names) << pattern;
    EXPECT_EQ(none->control_escapes, tree->control_escapes) << pattern;
    // Must stop on a mismatch, because the loop indexes both lists by the size of one.
    ASSERT_EQ(none->escape_sites.size(), tree->escape_sites.size()) << pattern;
    for (std::size_t i = 0; i < tree->escape_sites.size(); ++i) {
      const EscapeSite& a = tree->escape_sites[i];
      const EscapeSite& b = none->escape_sites[i];
      // The group comparison is what shows that named references resolve to the same number
      // without a tree.
      EXPECT_TRUE(a.kind == b.kind && a.span == b.span && a.perl == b.perl && a.negated == b.negated &&
                  a.group == b.group)
          << pattern << " site " << i;
    }
  }
}

}  // namespace
}  // namespace kestrova::validator::regex
