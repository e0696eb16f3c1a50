/*
 * Renders whole pages from hand-built coverage states and looks for exact pieces of markup in
 * them, so a change to the page's wording, classes or attribute order shows up here. A test fills
 * a StateBuilder with operations, targets, responses and problems, passes its state to
 * render_html_report and searches the returned string. Where a claim is about one operation,
 * row_of first cuts that row out, because the same fragment may stand elsewhere on the page.
 * Absence is checked as well as presence. The last tests feed in control characters and compare
 * two renders of one state.
 */
#include "reports/html_report.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "state_builder.h"

namespace kestrova::reports {
namespace {

using http::Method;
using testing::MapBuilder;
using testing::StateBuilder;

// Moves on by one character after a match, so overlapping matches count too: aa is found twice in
// aaa. The needles used here can't overlap themselves, which makes the result a count of elements.
std::size_t count_of(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

bool has(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

// The markup of one row, from its opening tag up to the next row (or the end of its group).
std::string row_of(const std::string& page, std::string_view anchor) {
  // The quote after the anchor is part of the search, so op-get--a does not match a row named
  // op-get--a-2.
  const std::size_t start = page.find(fmt::format("<div class=\"accordion\" id=\"{}\"", anchor));
  // An anchor that is not on the page gives an empty string, in which a check for absence passes;
  // such a check means something just when the row is known to exist.
  if (start == std::string::npos) return {};
  // The search starts past this row's own tag. For the last row of the page it gives npos, the
  // largest size, so the minimum below takes the other bound.
  std::size_t end = page.find("<div class=\"accordion\" id=", start + 1);
  // The first closing details tag after the start ends the slice, whichever element it closes.
  const std::size_t group_end = page.find("</details>", start);
  end = std::min(end, group_end);
  return page.substr(start, end - start);
}

// Nothing is declared, so the five cards show a dash, the four filter counts are zero and the
// deprecated filter is left out. The operation list is still written, empty, while the unmatched
// and problem sections are missing altogether.
TEST(HtmlReport, StateWithoutOperationsGivesNeutralCards) {
  StateBuilder b;
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(page.ends_with("</script>\n</body>\n</html>\n"));
  EXPECT_EQ(count_of(page, "<div class=\"mc magnitude state-neutral\" style=\"--pct: 0\">"), 5u);
  EXPECT_EQ(count_of(page, "<span class=\"big\">\u2014<span class=\"unit\">%</span></span><span class=\"sub\">not "
                           "declared</span>"),
            5u);
  EXPECT_EQ(count_of(page, "<span class=\"ct\">0</span>"), 4u);
  EXPECT_FALSE(has(page, "data-filter=\"deprecated\""));
  EXPECT_TRUE(has(page, "<div class=\"operation-list\"></div>"));
  EXPECT_FALSE(has(page, "<details class=\"unmatched-section\""));
  EXPECT_FALSE(has(page, "<details class=\"dg-collected"));
  // With no thresholds set there is no verdict, no required share in a card's style, no ring and
  // no pass or miss class.
  EXPECT_FALSE(has(page, "<span class=\"tv "));
  EXPECT_FALSE(has(page, "; --req:"));
  EXPECT_FALSE(has(page, "<div class=\"mc-ring\">"));
  EXPECT_FALSE(has(page, " t-pass") || has(page, " t-miss\""));
  EXPECT_TRUE(has(page, "<title>Kestrova Report</title>"));
  EXPECT_TRUE(has(page, "</svg>Kestrova Report</div>"));
  // The stylesheet, the sprite and the script are inline.
  EXPECT_TRUE(has(page, "<style>\n:root {"));
  EXPECT_TRUE(has(page, "<symbol id=\"ks-mark\" viewBox=\"0 0 24 24\">"));
  EXPECT_TRUE(has(page, "DOMContentLoaded"));
  // The four kinds of rows start out shown, through attributes on the body.
  EXPECT_TRUE(has(page, "<body data-show-covered data-show-partial data-show-uncovered data-show-unmeasurable>"));
}

TEST(HtmlReport, TitleAndThresholdVerdict) {
  StateBuilder b;
  // One call and no keywords: the operations card is full and the keywords card has nothing to
  // measure, which the checks below rely on.
  b.operation("/pets", Method::Get, 1);
  HtmlReportOptions options;
  options.title = "<A & \"B\">";
  // A result holds the dimension, the share reached and the share required. Keywords appears
  // twice, missed with 10 against 50 and met with 90 against 5, so the verdict counts one of three
  // results as missed while the card can show just one of the two.
  options.thresholds = {{CoverageDimension::Operations, 100.0, 80.0},
                        {CoverageDimension::Keywords, 10.0, 50.0},
                        {CoverageDimension::Keywords, 90.0, 5.0}};
  const std::string page = render_html_report(b.state, options);
  // Double quotes stay as they are in text; in attributes they become entities.
  EXPECT_TRUE(has(page, "<title>&lt;A &amp; \"B\"&gt;</title>"));
  EXPECT_TRUE(has(page, "</svg>&lt;A &amp; \"B\"&gt;</div>"));
  EXPECT_TRUE(has(page, "<span class=\"tv fail\"><svg class=\"tv-glyph\" width=\"12\" height=\"12\" "
                        "aria-hidden=\"true\"><use href=\"#icon-x\"/></svg> 1 of 3 thresholds missed</span>"));
  EXPECT_TRUE(has(page, "<div class=\"mc magnitude state-covered t-pass\" style=\"--pct: 100; --req: 80\">"));
  EXPECT_TRUE(has(page, "<span class=\"mc-min\">min 80%</span>"));
  // The keywords card takes the first of its two results; with no keywords it stays neutral.
  EXPECT_TRUE(has(page, "<div class=\"mc magnitude state-neutral t-miss\" style=\"--pct: 0; --req: 50\">"));
  // Two rings for three results, since both keyword results belong to one card.
  EXPECT_EQ(count_of(page, "<div class=\"mc-ring\">"), 2u);

  // A result with no share reached counts as met, and its card passes while staying neutral. With
  // a single result the verdict takes the singular.
  options.thresholds = {{CoverageDimension::Parameters, std::nullopt, 70.0}};
  const std::string met = render_html_report(b.state, options);
  EXPECT_TRUE(has(met, "<span class=\"tv pass\"><svg class=\"tv-glyph\" width=\"12\" height=\"12\" "
                       "aria-hidden=\"true\"><use href=\"#icon-check\"/></svg> 1 threshold met</span>"));
  EXPECT_TRUE(has(met, "state-neutral t-pass\" style=\"--pct: 0; --req: 70\""));
}

TEST(HtmlReport, CalledOperationPanel) {
  StateBuilder b;
  auto& get = b.operation("/pets/{id}", Method::Get, 3);
  // The errors come out sorted, a before b, and a carriage return with its line feed makes a
  // single break.
  get.errors = {"b", "a\r\nsecond"};
  b.target(get, ParameterLocation::Path, "id", MapBuilder().keyword("/type", 2, 1).build(), 3);
  // minimum was hit on one side only and maximum needs just the invalid side, so one of the two
  // keywords is covered and the item shows 1 / 2. One of the three examples was used, which gives
  // 1 / 3 in the examples section.
  b.target(get, ParameterLocation::Query, "<q>",
           MapBuilder()
               .keyword("/minimum", 1, 0)
               .keyword("/maximum", 0, 1, coverage::NeededSides::InvalidOnly)
               .example("/properties/<script>/example", 1)
               .example("/properties/owner/default", 0)
               .example("/properties/v1.2/properties/a~1b/example", 0)
               .build(),
           3, 0.0,
           testing::schema_value(R"({"maximum":9,"minimum":1,"properties":{"<script>":{"example":[1,2]},)"
                                 R"("owner":{"default":"x"},"v1.2":{"properties":{"a/b":{"example":3}}}}})"));
  // Half a second over three hits is 166.7 ms, shown rounded as 167. The 418 below has 4 ms over
  // two hits and shows 2.
  auto& ok = b.response(get, "200", 3, 1.0, 0.5f);
  ok.description = "A \"pet\" <b>";
  // Neither this response nor the default one was received, but their rows differ: 404 gets the
  // never class, while default stays unmarked and has a dash for its average.
  b.response(get, "404", 0);
  b.default_response(get, 0);
  b.unexpected(get, 418, 2, 0.004f);
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  const std::string row = row_of(page, "op-get--pets--id-");
  // Stops here when the row is missing, as the checks below would then fail one after another
  // without telling why.
  ASSERT_FALSE(row.empty());

  EXPECT_TRUE(has(row, "<div class=\"op-errors\">a<br>second<br>b</div>"));
  EXPECT_TRUE(has(row, "<div class=\"op-section\"><span>Path Parameters</span><span class=\"op-section-meta\"><b>1 of "
                       "1</b> keywords covered</span></div>"));
  EXPECT_TRUE(has(row, "<span class=\"op-item-name\">&lt;q&gt;</span><span class=\"op-item-meta bad\">1 / 2</span>"));
  // Only the operation's first schema viewer has the head row.
  EXPECT_EQ(count_of(row, "sv-head"), 1u);
  // Documented means 200, 404 and default; the unexpected 418 is listed but left out of the count.
  EXPECT_TRUE(has(row, "<span>Responses</span><span class=\"op-section-meta\"><b>1 of 3</b> documented received"));
  EXPECT_TRUE(has(row, "<div class=\"op-resp-row success \"><span class=\"code\">200</span><span class=\"desc\" "
                       "title=\"A &quot;pet&quot; &lt;b&gt;\">A \"pet\" &lt;b&gt;</span><span "
                       "class=\"hits\">3</span><span class=\"avg\">167<span class=\"unit\">ms</span></span></div>"));
  EXPECT_TRUE(has(row, "<div class=\"op-resp-row client never\"><span class=\"code\">404</span>"));
  EXPECT_TRUE(has(row, "<div class=\"op-resp-row default \"><span class=\"code\">default</span><span class=\"desc\" "
                       "title=\"\"></span><span class=\"hits\">0</span><span class=\"avg\">-</span></div>"));
  EXPECT_TRUE(has(row, "<div class=\"op-resp-row undocumented client\"><span class=\"code\">418</span><span "
                       "class=\"desc\" title=\"\"></span><span class=\"hits\">2</span><span class=\"avg\">2<span "
                       "class=\"unit\">ms</span></span></div>"));
  EXPECT_TRUE(has(row, "<span>Examples</span><span class=\"op-section-meta\">1 / 3 used</span>"));
  EXPECT_TRUE(has(row, "<div class=\"op-examples-group-head\"><b>Query</b></div>"));
  // A property name from the description is escaped in the source leaf and its title.
  EXPECT_TRUE(has(row, "<span class=\"source\" title=\"&lt;script&gt;.example\"><span "
                       "class=\"leaf\">&lt;script&gt;</span></span>"));
  // The element lays the value out over several lines, while its title keeps the compact form.
  EXPECT_TRUE(has(row, "<span class=\"value\" title=\"[1,2]\">[\n  1,\n  2\n]</span>"));
  EXPECT_TRUE(has(row, "<div class=\"op-example unused\"><span class=\"dot\"></span><span class=\"value\" "
                       "title=\"&quot;x&quot;\">\"x\"</span><span class=\"source\" title=\"owner.default\"><span "
                       "class=\"leaf\">owner</span></span></div>"));
  // Names come from the pointer: a dot stays inside its name and an escaped "/" shows as "/".
  EXPECT_TRUE(has(row, "<span class=\"source\" title=\"v1.2.a/b.example\">v1.2.<span class=\"leaf\">a/b</span></span>"));
  // Searches the whole page and not just the row, since the property's name is part of the schema
  // text as well.
  EXPECT_FALSE(has(page, "<script>.example"));
}

// A schema block that reads like an earlier one of the page (same lines, counts and head row) is
// written empty, naming that block; other counts, or the head row, write it in full.
TEST(HtmlReport, RepeatedSchemaBlocksNameTheirFirstBlock) {
  StateBuilder b;
  const auto schema = testing::schema_value(R"({"maxLength":4,"type":"string"})");
  // The three operations carry the same two targets, except that /c has two hits on maxLength for
  // q. Blocks are numbered through the page, two per operation, so /b has 2 and 3 and /c has 4 and
  // 5.
  for (const std::string_view path : {"/a", "/b", "/c"}) {
    auto& get = b.operation(std::string(path), Method::Get, 1);
    b.target(get, ParameterLocation::Query, "q",
             MapBuilder().keyword("/type", 1, 0).keyword("/maxLength", path == "/c" ? 2 : 1, 0).build(), 1, 0.0,
             schema);
    b.target(get, ParameterLocation::Query, "r", MapBuilder().keyword("/type", 1, 0).build(), 1, 0.0, schema);
  }
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  // /a: blocks 0 and 1 in full (block 1 has no head row, so it differs from block 0).
  EXPECT_TRUE(has(row_of(page, "op-get--a"), "<div class=\"svb\" id=\"svb0\">\n    <div class=\"sv\">"));
  EXPECT_TRUE(has(row_of(page, "op-get--a"), "<div class=\"svb\" id=\"svb1\">\n    <div class=\"sv\">"));
  // /b reads like /a throughout.
  const std::string second = row_of(page, "op-get--b");
  // A repeated block keeps an id of its own and stays empty; data-copy names a block that is
  // written in full.
  EXPECT_TRUE(has(second, "<div class=\"svb\" id=\"svb2\" data-copy=\"svb0\"></div>"));
  EXPECT_TRUE(has(second, "<div class=\"svb\" id=\"svb3\" data-copy=\"svb1\"></div>"));
  EXPECT_EQ(count_of(second, "sv-row"), 0u);
  // /c: its first target's counts differ.
  const std::string third = row_of(page, "op-get--c");
  EXPECT_TRUE(has(third, "<div class=\"svb\" id=\"svb4\">\n    <div class=\"sv\">"));
  // Names block 1 and not block 3, which is itself a copy, so one step always leads from a copy to
  // the full text.
  EXPECT_TRUE(has(third, "<div class=\"svb\" id=\"svb5\" data-copy=\"svb1\"></div>"));
}

TEST(HtmlReport, UncalledOperationPanel) {
  StateBuilder b;
  auto& post = b.operation("/pets", Method::Post, 0);
  // The map has hits on both sides and a used example although the operation was not called. The
  // panel goes by the missing calls: it shows no coverage data for the item and no examples
  // section.
  b.target(post, ParameterLocation::Body, "application/json",
           MapBuilder().keyword("/type", 4, 4).example("/example", 1).build(), 0, 0.0,
           testing::schema_value(R"({"example":1,"type":"integer"})"));
  b.response(post, "201", 0);
  b.default_response(post, 0);
  // An unexpected response is not listed either while the operation counts as uncalled.
  b.unexpected(post, 500, 1);
  // row_of returns a copy, so the page may be a temporary.
  const std::string row = row_of(render_html_report(b.state, HtmlReportOptions{}), "op-post--pets");
  ASSERT_FALSE(row.empty());
  EXPECT_TRUE(has(row, "<div class=\"op-section\"><span>Body</span><span class=\"op-section-meta bad\">not "
                       "covered</span></div><div class=\"op-item\"><span class=\"op-item-name\">application/json</span>"
                       "<span class=\"op-item-meta bad\">no coverage data</span></div>"));
  // The two documented responses are 201 and default. For an uncalled operation the heading says
  // expected.
  EXPECT_TRUE(has(row, "<span>Expected Responses</span><span class=\"op-section-meta bad\"><b>0 of 2</b> documented "
                       "received</span>"));
  EXPECT_TRUE(has(row, "<div class=\"op-resp-row success never\"><span class=\"code\">201</span><span class=\"desc\" "
                       "title=\"\"></span><span class=\"hits\">0</span><span class=\"avg\">never seen</span></div>"));
  EXPECT_TRUE(has(row, "<div class=\"op-resp-row default \"><span class=\"code\">default</span>"));
  EXPECT_FALSE(has(row, "Examples"));
  EXPECT_FALSE(has(row, "Undocumented"));
  EXPECT_TRUE(has(row, "data-covered=\"uncovered\""));
}

// Puts one operation for each combination under test on a single page, so the filter counts at the
// end are sums over these six rows: two covered (d and f), two partial (c and e) and two uncovered
// (a and b).
TEST(HtmlReport, RowStates) {
  StateBuilder b;
  auto& a = b.operation("/a", Method::Get, 1);
  // A keyword with no hit on either side: the operation was called, yet its row is uncovered at 0
  // percent.
  b.target(a, ParameterLocation::Query, "q", MapBuilder().keyword("/type", 0, 0).build(), 1);
  b.operation("/b", Method::Get, 0);
  // Not called, like /b, but shadowed by another template, which turns the row from uncovered to
  // partial.
  b.operation("/c", Method::Get, 0).shadowed_by = "/{x}";
  b.operation("/d", Method::Get, 1);
  auto& e = b.operation("/e", Method::Get, 1);
  // Two of three keywords are covered: 200 / 3 as a float is written 66.666664 in the style and
  // cut to 66 in the cell.
  b.target(e, ParameterLocation::Query, "q",
           MapBuilder().keyword("/a", 1, 1).keyword("/b", 1, 1).keyword("/c", 0, 0).build(), 1);
  auto& f = b.operation("/f", Method::Get, 1);
  f.deprecated = true;
  const std::string page = render_html_report(b.state, HtmlReportOptions{});

  struct Case {
    std::string_view anchor;
    std::string_view state;
    std::string_view icon;
    std::string_view pct;
    std::string_view cell;
  };
  // A dash in the cell means that there are no keywords to measure. The --pct value then follows
  // the calls alone: 100 for /d and /f, 0 for /b and /c.
  const Case cases[] = {
      {"op-get--a", "uncovered", "x", "0", "<span class=\"progress-text\">0<span class=\"unit\">%</span></span>"},
      {"op-get--b", "uncovered", "x", "0", "<span class=\"progress-text\">\u2014</span>"},
      {"op-get--c", "partial", "half", "0", "<span class=\"progress-text\">\u2014</span>"},
      {"op-get--d", "covered", "check", "100", "<span class=\"progress-text\">\u2014</span>"},
      {"op-get--e", "partial", "half", "66.666664",
       "<span class=\"progress-text\">66<span class=\"unit\">%</span></span>"},
      {"op-get--f", "covered", "check", "100", "<span class=\"progress-text\">\u2014</span>"},
  };
  for (const Case& c : cases) {
    const std::string row = row_of(page, c.anchor);
    ASSERT_FALSE(row.empty()) << c.anchor;
    EXPECT_TRUE(has(row, fmt::format("data-covered=\"{}\"", c.state))) << c.anchor;
    // The closing quote directly after the state class is part of the search, so the rows other
    // than /f are also shown to carry no deprecated class.
    EXPECT_TRUE(has(row, fmt::format("state-{}{}\" style=\"--pct: {}\">", c.state,
                                     c.anchor == "op-get--f" ? " deprecated" : "", c.pct)))
        << c.anchor;
    EXPECT_TRUE(has(row, fmt::format("<use href=\"#icon-{}\"/>", c.icon))) << c.anchor;
    EXPECT_TRUE(has(row, c.cell)) << c.anchor;
  }
  EXPECT_TRUE(has(row_of(page, "op-get--f"), "data-covered=\"covered\" data-deprecated=\"true\">"));
  EXPECT_FALSE(has(row_of(page, "op-get--e"), "data-deprecated"));
  // The label follows the number, one parameter but zero parameters, and a zero also dims the
  // stack.
  EXPECT_TRUE(has(row_of(page, "op-get--a"), "<div class=\"stat-stack\"><span class=\"n\">1</span><span "
                                             "class=\"l\">parameter</span></div>"));
  EXPECT_TRUE(has(row_of(page, "op-get--d"), "<div class=\"stat-stack dim\"><span class=\"n\">0</span><span "
                                             "class=\"l\">parameters</span></div>"));
  EXPECT_TRUE(has(page, "data-filter=\"covered\" aria-pressed=\"true\"><span class=\"dot\"></span>Covered<span "
                        "class=\"ct\">2</span>"));
  EXPECT_TRUE(has(page, "data-filter=\"partial\" aria-pressed=\"true\"><span class=\"dot\"></span>Partial<span "
                        "class=\"ct\">2</span>"));
  EXPECT_TRUE(has(page, "data-filter=\"uncovered\" aria-pressed=\"true\"><span class=\"dot\"></span>Uncovered<span "
                        "class=\"ct\">2</span>"));
  // This filter is written because a deprecated row exists, and unlike the three above it starts
  // out unpressed.
  EXPECT_TRUE(has(page, "<button type=\"button\" class=\"filter-chip deprecated\" data-filter=\"deprecated\" "
                        "aria-pressed=\"false\"><span class=\"dot\"></span>Deprecated<span class=\"ct\">1</span>"));
}

TEST(HtmlReport, CalledOperationWithoutKeywordsAndAnErrorIsNotMeasured) {
  StateBuilder b;
  b.operation("/f", Method::Get, 1);
  // The error is what sets this row apart from /d in the test above: the cell says not measured in
  // place of a dash, though the row still counts as covered.
  b.load_diagnostic("/f", Method::Get, openapi::ResponseSubject{"200"}, openapi::InvalidStatusCode{"2X0"});
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  const std::string row = row_of(page, "op-get--f");
  EXPECT_TRUE(has(row, "data-covered=\"covered\""));
  EXPECT_TRUE(has(row, "<span class=\"pct-na\">not measured</span>"));
  EXPECT_TRUE(has(row, "<span class=\"dg-flag\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
                       "href=\"#icon-diag-error\"/>"));
  // The group has no measured row: full --pct and no bar.
  EXPECT_TRUE(has(page, "<summary class=\"group-head magnitude\" style=\"--pct: 100\">"));
  EXPECT_FALSE(has(page, "<span class=\"group-bar\">"));
  // The panel lists the problem under its subject; the problems section links to the row.
  EXPECT_TRUE(has(row, "<span>Not measured</span>"));
  EXPECT_TRUE(has(row, "<div class=\"op-item\"><span class=\"op-item-name\">200</span><span class=\"op-item-meta "
                       "muted\">response</span></div><div class=\"dg-inline\">"));
  EXPECT_TRUE(has(page, "<a class=\"at\" href=\"#op-get--f\"><span class=\"m\">GET</span> <span class=\"p\">/f</span>"));
}

TEST(HtmlReport, GroupNamesSlugsAndOrder) {
  openapi::OperationCoverage tagged;
  // The blank tag is passed over, and the next one is trimmed before it names the group.
  tagged.tags = {"  ", "Pets "};
  EXPECT_EQ(operation_group_name(tagged, "/x"), "Pets");
  const openapi::OperationCoverage plain;
  struct Case {
    std::string_view path;
    std::string_view name;
  };
  // Without tags the path names the group: api, v1, v2 and parameters are passed over, and the
  // first segment left is taken. Lower-casing covers ASCII only, so the accented capital stays. v4
  // is not passed over and names a group itself; with nothing left the name is other.
  const Case cases[] = {
      {"/api/v2/{tenant}/Orders/{id}", "orders"}, {"/v4/items", "v4"}, {"/{id}", "other"},
      {"/V1/API/Users", "users"},                 {"", "other"},       {"/Caf\u00C9", "caf\u00C9"},
  };
  for (const Case& c : cases) EXPECT_EQ(operation_group_name(plain, c.path), c.name) << c.path;

  StateBuilder b;
  // The tag wins over the path, which would have given other-things. The group is therefore other,
  // the one that sorts last.
  b.operation("/other-things/{id}", Method::Get).tags = {"other"};
  b.operation("/zzz", Method::Get);
  b.operation("/a", Method::Get).tags = {"pets"};
  b.operation("/b", Method::Get).tags = {"Pets"};
  b.operation("/c", Method::Get).tags = {"caf\u00E9"};
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  const std::size_t cafe = page.find("<details class=\"group\" id=\"group-caf\u00E9\"");
  // Pets and pets share a slug. Pets sorts first by byte value and takes group-pets, so the group
  // tagged pets gets the suffix: ids follow the sorted order of the groups.
  const std::size_t pets = page.find("<details class=\"group\" id=\"group-pets\" data-group=\"pets\" open>");
  const std::size_t pets2 = page.find("<details class=\"group\" id=\"group-pets-2\"");
  const std::size_t zzz = page.find("<details class=\"group\" id=\"group-zzz\"");
  const std::size_t other = page.find("<details class=\"group\" id=\"group-other\"");
  // npos is the largest position, so with this one found, the chain of comparisons below also
  // proves that the other four were found.
  ASSERT_NE(other, std::string::npos);
  EXPECT_LT(cafe, pets);
  EXPECT_LT(pets, pets2);
  EXPECT_LT(pets2, zzz);
  EXPECT_LT(zzz, other);
  EXPECT_TRUE(has(page.substr(pets, pets2 - pets), "<span class=\"group-name\" title=\"Pets\">Pets</span>"));
  EXPECT_TRUE(has(page.substr(pets, pets2 - pets), "<a class=\"anchor\" href=\"#group-pets\" aria-label=\"Link to "
                                                   "Pets\">#</a>"));
  // Checkbox numbers follow the table, not the sorted groups.
  EXPECT_TRUE(has(row_of(page, "op-get--other-things--id-"), "id=\"acc-toggle1\""));
  EXPECT_TRUE(has(row_of(page, "op-get--c"), "id=\"acc-toggle5\""));
  // An operation added without a call count is uncalled. Counts of zero are still written, with a
  // class of their own.
  EXPECT_TRUE(has(page, "<span class=\"ops\">1 operation</span><span class=\"b ok zero\">0 covered</span><span "
                        "class=\"b wn zero\">0 partial</span><span class=\"b bd\">1 uncovered</span>"));
}

TEST(HtmlReport, ProblemGroupsOpenUpToTwelveRows) {
  // The references differ from one problem to the next, so the page has as many location rows as
  // problems were asked for.
  const auto page_with = [](int diagnostics) {
    StateBuilder b;
    b.operation("/a", Method::Get);
    for (int i = 0; i < diagnostics; ++i) {
      b.load_diagnostic("/a", Method::Get, std::nullopt, openapi::UnresolvableReference{fmt::format("#/x{}", i)});
    }
    return render_html_report(b.state, HtmlReportOptions{});
  };
  const std::string twelve = page_with(12);
  EXPECT_TRUE(has(twelve, "<details class=\"dg-collected\" id=\"diagnostics\">"));
  EXPECT_EQ(count_of(twelve, "<div class=\"dg-loc\">"), 12u);
  EXPECT_GT(count_of(twelve, "<details class=\"dg-kind error\" open>"), 0u);
  // The open attribute stands before the closing bracket of the tag, so the two needles exclude
  // each other: the first counts open groups, this one closed groups.
  EXPECT_EQ(count_of(twelve, "<details class=\"dg-kind error\">"), 0u);
  EXPECT_TRUE(has(twelve, "<span class=\"dg-count err\">12 errors</span>"));
  const std::string thirteen = page_with(13);
  EXPECT_EQ(count_of(thirteen, "<div class=\"dg-loc\">"), 13u);
  EXPECT_EQ(count_of(thirteen, "<details class=\"dg-kind error\" open>"), 0u);
  EXPECT_GT(count_of(thirteen, "<details class=\"dg-kind error\">"), 0u);
}

// GET /a whose 200 got a time of 0.5 s and one left out, whose 410 and an unexpected 503 got one
// time each, left out.
StateBuilder times_left_out() {
  StateBuilder b;
  openapi::OperationCoverage& get = b.operation("/a", Method::Get, 2);
  // Two hits with one time left out: the mean divides by the 2 - 1 = 1 time counted, so 0.5 s
  // shows as 500 ms and not as 250.
  openapi::ResponseCoverage& ok = b.response(get, "200", 2, 1.0, 0.5f);
  ok.uncounted_elapsed = 1;
  // The only time of this response is left out, so there is nothing to average.
  openapi::ResponseCoverage& gone = b.response(get, "410", 1, 2.0);
  gone.uncounted_elapsed = 1;
  b.unexpected(get, 503, 1);
  get.unexpected_responses[0].uncounted_elapsed = 1;
  // The total is set by hand and has to match the three responses' own counts, 1 + 1 + 1, as the
  // page reports it as 3 times.
  b.state.uncounted_elapsed = 3;
  return b;
}

// The average column is the mean of the times counted: 500 ms of the 200's one time, "-" where no
// time was counted.
TEST(HtmlReport, AveragesAreOfTheTimesCounted) {
  const std::string page = render_html_report(times_left_out().state, HtmlReportOptions{});
  EXPECT_TRUE(has(page, "<span class=\"hits\">2</span><span class=\"avg\">500<span class=\"unit\">ms</span></span>"));
  EXPECT_TRUE(has(page, "<span class=\"hits\">1</span><span class=\"avg\">-</span>"));
  // The two dashes belong to the 410 and the unexpected 503.
  EXPECT_EQ(count_of(page, "<span class=\"avg\">-</span>"), 2u);
}

// Elapsed times left out are the recording's problem, not the description's: they have a section of
// their own after the operations, beside the unmatched requests.
TEST(HtmlReport, RecordingProblemsHaveTheirOwnSection) {
  StateBuilder b = times_left_out();
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  // Times left out raise no problem of the description, so its section is missing from this page.
  EXPECT_FALSE(has(page, "id=\"diagnostics\""));
  const std::size_t section = page.find("<details class=\"dg-collected warnonly\" id=\"recording-problems\">");
  ASSERT_NE(section, std::string::npos);
  EXPECT_GT(section, page.find("class=\"operation-list\""));
  EXPECT_TRUE(has(page.substr(section), "<span>Recording problems</span>"));
  EXPECT_TRUE(has(page.substr(section), "<span class=\"dg-kind-name\">Response times left out</span>"));
  EXPECT_TRUE(has(page.substr(section), "<span class=\"detail\">3 times</span>"));

  // One error of the description, added to the same state, has to give two separate sections, with
  // the description's first.
  b.load_diagnostic("/a", Method::Get, std::nullopt, openapi::UnresolvableReference{"#/x"});
  const std::string both = render_html_report(b.state, HtmlReportOptions{});
  const std::size_t description = both.find("<details class=\"dg-collected\" id=\"diagnostics\">");
  const std::size_t recording = both.find("id=\"recording-problems\"");
  // Asserted because the difference of the two positions serves as a length below; in the wrong
  // order it would wrap around.
  ASSERT_LT(description, recording);
  EXPECT_FALSE(has(both.substr(description, recording - description), "Response times left out"));
  EXPECT_TRUE(has(both.substr(description, recording - description), "<span class=\"dg-count err\">1 error</span>"));
}

TEST(HtmlReport, ProblemPositions) {
  StateBuilder b;
  // Operations are stored with the base path and problems without it, so /pets in a problem means
  // /v1/pets in the table.
  b.state.base_path = "/v1";
  b.operation("/v1/pets", Method::Get);
  b.operation("/v1/pets", Method::Post);
  // A problem without a method concerns the path as a whole. Its location names an operation that
  // the path has, here GET.
  b.load_diagnostic("/pets", Method::None, std::nullopt, openapi::UnresolvableReference{"#/p1"});
  // The path has no DELETE operation. The location still shows that method, and no row with its id
  // is written.
  b.load_diagnostic("/pets", Method::Delete, std::nullopt, openapi::UnresolvableReference{"#/p2"});
  // A path outside the table gets the base path in its location too.
  b.load_diagnostic("/nowhere", Method::Get, std::nullopt, openapi::UnresolvableReference{"#/p3"});
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  EXPECT_TRUE(has(page, "<a class=\"at\" href=\"#op-get--v1-pets\"><span class=\"m\">GET</span> <span "
                        "class=\"p\">/v1/pets</span>"));
  EXPECT_TRUE(has(page, "<a class=\"at\" href=\"#op-delete--v1-pets\"><span class=\"m\">DELETE</span>"));
  EXPECT_FALSE(has(page, "id=\"op-delete--v1-pets\""));
  EXPECT_TRUE(has(page, "<a class=\"at\" href=\"#op-get--v1-nowhere\">"));
}

// Diagnostics reach their operation through the base path (the page indexes them once); a value
// quoted in a suggestion is one escaped code element, whatever backticks it holds.
TEST(HtmlReport, DiagnosticsFindTheirOperationAndSuggestionsQuoteValues) {
  StateBuilder b;
  b.state.base_path = "/v1";
  b.operation("/v1/pets", Method::Get);
  b.operation("/v1/pets", Method::Post);
  // The value holds a backtick, which would end a code span if the suggestion were parsed as prose
  // after the value was put in. It has to come out whole, in one element.
  b.load_diagnostic("/pets", Method::Get, std::nullopt, openapi::UnexpectedValue{"<a`b>", "produces", {}});
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  const std::string get = row_of(page, "op-get--v1-pets");
  EXPECT_TRUE(has(get, "<span class=\"dg-flag\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
                       "href=\"#icon-diag-error\"/>"));
  EXPECT_TRUE(has(get, "<span>Not measured</span>"));
  // Same path, other method: the problem belongs to GET alone.
  EXPECT_FALSE(has(row_of(page, "op-post--v1-pets"), "icon-diag-error"));
  EXPECT_TRUE(has(page, "<p class=\"dg-action\">Write <code>&lt;a`b&gt;</code> as type/subtype, such as "
                        "<code>application/json</code>.</p>"));
}

TEST(HtmlReport, UnmatchedSection) {
  StateBuilder many;
  // The paths differ in their number and so form eleven groups of one request each. The table
  // shows ten, and the note counts the one left over.
  for (int i = 0; i < 11; ++i) {
    // Doubled braces are fmt's escape for single ones: for i = 0 the path is /x0/{id}.
    many.state.unmatched.log(Method::Get, "h<o>st", fmt::format("/x{}/{{id}}", i),
                             openapi::UnmatchedReason::NoMatchingPath, 1, 1.0, true);
  }
  const std::string page = render_html_report(many.state, HtmlReportOptions{});
  EXPECT_TRUE(has(page, "<span class=\"unmatched-title\">11 unmatched requests</span>"));
  EXPECT_EQ(count_of(page, "<tr><td><span class=\"method get\">GET</span></td>"), 10u);
  EXPECT_TRUE(has(page, "<td class=\"unmatched-host\">h&lt;o&gt;st</td><td class=\"unmatched-path\"><span "
                        "title=\"/x0/{id}\">/x0/<span class=\"var\">{id}</span></span></td><td "
                        "class=\"unmatched-reason\">no matching path</td><td class=\"unmatched-count\">1</td>"));
  EXPECT_TRUE(has(page, "<p class=\"unmatched-note\">... and 1 more groups</p>"));

  StateBuilder dropped;
  // Dropped requests are a bare number and not entries of the log, so they bring the section up
  // with a count of zero and an empty table.
  dropped.state.dropped_requests = 3;
  const std::string only_dropped = render_html_report(dropped.state, HtmlReportOptions{});
  EXPECT_TRUE(has(only_dropped, "<span class=\"unmatched-title\">0 unmatched requests</span>"));
  EXPECT_TRUE(has(only_dropped, "<tbody></tbody>"));
  EXPECT_TRUE(has(only_dropped, "<p class=\"unmatched-note\">3 requests dropped before matching: unparsable URL or "
                                "unknown method.</p>"));

  StateBuilder one;
  // A single request takes the singular in the title, and this reason has a wording of its own.
  one.state.unmatched.log(Method::Post, "localhost", "/p", openapi::UnmatchedReason::MethodNotDocumented, 1, 1.0, true);
  const std::string single = render_html_report(one.state, HtmlReportOptions{});
  EXPECT_TRUE(has(single, "<span class=\"unmatched-title\">1 unmatched request</span>"));
  EXPECT_TRUE(has(single, "method not documented"));
}

// A bidirectional control in a path reaches the page as U+FFFD wherever the path is shown: the row
// (its text, title and search text), its group's name when the path names the group, its path
// parameter's name in the panel, a problem's location, and the unmatched table's host and path. None reaches the page raw, so none can end the
// isolate that narrow screens put around a path, nor reverse what follows it.
TEST(HtmlReport, PathsShowTheirBidirectionalControlsAsReplacementCharacters) {
  StateBuilder b;
  // No tag is set, so the group takes its name from the first segment and carries U+202E along.
  openapi::OperationCoverage& get = b.operation("/gnp\u202E.exe/{id\u2069}", Method::Get);
  b.target(get, ParameterLocation::Path, "id\u2069", MapBuilder().keyword("/type", 0, 0).build());
  b.load_diagnostic("/gnp\u202E.exe/{id\u2069}", Method::Get, std::nullopt, openapi::UnresolvableReference{"#/p"});
  b.state.unmatched.log(Method::Get, "h\u2066st", "/x\u2069y/{p\u202D}", openapi::UnmatchedReason::NoMatchingPath,
                        1, 1.0, true);
  const std::string page = render_html_report(b.state, HtmlReportOptions{});
  // Searching the whole page for the raw characters also covers places that the checks below do
  // not name.
  for (const std::string_view control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067",
                                         "\u2068", "\u2069"}) {
    EXPECT_FALSE(has(page, control)) << page;
  }
  // In an anchor the controls become hyphens like other separators: U+202E and the dot give the
  // two before exe, U+2069 and the closing brace the two at the end.
  const std::string row = row_of(page, "op-get--gnp--exe--id--");
  EXPECT_TRUE(has(row, "<span class=\"operation path\" data-search=\"/gnp\uFFFD.exe/{id\uFFFD}\" "
                       "title=\"/gnp\uFFFD.exe/{id\uFFFD}\">/gnp\uFFFD.exe/<span class=\"var\">{id\uFFFD}</span></span>"))
      << row;
  EXPECT_TRUE(has(page, "<span class=\"group-name\" title=\"gnp\uFFFD.exe\">gnp\uFFFD.exe</span>"));
  EXPECT_TRUE(has(row, "<span class=\"op-item-name\">id\uFFFD</span>")) << row;
  EXPECT_TRUE(has(page, "<span class=\"m\">GET</span> <span class=\"p\">/gnp\uFFFD.exe/{id\uFFFD}</span>"));
  EXPECT_TRUE(has(page, "<td class=\"unmatched-host\">h\uFFFDst</td><td class=\"unmatched-path\"><span "
                        "title=\"/x\uFFFDy/{p\uFFFD}\">/x\uFFFDy/<span class=\"var\">{p\uFFFD}</span></span></td>"));
}

}  // namespace
}  // namespace kestrova::reports

namespace kestrova::reports {
namespace {

TEST(HtmlReport, PanelProblemsLeaveTargetParametersToTheirItems) {
  StateBuilder b;
  auto& get = b.operation("/pets", Method::Get, 1);
  b.target(get, ParameterLocation::Query, "limit", MapBuilder().keyword("/type", 1, 1).build(), 1);
  // limit has a target, so its problem is shown with that item. gone and the request body have
  // none, and their problems go to the list at the top of the panel.
  b.load_diagnostic("/pets", Method::Get, openapi::ParameterSubject{"limit", ParameterLocation::Query},
                    openapi::MissingField{"schema"});
  b.load_diagnostic("/pets", Method::Get, openapi::ParameterSubject{"gone", ParameterLocation::Header},
                    openapi::MissingField{"schema"});
  b.load_diagnostic("/pets", Method::Get, openapi::ParameterSubject{"gone", ParameterLocation::Header},
                    openapi::UnresolvableReference{"#/a"});
  b.load_diagnostic("/pets", Method::Get, openapi::RequestBodySubject{}, openapi::UnresolvableReference{"#/b"});
  // Same subject as before, but the request body's problem stands in between, and only neighbours
  // share a block: the four listed problems give three blocks.
  b.load_diagnostic("/pets", Method::Get, openapi::ParameterSubject{"gone", ParameterLocation::Header},
                    openapi::UnresolvableReference{"#/c"});
  const std::string row = row_of(render_html_report(b.state, HtmlReportOptions{}), "op-get--pets");
  const std::size_t section = row.find("<span>Not measured</span>");
  const std::size_t parameters = row.find("<span>Query Parameters</span>");
  ASSERT_NE(section, std::string::npos);
  // Guards the subtraction below, which needs the list to come before the parameter sections.
  ASSERT_LT(section, parameters);
  const std::string problems = row.substr(section, parameters - section);
  // Two runs on the header parameter around one on the request body.
  EXPECT_EQ(count_of(problems, "<span class=\"op-item-name\">gone</span><span class=\"op-item-meta "
                               "muted\">header</span>"),
            2u);
  EXPECT_EQ(count_of(problems, "<span class=\"op-item-name\">requestBody</span><span class=\"op-item-meta "
                               "muted\">body</span>"),
            1u);
  EXPECT_EQ(count_of(problems, "<div class=\"dg-inline\">"), 3u);
  EXPECT_FALSE(has(problems, ">limit<"));
  // The target's own problem is shown with its item.
  const std::string item = row.substr(parameters);
  EXPECT_TRUE(has(item, "<span class=\"op-item-name\">limit</span><span class=\"op-item-meta ok\">1 / 1</span></div>"
                        "<div class=\"dg-inline\"><div class=\"dg error\">"));
}

// Every character that acts on the display (C0 controls, DEL, C1 controls, the bidirectional
// marks, the line and paragraph separators, the embeddings, overrides and isolates), after `text`.
std::string with_controls(std::string_view text) {
  // Adds 79 characters: 32 C0 controls, DEL, 32 C1 controls and 14 from U+061C to U+2069. The
  // first of them is NUL, so the result must travel as a std::string or a view with its length; a
  // C string would end there.
  std::string out(text);
  for (char c = 0; c < 0x20; ++c) out += c;
  out += '\x7F';
  // C1 controls take two bytes in UTF-8, C2 and then 80 to 9F. The bounds are char literals like c
  // itself, so the comparison holds whether char is signed or not.
  for (char c = '\x80'; c <= '\x9F'; ++c) out += {'\xC2', c};
  out += "\u061C\u200E\u200F\u2028\u2029\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069";
  return out;
}

// The quotes are part of the result, so it goes into a schema's text as a complete string or key.
std::string json_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// The characters of the set in the page (tab, line feed and carriage return left out), each with
// its offset and the page around it.
std::vector<std::string> controls_in(std::string_view page) {
  std::vector<std::string> found;
  // Read as unsigned bytes, because a signed char above 7F would turn into a huge value when
  // widened.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  for (std::size_t i = 0, length = 1; i < page.size(); i += length) {
    std::uint32_t c = bytes[i];
    length = 1;
    // Sequences of two and three bytes are put together before the test, since the members of the
    // set above DEL are that long and the trailing bytes of ordinary letters would otherwise pass
    // for C1 controls. E2 80 AE gives 0x2000 | 0 | 0x2E, which is U+202E.
    if (c >= 0xC0 && c < 0xE0 && i + 1 < page.size()) {
      c = ((c & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu);
      length = 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < page.size()) {
      c = ((c & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
      length = 3;
    }
    const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F) ||
                         c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
                         (c >= 0x2066 && c <= 0x2069);
    // Shows up to 60 bytes before the character and 120 in all, so that a failure message tells
    // where on the page it stands.
    if (control) found.push_back(fmt::format("U+{:04X} at {}: {}", c, i, page.substr(i < 60 ? 0 : i - 60, 120)));
  }
  return found;
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A description and traffic that put every such character into every place a user's text reaches
// the page: the title, a path and its parameter's name, a tag, the names of parameters, properties,
// components and media types, enum, examples, default and pattern values, a response's status and
// description, a recorded error, the references, values and messages problems quote, and the
// unmatched table's host and path. None reaches the page raw; tab, line feed and carriage return
// stay only in prose (a description, a message), which HTML reads as white space.
TEST(HtmlReport, NoUserTextReachesThePageWithAControlOrABidirectionalMark) {
  // The bare set, appended below to a short prefix for most places so that the checks can tell
  // them apart.
  const std::string x = with_controls("");
  // x as a name shows it, and as prose does.
  const std::string name_x = repeated("\uFFFD", 79);
  // Follows the order of with_controls: 0 to 8 replaced, tab and line feed kept, 0B and 0C
  // replaced, carriage return kept, then 18 C0 controls, DEL, 32 C1 controls and 14 more, which
  // makes 65.
  const std::string prose_x = repeated("\uFFFD", 9) + "\t\n\uFFFD\uFFFD\r" + repeated("\uFFFD", 65);
  StateBuilder b;
  const std::string path = "/p" + x + "/{id" + x + "}";
  auto& get = b.operation(path, Method::Get, 2);
  get.tags = {"tag" + x};
  get.errors = {"error " + x + " `code" + x + "` " + x};
  b.target(get, ParameterLocation::Path, "id" + x, MapBuilder().keyword("/type", 1, 1).build(), 2);
  // A component's name past the C0 controls, which the schema's text shows as JSON escapes.
  const std::string component = "C" + x.substr(32);
  // The set has no slash or tilde, so this name can stand in the JSON pointers below without
  // escaping.
  const std::string property = "p" + x;
  // The JSON's own braces are doubled for fmt. The arguments are the set itself, the pattern, the
  // property's name, the reference and the component's name, already quoted. The pattern opens a
  // parenthesis that it does not close, so it is no valid expression, and the map below lists it
  // as not measured.
  const std::string schema = fmt::format(
      R"({{"type":"string","enum":[{0},"b"],"examples":[{0}],"default":{0},"pattern":{1},"description":{0},)"
      R"("properties":{{{2}:{{"$ref":{3},"example":{0}}}}},"components":{{"schemas":{{{4}:{{"enum":[{0}]}}}}}}}})",
      json_text(x), json_text("(" + x), json_text(property), json_text("#/components/schemas/" + component),
      json_text(component));
  b.target(get, ParameterLocation::Query, "q" + x,
           MapBuilder()
               .keyword("/enum", 1, 0)
               .not_measured("/pattern", 0)
               .example("/properties/" + property + "/example", 1)
               .example("/default", 0)
               .build(),
           2, 0.0, testing::schema_value(schema));
  b.target(get, ParameterLocation::Body, "application/json", MapBuilder().keyword("/type", 1, 0).build(), 2, 0.0,
           testing::schema_value(
               fmt::format(R"({{"type":"object","title":{0},"examples":[{{"a":{0}}}]}})", json_text(x))));
  b.response(get, "200", 2, 1.0, 0.5f).description = "ok" + x;
  b.default_response(get).description = x;
  // The problems from here on put the set into subjects, quoted values, file names and messages,
  // on this operation, on no path at all and on a path without an operation.
  b.load_diagnostic(path, Method::Get, openapi::ParameterSubject{"gone" + x, ParameterLocation::Header},
                    openapi::UnresolvableReference{"#/x" + x});
  b.load_diagnostic(path, Method::Get, std::nullopt, openapi::UnexpectedValue{"v" + x, "produces", {}});
  b.load_diagnostic(path, Method::Get, openapi::ResponseBodySubject{"201", "m/t" + x},
                    openapi::UnreadableReference{"r" + x, "file" + x, "refused" + x, openapi::kCantOpenFile});
  b.load_diagnostic(path, Method::Get, openapi::ResponseSubject{"4" + x}, openapi::InvalidStatusCode{"4" + x});
  b.load_diagnostic("", Method::None, std::nullopt, openapi::UnresolvableSchemaReference{"#/" + x});
  b.load_diagnostic("/other" + x, Method::None, std::nullopt, openapi::UnreachableOperation{"/by" + x});
  b.state.unmatched.log(Method::Get, "h" + x, "/u" + x + "/{v" + x + "}", openapi::UnmatchedReason::NoMatchingPath,
                        1, 1.0, true);
  HtmlReportOptions options;
  options.title = "T" + x;
  const std::string page = render_html_report(b.state, options);

  // Compared with an empty list and not as a count, so a failure prints the characters found with
  // their surroundings.
  EXPECT_EQ(controls_in(page), std::vector<std::string>{});
  // Names and values show every character of the set as U+FFFD, white space included.
  for (const std::string& shown : {
           "<title>T" + name_x + "</title>",
           "</svg>T" + name_x + "</div>",
           "<span class=\"group-name\" title=\"tag" + name_x + "\">tag" + name_x + "</span>",
           "data-search=\"/p" + name_x + "/{id" + name_x + "}\" title=\"/p" + name_x + "/{id" + name_x + "}\">/p" +
               name_x + "/<span class=\"var\">{id" + name_x + "}</span></span>",
           "<span class=\"op-item-name\">id" + name_x + "</span>",
           "<span class=\"op-item-name\">q" + name_x + "</span>",
           "<span class=\"op-item-name\">gone" + name_x + "</span>",
           "<span class=\"op-item-name\">m/t" + name_x + "</span>",
           "<span class=\"leaf\">p" + name_x + "</span>",
           "<span class=\"ref-component-name\">C" + repeated("\uFFFD", 47) + "</span>",
           "<td class=\"unmatched-host\">h" + name_x + "</td>",
           "<code>v" + name_x + "</code>",
       }) {
    // The replacements are counted exactly: 79 for a full name, and 47 for the component, whose
    // name starts after the 32 C0 controls.
    EXPECT_TRUE(has(page, shown)) << shown;
  }
  // Prose keeps its white space: a response description, a recorded error (a line feed starts a
  // new line there), an unreadable file's message.
  for (const std::string& shown : {
           "title=\"ok" + prose_x + "\">ok" + prose_x + "</span>",
           "<div class=\"op-errors\">error " + repeated("\uFFFD", 9) + "\t<br>",
       }) {
    EXPECT_TRUE(has(page, shown)) << shown;
  }
  // The hint that spells out a reference's characters reads in its order, to its own full stop.
  EXPECT_TRUE(has(page, "<code>\uFFFD</code> as <code>%E2%80%AE</code>"));
  // The percent escapes are the UTF-8 bytes of the character, E2 81 A9 for U+2069. The character
  // itself shows as U+FFFD, so the escape is what tells a reader which one is meant.
  EXPECT_TRUE(has(page, "<code>\uFFFD</code> as <code>%E2%81%A9</code> in the <code>$ref</code>."));
  // The link to the component names the id its entry is written with.
  EXPECT_TRUE(has(page, "<a class=\"ref-link\" href=\"#acc1-ref-C" + repeated("%EF%BF%BD", 47) + "\">"));
  // The id holds U+FFFD itself, while the link above holds its bytes EF BF BD in percent form. A
  // browser decodes the fragment to find the id, so both need the same 47 characters.
  EXPECT_TRUE(has(page, "<details class=\"ref-component\" id=\"acc1-ref-C" + repeated("\uFFFD", 47) + "\">"));
}

TEST(HtmlReport, PagesDifferOnlyInTheirTimeStamps) {
  StateBuilder b;
  // The parity of the path's length sets the calls: /api/v1/d has nine characters and is called
  // once, the others have even lengths and stay uncalled. The tag is the path's first letter, so
  // /a and /api/v1/d share a group.
  for (std::string_view path : {"/a", "/b/{x}", "/c", "/api/v1/d"}) {
    auto& op = b.operation(std::string(path), Method::Get, path.size() % 2);
    op.tags = {std::string(path.substr(1, 1))};
  }
  const auto without_time = [](std::string page) {
    const std::size_t iso = page.find("data-iso=\"");
    // Removes the ten characters searched for and the 20 of the stamp after them. If the attribute
    // were missing, replace would throw at npos, so the test can't pass by finding nothing to
    // remove.
    page.replace(iso, 30, "");
    const std::size_t abs = page.find("<span class=\"abs\">");
    // The same for the visible time: 18 characters of the tag and 19 of text.
    page.replace(abs, 37, "");
    return page;
  };
  // Both renders read one state, so a difference left after the stamps are gone would have to come
  // from something outside that state.
  EXPECT_EQ(without_time(render_html_report(b.state, HtmlReportOptions{})),
            without_time(render_html_report(b.state, HtmlReportOptions{})));
}

}  // namespace
}  // namespace kestrova::reports
