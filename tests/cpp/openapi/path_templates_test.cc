/*
 * Tests the fallback route matcher, from parsing templates through filing them to matching
 * requests. parse_path_template and parse_query_pieces turn text into segments and pieces,
 * keep_fallback_template files the parsed form in a CoverageState, and match_fallback_templates
 * tries the filed templates against a path and query. The piece-level matchers are also tested on
 * their own. Parsed forms are compared through short printed strings and captures through owned
 * string pairs, which keeps the expected values readable in the tables.
 */
#include "openapi/route/path_templates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "openapi/model/path_keys.h"

namespace kestrova::openapi {
namespace {

using Captures = std::vector<std::pair<std::string, std::string>>;

// Copies names and values into owned strings in capture order, so a comparison covers the order
// too and does not depend on what the captures point to.
Captures to_pairs(const RouteCaptures& captures) {
  Captures pairs;
  for (const RouteCapture& capture : captures) pairs.emplace_back(capture.name, capture.value);
  return pairs;
}

// A printed form of parsed segments: L(text) for a literal, P(name) for a parameter, and the
// pieces of a mixed segment in brackets, with A for a run of adjacent parameters.
std::string print(const std::vector<TemplateSegment>& segments) {
  std::string out;
  for (const TemplateSegment& segment : segments) {
    // Testing out for emptiness is enough to place separators, because even an empty literal
    // segment prints as "L()".
    if (!out.empty()) out += ' ';
    switch (segment.kind) {
      case TemplateSegment::Kind::Literal:
        out += "L(" + segment.text + ")";
        break;
      case TemplateSegment::Kind::Param:
        out += "P(" + segment.text + ")";
        break;
      case TemplateSegment::Kind::Pieces: {
        out += '[';
        for (std::size_t i = 0; i < segment.pieces.size(); ++i) {
          const TemplatePiece& piece = segment.pieces[i];
          if (i) out += ' ';
          if (piece.kind == TemplatePiece::Kind::Literal) out += "L(" + piece.text + ")";
          if (piece.kind == TemplatePiece::Kind::Param) out += "P(" + piece.text + ")";
          // A run prints without its parameter names, so a table row cannot show which names were
          // in it.
          if (piece.kind == TemplatePiece::Kind::AdjacentParams) out += "A";
        }
        out += ']';
        break;
      }
    }
  }
  return out;
}

// Keeps "mode=" and "mode" apart: the first prints as L(mode,) with an empty value, the second as
// N(mode).
std::string print(const std::vector<QueryPiece>& pieces) {
  std::string out;
  for (const QueryPiece& piece : pieces) {
    if (!out.empty()) out += ' ';
    if (piece.kind == QueryPiece::Kind::Param) out += "P(" + piece.name + "," + piece.value + ")";
    if (piece.kind == QueryPiece::Kind::Literal) out += "L(" + piece.name + "," + piece.value + ")";
    if (piece.kind == QueryPiece::Kind::NameOnly) out += "N(" + piece.name + ")";
  }
  return out;
}

// The text is split at slashes before braces are read, so "/a/{b/c}" leaves "{b" unclosed and the
// whole template is refused. A leading slash gives an empty first literal. A name runs from the
// first "{" to the first "}", so "{{x}}" is a parameter named "{x" followed by a literal "}", and
// a lone "}" is plain text.
TEST(ParsePathTemplateTest, SplitsIntoSegmentsAndPieces) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/a/{x}{y}", "L() L(a) [A]"},
      {"/files/{name}.{ext}", "L() L(files) [P(name) L(.) P(ext)]"},
      {"/users/{id}", "L() L(users) P(id)"},
      {"x}y", "L(x}y)"},
      {"a//b/", "L(a) L() L(b) L()"},
      {"", "L()"},
      {"{}", "P()"},
      {"{a}{b}{c}x{d}", "[A L(x) P(d)]"},
      {"{a}{b}x{c}{d}{e}", "[A L(x) A]"},
      {"{{x}}", "[P({x) L(})]"},
      {"pre{a}post", "[L(pre) P(a) L(post)]"},
      {"v{major}.{minor}", "[L(v) P(major) L(.) P(minor)]"},
      {"/caf\xC3\xA9/{n}\xC3\xA9", "L() L(caf\xC3\xA9) [P(n) L(\xC3\xA9)]"},
      {"/a/{b", std::nullopt},
      {"/a/{b/c}", std::nullopt},
      {"/a/{b}c{/d", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<std::vector<TemplateSegment>> segments = parse_path_template(text);
    // Refusal and success are compared as optionals, so a refused template cannot be mistaken for
    // one that prints as an empty string.
    EXPECT_EQ(segments ? std::optional<std::string>(print(*segments)) : std::nullopt, expected) << text;
  }
}

// Items are split at "&", with empty ones dropped, and then at the first "=", so "a=b=c" has the
// value "b=c". A value is a parameter only if braces enclose all of it; a single "{" cannot serve
// as both ends and stays literal. Unlike a path template, a query never fails to parse.
TEST(ParseQueryPiecesTest, ReadsParametersLiteralsAndNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"q={term}&mode=fast&debug", "P(q,term) L(mode,fast) N(debug)"},
      {"mode=", "L(mode,)"},
      {"a&&b&", "N(a) N(b)"},
      {"", ""},
      {"x={}", "P(x,)"},
      {"x={", "L(x,{)"},
      {"x={a", "L(x,{a)"},
      {"x=a}", "L(x,a})"},
      {"a=b=c", "L(a,b=c)"},
      {"={v}", "P(,v)"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(print(parse_query_pieces(query)), expected) << query;
}

// A "?" sends a template to query_templates, even with nothing after it. One final slash is
// dropped from the path part in both lists, so "/s//" keeps one empty last segment, but the bare
// "/" stays whole.
TEST(KeepFallbackTemplateTest, FilesByQueryAndDropsOneFinalSlash) {
  CoverageState state = new_coverage_state(0, std::nullopt, std::nullopt);
  keep_fallback_template(state, "/files/{name}.{ext}/");
  keep_fallback_template(state, "/?");
  keep_fallback_template(state, "/s//?x=1");
  keep_fallback_template(state, "/a/{b");
  keep_fallback_template(state, "/a/{b?x={y}");
  keep_fallback_template(state, "/");

  ASSERT_EQ(state.fallback_templates.size(), 2u);
  EXPECT_EQ(print(state.fallback_templates[0].segments), "L() L(files) [P(name) L(.) P(ext)]");
  // The text keeps the slash that the segments lost, because it is the key that
  // match_fallback_templates returns.
  EXPECT_EQ(state.fallback_templates[0].text, "/files/{name}.{ext}/");
  EXPECT_TRUE(state.fallback_templates[0].fixed_values.empty());
  EXPECT_EQ(print(state.fallback_templates[1].segments), "L() L()");

  ASSERT_EQ(state.query_templates.size(), 2u);
  EXPECT_EQ(print(state.query_templates[0].segments), "L() L()");
  EXPECT_TRUE(state.query_templates[0].query_pieces.empty());
  EXPECT_EQ(state.query_templates[0].text, "/?");
  EXPECT_EQ(print(state.query_templates[1].segments), "L() L(s) L()");
  EXPECT_EQ(print(state.query_templates[1].query_pieces), "L(x,1)");

  // An unreadable path part files the template here under its full text, query included, and in
  // neither of the other lists.
  EXPECT_EQ(state.unreadable_templates, (std::unordered_set<std::string>{"/a/{b", "/a/{b?x={y}"}));
}

TEST(MatchTemplatePiecesTest, ParametersTakeTheShortestTextThatLetsTheRestMatch) {
  struct Case {
    const char* path_template;
    const char* path;
    bool matches;
    Captures captures;
  };
  // Each parameter needs at least one character. That is why "/.tar.gz" fails, and why in "/--x-y"
  // the first parameter takes "-" before the literal "-" can match. In "/axbxxy" against
  // "{a}x{b}xy", a stops at the first x, and b grows to "bx" so that "xy" ends the text. A run of
  // adjacent parameters matches but captures nothing, as the split between them is unknown.
  const Case cases[] = {
      {"/files/{name}.{ext}", "/files/a.b.c", true, {{"name", "a"}, {"ext", "b.c"}}},
      {"/files/{name}.{ext}", "/files/.b", false, {}},
      {"/files/{name}.{ext}", "/files/a.", false, {}},
      {"/files/{name}.{ext}", "/files/a.b/c", false, {}},
      {"/files/{name}.{ext}", "/files", false, {}},
      {"/a/{x}{y}", "/a/q", true, {}},
      {"/a/{x}{y}", "/a/", false, {}},
      {"/{a}-{b}-{c}", "/x-y-z-w", true, {{"a", "x"}, {"b", "y"}, {"c", "z-w"}}},
      {"/{a}-{b}-{c}", "/--x-y", true, {{"a", "-"}, {"b", "x"}, {"c", "y"}}},
      // A final literal must end the piece, so the parameter grows past earlier occurrences.
      {"/{name}.tar.gz", "/a.tar.gz.tar.gz", true, {{"name", "a.tar.gz"}}},
      {"/{name}.tar.gz", "/.tar.gz", false, {}},
      {"/v{major}.{minor}", "/v1.2", true, {{"major", "1"}, {"minor", "2"}}},
      {"/v{major}.{minor}", "/1.2", false, {}},
      {"/{a}x{b}xy", "/axbxxy", true, {{"a", "a"}, {"b", "bx"}}},
      {"/{a}x{b}y", "/xxxy", true, {{"a", "x"}, {"b", "x"}}},
      {"/{a}x{b}y", "/xxxx", false, {}},
      {"/{a}{b}.{c}", "/pq.r", true, {{"c", "r"}}},
      {"/pre{a}post", "/prepost", false, {}},
      {"/pre{a}post", "/pre-post", true, {{"a", "-"}}},
      {"/{{x}}", "/v}", true, {{"{x", "v"}}},
      {"/x}y", "/x}y", true, {}},
      {"/users/{id}", "/users/", false, {}},
      {"/users//{id}", "/users//7", true, {{"id", "7"}}},
  };
  for (const Case& c : cases) {
    const std::optional<std::vector<TemplateSegment>> segments = parse_path_template(c.path_template);
    ASSERT_TRUE(segments) << c.path_template;
    RouteCaptures captures;
    EXPECT_EQ(match_template_pieces(*segments, c.path, captures), c.matches) << c.path_template << " " << c.path;
    // What a failed match leaves in the captures is not checked here; match_fallback_templates is
    // the one held to clearing them.
    if (c.matches) {
      EXPECT_EQ(to_pairs(captures), c.captures) << c.path_template << " " << c.path;
    }
  }
}

TEST(MatchTemplatePiecesTest, StaysLinearOnPiecesThatAlmostMatch) {
  // Trying every occurrence of every literal would take about n^8 steps here.
  std::string path_template = "/";
  for (int i = 0; i < 8; ++i) path_template += "{p" + std::to_string(i) + "}x";
  path_template += "{last}y";
  const std::vector<TemplateSegment> segments = *parse_path_template(path_template);
  RouteCaptures captures;
  EXPECT_FALSE(match_template_pieces(segments, "/" + std::string(20000, 'x'), captures));
  // Removes whatever the failed attempt captured, so that index 8 below is the ninth parameter of
  // the second call.
  captures.clear();
  EXPECT_TRUE(match_template_pieces(segments, "/" + std::string(20000, 'x') + "y", captures));
  // Each of the eight leading parameters takes one x and its literal another, 16 in all, which
  // leaves 20000 - 16 = 19984 for the last one.
  EXPECT_EQ(captures[8].value.size(), 20000u - 16u);
}

// Items the template does not mention are allowed, and values are compared without
// percent-decoding, so "bo%6Fk" does not match "book". A parameter needs an "=" but may be empty,
// unlike one in a path. A name without a value in the template also accepts "debug=x".
TEST(MatchQueryPiecesTest, ComparesRawItemsInAnyOrder) {
  struct Case {
    const char* template_query;
    const char* query;
    bool matches;
    Captures captures;
  };
  const Case cases[] = {
      {"q={term}&mode=fast&debug", "debug&mode=fast&q=7", true, {{"term", "7"}}},
      {"q={term}&mode=fast&debug", "mode=slow&q=7&debug", false, {}},
      {"q={term}&mode=fast&debug", "q=&mode=fast&debug", true, {{"term", ""}}},
      {"q={term}&mode=fast&debug", "q=1&q=2&mode=fast&debug=x", true, {{"term", "1"}}},
      {"q={term}&mode=fast&debug", "mode=fast&debug", false, {}},
      {"q={term}&mode=fast&debug", "q&mode=fast&debug", false, {}},
      // The first item with the name decides, even when a later one would do.
      {"q={term}&mode=fast&debug", "q=1&mode=slow&mode=fast&debug", false, {}},
      {"mode=", "mode=", true, {}},
      {"mode=", "mode=&x", true, {}},
      {"mode=", "x&mode=", true, {}},
      {"mode=", "mode", false, {}},
      {"mode=", "mode=a", false, {}},
      {"type=book", "type=bo%6Fk", false, {}},
      {"debug", "", false, {}},
      {"", "", true, {}},
  };
  for (const Case& c : cases) {
    RouteCaptures captures;
    // The captures' names point into the pieces, which must outlive them.
    const std::vector<QueryPiece> pieces = parse_query_pieces(c.template_query);
    EXPECT_EQ(match_query_pieces(pieces, c.query, captures), c.matches) << c.template_query << " ? " << c.query;
    if (c.matches) {
      EXPECT_EQ(to_pairs(captures), c.captures) << c.template_query << " ? " << c.query;
    }
  }
}

TEST(MatchFallbackTemplatesTest, TriesPathTemplatesThenQueryTemplatesInFilingOrder) {
  CoverageState state = new_coverage_state(0, std::nullopt, std::nullopt);
  keep_fallback_template(state, "/f/{x}{y}?kind=a");
  keep_fallback_template(state, "/f/{a}.{b}/z");
  keep_fallback_template(state, "/f/{c}{d}/y");
  keep_fallback_template(state, "/g/{n}.{e}");
  keep_fallback_template(state, "/f/{name}{ext}/");
  // Unreadable, so it does not join fallback_templates; back() on the next line is therefore
  // "/f/{name}{ext}/".
  keep_fallback_template(state, "/a/{b");
  // Builds by hand a variant of that template in which ext is fixed to ".json". Its text is
  // unchanged, so a match still reports the original key, and the fixed value is added after the
  // captured ones.
  PathTemplate expanded = state.fallback_templates.back();
  expanded.fixed_values = {{"ext", ".json"}};
  // Placed at the front so that it is tried before the general form, whose adjacent run would
  // match the same path without capturing anything.
  state.fallback_templates.insert(state.fallback_templates.begin(), std::move(expanded));
  state.fallback_templates.front().segments = *parse_path_template("/f/{name}.json");

  struct Case {
    const char* path;
    const char* query;
    std::optional<std::string> key;
    Captures captures;
  };
  // "/f/report.yml" with "kind=a" also fits the query template, which was filed first, but the
  // path templates are tried before it. "/f/report.yml/" matches nothing: the final slash is
  // dropped from templates, not from the request path.
  const Case cases[] = {
      // The first template captures a and b before failing on its last piece; none of that stays.
      {"/f/p.q/y", "", "/f/{c}{d}/y", {}},
      {"/f/p.q/z", "", "/f/{a}.{b}/z", {{"a", "p"}, {"b", "q"}}},
      {"/f/report.json", "", "/f/{name}{ext}/", {{"name", "report"}, {"ext", ".json"}}},
      {"/f/report.yml", "", "/f/{name}{ext}/", {}},
      {"/f/report.yml", "kind=a", "/f/{name}{ext}/", {}},
      {"/f/report.yml/", "kind=a", std::nullopt, {}},
      {"/g/a.b.c", "", "/g/{n}.{e}", {{"n", "a"}, {"e", "b.c"}}},
      {"/a/x", "", std::nullopt, {}},
      {"/a/{b", "", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    RouteCaptures captures;
    // An entry left from earlier use must be gone afterwards, including in the rows where nothing
    // matches.
    captures.push_back({"stale", "value"});
    const std::optional<std::string_view> key = match_fallback_templates(state, c.path, c.query, captures);
    EXPECT_EQ(key ? std::optional<std::string>(*key) : std::nullopt, c.key) << c.path << "?" << c.query;
    EXPECT_EQ(to_pairs(captures), c.captures) << c.path << "?" << c.query;
  }

  // With no path template in the way, the query template is reached, and its key includes the
  // query text. A different value for "kind" then gives no match and no captures.
  CoverageState query_only = new_coverage_state(0, std::nullopt, std::nullopt);
  keep_fallback_template(query_only, "/f/{x}{y}?kind=a");
  RouteCaptures captures;
  EXPECT_EQ(match_fallback_templates(query_only, "/f/q", "kind=a", captures), "/f/{x}{y}?kind=a");
  EXPECT_FALSE(match_fallback_templates(query_only, "/f/q", "kind=b", captures));
  EXPECT_TRUE(captures.empty());
}

}  // namespace
}  // namespace kestrova::openapi
