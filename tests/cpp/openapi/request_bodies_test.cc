/*
 * Checks how the request body of an operation becomes a list of body targets, one per accepted
 * media type key. Most tests feed a small JSON description through the whole loader, pick the one
 * operation out of the resulting state and compare its targets, and some also compare the
 * diagnostics gathered on the way. The last test calls the property encoding collector directly
 * with a schema and an encoding object, so its refusals can be seen as return values.
 */
#include "openapi/load/request_bodies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/load/loader.h"
#include "openapi/load/property_encodings.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using validator::numbers::JsonType;
using validator::numbers::JsonTypeSet;

CoverageState load(std::string_view text) { return load_description(parse(text), std::nullopt, std::nullopt); }

// Takes slot 0 of the first path, so the description must hold a path whose first slot is filled;
// neither dereference is checked. The result points into the state, which must outlive it.
const OperationCoverage& post_of(const CoverageState& state) {
  return *state.operations.begin()->second.slots[0];
}

std::vector<std::string> essences(const std::vector<text::MediaType>& types) {
  std::vector<std::string> listed;
  for (const text::MediaType& type : types) listed.emplace_back(type.essence());
  return listed;
}

TEST(RequestBodyTest, EachTargetListsTheMoreSpecificMediaTypesItsRangeCovers) {
  const CoverageState state = load(R"({"openapi": "3.1.0", "paths": {"/a": {"post": {"requestBody": {"content": {
      "*/*": {"schema": {}}, "application/*": {"schema": {}}, "application/json": {"schema": {}},
      "*/json": {"schema": {}}, "text/json": {"schema": {}}, "not a type": {"schema": {}}}}}}}})");
  const OperationCoverage& post = post_of(state);
  struct Expected {
    std::string_view name;
    std::vector<std::string> overlaps;
  };
  // Key order: "*/*", "*/json", "application/*", "application/json", "not a type", "text/json".
  const Expected expected[] = {
      {"*/*", {"*/json", "application/*", "application/json", "text/json"}},
      {"*/json", {"application/json", "text/json"}},
      {"application/*", {"application/json"}},
      {"application/json", {}},
      {"not a type", {}},
      {"text/json", {}},
  };
  // Must stop the test on a mismatch, because the loop indexes the expected table by target
  // position.
  ASSERT_EQ(post.targets.size(), std::size(expected));
  for (std::size_t i = 0; i < post.targets.size(); ++i) {
    const RequestPartCoverage& target = post.targets[i];
    EXPECT_EQ(target.location, ParameterLocation::Body);
    EXPECT_EQ(target.name, expected[i].name);
    EXPECT_EQ(essences(target.body->overlaps), expected[i].overlaps) << target.name;
    EXPECT_EQ(target.body->parsed_media_type.has_value(), target.name != "not a type") << target.name;
  }
  EXPECT_TRUE(state.diagnostics.empty());
}

TEST(RequestBodyTest, MediaTypesWithoutSchemaOrWithBrokenReferences) {
  // Two ways to yield no target: an entry without a schema or that is no object is dropped
  // silently, while a broken reference or an unusable schema is also reported. Only
  // application/xml survives, since its reference leads to an object with a valid schema.
  const CoverageState state = load(R"({"openapi": "3.0.3", "paths": {"/a": {"post": {"requestBody": {"content": {
      "text/plain": {}, "text/csv": 3, "application/json": {"$ref": "#/components/x/Missing"},
      "application/xml": {"$ref": "#/components/x/Xml"}, "text/html": {"schema": {"type": 3}}}}}}},
    "components": {"x": {"Xml": {"schema": {"type": "string"}}}}})");
  const OperationCoverage& post = post_of(state);
  ASSERT_EQ(post.targets.size(), 1u);
  EXPECT_EQ(post.targets[0].name, "application/xml");
  ASSERT_EQ(state.diagnostics.size(), 2u);
  EXPECT_EQ(state.diagnostics[0].diagnostic.subject,
            std::optional<DiagnosticSubject>(RequestBodyMediaTypeSubject{"application/json"}));
  EXPECT_EQ(state.diagnostics[0].diagnostic.detail, DiagnosticDetail(UnresolvableReference{"#/components/x/Missing"}));
  EXPECT_EQ(state.diagnostics[1].diagnostic.subject,
            std::optional<DiagnosticSubject>(RequestBodyMediaTypeSubject{"text/html"}));

  // No "content", or one that is no object: nothing at all.
  for (std::string_view body : {R"({})", R"({"content": []})"}) {
    // Closes the raw text around the body under test: four braces end the post, path, paths and
    // root objects.
    const CoverageState bare = load(std::string(R"({"openapi": "3.0.3", "paths": {"/a": {"post": {"requestBody": )") +
                                    std::string(body) + "}}}}");
    EXPECT_TRUE(post_of(bare).targets.empty()) << body;
    EXPECT_TRUE(bare.diagnostics.empty()) << body;
  }
}

// The encoding object counts for urlencoded forms in both versions tried, but for multipart only
// from 3.1.0 on. The key must match exactly, so a boundary parameter is enough to have the
// encoding ignored.
TEST(RequestBodyTest, EncodingsReachFormBodiesByVersionAndExactKey) {
  struct Case {
    std::string_view version;
    std::string_view key;
    bool decoded_by_encoding;
  };
  const Case cases[] = {
      {"3.0.3", "application/x-www-form-urlencoded", true},
      {"3.1.0", "application/x-www-form-urlencoded", true},
      {"3.0.3", "multipart/form-data", false},
      {"3.1.0", "multipart/form-data", true},
      {"3.2.0", "multipart/form-data", true},
      {"3.1.0", "multipart/form-data; boundary=x", false},
  };
  for (const Case& c : cases) {
    const CoverageState state = load(std::string(R"({"openapi": ")") + std::string(c.version) +
                                     R"(", "paths": {"/a": {"post": {"requestBody": {"content": {")" +
                                     std::string(c.key) +
                                     R"(": {"schema": {"type": "object", "properties": {"p": {"type": "array"}}},
                                     "encoding": {"p": {"style": "pipeDelimited"}}}}}}}}})");
    ASSERT_EQ(post_of(state).targets.size(), 1u) << c.key;
    const PropertyDecodings& decodings = post_of(state).targets[0].body->property_decodings;
    // The property keeps its entry even when the encoding is ignored; it then falls back to the
    // defaults.
    ASSERT_EQ(decodings.size(), 1u) << c.version << " " << c.key;
    EXPECT_EQ(decodings[0].second.style, c.decoded_by_encoding ? QueryStyle::PipeDelimited : QueryStyle::Form)
        << c.version << " " << c.key;
    // Explode is never given here, so it follows the style: the default form style explodes,
    // pipeDelimited does not. For 3.0.3 multipart that means Form and true, for 3.1.0 multipart
    // PipeDelimited and false.
    EXPECT_EQ(decodings[0].second.explode, !c.decoded_by_encoding) << c.version << " " << c.key;
  }
}

TEST(RequestBodyTest, PropertyEncodingStyles) {
  // The properties sit behind a reference into the schema's own $defs, so the collector has to
  // follow it before it finds any.
  const json::Value schema = parse(R"({"$ref": "#/$defs/Form", "$defs": {"Form": {"properties": {
      "plain": {"type": "string"}, "piped": {"type": "array"}, "closed": {"type": ["integer", "null"]},
      "deep": {"type": "object"}, "odd": {"type": 3}, "code": {"pattern": "^\\d+$"}, "flag": {}}}}})");
  const json::Value encoding = parse(R"({"piped": {"style": "pipeDelimited"}, "closed": {"explode": false},
      "deep": {"style": "deepObject", "explode": true}, "flag": "not an object"})");
  auto collected = collect_property_encoding_styles(schema, &encoding);
  ASSERT_TRUE(collected);
  // Entries come in key byte order. The second flag is explode: "closed" turns it off, "piped"
  // loses it through its style, and "flag" keeps the default because its encoding is no object.
  // The first flag is set only for "code", which has a pattern but no type. Mask 127 has all seven
  // type bits set, for schemas that name no type; 5 has two, for integer and null.
  const PropertyDecodings expected = {
      {"closed", {false, false, QueryStyle::Form, JsonTypeSet(5)}},
      {"code", {true, true, QueryStyle::Form, JsonTypeSet(127)}},
      {"deep", {false, true, QueryStyle::DeepObject, JsonType::Object}},
      {"flag", {false, true, QueryStyle::Form, JsonTypeSet(127)}},
      // "odd" has no entry: its types cannot be probed.
      {"piped", {false, false, QueryStyle::PipeDelimited, JsonType::Array}},
      {"plain", {false, true, QueryStyle::Form, JsonType::String}},
  };
  EXPECT_EQ(*collected, expected);

  // Style names are case-sensitive. One bad encoding fails the whole call, so the other properties
  // yield no entries either.
  const json::Value bad_style = parse(R"({"piped": {"style": "Form"}})");
  auto refused = collect_property_encoding_styles(schema, &bad_style);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), DiagnosticDetail(UnexpectedValue{
                                 "Form", "style", {"form", "spaceDelimited", "pipeDelimited", "deepObject"}}));
  const json::Value bad_explode = parse(R"({"plain": {"explode": "yes"}})");
  auto refused_explode = collect_property_encoding_styles(schema, &bad_explode);
  ASSERT_FALSE(refused_explode);
  EXPECT_EQ(refused_explode.error(), unexpected_type("explode", JsonType::Boolean));

  // A schema without properties and a null encoding are both valid input and give an empty list,
  // not an error.
  EXPECT_TRUE(collect_property_encoding_styles(parse(R"({"type": "object"})"), nullptr)->empty());
}

}  // namespace
}  // namespace kestrova::openapi
