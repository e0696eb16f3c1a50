/*
 * Checks how values are read out of a recorded request and booked in the coverage of each
 * parameter. The first tests run whole interactions against one shared description, so they cover
 * matching, reading, tracing and counting together. The later ones call the candidate readers
 * directly with a freshly built parameter map, which isolates the parsing of path, header, cookie
 * and query text. Coverage accumulates in the loaded state, so the order of recorded requests
 * within a test matters.
 */
#include "openapi/record/parameter_evaluation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "openapi/load/loader.h"
#include "openapi/load/target_builders.h"
#include "openapi/model/path_keys.h"
#include "openapi/record/recording.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;
using testing::parse;
using validator::referencing::Draft;

// Each parameter carries one limit that a request can meet or miss on purpose, and the locations
// and styles differ so that each takes its own reading path.
constexpr std::string_view kDescription = R"({
  "openapi": "3.1.0",
  "info": {"title": "t", "version": "1"},
  "paths": {
    "/items/{id}": {"get": {
      "parameters": [
        {"name": "id", "in": "path", "required": true, "schema": {"type": "integer", "minimum": 1}},
        {"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 10}},
        {"name": "X-Trace", "in": "header", "schema": {"type": "string", "maxLength": 4}},
        {"name": "session", "in": "cookie", "schema": {"type": "integer", "minimum": 0}},
        {"name": "tag", "in": "query", "schema": {"type": "array", "items": {"type": "string"}, "maxItems": 2}},
        {"name": "filter", "in": "query", "style": "deepObject",
         "schema": {"type": "object", "properties": {"n": {"type": "integer", "minimum": 3}}}},
        {"name": "where", "in": "query", "content": {"application/json": {"schema": {"type": "object", "required": ["a"]}}}}
      ],
      "responses": {"200": {"description": "ok"}}
    }},
    "/labels/{v}": {"get": {
      "parameters": [{"name": "v", "in": "path", "required": true, "style": "label",
                      "schema": {"type": "integer", "minimum": 3}}],
      "responses": {"200": {"description": "ok"}}
    }}
  }
})";

// Parses the description anew on each call, so counts from one test cannot reach another.
CoverageState load() { return load_description(parse(kDescription), std::nullopt, std::nullopt); }

// The time matters just to tests that look at when coverage became saturated; others keep the
// default.
http::Interaction interaction(std::string_view url, std::vector<std::pair<std::string, std::string>> headers = {},
                              double time = 1.0) {
  return testing::request_interaction(Method::Get, url, std::move(headers), std::nullopt, time);
}

// Returns a reference into the state, so it shows the counts of later recordings without another
// lookup.
RequestPartCoverage& target(CoverageState& state, std::string_view key, std::string_view name) {
  return testing::target_named(state, key, Method::Get, name);
}

using testing::entry_counts;

void record(CoverageState& state, const http::Interaction& interaction) { record_interaction(state, interaction, {}); }

// Counts read "satisfied/failed": the id 5 meets minimum 1 and gives "1/0", while limit 20 exceeds
// maximum 10 and gives "0/1".
TEST(EvaluateParameter, EveryLocationIsReadTracedAndBookedOnce) {
  CoverageState state = load();
  record(state, interaction("http://h/items/5?limit=20&tag=a&tag=b&tag=c&filter[n]=2&where=%7B%22a%22%3A1%7D",
                            {{"x-TRACE", "abcdef"}, {"Cookie", "a=1; session = 7 ;b"}}));
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "id"), "/minimum"), "1/0");
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "limit"), "/maximum"), "0/1");
  // The request sends "x-TRACE", so header names match regardless of case; "abcdef" has six
  // characters against a limit of four.
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "X-Trace"), "/maxLength"), "0/1");
  // The cookie is written " session = 7 ", so the spaces around name and value have to be trimmed
  // before 7 reads as an integer.
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "session"), "/minimum"), "1/0");
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "tag"), "/maxItems"), "0/1");  // one array of three
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "filter"), "/properties/n/minimum"), "0/1");
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "where"), "/required"), "1/0");  // read as JSON
  for (std::string_view name : {"id", "limit", "X-Trace", "session", "tag", "filter", "where"}) {
    // "tag" occurs three times in the query but is traced once, as one array.
    EXPECT_EQ(target(state, "/items/{id}", name).coverage.traced_count, 1u) << name;
  }

  // Values missing from the request leave their targets untouched.
  record(state, interaction("http://h/items/0?filter=x&other=1", {{"Cookie", "Session=1"}}));
  // The second request has id 0, below the minimum, so the failed count rises and the satisfied
  // one stays.
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "id"), "/minimum"), "1/1");
  EXPECT_EQ(target(state, "/items/{id}", "id").coverage.traced_count, 2u);
  // "filter=x" has no bracketed key and so holds nothing for a deepObject parameter, and the
  // cookie "Session" is not "session", because cookie names are compared with case.
  for (std::string_view name : {"limit", "X-Trace", "session", "tag", "filter", "where"}) {
    EXPECT_EQ(target(state, "/items/{id}", name).coverage.traced_count, 1u) << name;
  }
}

// 1 meets the maximum of 10 and 99 would miss it, so "1/0" shows that the second value is ignored
// and not merely overwritten.
TEST(EvaluateParameter, OnlyTheFirstValueOfARepeatedKeyIsRead) {
  CoverageState state = load();
  record(state, interaction("http://h/items/1?limit=1&limit=99"));
  EXPECT_EQ(entry_counts(target(state, "/items/{id}", "limit"), "/maximum"), "1/0");
}

TEST(EvaluateParameter, LabelPathValues) {
  CoverageState state = load();
  record(state, interaction("http://h/labels/.5"));
  EXPECT_EQ(entry_counts(target(state, "/labels/{v}", "v"), "/minimum"), "1/0");
  // Without the leading '.' the text stays a string, which "minimum" does not apply to.
  record(state, interaction("http://h/labels/5"));
  EXPECT_EQ(entry_counts(target(state, "/labels/{v}", "v"), "/minimum"), "1/0");
  // The type check does see both values: the integer 5 passes and the string "5" fails.
  EXPECT_EQ(entry_counts(target(state, "/labels/{v}", "v"), "/type"), "1/1");
}

// The test does not fix which URL completes the coverage. It watches the flag around each
// recording and expects the stored time to be that of the one request that turned it on; later
// requests must not move it.
TEST(EvaluateParameter, SaturationIsStampedByTheCompletingInteractionOnly) {
  CoverageState state = load();
  RequestPartCoverage& id = target(state, "/items/{id}", "id");
  double stamped_when = 0.0;
  const char* const urls[] = {"http://h/items/5", "http://h/items/0", "http://h/items/x", "http://h/items/7",
                              "http://h/items/-1"};
  double time = 10.0;
  for (const char* url : urls) {
    // Has to be read before recording, or the change from unsaturated to saturated could not be
    // seen.
    const bool before = id.coverage.map->saturated;
    record(state, interaction(url, {}, time));
    if (!before && id.coverage.map->saturated) stamped_when = time;
    time += 1.0;
  }
  ASSERT_TRUE(id.coverage.map->saturated);
  EXPECT_EQ(id.coverage.saturated_at, stamped_when);
  // All five requests are counted as traced, whatever the saturation flag says.
  EXPECT_EQ(id.coverage.traced_count, 5u);
}

// The capture is percent-decoded, then the prefix of the style is removed. If the prefix does not
// fit, the whole text remains as a string.
TEST(PathValueCandidates, DecodedCaptureAndStyledScalarPart) {
  struct Case {
    PathStyle style;
    std::string_view schema;
    std::string_view capture;
    // Expected candidates as compact JSON, in order; strings therefore appear with their quotes.
    std::vector<std::string> values;
  } cases[] = {
      {PathStyle::Simple, R"({"type": "string"})", "a%20b", {"\"a b\""}},
      {PathStyle::Simple, R"({"type": "string"})", "%FF", {"\"\xEF\xBF\xBD\""}},
      {PathStyle::Label, R"({"type": "integer"})", ".5", {"5"}},
      {PathStyle::Label, R"({"type": "integer"})", "5", {"\"5\""}},
      {PathStyle::Matrix, R"({"type": "integer"})", ";id=5", {"5"}},
      {PathStyle::Matrix, R"({"type": "integer"})", ";other=5", {"\";other=5\""}},
      {PathStyle::Matrix, R"({"type": "string"})", ";id", {"\"\""}},
      {PathStyle::Matrix, R"({"type": "integer"})", ";id=5;x=1", {"\"5;x=1\""}},
      {PathStyle::Simple, R"({"type": ["integer", "string"]})", "5", {"5", "\"5\""}},
      {PathStyle::Simple, R"({"type": ["array", "string"], "items": {"type": "integer"}})", "1,2",
       {"\"1,2\"", "[1,2]"}},
  };
  for (const Case& c : cases) {
    auto built = build_openapi3_path_parameter_map("id", c.style, false, parse(c.schema), Draft::Draft202012);
    ASSERT_TRUE(built);
    ValueCandidates candidates;
    path_value_candidates(c.capture, *built, candidates);
    std::vector<std::string> values;
    for (const json::Value& value : candidates) values.push_back(json::to_compact(value));
    EXPECT_EQ(values, c.values) << c.capture;
  }
}

// Text does not say which type was meant, so "5" is offered as integer and as string. Both belong
// to one reading, and booking them must count one traced value, not two.
TEST(HeaderValueCandidates, SeveralTypesGiveSeveralCandidatesButOneBooking) {
  auto built = build_openapi3_header_parameter_map("X-N", false, parse(R"({"type": ["integer", "string"]})"),
                                                   Draft::Draft202012);
  ASSERT_TRUE(built);
  TargetReading reading;
  header_value_candidates("5", *built, reading.values);
  EXPECT_EQ(reading.values.size(), 2u);
  trace_and_book(*built, reading, 3.0);
  EXPECT_EQ(built->coverage.traced_count, 1u);
}

// An entry without '=' is skipped, so "id; id=2; id=3" gives "2", the first entry that has a
// value. Splitting happens at the first '=', which keeps "a=b" whole.
TEST(FindCookie, TrimmedExactNames) {
  EXPECT_EQ(find_cookie("a=1; id = 7 ;b", "id"), std::optional<std::string_view>("7"));
  EXPECT_EQ(find_cookie("Id=7", "id"), std::nullopt);
  EXPECT_EQ(find_cookie("id; id=2; id=3", "id"), std::optional<std::string_view>("2"));
  EXPECT_EQ(find_cookie("x=a=b", "x"), std::optional<std::string_view>("a=b"));
  EXPECT_EQ(find_cookie("", "id"), std::nullopt);
}

// The parameter is called "tag" throughout, but an exploded form object is read from keys named
// after its properties, so "tag" need not occur in the query.
TEST(QueryValueCandidates, ExplodedArraysAndObjectsFromSeveralKeys) {
  struct Case {
    QueryStyle style;
    bool explode;
    std::string_view schema;
    std::string_view query;
    std::optional<std::string> value;  // nothing: the value is missing
  } cases[] = {
      {QueryStyle::Form, true, R"({"type": "array", "items": {"type": "string"}})", "tag=a&tag=b", R"(["a","b"])"},
      {QueryStyle::Form, true, R"({"type": "array", "items": {"type": "string"}})", "tag.0=a&tag.1=b",
       R"(["a","b"])"},
      {QueryStyle::Form, true, R"({"type": "array"})", "other=1", std::nullopt},
      {QueryStyle::DeepObject, true, R"({"type": "object"})", "tag[name]=x", R"({"name":"x"})"},
      {QueryStyle::DeepObject, true, R"({"type": "object"})", "tag=x", std::nullopt},
      {QueryStyle::DeepObject, true, R"({"type": "object"})", "other=1", std::nullopt},
      {QueryStyle::Form, true, R"({"type": "object", "properties": {"a": {"type": "integer"}}})", "a=1&b=2",
       R"({"a":1})"},
      {QueryStyle::Form, true, R"({"type": "object", "properties": {"a": {"type": "integer"}}})", "tag.a=1",
       R"({"a":1})"},
      {QueryStyle::Form, true, R"({"type": "object", "properties": {"a": {"type": "integer"}}})", "b=1",
       std::nullopt},
      {QueryStyle::Form, true, R"({"type": "object", "additionalProperties": {"type": "integer"}})", "x=1&y=z",
       R"({"x":1,"y":"z"})"},
      {QueryStyle::Form, false, R"({"type": "object"})", "tag=a,1,b,2", R"({"a":"1","b":"2"})"},
      {QueryStyle::PipeDelimited, true, R"({"type": "array", "items": {"type": "integer"}})", "tag=1&tag=2",
       "[1,2]"},
  };
  for (const Case& c : cases) {
    auto built = build_styled_query_parameter_map("tag", c.style, c.explode, ContentMediaClass::None, parse(c.schema),
                                                  Draft::Draft202012);
    ASSERT_TRUE(built);
    QueryMap query = new_query_map();
    // The last argument is set for deepObject alone, the one style here whose keys, such as
    // "tag[name]", carry brackets with a meaning.
    parse_query_text(query, c.query, c.style == QueryStyle::DeepObject);
    ValueCandidates candidates;
    const bool found = query_value_candidates(query, *built, candidates);
    if (!c.value) {
      // A missing value is told apart by the return value, so an absent parameter is not confused
      // with an empty array or object.
      EXPECT_FALSE(found) << c.query;
      continue;
    }
    ASSERT_TRUE(found) << c.query;
    ASSERT_EQ(candidates.size(), 1u) << c.query;
    EXPECT_EQ(json::to_compact(candidates[0]), *c.value) << c.query;
  }
}

}  // namespace
}  // namespace kestrova::openapi
