/*
 * Checks the Markdown coverage report by building coverage states by hand, rendering them and
 * comparing the text. A StateBuilder collects operations, targets, responses and diagnostics in
 * its state, render_markdown_report turns that state and a set of options into one string, and the
 * checks read the string against a golden file, as a literal, or line by line through lines_of and
 * has_line. The state must be complete before rendering, since the resulting string does not
 * follow later changes. Smaller tests call the escaping, column name and threshold functions
 * directly. Each test builds its own state, so their order does not matter.
 */
#include "reports/markdown_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "json/reader.h"
#include "openapi/load/loader.h"
#include "reports/golden_files.h"
#include "reports/product.h"
#include "reports/state_builder.h"

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::ParameterLocation;
using testing::MapBuilder;
using testing::StateBuilder;

// The golden files hold the product version as "{version}".
std::string with_version_marker(std::string text) {
  // The newline belongs to the search text, so only a version that ends its line matches, and
  // rfind takes the last such place. The same version earlier in the document stays as it is, and
  // a text without it comes back unchanged.
  const std::string version = fmt::format("v{}\n", product_version());
  if (const auto at = text.rfind(version); at != std::string::npos) text.replace(at, version.size(), "v{version}\n");
  return text;
}

// Splits at newlines and drops them. Blank lines inside the text are kept as empty strings, but a
// final newline adds no empty entry, so back() is the last written line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so a missing escape or a lost trailing space fails the check where a
// substring search would still pass.
bool has_line(const std::string& text, std::string_view line) {
  for (const std::string& l : lines_of(text)) {
    if (l == line) return true;
  }
  return false;
}

// A map of three paths: an untested DELETE, a tested GET with one fully and one partly covered
// parameter, a tested POST whose body was never sent, response and example figures, a warning,
// an unmatched request and a dropped one.
StateBuilder small_fixture() {
  StateBuilder b;
  openapi::OperationCoverage& list = b.operation("/pets", Method::Get, 4);
  // Counts as fully covered: "/type" was seen valid and invalid, and "/minimum" needs only the
  // valid side, so its zero invalid count does no harm.
  b.target(list, ParameterLocation::Query, "limit",
           MapBuilder().keyword("/type", 2, 1).keyword("/minimum", 1, 0, coverage::NeededSides::ValidOnly).example("/example", 1).build(), 3);
  // Only the valid side of "/type" was seen, which leaves this parameter partly covered. The
  // "/$ref" entry is not counted as a keyword, so it adds nothing to the total.
  b.target(list, ParameterLocation::Query, "tag", MapBuilder().keyword("/type", 1).keyword("/$ref", 0, 0).build(), 1);
  b.response(list, "200", 4);
  b.response(list, "400");
  openapi::OperationCoverage& create = b.operation("/pets", Method::Post, 1);
  b.target(create, ParameterLocation::Body, "application/json", MapBuilder().keyword("/required").build());
  b.default_response(create, 1);
  b.operation("/pets/{id}", Method::Delete);
  b.load_diagnostic("/pets", Method::Get, std::nullopt, openapi::QuerystringConflict{ParameterLocation::Query});
  // The bar in the path would end a table cell early if it were written unescaped, so the golden
  // file also pins the escaping in this section.
  b.state.unmatched.log(Method::Get, "localhost:8000", "/health|check", openapi::UnmatchedReason::NoMatchingPath, 2, 1.0, true);
  b.state.dropped_requests = 1;
  b.state.uncounted_elapsed = 2;
  return b;
}

TEST(MarkdownReport, SmallFixtureMatchesItsGoldenDocument) {
  StateBuilder b = small_fixture();
  MarkdownReportOptions options;
  options.report_url = "https://ci.example/report.html";
  options.sub_text = "run <b>42</b>";
  const std::string document = render_markdown_report(b.state, options);
  // The version is replaced before the comparison, so a new product version does not make the
  // golden file stale.
  const std::string marked = with_version_marker(document);
  EXPECT_EQ(marked, testing::golden_text("markdown_report_fixture.md", marked));
}

// One heading check: build fills an empty state, and the two texts are the complete heading line
// expected without and with is_pull_request.
struct HeadingCase {
  std::string_view name;
  std::function<void(StateBuilder&)> build;
  std::string_view plain;
  std::string_view pull_request;
};

TEST(MarkdownReport, HeadingVariantsInOrderOfPrecedence) {
  // Adds one query parameter with a single keyword. The satisfied count goes to both the valid and
  // the invalid side, so 1 covers the keyword fully and 0 leaves it missed; traced is how often
  // the parameter received a value.
  auto parameter = [](StateBuilder& b, openapi::OperationCoverage& o, std::uint64_t traced, std::uint64_t satisfied) {
    b.target(o, ParameterLocation::Query, "q", MapBuilder().keyword("/type", satisfied, satisfied).build(), traced);
  };
  // Each case also meets the conditions of none of the stronger headings: untested operations come
  // first, then 0% parameter coverage, then partial coverage, then the plain success line. The
  // success and "nothing" headings read the same in a pull request.
  const HeadingCase cases[] = {
      {"nothing", [](StateBuilder&) {}, "## No operations to measure.", "## No operations to measure."},
      {"one untested", [](StateBuilder& b) { b.operation("/a", Method::Get); },
       "## All 1 operation untested. Please review.", "## Merging this PR will leave all 1 operation untested. Please review."},
      {"two untested",
       [](StateBuilder& b) {
         b.operation("/a", Method::Get);
         b.operation("/b", Method::Get);
       },
       "## All 2 operations untested. Please review.",
       "## Merging this PR will leave all 2 operations untested. Please review."},
      {"some untested",
       [](StateBuilder& b) {
         b.operation("/a", Method::Get, 1);
         b.operation("/b", Method::Get);
       },
       "## 1 of 2 operations untested. Please review.",
       "## Merging this PR will leave 1 of 2 operations untested. Please review."},
      {"no parameter covered beats partial",
       [&](StateBuilder& b) {
         // Neither operation has a covered parameter, so 0 of 2 is reached and the 0% wording
         // wins, although both operations would also count as partial.
         parameter(b, b.operation("/a", Method::Get, 1), 1, 0);
         parameter(b, b.operation("/b", Method::Get, 1), 0, 0);
       },
       "## All 2 operations tested - but 0% parameter coverage. Please review.",
       "## Merging this PR leaves all 2 operations tested - but 0% parameter coverage. Please review."},
      {"partial",
       [&](StateBuilder& b) {
         openapi::OperationCoverage& a = b.operation("/a", Method::Get, 1);
         // One covered and one missed parameter make "/a" partial, while "/b" is complete. With 2
         // of 3 parameters covered overall the 0% heading does not apply, and the partial count is
         // 1.
         parameter(b, a, 1, 1);
         parameter(b, a, 1, 0);
         parameter(b, b.operation("/b", Method::Get, 1), 1, 1);
       },
       "## All 2 operations tested - 1 with partial coverage. Please review.",
       "## Merging this PR leaves all 2 operations tested - 1 with partial coverage. Please review."},
      {"all tested", [&](StateBuilder& b) { parameter(b, b.operation("/a", Method::Get, 1), 1, 1); },
       "## All 1 operation tested.", "## All 1 operation tested."},
  };
  for (const HeadingCase& c : cases) {
    StateBuilder b;
    c.build(b);
    MarkdownReportOptions options;
    EXPECT_EQ(lines_of(render_markdown_report(b.state, options))[1], c.plain) << c.name;
    options.is_pull_request = true;
    EXPECT_EQ(lines_of(render_markdown_report(b.state, options))[1], c.pull_request) << c.name;
  }
}

TEST(MarkdownReport, NoMeasurableOperationWritesEmptyBarsAndDashes) {
  StateBuilder b;
  b.operation("/{broken", Method::Get);
  // The template is marked unreadable by hand. Its operation then drops out of the measured total,
  // which gives the "nothing to measure" heading, and a problem entry appears in its place.
  b.state.unreadable_templates.insert("/{broken");
  const std::string document = render_markdown_report(b.state, {});
  // The expected text passes through fmt::format to fill in the version, so literal braces are
  // doubled: "/{{broken" stands for "/{broken". A dimension with a total of zero shows a dash and
  // an empty bar, not 0%.
  EXPECT_EQ(document, fmt::format("<!-- kestrova-coverage-report -->\n"
                                  "## No operations to measure.\n\n"
                                  "`\u2705 0` tested\n\n"
                                  "```\n"
                                  "Operations  ░░░░░░░░░░░░░░░░░░░░  -\n"
                                  "Parameters  ░░░░░░░░░░░░░░░░░░░░  -\n"
                                  "Keywords    ░░░░░░░░░░░░░░░░░░░░  -\n"
                                  "Responses   ░░░░░░░░░░░░░░░░░░░░  -\n"
                                  "Examples    ░░░░░░░░░░░░░░░░░░░░  -\n"
                                  "```\n\n"
                                  "---\n\n"
                                  "### \u26A0\uFE0F Specification problems (1 error)\n\n"
                                  "> **Coverage is missing where these appear** - each entry says what is affected.\n\n"
                                  "<details><summary><b>Path cannot be matched</b> - no request URL matches (1)</summary>\n\n"
                                  "Close the `{{` with a `}}`.\n\n"
                                  "| Detail | Method | Path | In |\n|--------|--------|------|----|\n"
                                  "| `unclosed {{` |  | `/{{broken` |  |\n\n"
                                  "</details>\n\n"
                                  "---\n\n"
                                  "Powered by [Kestrova](https://kestrova.dev) v{}\n",
                                  product_version()));
}

TEST(MarkdownReport, LongSectionsFoldFortyRowsAndCountTheRest) {
  // 11 is the smallest count that folds a row, and 57 exceeds the 50 rows that are written at
  // most. The first element names the pair type so that the others can be bare braces.
  for (const auto& [count, link] : {std::pair{11, false}, {57, false}, {57, true}}) {
    StateBuilder b;
    // The two-digit numbers make the order by path the same as the order by number, so "/p09" is
    // the tenth row and "/p10" the eleventh.
    for (int i = 0; i < count; ++i) b.operation(fmt::format("/p{:02}", i), Method::Get);
    MarkdownReportOptions options;
    if (link) options.report_url = "https://ci.example/full.html";
    const std::string document = render_markdown_report(b.state, options);
    const std::vector<std::string> lines = lines_of(document);
    // Gives the index of the first equal line, or lines.size() when there is none. That is why
    // each result is asserted to be below the size before it is used as an index.
    const auto position = [&](std::string_view line) {
      return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    // Counts visible and folded rows together: 11 operations give 11 rows, 57 give 50.
    const auto rows = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("| \u274C | `GET` |"); });
    EXPECT_EQ(rows, std::min(count, 50)) << count;
    const auto header = position("| | Method | Path | Parameters | Keywords | Responses | Examples |");
    ASSERT_LT(header, static_cast<long>(lines.size()));
    // The separator line follows the header, so the first row sits at offset 2 and the tenth, the
    // last one outside the fold, at offset 11.
    EXPECT_EQ(lines[static_cast<std::size_t>(header) + 2], "| \u274C | `GET` | `/p00` | 0/0 | 0/0 | 0/0 | 0/0 |");
    EXPECT_EQ(lines[static_cast<std::size_t>(header) + 11], "| \u274C | `GET` | `/p09` | 0/0 | 0/0 | 0/0 | 0/0 |");
    // Ten rows stay visible and at most forty are folded, so 11 operations give "1 more" and 57
    // give "40 more".
    const std::string folded = fmt::format("<summary>{} more</summary>", std::min(count - 10, 40));
    const auto summary = position(folded);
    ASSERT_LT(summary, static_cast<long>(lines.size())) << count;
    EXPECT_EQ(lines[static_cast<std::size_t>(summary) - 2], "");
    // GFM reads a table inside an HTML block as Markdown only after a blank line. The folded part
    // then repeats the header and separator, which puts its first row at offset 4.
    EXPECT_EQ(lines[static_cast<std::size_t>(summary) + 1], "");
    EXPECT_EQ(lines[static_cast<std::size_t>(summary) + 4], "| \u274C | `GET` | `/p10` | 0/0 | 0/0 | 0/0 | 0/0 |");
    const bool has_rest = count > 50;
    // 57 operations less 50 rows leaves 7. With 11 operations neither wording may appear, and with
    // 57 exactly one of them does, depending on the link.
    EXPECT_EQ(has_line(document, "\u2026 and 7 more - [view full report](https://ci.example/full.html)"), has_rest && link);
    EXPECT_EQ(has_line(document, "\u2026 and 7 more"), has_rest && !link);
    // Without a report address nothing links to one, and the footer starts with "Powered by".
    EXPECT_EQ(document.find("](https://ci.example") != std::string::npos, link);
    EXPECT_EQ(lines.back().starts_with("Powered by"), !link);
  }
}

TEST(MarkdownReport, RowsOrderUntestedByMethodPriorityAndTestedByClass) {
  // Operations are added out of order on purpose, so the expected sequence can come only from the
  // sorting in the renderer.
  StateBuilder b;
  b.operation("/z", Method::Get);
  b.operation("/y", Method::Put);
  b.operation("/y", Method::Options);
  b.operation("/b", Method::Post);
  b.operation("/a", Method::Post);
  b.operation("/z", Method::Patch);
  b.operation("/zz", Method::Delete);
  // The three tested operations cover the three classes: "/a" has a covered parameter, "/b" a
  // missed one and "/0" none. "/b" has to come before "/a", which shows that the class outranks
  // the path.
  b.target(b.operation("/a", Method::Get, 1), ParameterLocation::Query, "q", MapBuilder().keyword("/type", 1, 1).build(), 1);
  b.target(b.operation("/b", Method::Get, 1), ParameterLocation::Query, "q", MapBuilder().keyword("/type").build(), 0);
  b.operation("/0", Method::Head, 1);
  const std::string document = render_markdown_report(b.state, {});
  std::vector<std::string> order;
  for (const std::string& line : lines_of(document)) {
    // Untested rows start with the cross mark. The second pattern is the first two UTF-8 bytes
    // shared by the coloured circles, so it matches a tested row of whichever colour.
    if (!line.starts_with("| \u274C") && !line.starts_with("| \xF0\x9F")) continue;
    const auto method = line.find('`');
    // Cuts out the method and path cells. The search for " | `" plus 3 lands on the backtick that
    // opens the path, and the next " |" after it ends the cell, so a row for GET "/z" yields
    // "`GET` | `/z`".
    order.push_back(line.substr(method, line.find(" |", line.find(" | `", method) + 3) - method));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"`DELETE` | `/zz`", "`PATCH` | `/z`", "`POST` | `/a`", "`POST` | `/b`",
                                             "`GET` | `/z`", "`PUT` | `/y`", "`OPTIONS` | `/y`",
                                             // tested: uncovered first, then sufficient, then no parameters
                                             "`GET` | `/b`", "`GET` | `/a`", "`HEAD` | `/0`"}));
  EXPECT_TRUE(has_line(document, "### \U0001F534 Tested (3)"));
}

TEST(MarkdownReport, WeakThresholdDecidesPartialButNotTheUncoveredMark) {
  StateBuilder b;
  b.target(b.operation("/a", Method::Get, 1), ParameterLocation::Query, "q", MapBuilder().keyword("/type").build(), 0);
  openapi::OperationCoverage& half = b.operation("/b", Method::Get, 1);
  b.target(half, ParameterLocation::Query, "x", MapBuilder().build(), 1);  // hit, nothing to cover: full
  b.target(half, ParameterLocation::Query, "y", MapBuilder().build(), 0);
  MarkdownReportOptions options;
  // With a threshold of 0.0 no operation is partial, not even "/a" with 0 of 1. "/a" still gets
  // the red mark because nothing in it is covered, and "/b" with 1 of 2 turns green.
  options.weak_threshold = 0.0;
  std::string document = render_markdown_report(b.state, options);
  EXPECT_TRUE(has_line(document, "`\u2705 2` tested"));
  EXPECT_EQ(document.find("partial"), std::string::npos);
  EXPECT_TRUE(has_line(document, "### \U0001F534 Tested (2)"));
  EXPECT_TRUE(has_line(document, "| \U0001F534 | `GET` | `/a` | 0/1 | 0/1 | 0/0 | 0/0 |"));
  EXPECT_TRUE(has_line(document, "| \U0001F7E2 | `GET` | `/b` | 1/2 | 0/0 | 0/0 | 0/0 |"));

  // At 1.0 everything short of complete is partial. "/b" at 1 of 2 changes from green to yellow,
  // "/a" stays red, and both are counted.
  options.weak_threshold = 1.0;
  document = render_markdown_report(b.state, options);
  // The two trailing spaces are part of the line: they are a Markdown hard line break, which keeps
  // the next count on a line of its own.
  EXPECT_TRUE(has_line(document, "`\U0001F534 2` partial  "));
  EXPECT_TRUE(has_line(document, "| \U0001F7E1 | `GET` | `/b` | 1/2 | 0/0 | 0/0 | 0/0 |"));
  EXPECT_TRUE(has_line(document, "## All 2 operations tested - 2 with partial coverage. Please review."));
}

TEST(MarkdownReport, ZeroCoverageWarningsSayWhetherAnythingWasTested) {
  StateBuilder b;
  // The operation was called but its parameter never got a value, which leads to the "none were
  // tested" wording.
  b.target(b.operation("/a", Method::Get, 1), ParameterLocation::Query, "q", MapBuilder().keyword("/type").build(), 0);
  std::string document = render_markdown_report(b.state, {});
  EXPECT_TRUE(has_line(document, "> \u26A0\uFE0F **Parameter coverage is 0%** - 1 parameter defined but none were tested."));
  EXPECT_TRUE(has_line(document, "> \u26A0\uFE0F **Keyword coverage is 0%** - 1 keyword defined but none were tested."));
  EXPECT_TRUE(has_line(document, "## All 1 operation tested - but 0% parameter coverage. Please review."));

  StateBuilder c;
  openapi::OperationCoverage& o = c.operation("/a", Method::Get, 1);
  // Both keywords saw only their valid side, so "q" is partial and "r" was not sent. Coverage is
  // still 0%, but because something was exercised the wording changes to "none fully covered".
  c.target(o, ParameterLocation::Query, "q", MapBuilder().keyword("/type", 1).keyword("/enum", 1).build(), 1);
  c.target(o, ParameterLocation::Query, "r", MapBuilder().build(), 0);
  document = render_markdown_report(c.state, {});
  EXPECT_TRUE(has_line(document, "> \u26A0\uFE0F **Parameter coverage is 0%** - 2 parameters defined but none fully covered."));
  EXPECT_TRUE(has_line(document, "> \u26A0\uFE0F **Keyword coverage is 0%** - 2 keywords defined but none fully covered."));
}

TEST(MarkdownReport, ColumnsAndThresholdsChooseTheSummaryRows) {
  StateBuilder b;
  openapi::OperationCoverage& o = b.operation("/a", Method::Get, 1);
  // "/type" is full and "/enum" lacks its invalid side, giving 1 of 2 keywords. The parameter is
  // therefore not covered, and the row is marked red although the Parameters column is switched
  // off.
  b.target(o, ParameterLocation::Query, "q", MapBuilder().keyword("/type", 1, 1).keyword("/enum", 1).example("/example", 0).build(), 1);
  b.response(o, "200", 1);
  b.response(o, "404");
  b.response(o, "500");
  MarkdownReportOptions options;
  options.columns = static_cast<MarkdownColumns>(MarkdownColumn::Keywords) | static_cast<MarkdownColumns>(MarkdownColumn::Responses);
  // The verdict uses the values given here and does not recompute them from the state: the absent
  // value counts as met, 33.3 reaches 30, and NaN is the one miss.
  options.thresholds = {{CoverageDimension::Examples, std::nullopt, 50.0},
                        {CoverageDimension::Responses, 33.333333333333336, 30.0},
                        {CoverageDimension::ResponseKeywords, std::numeric_limits<double>::quiet_NaN(), 10.0}};
  const std::string document = render_markdown_report(b.state, options);
  EXPECT_TRUE(has_line(document, "| | Method | Path | Keywords | Responses |"));
  EXPECT_TRUE(has_line(document, "|:---:|--------|------|:---:|:---:|"));
  EXPECT_TRUE(has_line(document, "| \U0001F534 | `GET` | `/a` | 1/2 | 1/3 |"));
  EXPECT_TRUE(has_line(document, "**1 of 3 thresholds missed**"));
  // Takes the text between the first pair of fences; 4 skips the opening fence and its newline.
  // Operations is listed without being chosen, Examples appears because it has a minimum, and
  // Parameters is left out. Bars have 20 cells, so 33.3% gives 6.67, rounded to 7.
  const std::string table = document.substr(document.find("```\n") + 4);
  EXPECT_EQ(table.substr(0, table.find("```")),
            "Operations  ████████████████████  1/1   100%\n"
            "Keywords    ██████████░░░░░░░░░░  1/2    50%\n"
            "Responses   ███████░░░░░░░░░░░░░  1/3  33.3%  min 30%\n"
            "Examples    ░░░░░░░░░░░░░░░░░░░░  0/1     0%  min 50%\n");
}

TEST(MarkdownReport, ThresholdSummaryWordings) {
  // The second value is the measured percentage and the third the minimum. 79.99 misses 80 without
  // being rounded up, an absent value counts as met, and NaN misses even a minimum of 0.
  const ThresholdResult met{CoverageDimension::Operations, 90.0, 80.0};
  const ThresholdResult absent{CoverageDimension::Examples, std::nullopt, 80.0};
  const ThresholdResult missed{CoverageDimension::Keywords, 79.99, 80.0};
  const ThresholdResult nan{CoverageDimension::Keywords, std::numeric_limits<double>::quiet_NaN(), 0.0};
  const std::pair<std::vector<ThresholdResult>, std::string_view> cases[] = {
      {{met}, "1 threshold met"},
      {{met, absent}, "2 thresholds met"},
      {{missed}, "1 threshold missed"},
      {{missed, nan}, "2 thresholds missed"},
      {{met, missed, absent}, "1 of 3 thresholds missed"},
  };
  for (const auto& [thresholds, text] : cases) {
    std::string out;
    write_threshold_summary(thresholds, out);
    EXPECT_EQ(out, text);
  }
}

TEST(MarkdownReport, CodeSpansAndEscapesKeepCellsIntact) {
  // The fence is one backtick longer than the longest run inside: "/a``b`" holds a run of two and
  // gets three. Spaces are added only when the text begins or ends with a backtick, as it would
  // otherwise merge with the fence. Line breaks become spaces and a bar gets a backslash, so the
  // span fits in a table cell.
  const std::pair<std::string_view, std::string_view> spans[] = {
      {"", "``"},
      {"/pets", "`/pets`"},
      {"/a`b", "``/a`b``"},
      {"`/a", "`` `/a ``"},
      {"/a``b`", "``` /a``b` ```"},
      {"/a|b", "`/a\\|b`"},
      {"/a\nb\rc", "`/a b c`"},
      // Control characters (an ESC sequence, a C1 CSI) read as U+FFFD, as in the text report.
      {"/a\x1b[31mb\xc2\x9b", "`/a\uFFFD[31mb\uFFFD`"},
      // So do the line and paragraph separators and the bidirectional overrides and isolates, which
      // would break the line or show the rest of it reversed; other format characters stay.
      {"/a\u2028b\u2029c", "`/a\uFFFDb\uFFFDc`"},
      {"/a\u202Ecod.exe\u202C\u2067x\u2069", "`/a\uFFFDcod.exe\uFFFD\uFFFDx\uFFFD`"},
      {"/a\u200Db\u200Ec\u2060", "`/a\u200Db\u200Ec\u2060`"},
  };
  for (const auto& [text, span] : spans) EXPECT_EQ(markdown_code_span(text), span) << text;

  // Outside a code span the characters that Markdown or HTML would interpret get a backslash,
  // while slashes and these parentheses stay plain. A newline turns into a space, but a tab is
  // replaced like other control characters.
  const std::pair<std::string_view, std::string_view> escapes[] = {
      {"plain text / path", "plain text / path"},
      {"a_b*c", "a\\_b\\*c"},
      {"<i>&[x](y)\\`", "\\<i\\>\\&\\[x\\](y)\\\\\\`"},
      {"a|b\nc", "a\\|b c"},
      {"a\x1b_b\t", "a\uFFFD\\_b\uFFFD"},
  };
  for (const auto& [text, escaped] : escapes) EXPECT_EQ(escape_markdown(text), escaped) << text;
}

// Suggestions keep their fixed wording (backticks included) and write each quoted value of the
// description as a code span of its own, whatever backticks, bars or control characters it holds
// (outside a table a bar needs no backslash, which would show inside the span).
TEST(MarkdownReport, SuggestionsQuoteDescriptionValuesAsCodeSpans) {
  StateBuilder b;
  b.operation("/a", Method::Get, 1);
  b.load_diagnostic("/a", Method::Get, std::nullopt, openapi::UnexpectedValue{"te`x|t", "produces", {}});
  b.load_diagnostic("/a", Method::Get, std::nullopt, openapi::UnresolvableReference{"#/x y`"});
  // The list of accepted values decides the advice: these three are joined with commas and a final
  // "or", each in its own code span.
  b.load_diagnostic("/a", Method::Get, std::nullopt, openapi::UnexpectedValue{"q\x1b[2J", "in", {"query", "path", "header"}});
  const std::string document = render_markdown_report(b.state, {});
  EXPECT_TRUE(has_line(document, "Write ``te`x|t`` as type/subtype, such as `application/json`.")) << document;
  EXPECT_TRUE(has_line(document, "Write ` ` as `%20` and a backtick as `%60` in the `$ref`.")) << document;
  EXPECT_TRUE(has_line(document, "Replace `q\uFFFD[2J` with `query`, `path` or `header`.")) << document;
  // The same value appears here in a table cell, where the bar does need its backslash, unlike in
  // the suggestion checked above.
  EXPECT_TRUE(has_line(document, "| ``produces — te`x\\|t`` | `GET` | `/a` |  |")) << document;
  EXPECT_TRUE(has_line(document, "### \u26A0\uFE0F Specification problems (3 errors)"));
}

TEST(MarkdownReport, UnmatchedSectionWithOnlyDroppedRequestsOrManyEntries) {
  StateBuilder b;
  b.state.dropped_requests = 3;
  std::string document = render_markdown_report(b.state, {});
  // Searching for one joined string also checks that these parts follow each other directly. The
  // section is written although no group exists, because dropped requests alone are enough to need
  // it.
  EXPECT_NE(document.find("### \U0001F50D Unmatched requests (0)\n\n"
                          "> **Not counted in coverage above** - 0 requests matched no documented operation.\n\n"
                          "| Method | Host | Path | Reason | Count |\n|--------|------|------|--------|:---:|\n\n"
                          "_3 requests dropped before matching: unparsable URL or unknown method._\n\n---\n"),
            std::string::npos)
      << document;

  StateBuilder c;
  // Counts run from 20 down to 9 and add up to 174; the DELETE entry below brings the total to
  // 175. The 5 overflowed requests are reported separately and are not in that sum.
  for (int i = 0; i < 12; ++i) {
    c.state.unmatched.log(Method::Get, "h", fmt::format("/u{:02}", i), openapi::UnmatchedReason::NoMatchingPath,
                          static_cast<std::uint64_t>(20 - i), 1.0, true);
  }
  c.state.unmatched.log(Method::Delete, "h", "/pets", openapi::UnmatchedReason::MethodNotDocumented, 1, 1.0, true);
  c.state.unmatched.add_overflow(5);
  document = render_markdown_report(c.state, {});
  EXPECT_TRUE(has_line(document, "> **Not counted in coverage above** - 175 requests matched no documented operation."));
  EXPECT_TRUE(has_line(document, "| `GET` | `h` | `/u00` | no matching path | 20 |"));
  EXPECT_FALSE(has_line(document, "| `GET` | `h` | `/u10` | no matching path | 10 |"));
  // There are 13 groups and ten rows are written, so 3 remain. "/u10" is the eleventh by count and
  // therefore the first one left out.
  EXPECT_TRUE(has_line(document, "_... and 3 more groups_"));
  EXPECT_TRUE(has_line(document, "_5 further requests not tracked._"));
}

TEST(MarkdownReport, ColumnNames) {
  std::string all;
  write_column_names(kAllMarkdownColumns, all);
  EXPECT_EQ(all, "parameters, keywords, responses, examples");
  std::string none;
  write_column_names(0, none);
  EXPECT_EQ(none, "");
  std::string two;
  // The names follow a fixed order, not the order in which the flags were combined. Lookup below
  // ignores case but accepts no abbreviations.
  write_column_names(static_cast<MarkdownColumns>(MarkdownColumn::Examples) | static_cast<MarkdownColumns>(MarkdownColumn::Parameters), two);
  EXPECT_EQ(two, "parameters, examples");
  EXPECT_EQ(find_markdown_column("KeyWords"), MarkdownColumn::Keywords);
  EXPECT_EQ(find_markdown_column("params"), std::nullopt);
}

// The diagnostic the loader leaves for a path parameter declared with `schema`, placed at `path`.
openapi::LocatedDiagnostic invalid_parameter_schema(std::string path, std::string_view schema) {
  // Doubled braces are literal for fmt::format; the single pair after "schema" receives the
  // argument, which must itself be valid JSON.
  auto document = json::read_json(fmt::format(
      R"({{"openapi": "3.0.3", "paths": {{"/{{n}}": {{"get": {{"parameters": [
          {{"name": "n", "in": "path", "required": true, "schema": {}}}]}}}}}}}})",
      schema));
  EXPECT_TRUE(document.has_value());
  openapi::CoverageState loaded = openapi::load_description(*document, std::nullopt, std::nullopt);
  EXPECT_EQ(loaded.diagnostics.size(), 1u);
  // A failed EXPECT does not end the function, so at() is used to throw on an empty list where an
  // index would read past its end.
  openapi::LocatedDiagnostic diagnostic = loaded.diagnostics.at(0);
  // The loader recorded its own path "/{n}"; the copy is moved to the path the calling test wants
  // to show.
  diagnostic.path = std::move(path);
  return diagnostic;
}

// Paths and hosts with backticks, bars and line breaks, 57 untested operations, a warning naming
// such a path and an invalid schema whose message quotes a value with bars, backticks and
// emphasis: the golden document is also rendered by a GFM renderer in the Python tests.
TEST(MarkdownReport, HostilePathsAndLongListsMatchTheirGoldenDocument) {
  StateBuilder b;
  for (std::string_view path : {"/a`b", "`/c", "/d|e", "/f``g`", "/h\nk", "/*em*_x_"}) {
    b.operation(std::string(path), Method::Get, 1);
  }
  // Even numbers are GET and odd ones DELETE, 29 and 28 of them. DELETE sorts first, so the 50
  // written rows are 28 DELETE and 22 GET, and the 7 merely counted are GET.
  for (int i = 0; i < 57; ++i) b.operation(fmt::format("/u/{:02}", i), i % 2 == 0 ? Method::Get : Method::Delete);
  b.load_diagnostic("/a`b", Method::Get, std::nullopt, openapi::UnexpectedValue{"x|`y`", "produces", {}});
  // Added straight to the state because this diagnostic comes from the loader, so the golden file
  // shows the message the loader really produces.
  b.state.diagnostics.push_back(invalid_parameter_schema("/d|e", R"({"type": "in|t`*x*`"})"));
  b.state.unmatched.log(Method::Get, "h|st`", "/p|`q", openapi::UnmatchedReason::NoMatchingPath, 1, 1.0, true);
  MarkdownReportOptions options;
  options.report_url = "https://ci.example/full.html";
  const std::string marked = with_version_marker(render_markdown_report(b.state, options));
  EXPECT_EQ(marked, testing::golden_text("markdown_report_hostile.md", marked));
}

}  // namespace
}  // namespace kestrova::reports
