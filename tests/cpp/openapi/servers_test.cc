/*
 * Pins how the servers of an API description become base paths, from single URLs up to the merged
 * list of a whole document. The first tests take the string helpers one at a time: the path of a
 * server URL, the path of a template, and the decoding of percent escapes. The next ones expand a
 * server's variables into concrete URLs and check the limits on that work. The last ones read
 * whole documents, where the expanded URLs are reduced to base paths and tied to the path keys
 * they serve. The tests share no state, and their inputs are literals or are built in place.
 */
#include "openapi/route/servers.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kestrova::openapi {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of ServerEntry; inside the unnamed namespace below it would not be found and failures would
// print raw bytes.
void PrintTo(const ServerEntry& entry, std::ostream* out) {
  *out << '"' << entry.base_path << "\" -> ";
  // An absent key list means the entry holds for the whole document, which differs from a list
  // that is present but empty.
  if (!entry.path_keys) {
    *out << "every path";
    return;
  }
  for (const std::string& key : *entry.path_keys) *out << key << ' ';
}

namespace {

using testing::parse;

TEST(ServerBasePathTest, Table) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://example.com/beta/", "/beta/"},
      {"HTTPS://example.com/a/./b/../c", "/a/c"},
      {"http://example.com", "/"},
      {"https://example.com/caf%C3%A9/x%2Fy", "/café/x%2Fy"},
      {"https://example.com/a b", "/a%20b"},
      {"//cdn/api", "/api"},
      {"//cdn", std::nullopt},
      {"/api", "/api"},
      {"/", "/"},
      {"api", "/api"},
      {"./api", "/api"},
      {"../../api", "/api"},
      {"././", "/"},
      {"api.example.com/beta", "/beta"},
      {"localhost:8080/beta", "/beta"},
      {"localhost/beta", "/beta"},
      {"localhost", std::nullopt},
      {"example.com", std::nullopt},
      {"ftp://h/x", "//h/x"},
      {"", std::nullopt},
  };
  // All rows share this one assertion, so the streamed text is what tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(server_base_path(c.text), c.expected) << c.text;
}

// A template given as a full URL keeps its braces; only the serialisation's own escapes of them
// are turned back.
TEST(TemplatePathTest, BracesOfTheTemplateStay) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  // Restoring braces is all or nothing. In "/a/%7Bid%7D/{x}" the author's own escapes and those
  // added by serialising look alike, so every brace stays escaped, even those of "{x}".
  const Case cases[] = {
      {"http://h/api/pets/{id}", "/api/pets/{id}"},
      {"https://h:8443/a/{x}/b/{y}.json", "/a/{x}/b/{y}.json"},
      {"http://h/caf%C3%A9/{id}", "/café/{id}"},
      {"http://h/a/./{id}/../b", "/a/b"},
      {"http://h/a/%7Bid%7D", "/a/%7Bid%7D"},
      {"http://h/a/%7Bid%7D/{x}", "/a/%7Bid%7D/%7Bx%7D"},
      {"h.example/a/{id}", "/a/{id}"},
      {"/a/{id}", "/a/{id}"},
      {"http://h", "/"},
      {"localhost", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(template_path(c.text), c.expected) << c.text;
}

TEST(PercentDecodePathTest, OnlyNonAsciiEscapesAreDecoded) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  // No value means there is nothing to replace the input with, either because no non-ASCII escape
  // occurs or because the decoded bytes are not UTF-8. A lone "%" at the end is copied as it
  // stands and does not spoil the decoding before it.
  const Case cases[] = {
      {"/caf%C3%A9", "/café"},
      {"/caf%c3%a9", "/café"},
      {"/a%2Fb%20c%25", std::nullopt},        // ASCII escapes only: nothing to do
      {"/%C3%A9%2F%20", "/é%2F%20"},           // ASCII escapes stay encoded beside decoded ones
      {"/%FF", std::nullopt},                  // not UTF-8
      {"/%C3", std::nullopt},                  // truncated sequence
      {"/%C3%A", std::nullopt},                // an unfinished escape is no escape
      {"/%E2%82%AC%", "/€%"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode_path(c.text), c.expected) << c.text;
}

TEST(ExpandServerUrlsTest, WithoutVariablesTheUrlIsItsOwnExpansion) {
  EXPECT_EQ(expand_server_urls(parse(R"({"url": "https://example.com/v1/"})")),
            std::vector<std::string>{"https://example.com/v1/"});
  // A url that is no string, or a server that is no object, yields an empty list and not an error.
  EXPECT_TRUE(expand_server_urls(parse(R"({"url": 5})")).empty());
  EXPECT_TRUE(expand_server_urls(parse(R"("https://example.com")")).empty());
}

TEST(ExpandServerUrlsTest, FirstVariableInKeyOrderTurnsFastest) {
  // "region" sorts before "tier" although it is written after it, so it changes with each URL. Its
  // default "east" is missing from the enum and still comes first.
  const json::Value server = parse(R"({
    "url": "https://{region}.example.com/{tier}",
    "variables": {
      "tier": {"default": "free", "enum": ["free", "paid"]},
      "region": {"default": "east", "enum": ["west"]}
    }})");
  EXPECT_EQ(expand_server_urls(server), (std::vector<std::string>{
                                            "https://east.example.com/free",
                                            "https://west.example.com/free",
                                            "https://east.example.com/paid",
                                            "https://west.example.com/paid",
                                        }));
}

TEST(ExpandServerUrlsTest, CandidatesAreTheDefaultThenNewStringsOfEnum) {
  // The second "a", the number 7 and the repeated "b" are all skipped. "unused" is no object, but
  // as no placeholder names it the expansion still succeeds.
  const json::Value server = parse(R"({
    "url": "/{v}",
    "variables": {"v": {"default": "a", "enum": ["b", "a", 7, "b"]}, "unused": "not an object"}})");
  EXPECT_EQ(expand_server_urls(server), (std::vector<std::string>{"/a", "/b"}));
}

TEST(ExpandServerUrlsTest, AttemptsAreCappedAtSixtyFour) {
  const json::Value server = parse(R"({
    "url": "/{a}/{b}/{c}",
    "variables": {
      "a": {"enum": ["1", "2", "3", "4", "5"]},
      "b": {"enum": ["1", "2", "3", "4", "5"]},
      "c": {"enum": ["1", "2", "3", "4", "5"]}}})");
  // There are 125 combinations, and the URL at index n uses the digits of n in base 5, lowest
  // first. Index 25 is 0, 0, 1, hence "/1/1/2"; the last index, 63 = 3 + 2*5 + 2*25, gives
  // "/4/3/3".
  const std::vector<std::string> urls = expand_server_urls(server);
  ASSERT_EQ(urls.size(), 64u);
  EXPECT_EQ(urls.front(), "/1/1/1");
  EXPECT_EQ(urls[1], "/2/1/1");
  EXPECT_EQ(urls[25], "/1/1/2");
  EXPECT_EQ(urls.back(), "/4/3/3");  // the third variable only reaches its third candidate
}

TEST(ExpandServerUrlsTest, FailedAttemptsCountTowardsTheCap) {
  // "{missing}" names no variable, so every attempt fails; the odometer still ends.
  const json::Value failing = parse(R"({
    "url": "/{missing}/{a}",
    "variables": {"a": {"enum": ["1", "2"]}, "missing": {"default": 3}}})");
  // "missing" has an entry, but its default is a number and so supplies no candidate; both values
  // of "a" fail with it.
  EXPECT_TRUE(expand_server_urls(failing).empty());
  const json::Value unbalanced = parse(R"({"url": "/{a", "variables": {"a": {"default": "x"}}})");
  EXPECT_TRUE(expand_server_urls(unbalanced).empty());
  const json::Value escaped = parse(R"({"url": "/{{a}}/{a}", "variables": {"a": {"default": "x"}}})");
  // Doubled braces stand for literal ones, so "{{a}}" comes out as "{a}" while the single pair is
  // substituted.
  EXPECT_EQ(expand_server_urls(escaped), std::vector<std::string>{"/{a}/x"});
}

TEST(ExpandServerUrlsTest, ExpandedTextIsBounded) {
  // Many placeholders with long values: a URL that would pass 64 KiB ends the expansion at once.
  std::string url = "/";
  // Each placeholder adds 5,001 bytes with its slash, so the 14th already takes the URL past
  // 65,536 bytes (1 + 14 * 5,001 = 70,015).
  for (int i = 0; i < 2000; ++i) url += "{v}/";
  json::Object variable;
  variable.insert_or_assign("default", json::Value::string(std::string(5000, 'x')));
  json::Object variables;
  variables.insert_or_assign("v", json::Value(std::move(variable)));
  json::Object server;
  server.insert_or_assign("url", json::Value::string(url));
  server.insert_or_assign("variables", json::Value(std::move(variables)));
  EXPECT_TRUE(expand_server_urls(json::Value(std::move(server))).empty());

  // 20 KiB per URL: fine alone, but the server's expansions stop once they would pass 1 MiB.
  json::Array values;
  for (int i = 0; i < 100; ++i) {
    // The number in front keeps the values distinct; equal ones would be dropped as duplicates and
    // leave a single URL.
    values.push_back(json::Value::string(std::to_string(i) + std::string(20 * 1024, 'y')));
  }
  json::Object many;
  many.insert_or_assign("enum", json::Value(std::move(values)));
  json::Object many_variables;
  many_variables.insert_or_assign("v", json::Value(std::move(many)));
  json::Object wide;
  wide.insert_or_assign("url", json::Value::string("/{v}"));
  wide.insert_or_assign("variables", json::Value(std::move(many_variables)));
  const std::vector<std::string> urls = expand_server_urls(json::Value(std::move(wide)));
  std::size_t total = 0;
  for (const std::string& each : urls) total += each.size();
  // The count stays below the 64 attempts, so it is the byte limit that ends the expansion here.
  EXPECT_EQ(urls.size(), 51u);  // 51 * 20,483 bytes fit in 1 MiB, 52 would not
  EXPECT_LE(total, kMaxServerExpansionBytes);
}

TEST(ExpandServerUrlsTest, EachOfManyVariablesIsFound) {
  // 20,000 distinct placeholders, each its own variable (found by binary search over the keys).
  std::string url;
  std::vector<json::Member> variables;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "v" + std::to_string(i);
    url += "/{" + name + "}";
    json::Object variable;
    variable.insert_or_assign("default", json::Value::string("a"));
    // Members are added in numeric order, which is not the order of their keys: "v10" sorts before
    // "v2".
    variables.push_back(json::Member{name, json::Value(std::move(variable))});
  }
  json::Object server;
  server.insert_or_assign("url", json::Value::string(url));
  server.insert_or_assign("variables", json::Value(json::Object::from_members(std::move(variables))));
  const std::vector<std::string> urls = expand_server_urls(json::Value(std::move(server)));
  ASSERT_EQ(urls.size(), 1u);
  // Every "/{vN}" shrinks to "/a", two bytes each; one failed lookup would have left the list
  // empty.
  EXPECT_EQ(urls[0].size(), 40000u);
}

TEST(DefaultBasePathTest, FromBasePathOrTheFirstServer) {
  EXPECT_EQ(default_base_path(parse(R"({"swagger": "2.0", "basePath": "/v2/"})")), "/v2/");
  EXPECT_EQ(default_base_path(parse(R"({"swagger": 2.0, "basePath": "/v2"})")), "/v2");
  EXPECT_EQ(default_base_path(parse(R"({"swagger": "2.0", "basePath": 3})")), std::nullopt);
  // Only the first expansion of the first server counts, so neither "v2" nor "/other" is
  // considered.
  EXPECT_EQ(default_base_path(parse(R"({"openapi": "3.1.0", "servers": [
      {"url": "https://example.com/{v}", "variables": {"v": {"default": "v1", "enum": ["v2"]}}},
      {"url": "/other"}]})")),
            "/v1");
  // A first server that cannot be expanded gives no default; the second one does not step in.
  EXPECT_EQ(default_base_path(parse(R"({"servers": [{"url": "/{nothing}"}, {"url": "/other"}]})")), std::nullopt);
  EXPECT_EQ(default_base_path(parse(R"({"servers": []})")), std::nullopt);
  EXPECT_EQ(default_base_path(parse(R"({"swagger": "3.0", "servers": [{"url": "/s"}]})")), "/s");
}

TEST(CollectServerEntriesTest, EntriesAreMergedAndSortedLongestFirst) {
  const json::Value document = parse(R"({
    "servers": [{"url": "https://example.com/api/"}, {"url": "/b"}, {"url": "https://example.com/"}],
    "paths": {
      "/pets": {
        "servers": [{"url": "/api/beta"}, {"url": "/b"}],
        "get": {"servers": [{"url": "/only/pets"}]}
      },
      "/users": {
        "servers": [{"url": "/only/pets/"}],
        "$ref": "#/not/followed"
      },
      "x-ext": {"servers": [{"url": "/ext"}]}
    }})");
  const std::vector<ServerEntry> entries = collect_server_entries(document, std::nullopt);
  EXPECT_EQ(entries, (std::vector<ServerEntry>{
                         {"/only/pets", std::vector<std::string>{"/pets", "/users"}},
                         {"/api/beta", std::vector<std::string>{"/pets"}},
                         {"/api", std::nullopt},
                         {"/ext", std::vector<std::string>{"x-ext"}},
                         {"/b", std::nullopt},
                     }));
}

TEST(CollectServerEntriesTest, TheMapBasePathIsNoEntry) {
  const json::Value document = parse(R"({
    "servers": [{"url": "https://example.com/v1/"}, {"url": "https://example.com"}],
    "paths": {"/a": {"servers": [{"url": "/v2"}]}}})");
  // "/v1/" equals the map base path once its slash is trimmed, so it is left out, and the key "/a"
  // is listed with that base in front, as "/v1/a". The bare host now stays as an empty base path,
  // since it differs from "/v1".
  EXPECT_EQ(collect_server_entries(document, std::string("/v1")),
            (std::vector<ServerEntry>{{"/v2", std::vector<std::string>{"/v1/a"}}, {"", std::nullopt}}));
  // Without a map base path the bare host's empty base path is dropped.
  EXPECT_EQ(collect_server_entries(document, std::nullopt),
            (std::vector<ServerEntry>{{"/v1", std::nullopt}, {"/v2", std::vector<std::string>{"/a"}}}));
}

}  // namespace
}  // namespace kestrova::openapi
