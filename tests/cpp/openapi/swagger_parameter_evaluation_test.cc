/*
 * Checks that recorded requests are split into the parameters of a Swagger 2.0 operation and
 * counted against their schemas. Each test loads a description into a CoverageState, records POST
 * requests into it and then looks up targets by parameter name. Counts build up in the state from
 * one request to the next, so later expectations in a test depend on the requests before them. Two
 * things are read: the satisfied and violated counts of a keyword, and traced_count, which also
 * grows for some bodies that cannot be evaluated.
 */
#include "openapi/record/swagger_parameter_evaluation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/load/loader.h"
#include "openapi/model/path_keys.h"
#include "openapi/record/recording.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;
using testing::parse;

// The limits are chosen so that a wrongly split value changes the counts: "tags" allows one item
// and "sizes" needs three, while the request sends two of each. "ids" names no collection format
// and is read as comma-separated.
constexpr std::string_view kDescription = R"({
  "swagger": "2.0",
  "info": {"title": "t", "version": "1"},
  "paths": {
    "/pets/{id}": {"post": {
      "consumes": ["application/x-www-form-urlencoded"],
      "parameters": [
        {"name": "id", "in": "path", "required": true, "type": "array", "collectionFormat": "pipes",
         "items": {"type": "integer", "minimum": 1}},
        {"name": "tags", "in": "query", "type": "array", "collectionFormat": "multi", "maxItems": 1,
         "items": {"type": "string"}},
        {"name": "ids", "in": "query", "type": "array", "items": {"type": "integer", "maximum": 5}},
        {"name": "X-Rate", "in": "header", "type": "integer", "maximum": 10},
        {"name": "note", "in": "formData", "type": "string", "maxLength": 3},
        {"name": "sizes", "in": "formData", "type": "array", "collectionFormat": "multi",
         "items": {"type": "integer"}, "minItems": 3}
      ],
      "responses": {"200": {"description": "ok"}}
    }}
  }
})";

// The method is fixed to POST because the descriptions here declare no other. Leaving out the body
// means a request without one.
http::Interaction interaction(std::string_view url, std::vector<std::pair<std::string, std::string>> headers = {},
                              std::optional<std::string> body = std::nullopt) {
  return testing::request_interaction(Method::Post, url, std::move(headers), std::move(body), 2.0);
}

RequestPartCoverage& target(CoverageState& state, std::string_view name) {
  return testing::target_named(state, "/pets/{id}", Method::Post, name);
}

using testing::entry_counts;

// The counts read satisfied/violated. For "id" the escaped %7C is decoded to '|', which gives [1,
// 0]; with a minimum of 1 the first item passes and the second fails, hence "1/1".
TEST(EvaluateSwaggerParameter, PathQueryHeaderAndFormFields) {
  CoverageState state = load_description(parse(kDescription), std::nullopt, std::nullopt);
  record_interaction(state,
                     interaction("http://h/pets/1%7C0?tags=a&tags=b&ids=1,9&ids=2",
                                 {{"x-rate", "11"}, {"Content-Type", "application/x-www-form-urlencoded"}},
                                 "note=abcd&sizes=1&sizes=2&Note=x"),
                     {});
  EXPECT_EQ(entry_counts(target(state, "id"), "/items/minimum"), "1/1");       // [1, 0] split at '|'
  EXPECT_EQ(entry_counts(target(state, "tags"), "/maxItems"), "0/1");           // one array of two
  EXPECT_EQ(entry_counts(target(state, "ids"), "/items/maximum"), "1/1");       // only the first value: [1, 9]
  EXPECT_EQ(entry_counts(target(state, "X-Rate"), "/maximum"), "0/1");          // header name in any case
  EXPECT_EQ(entry_counts(target(state, "note"), "/maxLength"), "0/1");          // field names match exactly
  EXPECT_EQ(entry_counts(target(state, "sizes"), "/minItems"), "0/1");          // one array of two
  // A parameter is booked once for each request, however many values or items it has.
  for (std::string_view name : {"id", "tags", "ids", "X-Rate", "note", "sizes"}) {
    EXPECT_EQ(target(state, name).coverage.traced_count, 1u) << name;
  }
  // A form body without a Content-Type is not read; query values absent leave their targets alone.
  record_interaction(state, interaction("http://h/pets/2", {}, "note=ab"), {});
  // The counts from the first request stand unchanged, while "id" goes up to 2 because the path
  // carries a value in both requests.
  EXPECT_EQ(target(state, "note").coverage.traced_count, 1u);
  EXPECT_EQ(target(state, "tags").coverage.traced_count, 1u);
  EXPECT_EQ(target(state, "id").coverage.traced_count, 2u);
}

TEST(EvaluateSwaggerParameter, CsvQueryReadsTheFirstValueOnly) {
  CoverageState state = load_description(parse(kDescription), std::nullopt, std::nullopt);
  record_interaction(state, interaction("http://h/pets/1?ids=1&ids=9"), {});
  // The 9 would break the maximum of 5, so a violated count of 0 shows that the second "ids" was
  // not read.
  EXPECT_EQ(entry_counts(target(state, "ids"), "/items/maximum"), "1/0");
}

// "/xml" has a single body parameter, and "/upload" mixes a file, a repeated array field and a
// plain field, so both ways of reading a body are covered.
constexpr std::string_view kBodies = R"({
  "swagger": "2.0",
  "info": {"title": "t", "version": "1"},
  "paths": {
    "/xml": {"post": {
      "consumes": ["application/xml"],
      "parameters": [{"name": "b", "in": "body", "schema": {"type": "object", "required": ["a"]}}],
      "responses": {"200": {"description": "ok"}}
    }},
    "/upload": {"post": {
      "consumes": ["multipart/form-data"],
      "parameters": [
        {"name": "file", "in": "formData", "type": "file"},
        {"name": "n", "in": "formData", "type": "array", "collectionFormat": "multi", "items": {"type": "integer"},
         "maxItems": 1},
        {"name": "size", "in": "formData", "type": "integer", "maximum": 5}
      ],
      "responses": {"200": {"description": "ok"}}
    }}
  }
})";

// Like target(), but for a path key given by the caller.
RequestPartCoverage& part_of(CoverageState& state, std::string_view key, std::string_view name) {
  return testing::target_named(state, key, Method::Post, name);
}

TEST(EvaluateSwaggerParameter, BodiesAreReadByTheRequestsOwnMediaType) {
  CoverageState state = load_description(parse(kBodies), std::nullopt, std::nullopt);
  // JSON sent to an operation that consumes only XML is still read as JSON.
  record_interaction(state, interaction("http://h/xml", {{"Content-Type", "application/json"}}, R"({"a": 1})"), {});
  EXPECT_EQ(entry_counts(part_of(state, "/xml", "b"), "/required"), "1/0");
  // Booked without tracing: a Content-Type that does not parse, and an odd-length UTF-16 body.
  record_interaction(state, interaction("http://h/xml", {{"Content-Type", "no type"}}, "{}"), {});
  // The explicit length of 3 keeps the zero byte, which would otherwise end the string. Three
  // bytes cannot be split into two-byte UTF-16 units, so decoding fails.
  record_interaction(state,
                     interaction("http://h/xml", {{"Content-Type", "application/json; charset=utf-16"}},
                                 std::string("{\0}", 3)),
                     {});
  // All three requests are booked, but only the first reached the schema, so "/required" stays at
  // "1/0" below.
  EXPECT_EQ(part_of(state, "/xml", "b").coverage.traced_count, 3u);
  EXPECT_EQ(entry_counts(part_of(state, "/xml", "b"), "/required"), "1/0");
  // Not booked: a body without a Content-Type.
  record_interaction(state, interaction("http://h/xml", {}, "{}"), {});
  // Still 3 after the fourth request: without a Content-Type the body is not considered at all.
  EXPECT_EQ(part_of(state, "/xml", "b").coverage.traced_count, 3u);
}

TEST(EvaluateSwaggerParameter, MultipartFieldsFilesAndRepeatedParts) {
  CoverageState state = load_description(parse(kBodies), std::nullopt, std::nullopt);
  // The lines must end in CRLF and the boundary must match the "XX" of the header. The two "n"
  // parts form the array [1, 2], which exceeds "maxItems" of 1, and a "size" of 9 exceeds the
  // maximum of 5.
  const std::string body =
      "--XX\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nhello\r\n"
      "--XX\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n1\r\n"
      "--XX\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n2\r\n"
      "--XX\r\nContent-Disposition: form-data; name=\"size\"\r\n\r\n9\r\n--XX--\r\n";
  record_interaction(state,
                     interaction("http://h/upload", {{"Content-Type", "multipart/form-data; boundary=XX"}}, body), {});
  EXPECT_EQ(entry_counts(part_of(state, "/upload", "file"), "/type"), "1/0");  // the file hit
  EXPECT_EQ(entry_counts(part_of(state, "/upload", "n"), "/maxItems"), "0/1");  // one array of two parts
  EXPECT_EQ(entry_counts(part_of(state, "/upload", "size"), "/maximum"), "0/1");
  // A body that does not parse as multipart books none of the fields.
  record_interaction(state,
                     interaction("http://h/upload", {{"Content-Type", "multipart/form-data; boundary=XX"}}, "junk"),
                     {});
  // The values stay at 1 from the first request. This differs from the undecodable JSON bodies
  // above, which are booked.
  for (std::string_view name : {"file", "n", "size"}) {
    EXPECT_EQ(part_of(state, "/upload", name).coverage.traced_count, 1u) << name;
  }
}

TEST(CollectFormValues, DecodedNamesComparedExactly) {
  // '+' and %20 both decode to a space, and they are decoded in names too, so "a%20b" is a
  // different name from "a". The empty part between "&&" is skipped and "A" does not match, but a
  // bare "a" without '=' counts as an empty value.
  EXPECT_EQ(collect_form_values("a=1&b=2&a=x+y&&A=3&a%20b=4&a", "a"), (std::vector<std::string>{"1", "x y", ""}));
  EXPECT_EQ(collect_form_values("a+b=4", "a b"), std::vector<std::string>{"4"});
  EXPECT_TRUE(collect_form_values("", "a").empty());
}

}  // namespace
}  // namespace kestrova::openapi
