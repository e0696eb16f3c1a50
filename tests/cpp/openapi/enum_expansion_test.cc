/*
 * Checks how a path with adjacent parameters, such as {name}{ext}, is expanded into one template
 * for each listed enum value, plus a collapsed template for values outside the list. Each test
 * builds a small description, loads it and compares the kept templates, rendered one per line, in
 * order. The order matters because matching is expected to reach the specific templates before the
 * collapsed one. Routing is checked the same way a request path would go: through the router
 * first, then through the kept templates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/load/loader.h"
#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using Captures = std::vector<std::pair<std::string, std::string>>;

// A 3.1 description whose only path is `key`, with the given path parameters on a GET (and, when
// given, other ones on a PUT).
CoverageState load_path(std::string_view key, std::string_view get_parameters, std::string_view put_parameters = "") {
  // The text is put together without escaping, so keys and parameters must already be valid inside
  // JSON. The "]}" closes each operation, and the final "}}}" closes the path item, the paths and
  // the document.
  std::string text = R"({"openapi": "3.1.0", "paths": {")" + std::string(key) + R"(": {"get": {"parameters": [)" +
                     std::string(get_parameters) + "]}";
  if (!put_parameters.empty()) text += R"(, "put": {"parameters": [)" + std::string(put_parameters) + "]}";
  text += "}}}";
  return load_description(testing::parse(text), std::nullopt, std::nullopt);
}

std::string path_parameter(std::string_view name, std::string_view schema) {
  return R"({"name": ")" + std::string(name) + R"(", "in": "path", "required": true, "schema": )" +
         std::string(schema) + "}";
}

// The kept templates as "text: segments | fixed values".
std::vector<std::string> kept(const CoverageState& state) {
  // Each segment is written after a space, and the leading slash makes an empty first segment.
  // That is why the expected lines have two spaces after the colon, as in "/a/{x}{y}:  a {x}".
  std::vector<std::string> listed;
  for (const PathTemplate& kept : state.fallback_templates) {
    std::string line = kept.text + ":";
    for (const TemplateSegment& segment : kept.segments) {
      line += " ";
      if (segment.kind == TemplateSegment::Kind::Literal) line += segment.text;
      if (segment.kind == TemplateSegment::Kind::Param) line += "{" + segment.text + "}";
      // A segment that mixes text and parameters is written piece by piece. Neighbouring
      // parameters with nothing between them show as {..}, since their names cannot each be given
      // a share of the text.
      for (const TemplatePiece& piece : segment.pieces) {
        if (piece.kind == TemplatePiece::Kind::Literal) line += piece.text;
        if (piece.kind == TemplatePiece::Kind::Param) line += "{" + piece.text + "}";
        if (piece.kind == TemplatePiece::Kind::AdjacentParams) line += "{..}";
      }
    }
    for (const auto& [name, value] : kept.fixed_values) line += " | " + name + "=" + value;
    listed.push_back(std::move(line));
  }
  return listed;
}

// The key a request path reaches through the router and then the kept templates, with captures.
std::pair<std::optional<std::string>, Captures> route(const CoverageState& state, std::string_view path) {
  // The captures are filled by whichever step finds the path, and the kept templates are tried
  // only when the router has no match.
  RouteCaptures captures;
  std::optional<std::string_view> key = state.path_router.lookup(path, &captures);
  if (!key) key = match_fallback_templates(state, path, "", captures);
  Captures pairs;
  for (const RouteCapture& capture : captures) pairs.emplace_back(capture.name, capture.value);
  return {key ? std::optional<std::string>(*key) : std::nullopt, pairs};
}

TEST(EnumExpansionTest, FileNameAndExtensionEndToEnd) {
  const CoverageState state = load_path("/files/{name}{ext}", path_parameter("name", R"({"type": "string"})") + ", " +
                                                              path_parameter("ext", R"({"enum": [".yml", ".json"]})"));
  // The value .json comes before .yml because it is longer. The last line is the collapsed
  // template, in which the parameter with listed values takes the whole segment.
  EXPECT_EQ(kept(state), (std::vector<std::string>{
                             "/files/{name}{ext}:  files {name}.json | ext=.json",
                             "/files/{name}{ext}:  files {name}.yml | ext=.yml",
                             "/files/{name}{ext}:  files {ext}",
                         }));
  EXPECT_EQ(route(state, "/files/report.yml"),
            std::pair(std::optional<std::string>("/files/{name}{ext}"), Captures{{"name", "report"}, {"ext", ".yml"}}));
  EXPECT_EQ(route(state, "/files/report.json"),
            std::pair(std::optional<std::string>("/files/{name}{ext}"), Captures{{"name", "report"}, {"ext", ".json"}}));
  // The extension .xml is not listed, so the collapsed template matches: all of report.xml is
  // captured as ext, and name gets no capture.
  EXPECT_EQ(route(state, "/files/report.xml"),
            std::pair(std::optional<std::string>("/files/{name}{ext}"), Captures{{"ext", "report.xml"}}));
}

TEST(EnumExpansionTest, WhichTemplatesExpand) {
  // Eight values on each side make 8 * 8 = 64 combinations, which with the collapsed template is
  // 65. With nine on one side there would be 72, and the path is left as it was.
  const std::string letters = R"({"enum": ["a", "b", "c", "d", "e", "f", "g", "h"]})";
  const std::string nine = R"({"enum": ["a", "b", "c", "d", "e", "f", "g", "h", "i"]})";
  struct Case {
    std::string_view key;
    std::string parameters;
    std::size_t templates;  // 1: left as it was
    std::string_view collapsed;
  };
  // A template expands only if fixing the listed values separates the parameters. In {x}{y}{z} a
  // fixed y parts x from z, so two values give three templates, while a fixed z leaves x and y
  // adjacent and changes nothing. A list that is empty or holds anything but strings is not used
  // either.
  const Case cases[] = {
      {"/a/{x}{y}", path_parameter("x", "{}") + "," + path_parameter("y", R"({"type": "string"})"), 1, ""},
      {"/a/{x}{y}{z}", path_parameter("y", R"({"enum": ["v", "vv"]})"), 3, "/a/{x}{y}{z}:  a {y}"},
      {"/a/{x}{y}{z}", path_parameter("z", R"({"enum": ["v"]})"), 1, ""},
      {"/a/{x}{y}/{p}{q}", path_parameter("x", letters) + "," + path_parameter("q", letters), 65,
       "/a/{x}{y}/{p}{q}:  a {x} {q}"},
      {"/a/{x}{y}/{p}{q}", path_parameter("x", letters) + "," + path_parameter("q", nine), 1, ""},
      {"/a/{x}{y}", path_parameter("x", R"({"enum": ["v", 1]})"), 1, ""},
      {"/a/{x}{y}", path_parameter("x", R"({"enum": ["v", null]})"), 1, ""},
      {"/a/{x}{y}", path_parameter("x", R"({"enum": []})"), 1, ""},
      // A value that leaves a brace unclosed refuses the whole expansion.
      {"/a/{x}{y}", path_parameter("x", R"({"enum": ["v", "{/"]})"), 1, ""},
      // A value holding '/' makes another shape, as written.
      {"/a/{x}{y}/", path_parameter("x", R"({"enum": ["v/w"]})"), 2, "/a/{x}{y}/:  a {x}"},
  };
  for (const Case& c : cases) {
    const CoverageState state = load_path(c.key, c.parameters);
    const std::vector<std::string> listed = kept(state);
    // Must be fatal, as the lines below read the first and last entries.
    ASSERT_EQ(listed.size(), c.templates) << c.key << " " << c.parameters;
    if (c.templates == 1) {
      EXPECT_TRUE(state.fallback_templates[0].fixed_values.empty()) << c.key;
    } else {
      EXPECT_EQ(listed.back(), c.collapsed) << c.key << " " << c.parameters;
    }
  }
  const CoverageState slash = load_path("/a/{x}{y}/", path_parameter("x", R"({"enum": ["v/w"]})"));
  // The slash in v/w splits the segment, giving v and w{y}, while the fixed value keeps the text
  // whole.
  EXPECT_EQ(kept(slash).front(), "/a/{x}{y}/:  a v w{y} | x=v/w");
}

TEST(EnumExpansionTest, FirstDeclarationWinsAndLongestValuesComeFirst) {
  // GET declares x before PUT does, so the value "other" appears nowhere. Among the values of GET
  // the longer ones come first, and those of equal length keep their declared order: qq, ss, p, r.
  const CoverageState state =
      load_path("/a/{x}{y}", path_parameter("x", R"({"enum": ["p", "qq", "r", "ss"]})"),
                path_parameter("x", R"({"enum": ["other"]})"));
  EXPECT_EQ(kept(state), (std::vector<std::string>{
                             "/a/{x}{y}:  a qq{y} | x=qq",
                             "/a/{x}{y}:  a ss{y} | x=ss",
                             "/a/{x}{y}:  a p{y} | x=p",
                             "/a/{x}{y}:  a r{y} | x=r",
                             "/a/{x}{y}:  a {x}",
                         }));
  // Two listed parameters: the first varies slowest.
  const CoverageState both = load_path("/b/{x}{y}", path_parameter("x", R"({"enum": ["1", "2"]})") + "," +
                                                        path_parameter("y", R"({"enum": ["a", "b"]})"));
  // All values have length 1, so the declared order stands. Both parameters are listed, so neither
  // can name the collapsed segment alone and it stays {..}.
  EXPECT_EQ(kept(both), (std::vector<std::string>{
                            "/b/{x}{y}:  b 1a | x=1 | y=a",
                            "/b/{x}{y}:  b 1b | x=1 | y=b",
                            "/b/{x}{y}:  b 2a | x=2 | y=a",
                            "/b/{x}{y}:  b 2b | x=2 | y=b",
                            "/b/{x}{y}:  b {..}",
                        }));
}

}  // namespace
}  // namespace kestrova::openapi
