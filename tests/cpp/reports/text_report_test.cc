/*
 * Checks the text report and the short summary, mostly as exact strings, since column widths,
 * rules and blank lines are part of the result. Small helpers add a complete, a partial or an
 * untouched target to a hand-built state, which is then rendered at a chosen width with colours on
 * or off. Single sections are cut out of the report by their heading or by the blank line before
 * them. One large state is compared with stored texts at several widths, and the last test covers
 * the display widths that alignment depends on.
 */
#include "reports/text_report.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "reports/golden_files.h"
#include "reports/state_builder.h"
#include "text/terminal_text.h"

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::ParameterLocation;
using testing::MapBuilder;
using testing::StateBuilder;

// Line breaks are removed and empty lines inside the text stay as empty strings, so blank lines
// between sections can be checked. A final line break does not give an extra line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A target hit and complete, hit but incomplete, or never hit.
void covered(StateBuilder& b, openapi::OperationCoverage& o, std::string name) {
  // The keyword needs both sides and has one value on each, so the target is complete.
  b.target(o, ParameterLocation::Query, std::move(name), MapBuilder().keyword("/type", 1, 1).build(), 1);
}
// "/type" has only its valid side, which leaves the target incomplete. "/$ref" is never reached,
// yet it is not a counted keyword.
void partial(StateBuilder& b, openapi::OperationCoverage& o, std::string name) {
  b.target(o, ParameterLocation::Query, std::move(name), MapBuilder().keyword("/type", 1, 0).keyword("/$ref").build(), 1);
}
// The traced count of 0 is what makes the target missed. The location is a parameter here because
// the list of uncovered parameters is grouped by it.
void missed(StateBuilder& b, openapi::OperationCoverage& o, ParameterLocation location, std::string name) {
  b.target(o, location, std::move(name), MapBuilder().keyword("/type").build(), 0);
}

// Four targets over four operations: two complete, one partial and one missed. Tests that extend
// this state rely on these totals, so a change here moves their expected figures too.
StateBuilder pets() {
  StateBuilder b;
  openapi::OperationCoverage& list = b.operation("/pets", Method::Get, 2);
  missed(b, list, ParameterLocation::Query, "limit");
  covered(b, list, "tag");
  partial(b, b.operation("/pets", Method::Post, 1), "application/json");
  covered(b, b.operation("/pets/{petId}", Method::Get, 1), "petId");
  // Neither hits nor targets, so its row shows "-" for the cover and skip_empty can drop it.
  b.operation("/pets/{petId}", Method::Delete);
  return b;
}

// Cover counts complete targets only: "GET /pets" has 1 of 2, while the partial target of "POST
// /pets" leaves it at 0.00%. The total is 2 of 4, taken over all targets and not as a mean of the
// rows.
TEST(TextReport, WorkedExampleTable) {
  StateBuilder b = pets();
  // The first column is padded until the line is 60 wide, which the rules match. The table ends
  // without a line break when no section follows.
  EXPECT_EQ(render_text_report(b.state, {.width = 60, .colored = false}),
            "Operation                Params   Missed   Partial     Cover\n"
            "------------------------------------------------------------\n"
            "GET /pets                     2        1         0    50.00%\n"
            "POST /pets                    1        0         1     0.00%\n"
            "GET /pets/{petId}             1        0         0   100.00%\n"
            "DELETE /pets/{petId}          0        0         0         -\n"
            "------------------------------------------------------------\n"
            "TOTAL                         4        1         1    50.00%");
}

TEST(TextReport, WorkedExampleUnmatchedRequests) {
  StateBuilder b;
  b.state.unmatched.log(Method::Get, "localhost", "/health", openapi::UnmatchedReason::NoMatchingPath, 12, 1.0, true);
  b.state.unmatched.log(Method::Post, "localhost", "/pets/1", openapi::UnmatchedReason::MethodNotDocumented, 3, 1.0, true);
  const std::string report = render_text_report(b.state, {.width = 60, .colored = false});
  // The first blank line ends the table, so this compares everything after it, including the final
  // line break.
  EXPECT_EQ(report.substr(report.find("\n\n")),
            "\n\n"
            "Unmatched requests (not counted in coverage above)\n"
            "------------------------------------------------------------\n"
            "Method  Host       Path     Reason                 Count\n"
            "------------------------------------------------------------\n"
            "GET     localhost  /health  no matching path          12\n"
            "POST    localhost  /pets/1  method not documented      3\n");
}

// With no rows the two rules become one. The columns need 45, so the table is wider than the 40
// asked for, and colours change nothing because there is no cover to judge.
TEST(TextReport, EmptyDescriptionGivesHeaderOneRuleAndTotal) {
  StateBuilder b;
  EXPECT_EQ(render_text_report(b.state, {.width = 40, .colored = true}),
            "Operation   Params   Missed   Partial   Cover\n"
            "---------------------------------------------\n"
            "TOTAL            0        0         0       -");
}

// The dots replace the middle, so the method and the end of the path stay readable. In the first
// case 7 columns of head, 3 dots and the 20 of "/{projectId}/members" make exactly 30.
TEST(TextReport, ShorteningKeepsWholeTrailingSegments) {
  const std::tuple<std::string_view, std::size_t, std::string_view> cases[] = {
      {"GET /api/organizations/{orgId}/projects/{projectId}/members", 30, "GET /ap.../{projectId}/members"},
      {"GET /pets/{petId}", 9, "GET...Id}"},
      {"GET /a/bbbbbbbbbbbbbbbbbbbbbbbb", 12, "GET ...bbbbb"},  // tail budget 5: no "/" fits
      {"DELETE /x/\u6f22\u5b57\u6f22\u5b57/\u6f22\u5b57", 20, "DELETE /x/\u6f22.../\u6f22\u5b57"},
  };
  for (const auto& [label, width, expected] : cases) {
    const std::string shortened = shorten_operation_label(label, width);
    EXPECT_EQ(shortened, expected) << label;
    // The limit is in terminal columns and not in bytes. In the last case "DELETE /x/" with one
    // wide character takes 12, the dots 3 and the tail 5, which is 20.
    EXPECT_LE(text::display_width(shortened), width) << label;
  }
}

// The first column does not shrink below 9, the width of "Operation", so the table is 47 wide at
// both widths tested. The rules of later sections follow the given width all the same.
TEST(TextReport, NarrowWidthsKeepAMinimalFirstColumnAndRulesOfTheGivenWidth) {
  StateBuilder b;
  covered(b, b.operation("/organizations/{orgId}/projects", Method::Get, 1), "orgId");
  // One dropped request is enough to bring up the unmatched section, though no request was logged
  // for its table.
  b.state.dropped_requests = 1;
  for (const std::uint64_t width : {std::uint64_t{0}, std::uint64_t{20}}) {
    const std::string report = render_text_report(b.state, {.width = width, .colored = false});
    const std::vector<std::string> lines = lines_of(report);
    EXPECT_EQ(lines[0], "Operation   Params   Missed   Partial     Cover");
    EXPECT_EQ(lines[2], "GET...cts        1        0         0   100.00%");
    const std::string rule(width, '-');
    // The rules of the later sections are exactly W long (an empty line for W = 0).
    EXPECT_NE(report.find("Unmatched requests (not counted in coverage above)\n" + rule + "\nMethod"), std::string::npos)
        << report;
    // Only dropped requests: header widths Method 6, Host 4, Reason 6, Count 5.
    EXPECT_NE(report.find("\nMethod  Host  Path  Reason  Count\n" + rule +
                          "\n(1 requests dropped before matching: unparsable URL or unknown method)\n"),
              std::string::npos)
        << report;
  }
}

// Green is for full cover, yellow from 80 % up to it, and red below. The missed and partial
// figures take the colour of their row's cover.
TEST(TextReport, ColoursFollowTheCoverOfEachRow) {
  StateBuilder b;
  // Four complete and one missed target give exactly 80.00%, the lowest cover shown in yellow.
  openapi::OperationCoverage& eighty = b.operation("/eighty", Method::Get, 1);
  for (int i = 0; i < 4; ++i) covered(b, eighty, fmt::format("c{}", i));
  missed(b, eighty, ParameterLocation::Query, "m");
  // 7999 of 10000 is 79.99%, just under the limit. So many targets are needed to come this close
  // with two decimals.
  openapi::OperationCoverage& below = b.operation("/below", Method::Get, 1);
  for (int i = 0; i < 7999; ++i) covered(b, below, fmt::format("c{}", i));
  for (int i = 0; i < 2001; ++i) missed(b, below, ParameterLocation::Query, fmt::format("m{}", i));
  covered(b, b.operation("/full", Method::Get, 1), "c");
  b.operation("/none", Method::Get, 1);
  const std::vector<std::string> lines = lines_of(render_text_report(b.state, {.width = 80, .colored = true}));
  EXPECT_TRUE(lines[2].ends_with("\x1b[33m1\x1b[0m         \x1b[33m0\x1b[0m    \x1b[33m80.00%\x1b[0m")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with("\x1b[31m2001\x1b[0m         \x1b[31m0\x1b[0m    \x1b[31m79.99%\x1b[0m")) << lines[3];
  EXPECT_TRUE(lines[4].ends_with("\x1b[32m0\x1b[0m         \x1b[32m0\x1b[0m   \x1b[32m100.00%\x1b[0m")) << lines[4];
  EXPECT_TRUE(lines[5].ends_with("0         0         -")) << lines[5];  // no target: never coloured
  EXPECT_TRUE(lines[7].starts_with("TOTAL")) << lines[7];
  // 8004 of 10006 targets are complete, about 79.992 %, so the total is red. Its 2002 missed
  // targets are the 2001 of "/below" and the one of "/eighty".
  EXPECT_TRUE(lines[7].ends_with("\x1b[31m2002\x1b[0m         \x1b[31m0\x1b[0m    \x1b[31m79.99%\x1b[0m")) << lines[7];
  // Colour sequences take no column: every line is as wide as the first once they are removed.
  for (const std::string& line : lines) {
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b') {
        // Jumps to the "m" that ends the sequence. The loop's own increment then steps past it.
        i = line.find('m', i);
        continue;
      }
      plain += line[i];
    }
    // The paths here are plain ASCII, so the byte count equals the number of columns.
    EXPECT_EQ(plain.size(), lines[0].size()) << line;
  }
}

TEST(TextReport, SkipsLeaveTheTotalAloneAndUnmeasurableOperationsCountNowhere) {
  StateBuilder b = pets();
  // This target would raise the missed total to 2. As the path is listed as unreadable and has no
  // hits, neither its row nor its target may appear.
  missed(b, b.operation("/{bad", Method::Get), ParameterLocation::Query, "q");
  b.state.unreadable_templates.insert("/{bad");
  // The TOTAL figures, whatever the column widths of the rows shown.
  const auto is_total = [](const std::string& line) {
    // Splitting at white space compares the figures alone, since the padding changes when longer
    // rows are hidden.
    std::istringstream words(line);
    std::vector<std::string> figures{std::istream_iterator<std::string>(words), {}};
    return figures == std::vector<std::string>{"TOTAL", "4", "1", "1", "50.00%"};
  };
  // Returns the labels of the rows shown for one pair of switches, and checks each time that there
  // is exactly one total row with unchanged figures.
  const auto operations = [&](bool skip_covered, bool skip_empty) {
    std::vector<std::string> shown;
    const std::vector<std::string> lines =
        lines_of(render_text_report(b.state, {.width = 60, .colored = false, .skip_covered = skip_covered, .skip_empty = skip_empty}));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), is_total), 1) << ::testing::PrintToString(lines);
    for (const std::string& line : lines) {
      if (line.starts_with("GET") || line.starts_with("POST") || line.starts_with("DELETE")) {
        // A label holds single spaces only, so the first double space is the start of the column
        // padding.
        shown.push_back(line.substr(0, line.find("  ")));
      }
    }
    return shown;
  };
  EXPECT_EQ(operations(false, false),
            (std::vector<std::string>{"GET /pets", "POST /pets", "GET /pets/{petId}", "DELETE /pets/{petId}"}));
  // DELETE goes together with the covered GET: without targets it has nothing left to cover.
  EXPECT_EQ(operations(true, false), (std::vector<std::string>{"GET /pets", "POST /pets"}));
  // Only DELETE was never hit. The complete "GET /pets/{petId}" stays, because this switch does
  // not look at cover.
  EXPECT_EQ(operations(false, true), (std::vector<std::string>{"GET /pets", "POST /pets", "GET /pets/{petId}"}));
  EXPECT_EQ(operations(true, true), (std::vector<std::string>{"GET /pets", "POST /pets"}));
}

// Targets of different locations are added in turn, so the test shows that names are gathered by
// location and keep their order within it.
TEST(TextReport, UncoveredParametersGroupedByLocation) {
  StateBuilder b;
  openapi::OperationCoverage& o = b.operation("/pets", Method::Post, 1);
  missed(b, o, ParameterLocation::Header, "X-A");
  missed(b, o, ParameterLocation::Query, "q1");
  covered(b, o, "seen");
  missed(b, o, ParameterLocation::Header, "X-B");
  missed(b, o, ParameterLocation::Body, "application/json");
  missed(b, o, ParameterLocation::Query, "q2");
  partial(b, b.operation("/done", Method::Get, 1), "p");  // nothing missed: not listed
  missed(b, b.operation("/never", Method::Get), ParameterLocation::Path, "id");
  const std::string table_end = "TOTAL";
  std::string report = render_text_report(b.state, {.width = 60, .show_missing_parameters = true, .colored = false});
  // Compares up to the end of the report, so an extra operation or a trailing line break would
  // fail as well.
  EXPECT_EQ(report.substr(report.find("\n\nUncovered")),
            "\n\nUncovered Parameters:"
            "\nPOST /pets:"
            "\n    header: X-A, X-B"
            "\n    query: q1, q2"
            "\n    body: application/json"
            "\nGET /never:"
            "\n    path: id");
  // With skip_empty the operation nothing ever reached is left out here too.
  report = render_text_report(b.state, {.width = 60, .show_missing_parameters = true, .colored = false, .skip_empty = true});
  EXPECT_EQ(report.find("GET /never"), std::string::npos);
  // The section is written only on request. The state still has missed targets here, so its
  // absence is due to the option.
  report = render_text_report(b.state, {.width = 60, .colored = false});
  EXPECT_EQ(report.find("Uncovered"), std::string::npos);
}

// Names wrap at the width under the first name, the "," closing each full line; a name is never
// cut, and one wider than the room stands alone on its line.
TEST(TextReport, UncoveredParameterLinesWrapAtTheWidth) {
  StateBuilder b;
  openapi::OperationCoverage& o = b.operation("/search", Method::Get, 1);
  for (std::string_view name : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}) {
    missed(b, o, ParameterLocation::Query, std::string(name));
  }
  // At 42 characters this name cannot fit a line of 30. It still gets its comma, and the next name
  // starts a new line.
  missed(b, o, ParameterLocation::Header, "X-A-Header-Name-Longer-Than-The-Whole-Line");
  missed(b, o, ParameterLocation::Header, "X-\u756a\u53f7\u756a\u53f7");  // 4 wide characters: 8 columns
  const std::string report = render_text_report(b.state, {.width = 30, .show_missing_parameters = true, .colored = false});
  // The comma counts towards the width: 11 columns of indent and heading plus the 19 of "alpha,
  // beta, gamma," fill exactly 30. On the next line "zeta," would reach 32, so it wraps.
  EXPECT_EQ(report.substr(report.find("\n\nUncovered")),
            "\n\nUncovered Parameters:"
            "\nGET /search:"
            "\n    query: alpha, beta, gamma,"
            "\n           delta, epsilon,"
            "\n           zeta, eta, theta"
            "\n    header: X-A-Header-Name-Longer-Than-The-Whole-Line,"
            "\n            X-\u756a\u53f7\u756a\u53f7");
  for (const std::string& line : lines_of(report.substr(report.find("Uncovered")))) {
    // The line with the oversized name is the one exception to the limit. Width is measured in
    // columns because of the wide characters in the last name.
    if (line.find("Longer") == std::string::npos) EXPECT_LE(text::display_width(line), 30u) << line;
  }
}

// Every section stands one empty line after the one before it, whichever section that is.
TEST(TextReport, SectionsAreSpacedAlike) {
  StateBuilder b;
  missed(b, b.operation("/a", Method::Get, 1), ParameterLocation::Query, "q");
  b.load_diagnostic("/a", Method::Get, std::nullopt, openapi::QuerystringConflict{ParameterLocation::Query});
  b.state.unmatched.log(Method::Get, "h", "/x", openapi::UnmatchedReason::NoMatchingPath, 1, 1.0, true);
  // Without the list of parameters the problems follow the table directly, so the spacing is
  // checked after two different predecessors.
  for (const bool show_missing : {true, false}) {
    const std::string report = render_text_report(b.state, {.width = 40, .show_missing_parameters = show_missing, .colored = false});
    const std::vector<std::string> lines = lines_of(report);
    std::vector<std::string> before_headings;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      for (std::string_view heading : {"Uncovered Parameters:", "Specification problems (1 warning)",
                                       "Unmatched requests (not counted in coverage above)"}) {
        if (lines[i] == heading) {
          EXPECT_EQ(lines[i - 1], "") << heading;
          EXPECT_NE(lines[i - 2], "") << heading;
        }
      }
    }
    // Two blank lines in a row would mean that one section ends with a line break and the next
    // adds its own on top.
    EXPECT_EQ(report.find("\n\n\n"), std::string::npos) << report;
  }
}

// Paths, hosts, names and diagnostic values reach a terminal, where control characters would be
// acted on. Each one becomes a single replacement character and the text around it stays.
TEST(TextReport, ControlCharactersFromRecordsAndTheDescriptionAreReplaced) {
  StateBuilder b;
  // The name ends with a bell and with U+009B, a control character from the C1 range that takes
  // two bytes in UTF-8.
  missed(b, b.operation("/a\x1b[2Jb", Method::Get), ParameterLocation::Query, "q\x07\xc2\x9b");
  b.state.unmatched.log(Method::Get, "h\x1b", "/x\x1b]0;owned\x07/\x7f\xff", openapi::UnmatchedReason::NoMatchingPath, 1,
                        1.0, true);
  // A right-to-left override would show the rest of the path reversed, a line separator break it.
  b.state.unmatched.log(Method::Get, "h", "/txt.\u202Eexe/\u2028/\u2029/\u2066", openapi::UnmatchedReason::NoMatchingPath,
                        1, 1.0, true);
  // Diagnostics are written into a sentence of their own, so the value inside that sentence is
  // tested apart from the path.
  b.load_diagnostic("/a\x1b[2Jb", Method::Get, std::nullopt, openapi::UnexpectedValue{"te\x1bxt", "produces", {}});
  const std::string report = render_text_report(b.state, {.width = 120, .show_missing_parameters = true, .colored = false});
  // The cast matters where char is signed: the bytes of UTF-8 characters would be negative and
  // fail the comparison.
  for (const char c : report) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << report;
  // Both bytes of this character are above 0x20 and pass the loop before it, so it needs its own
  // search.
  EXPECT_EQ(report.find("\xc2\x9b"), std::string::npos);
  // Only the escape character is replaced. The "[2J" after it is harmless as plain text and stays
  // visible.
  EXPECT_NE(report.find("GET /a\uFFFD[2Jb"), std::string::npos) << report;
  EXPECT_NE(report.find("query: q\uFFFD\uFFFD"), std::string::npos);
  // The delete character and the byte that is no UTF-8 each give one replacement, hence two in a
  // row at the end.
  EXPECT_NE(report.find("/x\uFFFD]0;owned\uFFFD/\uFFFD\uFFFD"), std::string::npos);
  EXPECT_NE(report.find("/txt.\uFFFDexe/\uFFFD/\uFFFD/\uFFFD"), std::string::npos) << report;
  for (const std::string_view raw : {"\u202E", "\u2028", "\u2029", "\u2066"}) {
    EXPECT_EQ(report.find(raw), std::string::npos) << raw;
  }
  EXPECT_NE(report.find("Write `te\uFFFDxt` as type/subtype"), std::string::npos);
}

// Nine reference loops fall into five subgroups by their target: "#/a" with five operations, and
// "#/b0" to "#/b3" with one each. Three of either level are shown, so "2 more" appears once for
// the operations and once for the subgroups.
TEST(TextReport, ProblemsShowThreeSubgroupsOfThreeAndCountTheRest) {
  StateBuilder b;
  for (int i = 0; i < 5; ++i) {
    b.load_diagnostic(fmt::format("/p{}", i), Method::Get, std::nullopt, openapi::ReferenceLoop{"#/a"});
  }
  for (int i = 0; i < 4; ++i) {
    b.load_diagnostic("/q", Method::Put, std::nullopt, openapi::ReferenceLoop{fmt::format("#/b{}", i)});
  }
  // Belongs to no path or method, and counts as the one warning beside the nine errors.
  b.load_diagnostic("", Method::None, std::nullopt, openapi::QuerystringConflict{ParameterLocation::Querystring});
  const std::string report = render_text_report(b.state, {.width = 30, .colored = false});
  const std::string problems = report.substr(report.find("\n\nSpecification"));
  EXPECT_TRUE(problems.starts_with("\n\nSpecification problems (9 errors, 1 warning)\n" + std::string(30, '-') + "\n"))
      << problems;
  EXPECT_NE(problems.find("    #/a\n"
                          "        GET /p0\n"
                          "        GET /p1\n"
                          "        GET /p2\n"
                          "        ... and 2 more\n"
                          "    #/b0\n"
                          "        PUT /q\n"
                          "    #/b1\n"
                          "        PUT /q\n"
                          "    ... and 2 more of this kind\n"),
            std::string::npos)
      << problems;
}

// The three targets are complete, partial and untouched, each with one "/type" keyword in the same
// state. Parameters and keywords therefore both read 1/3 with 1 partial. The subschema entries at
// the empty pointer add no keywords.
TEST(TextReport, SummaryLineShapesAndColours) {
  StateBuilder b;
  openapi::OperationCoverage& o = b.operation("/a", Method::Get, 1);
  b.target(o, ParameterLocation::Query, "q", MapBuilder().subschema("", 1, 1).keyword("/type", 1, 1).build(), 1);
  b.target(o, ParameterLocation::Query, "r", MapBuilder().subschema("", 1).keyword("/type", 1).build(), 1);
  b.target(o, ParameterLocation::Query, "s", MapBuilder().keyword("/type").build());
  b.operation("/b", Method::Get);
  b.operation("/c", Method::Get, 1);
  // Percentages are cut and not rounded: 2 of 3 is 66.66... and shows as 66.6%. With no responses
  // there is a "-" instead of a figure.
  EXPECT_EQ(render_text_summary(b.state, false),
            "Operations          2/3   66.6%\n"
            "Parameters          1/3   33.3%  (1 partial)\n"
            "Keywords            1/3   33.3%  (1 partial)\n"
            "Responses           0/0       -");
  EXPECT_EQ(lines_of(render_text_summary(b.state, true))[0], "Operations          2/3  \x1b[31m 66.6%\x1b[0m");

  // 799, 800, 999 and 1000 of 1000 seen; the counts column is as wide as the widest total.
  const std::pair<std::uint32_t, std::string_view> colours[] = {
      {799, "\x1b[31m 79.9%\x1b[0m"}, {800, "\x1b[33m 80.0%\x1b[0m"}, {999, "\x1b[33m 99.9%\x1b[0m"}, {1000, "\x1b[32m100.0%\x1b[0m"}};
  for (const auto& [seen, percent] : colours) {
    StateBuilder c;
    openapi::OperationCoverage& op = c.operation("/a", Method::Get, 1);
    // All entries have the same status, but each counts as a response of its own, which makes the
    // total 1000.
    for (std::uint32_t i = 0; i < 1000; ++i) c.response(op, "200", i < seen ? 1 : 0);
    const std::vector<std::string> lines = lines_of(render_text_summary(c.state, true));
    EXPECT_EQ(lines[3], fmt::format("Responses           {:>4}/1000  {}", seen, percent));
    // The counts of the shorter lines are padded to the same width, so the percentages stay in one
    // column.
    EXPECT_EQ(lines[0], "Operations             1/1     \x1b[32m100.0%\x1b[0m");
  }
}

// The closing lines appear only when they have something to tell. One blank line stands before the
// first of them and none between them.
TEST(TextReport, SummaryClosingLines) {
  StateBuilder b;
  b.operation("/a", Method::Get, 1);
  b.state.dropped_requests = 2;
  // The two dropped requests and the three that overflowed the log are added up to the 5 shown.
  b.state.unmatched.add_overflow(3);
  std::string summary = render_text_summary(b.state, false);
  EXPECT_TRUE(summary.ends_with("\n\nUnmatched requests  5 (not counted above)")) << summary;
  b.load_diagnostic("/a", Method::Get, std::nullopt, openapi::ReferenceLoop{"#/x"});
  summary = render_text_summary(b.state, false);
  EXPECT_TRUE(summary.ends_with("\n\nUnmatched requests  5 (not counted above)\nSpec problems       1 (see the full report)"));
  // Both sources must be cleared, since either alone would keep the line. The problems line then
  // moves up behind the blank line.
  b.state.dropped_requests = 0;
  b.state.unmatched = {};
  summary = render_text_summary(b.state, false);
  EXPECT_TRUE(summary.ends_with("-\n\nSpec problems       1 (see the full report)")) << summary;
  // Elapsed times left out are the recording's problem, counted apart.
  b.state.uncounted_elapsed = 4;
  summary = render_text_summary(b.state, false);
  EXPECT_TRUE(summary.ends_with("-\n\nSpec problems       1 (see the full report)\n"
                                "Recording problems  1 (see the full report)"))
      << summary;
  b.state.diagnostics.clear();
  summary = render_text_summary(b.state, false);
  EXPECT_TRUE(summary.ends_with("-\n\nRecording problems  1 (see the full report)")) << summary;

  // The uncounted requests add up without wrapping.
  b.state.dropped_requests = std::numeric_limits<std::uint64_t>::max();
  b.state.unmatched.add_overflow(3);
  summary = render_text_summary(b.state, false);
  EXPECT_NE(summary.find("\n\nUnmatched requests  18446744073709551615 (not counted above)\n"), std::string::npos) << summary;
}

TEST(TextReport, PercentHelpers) {
  // The value is given in tenths of a percent, so 857 is 85.7. A missing value is kept apart from
  // 0, which prints as "0.0%".
  EXPECT_EQ(format_tenths_percent(857), "85.7%");
  EXPECT_EQ(format_tenths_percent(0), "0.0%");
  EXPECT_EQ(format_tenths_percent(std::nullopt), "-");
  // Colour 0 means none: the text comes back without any escape sequence, not even a reset.
  EXPECT_EQ(format_colored_text("x", 0), "x");
  EXPECT_EQ(format_colored_text("x", 31), "\x1b[31mx\x1b[0m");
}

// A map with long and wide-character paths, every target class, unmatched and dropped requests and
// a problem of the description, at two terminal widths with and without colours. The 80-column
// coloured form is also shown in a real terminal; its capture is kept beside it (see the Python
// tests).
TEST(TextReport, TerminalFixtureMatchesItsGoldenText) {
  StateBuilder b = pets();
  // This label is too long for the first column at 80, so the stored texts also show how it is
  // shortened.
  openapi::OperationCoverage& deep = b.operation("/api/organizations/{orgId}/projects/{projectId}/members", Method::Get, 3);
  covered(b, deep, "orgId");
  covered(b, deep, "projectId");
  partial(b, deep, "page");
  missed(b, deep, ParameterLocation::Header, "X-Request-Id");
  openapi::OperationCoverage& wide = b.operation("/\u5546\u54c1/{\u756a\u53f7}/\u30ec\u30d3\u30e5\u30fc", Method::Put, 1);
  covered(b, wide, "\u756a\u53f7");
  // With the target before the loop this makes five complete ones. The missed body brings the row
  // to 5 of 6, which falls in the yellow range.
  for (int i = 0; i < 4; ++i) covered(b, wide, fmt::format("c{}", i));
  missed(b, wide, ParameterLocation::Body, "application/json");
  b.state.unmatched.log(Method::Get, "localhost:8000", "/health", openapi::UnmatchedReason::NoMatchingPath, 12, 1.0, true);
  b.state.unmatched.log(Method::Patch, "api.example.com", "/api/organizations/42/projects/7/members/unknown-member-id",
                        openapi::UnmatchedReason::NoMatchingPath, 1, 1.0, true);
  b.state.dropped_requests = 2;
  b.load_diagnostic("/pets", Method::Get, std::nullopt, openapi::QuerystringConflict{ParameterLocation::Query});
  openapi::OperationCoverage& search = b.operation("/search", Method::Get, 1);
  // The names alone need more than 200 columns, so the list wraps at every width tested.
  for (int i = 0; i < 14; ++i) missed(b, search, ParameterLocation::Query, fmt::format("filter[field_{}]", i));
  for (const std::uint64_t width : {80, 120, 200}) {
    for (const bool colored : {true, false}) {
      // The line break added here is part of the comparison, so the stored text must contain it.
      const std::string report =
          render_text_report(b.state, {.width = width, .show_missing_parameters = true, .colored = colored}) + "\n";
      // Width and colour are both in the name, which gives six separate texts. Changing this
      // pattern means renaming the stored files.
      const std::string name = fmt::format("text_report_{}{}.txt", width, colored ? "_colored" : "");
      EXPECT_EQ(report, testing::golden_text(name, report)) << name;
    }
  }
}

// Alignment, shortening and wrapping count columns, which differ from both bytes and characters. A
// bad byte counts as one column, the same as a single replacement character takes.
TEST(TerminalText, WidthsFromUnicodeData) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"GET /pets", 9},
      {"\x1b\x07\t", 0},          // C0 controls
      {"\xc2\x85\xc2\x9f", 0},    // C1 controls
      {"\u6f22\u5b57", 4},        // East Asian Wide
      {"\uff21", 2},              // Fullwidth A
      {"e\u0301", 1},             // combining accent
      {"a\u200bb\u200dc", 3},     // zero width space and joiner
      {"\xff\xfe", 2},            // bytes that are no UTF-8
      {"\U0001F600", 2},          // emoji presentation is Wide
      {"\u00e9\u03b1", 2},
  };
  for (const auto& [text, width] : cases) EXPECT_EQ(text::display_width(text), width) << text;
}

}  // namespace
}  // namespace kestrova::reports
