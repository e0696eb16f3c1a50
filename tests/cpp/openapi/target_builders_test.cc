/*
 * Checks how the openapi load code turns a schema into a coverage target for a parameter, a
 * request body or a response. Each test feeds JSON text through parse into a builder, or straight
 * into one adjust function, and compares the resulting keyword map as a list of strings. An
 * expected string is a JSON pointer, a space and two letters: K on a keyword, S on a schema
 * position, E on an item of enum or required, N on what is not measured, then B where both sides
 * are needed or V where one is enough. The TargetCache tests then check that equal inputs share
 * one map, validator and schema while recorded counts stay separate.
 */
#include "openapi/load/target_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "openapi/load/hydration.h"
#include "openapi/load/target_adjustments.h"
#include "support/keyword_map_listing.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using coverage::KeywordCoverageMap;
using coverage::NeededSides;
using coverage::TargetStatus;
using testing::parse;
using Entries = std::vector<std::string>;

using kestrova::test_support::listed;

// A failed build is recorded as a test failure and yields no entries, so the result is not
// dereferenced and the remaining rows of a table still run.
Entries entries_of(const core::Result<RequestPartCoverage, DiagnosticDetail>& built) {
  EXPECT_TRUE(built.has_value());
  return built ? listed(*built->coverage.map) : Entries{};
}

// Runs the parameter builders end to end, so an expected list shows what is left after the schema
// was prepared, compiled, mapped and marked. The lists are vectors, so the order of the entries is
// compared too.
TEST(ParameterBuilders, EntriesAfterTheFinishingPass) {
  struct Case {
    const char* what;
    // Holds the finished result, not a recipe: the builders run while the table is being
    // initialised, before the loop compares the first row.
    core::Result<RequestPartCoverage, DiagnosticDetail> built;
    Entries expected;
  };
  const auto schema = [](std::string_view text) { return parse(text); };
  // Small spelling differences decide rows here. In a cookie array minItems 1 becomes V and so
  // does the root, while minItems 1.0 stays B and keeps the root at B. A header schema is V
  // throughout for content-length and Transfer-Encoding, but B for X-Count and Host. Through a
  // $ref the marks land under /definitions/Id, and "/$ref" and the root stay B. Where the readOnly
  // property "id" is removed, required shrinks from two names to one, so its single item "n" is
  // listed as /required/0.
  const Case cases[] = {
      {"cookie array of strings with minItems 1",
       build_cookie_parameter_map("c", true, schema(R"({"type": "array", "items": {"type": "string"}, "minItems": 1})"),
                                  Draft::Draft202012),
       {"/type KV", "/minItems KV", "/items/type KV", "/items SV", " SV"}},
      {"cookie with minItems 1.0",
       build_cookie_parameter_map("c", true,
                                  schema(R"({"type": "array", "items": {"type": "string"}, "minItems": 1.0})"),
                                  Draft::Draft202012),
       {"/type KV", "/items/type KV", "/items SV", "/minItems KB", " SB"}},
      {"content-length header",
       build_openapi3_header_parameter_map("content-length", false, schema(R"({"type": "integer", "minimum": 0})"),
                                           Draft::Draft202012),
       {"/minimum KV", "/type KV", " SV"}},
      {"other header",
       build_openapi3_header_parameter_map("X-Count", false, schema(R"({"type": "integer", "minimum": 0})"),
                                           Draft::Draft202012),
       {"/minimum KB", "/type KB", " SB"}},
      {"Swagger Transfer-Encoding header",
       build_header_parameter_map("Transfer-Encoding", CollectionFormat::Csv,
                                  schema(R"({"type": "integer", "enum": [1], "maximum": 3})"), Draft::Draft4),
       {"/enum/0 EV", "/enum KV", "/maximum KV", "/type KV", " SV"}},
      {"Swagger Host header keeps both sides",
       build_header_parameter_map("Host", CollectionFormat::Csv, schema(R"({"type": "integer", "maximum": 3})"),
                                  Draft::Draft4),
       {"/maximum KB", "/type KB", " SB"}},
      {"deepObject query",
       build_styled_query_parameter_map(
           "q", QueryStyle::DeepObject, false, ContentMediaClass::None,
           schema(R"({"type": "object", "properties": {"a": {"type": "string"},
                      "b": {"type": "array", "items": {"type": "integer"}}}})"),
           Draft::Draft202012),
       {"/type KV", "/properties/a/type KV", "/properties/a SV", "/properties/b/type KV", "/properties/b/items/type KB",
        "/properties/b/items SB", "/properties/b SB", "/properties KB", " SB"}},
      {"form query, not exploded",
       build_styled_query_parameter_map(
           "q", QueryStyle::Form, false, ContentMediaClass::None,
           schema(R"({"type": "object", "properties": {"a": {"type": "string"}}})"), Draft::Draft202012),
       {"/type KV", "/properties/a/type KB", "/properties/a SB", "/properties KB", " SB"}},
      {"Swagger path parameter",
       build_path_parameter_map("id", CollectionFormat::Csv, schema(R"({"type": "string", "minLength": 1})"),
                                Draft::Draft4),
       {"/minLength KV", "/type KV", " SV"}},
      {"path parameter through a reference",
       build_openapi3_path_parameter_map(
           "id", PathStyle::Simple, false,
           schema(R"({"$ref": "#/definitions/Id", "definitions": {"Id": {"type": "string", "minLength": 1,
                      "pattern": "^[^/]+$", "nullable": false}}})"),
           Draft::Draft4),
       {"/definitions/Id/minLength KV", "/definitions/Id/pattern KV", "/definitions/Id/type KV",
        "/definitions/Id/nullable KV", "/definitions/Id SV", "/$ref KB", " SB"}},
      {"Swagger file form field",
       build_form_data_parameter_map("f", CollectionFormat::Csv, schema(R"({"type": "file", "description": "d"})"),
                                     Draft::Draft4),
       {" SV", "/type KV"}},
      {"readOnly property removed",
       build_cookie_parameter_map("c", true,
                                  schema(R"({"properties": {"id": {"type": "string", "readOnly": true},
                                             "n": {"type": "integer"}}, "required": ["id", "n"]})"),
                                  Draft::Draft202012),
       {"/properties/n/type KB", "/properties/n SB", "/properties KB", "/required/0 EB", "/required KB", " SB"}},
  };
  // EXPECT instead of ASSERT lets the later rows run after a mismatch, and the streamed label
  // tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(entries_of(c.built), c.expected) << c.what;
}

// "file" is not a JSON Schema type, so a form field that uses it needs special handling on the way
// to a validator. That handling must not show in the schema the target exposes.
TEST(ParameterBuilders, FileFieldKeepsItsType) {
  auto built = build_form_data_parameter_map("f", CollectionFormat::Csv, parse(R"({"type": "file"})"), Draft::Draft4);
  ASSERT_TRUE(built);
  // Compared with a fresh parse of the same text, so a changed or added keyword in the built
  // schema would fail here.
  EXPECT_EQ(built->schema->value(), parse(R"({"type": "file"})"));
}

// A pattern that cannot be used does not fail the whole build. The number 5 is no regular
// expression, so that one keyword gets N while type and the root keep the marks they would have in
// a cookie.
TEST(ParameterBuilders, UncompilablePatternIsNotMeasured) {
  auto built = build_cookie_parameter_map("c", true, parse(R"({"type": "string", "pattern": 5})"),
                                          Draft::Draft202012);
  ASSERT_TRUE(built);
  EXPECT_EQ(listed(*built->coverage.map), (Entries{"/type KV", "/pattern NB", " SB"}));
  // The unusable keyword stays in the schema; it is the map that sets it aside.
  EXPECT_EQ(built->schema->value(), parse(R"({"type": "string", "pattern": 5})"));
}

// Calls the path adjustment on its own with an empty map, so the listing shows just the entries
// this step adds and none from compiling the schema.
TEST(TargetAdjustments, PathPatternsAndMinLength) {
  struct Case {
    std::string_view schema;
    Entries expected;
  };
  // Matching goes by the written form, not by meaning. minLength counts when it is the plain
  // integer 1; 2, 1.0, 1e0 and the string "+1" add nothing. The patterns accepted are a negated
  // slash class with + or *, with or without an anchor, and with the slash escaped or not.
  // "[^/]{1,}" matches the same text as "[^/]+" and still adds no entry, nor does "[^/?]+", which
  // excludes a further character.
  const Case cases[] = {
      {R"({"minLength": 1, "pattern": "[^/]+"})", {"/minLength KV", "/pattern KV"}},
      {R"({"minLength": "+1", "pattern": "^[^/]*"})", {"/pattern KV"}},
      {R"({"minLength": 2, "pattern": "[^\\/]+$"})", {"/pattern KV"}},
      {R"({"minLength": 1.0, "pattern": "^"})", {}},
      {R"({"minLength": 1e0, "pattern": "[^/]"})", {}},
      {R"({"pattern": "[^/]{1,}"})", {}},
      {R"({"pattern": "[^/?]+"})", {}},
  };
  for (const Case& c : cases) {
    // A new map for each row, since entries of an earlier row would otherwise show up in the next
    // listing.
    KeywordCoverageMap map;
    adjust_path_parameter_targets(parse(c.schema), map);
    EXPECT_EQ(listed(map), c.expected) << c.schema;
  }
}

// Reference cycles end the path adjustments with no effect instead of looping.
TEST(TargetAdjustments, ReferenceCyclesStop) {
  // The first schema points at itself, the second goes from a to b and back to a. Both carry a
  // minLength of 1 and the second also nullable false, keywords that give entries when reached
  // through a reference that ends, so a count of zero shows that a cycle contributes nothing.
  const std::string_view cycles[] = {
      R"({"$ref": "#", "minLength": 1})",
      R"({"$ref": "#/definitions/a", "definitions": {"a": {"$ref": "#/definitions/b", "minLength": 1},
                                                     "b": {"$ref": "#/definitions/a", "nullable": false}}})",
  };
  for (std::string_view text : cycles) {
    const json::Value schema = parse(text);
    KeywordCoverageMap map;
    // Both adjustments write into the same map, so the single count below covers the two walks.
    adjust_path_parameter_targets(schema, map);
    adjust_nullable_targets(schema, map);
    EXPECT_EQ(map.entry_count(), 0u) << text;
    // The full builder goes over the same cycle again, this time including preparation and
    // compiling.
    auto built = build_path_parameter_map("id", CollectionFormat::Csv, schema, Draft::Draft4);
    EXPECT_TRUE(built || !built) << text;  // loads (or fails to compile) without hanging
  }
}

// Type marks depend on the declared type. "array" counts inside a list as well, so ["array",
// "null"] marks type and minItems, whereas an object with minItems 1 gets the type mark alone and
// a string gets none.
TEST(TargetAdjustments, TypeTargets) {
  struct Case {
    std::string_view schema;
    Entries expected;
  };
  const Case cases[] = {
      {R"({"type": ["array", "null"], "minItems": 1})", {"/p/type KV", "/p/minItems KV"}},
      {R"({"type": "object", "minItems": 1})", {"/p/type KV"}},
      {R"({"type": "string"})", {}},
  };
  for (const Case& c : cases) {
    KeywordCoverageMap map;
    // The second argument is the pointer of the schema being adjusted and becomes the prefix of
    // each entry, hence /p/type and not /type.
    adjust_type_targets(parse(c.schema), "/p", map);
    EXPECT_EQ(listed(map), c.expected) << c.schema;
  }
}

// Covers two walks that go through a schema: one marks string types wherever it reaches them, the
// other marks a form object and its string properties.
TEST(TargetAdjustments, StringTypeAndFormObjectWalks) {
  struct Case {
    std::string_view schema;
    // Chooses the function under test: true runs the form object walk, false the string type walk.
    bool form;
    Entries expected;
  };
  // The string walk takes type "string" but not the list ["string"]. A property named a/b appears
  // as a~1b, the JSON Pointer escape for a slash. Properties c and d refer to the same definition,
  // which is listed once. A reference written with %20 leads to no entry although a definition
  // named "My Name" exists. In the form row the string property a gets marks on its type and its
  // schema, and the integer property n gets none.
  const Case cases[] = {
      {R"({"type": "string"})", false, {"/type KV"}},
      {R"({"type": ["string"]})", false, {}},
      {R"({"properties": {"a/b": {"type": "string"}, "c": {"$ref": "#/definitions/Name"},
                          "d": {"$ref": "#/definitions/Name"}},
           "definitions": {"Name": {"type": "string"}}})",
       false,
       {"/properties/a~1b/type KV", "/definitions/Name/type KV"}},
      {R"({"$ref": "#/definitions/My%20Name", "definitions": {"My Name": {"type": "string"}}})", false, {}},
      {R"({"items": {"anyOf": [{"type": "string"}], "allOf": [{"type": "string"}]}})", false,
       {"/items/anyOf/0/type KV", "/items/allOf/0/type KV"}},
      {R"({"$ref": "#/definitions/Form", "definitions": {"Form": {"type": "object",
           "properties": {"a": {"type": "string"}, "n": {"type": "integer"}}}}})",
       true,
       {"/definitions/Form/type KV", "/definitions/Form/properties/a/type KV", "/definitions/Form/properties/a SV"}},
  };
  for (const Case& c : cases) {
    KeywordCoverageMap map;
    if (c.form) {
      adjust_form_object_targets(parse(c.schema), map);
    } else {
      adjust_string_type_targets(parse(c.schema), map);
    }
    EXPECT_EQ(listed(map), c.expected) << c.schema;
  }
}

// The media type decides which marks are narrowed to V before anything is recorded. The same
// schema of type string with maxLength 5 gives type V as text/plain, since plain text is a string
// whatever it holds, but type B as application/json, where another JSON type can be sent.
// maxLength stays B in both.
TEST(RequestBodyBuilder, PreMarkingByMediaType) {
  struct Case {
    std::string_view media_type;
    std::string_view schema;
    Entries expected;
  };
  // Parameters after the media type matter for some types and not for others: text/xml,
  // application/xml and multipart/form-data are recognised with charset or boundary attached,
  // while the form type with a charset leaves type at B. In a JSON body the type under
  // propertyNames is V, because the names in a JSON object are strings by definition.
  const Case cases[] = {
      {"text/plain", R"({"type": "string", "maxLength": 5})", {"/type KV", "/maxLength KB", " SB"}},
      {"application/json", R"({"type": "string", "maxLength": 5})", {"/maxLength KB", "/type KB", " SB"}},
      {"text/xml; charset=utf-8", R"({"type": "string", "maxLength": 5})", {"/type KV", "/maxLength KB", " SB"}},
      {"application/octet-stream", R"({"type": "string", "format": "binary"})", {" SV", "/type KV", "/format KV"}},
      {"application/json", R"({"propertyNames": {"type": "string", "maxLength": 3}})",
       {"/propertyNames/type KV", "/propertyNames/maxLength KB", "/propertyNames SB", " SB"}},
      {"application/x-www-form-urlencoded", R"({"type": "object", "properties": {"a": {"type": "integer"}}})",
       {"/type KV", "/properties/a/type KB", "/properties/a SB", "/properties KB", " SB"}},
      {"application/x-www-form-urlencoded; charset=utf-8", R"({"type": "object"})", {"/type KB", " SB"}},
      {"application/xml; charset=utf-8", R"({"properties": {"a": {"type": "string"}}})",
       {"/properties/a/type KV", "/properties/a SV", "/properties KV", " SV"}},
      {"multipart/form-data; boundary=x", R"({"type": "object", "properties": {"f": {"type": "string"}}})",
       {"/type KV", "/properties/f/type KV", "/properties/f SV", "/properties KV", " SV"}},
  };
  for (const Case& c : cases) {
    // The null argument is the place of the encoding object, so these rows show the effect of the
    // media type and the schema alone.
    auto built = build_request_body_map(ParameterLocation::Body, c.media_type, c.media_type, parse(c.schema),
                                        nullptr, Draft::Draft202012);
    EXPECT_EQ(entries_of(built), c.expected) << c.media_type << " " << c.schema;
  }
}

// The xml keyword steers how XML is read and is dropped from the schema that gets compiled. Its
// content therefore has to be collected as hints before that, or the names in an XML body could no
// longer be matched to properties.
TEST(RequestBodyBuilder, XmlHintsSurviveTheStrippedSchema) {
  const json::Value schema = parse(R"({"type": "object", "properties": {"id": {"type": "integer", "xml": {"name": "Id"}}}})");
  for (std::string_view media_type : {"application/xml", "text/xml; charset=utf-8", "application/json"}) {
    auto built = build_request_body_map(ParameterLocation::Body, media_type, media_type, schema, nullptr,
                                        Draft::Draft202012);
    ASSERT_TRUE(built) << media_type;
    const XmlNode* root = find_xml_node(built->body->xml_hints, "");
    // JSON bodies carry no hints, so there is no root node to look at and the checks below are
    // skipped.
    if (media_type == "application/json") {
      EXPECT_TRUE(built->body->xml_hints.empty());
      continue;
    }
    ASSERT_NE(root, nullptr) << media_type;
    // The rename goes from the element name on the wire to the property name in the schema: "Id"
    // leads to "id".
    EXPECT_EQ(root->element_renames.at("Id"), "id") << media_type;
    EXPECT_EQ(built->schema->value().get("properties")->get("id")->get("xml"), nullptr) << media_type;
  }
}

// explode must be a boolean, and here it is the string "yes". The error rejects the whole media
// type instead of building a target that ignores the encoding, even though the schema is fine by
// itself.
TEST(RequestBodyBuilder, EncodingFailureFailsTheMediaType) {
  const json::Value encoding = parse(R"({"a": {"explode": "yes"}})");
  auto built = build_request_body_map(ParameterLocation::Body, "application/x-www-form-urlencoded",
                                      "application/x-www-form-urlencoded",
                                      parse(R"({"properties": {"a": {"type": "string"}}})"), &encoding,
                                      Draft::Draft202012);
  EXPECT_FALSE(built);
}

// In a Swagger body the marks follow the kind that is passed next to the schema. The media type
// argument is application/json in each row, yet the expected lists differ.
TEST(SwaggerBodyBuilder, BodyKinds) {
  struct Case {
    // Compared with regard to case: "application/x-www-form-urlencoded" turns type and root to V,
    // the same text with a capital A leaves them at B. With no kind given, a binary string is
    // still marked V throughout.
    std::optional<std::string_view> kind;
    std::string_view schema;
    Entries expected;
  };
  const Case cases[] = {
      {"application/x-www-form-urlencoded", R"({"type": "object"})", {"/type KV", " SV"}},
      {"Application/x-www-form-urlencoded", R"({"type": "object"})", {"/type KB", " SB"}},
      {"multipart/form-data", R"({"type": "string", "format": "binary"})", {" SV", "/type KV", "/format KV"}},
      {std::nullopt, R"({"type": "string", "format": "binary"})", {" SV", "/type KV", "/format KV"}},
      {"text/plain", R"({"type": "string"})", {"/type KV", " SV"}},
      {"application/xml", R"({"properties": {"a": {"type": "string"}, "b": {"type": "string"}}})",
       {"/properties/a/type KV", "/properties/b/type KV", "/properties/a SV", "/properties/b SV", "/properties KV",
        " SV"}},
  };
  for (const Case& c : cases) {
    auto built = build_swagger_body_map("body", "application/json", parse(c.schema), c.kind, Draft::Draft4);
    EXPECT_EQ(entries_of(built), c.expected) << c.kind.value_or("none") << " " << c.schema;
  }
}

// Shows what belongs to the cache key. Key order in the schema does not, the class of the media
// type and the draft do, and a parameter name does just where it changes the marks.
TEST(TargetCache, EqualSchemasWithEqualSettingsShareOneBuild) {
  TargetCache cache;
  const json::Value schema = parse(R"({"type": "object", "properties": {"id": {"type": "integer"}}})");
  const json::Value reordered = parse(R"({"properties": {"id": {"type": "integer"}}, "type": "object"})");
  auto a = build_request_body_map(ParameterLocation::Body, "application/json", "application/json", schema, nullptr,
                                  Draft::Draft202012, &cache);
  auto b = build_request_body_map(ParameterLocation::Body, "application/json", "application/json", reordered,
                                  nullptr, Draft::Draft202012, &cache);
  auto form = build_request_body_map(ParameterLocation::Body, "application/x-www-form-urlencoded",
                                     "application/x-www-form-urlencoded", schema, nullptr, Draft::Draft202012, &cache);
  auto older = build_request_body_map(ParameterLocation::Body, "application/json", "application/json", schema,
                                      nullptr, Draft::Draft4, &cache);
  ASSERT_TRUE(a && b && form && older);
  // Asks whether the two maps use the same storage; two separate maps with equal entries would not
  // pass. It is checked before the write further down, after which the two must differ.
  EXPECT_TRUE(a->coverage.map.shares_block_with(b->coverage.map));
  // Pointer comparison: the second build reuses the compiled validator and does not compile an
  // equal one.
  EXPECT_EQ(a->validator.validator, b->validator.validator);
  EXPECT_EQ(a->schema.get(), b->schema.get());
  // The media type's class and the draft shape the target: no sharing across them.
  EXPECT_FALSE(a->coverage.map.shares_block_with(form->coverage.map));
  EXPECT_FALSE(a->coverage.map.shares_block_with(older->coverage.map));
  // Four builds leave three entries, one for a and b together, one for form and one for older. The
  // count has to be taken here, before the parameter builds below use the same cache.
  EXPECT_EQ(cache.size(), 3u);
  // A write through one target leaves the other's counts alone.
  a->coverage.map.writable().book_satisfied(0, 1.0);
  EXPECT_EQ(b->coverage.map->entry(0).satisfied, 0u);

  // Parameters: the name only matters where it changes the map (a header the client frames).
  const json::Value count = parse(R"({"type": "integer", "minimum": 0})");
  // These two differ in name and in the explode flag and still share a map, while Content-Length,
  // with the same schema and draft, needs a map of its own.
  auto first = build_openapi3_header_parameter_map("X-A", false, count, Draft::Draft202012, &cache);
  auto second = build_openapi3_header_parameter_map("X-B", true, count, Draft::Draft202012, &cache);
  auto framed = build_openapi3_header_parameter_map("Content-Length", false, count, Draft::Draft202012, &cache);
  auto query = build_styled_query_parameter_map("q", QueryStyle::Form, true, ContentMediaClass::None, count,
                                                Draft::Draft202012, &cache);
  ASSERT_TRUE(first && second && framed && query);
  EXPECT_TRUE(first->coverage.map.shares_block_with(second->coverage.map));
  // Name and settings are kept on the target, outside the shared parts, so a target found in the
  // cache still reports what its own caller passed.
  EXPECT_EQ(second->name, "X-B");
  EXPECT_TRUE(second->settings.explode);
  EXPECT_FALSE(first->coverage.map.shares_block_with(framed->coverage.map));
  EXPECT_EQ(listed(*framed->coverage.map), (Entries{"/minimum KV", "/type KV", " SV"}));
  EXPECT_EQ(listed(*first->coverage.map), (Entries{"/minimum KB", "/type KB", " SB"}));
  EXPECT_FALSE(first->coverage.map.shares_block_with(query->coverage.map));
  EXPECT_EQ(query->location, ParameterLocation::Query);
}

// Guards against a cache that changes results. For each builder the plain build is the reference,
// the first cached build fills the cache and the second one reads from it.
TEST(TargetCache, ACachedTargetIsTheTargetBuiltWithoutTheCache) {
  // Every builder, with and without the cache, first and second time: equal entries and schemas.
  TargetCache cache;
  // Combines keywords that preparation treats specially: a readOnly property to be removed, an xml
  // name to be collected, a nullable type and a pattern. A cached target that lost one of these
  // steps would differ from the plain one.
  const json::Value schema = parse(
      R"({"type": "object", "required": ["a"], "properties": {"a": {"type": "string", "pattern": "^x", "xml": {"name": "A"}},
          "w": {"type": "string", "readOnly": true}, "n": {"type": "integer", "nullable": true}}})");
  using Build = std::function<core::Result<RequestPartCoverage, DiagnosticDetail>(TargetCache*)>;
  // The order counts: the checks after the loop pick the Swagger body by its index 3, so a builder
  // inserted before it would make them test something else.
  const std::vector<std::pair<const char*, Build>> builders = {
      {"path", [&](TargetCache* c) { return build_path_parameter_map("p", CollectionFormat::Csv, schema, Draft::Draft4, c); }},
      {"query", [&](TargetCache* c) { return build_query_parameter_map("q", CollectionFormat::Multi, schema, Draft::Draft4, c); }},
      {"form data", [&](TargetCache* c) { return build_form_data_parameter_map("f", CollectionFormat::Csv, schema, Draft::Draft4, c); }},
      {"swagger body", [&](TargetCache* c) {
         return build_swagger_body_map("b", "application/json", schema, "multipart/form-data", Draft::Draft4, c); }},
      {"cookie", [&](TargetCache* c) { return build_cookie_parameter_map("c", true, schema, Draft::Draft202012, c); }},
      {"multipart body", [&](TargetCache* c) {
         return build_request_body_map(ParameterLocation::Body, "multipart/form-data", "multipart/form-data", schema,
                                       nullptr, Draft::Draft202012, c); }},
  };
  for (const auto& [what, build] : builders) {
    auto plain = build(nullptr);
    // Must come before the next build, which is expected to find the parts stored by this one.
    auto first = build(&cache);
    auto again = build(&cache);
    ASSERT_TRUE(plain && first && again) << what;
    EXPECT_EQ(listed(*again->coverage.map), listed(*plain->coverage.map)) << what;
    EXPECT_EQ(again->schema->value(), plain->schema->value()) << what;
    EXPECT_EQ(again->settings.numeric_hint, plain->settings.numeric_hint) << what;
    EXPECT_EQ(again->body.has_value(), plain->body.has_value()) << what;
    // Hints kept with the cached parts are those of the schema (Swagger bodies always read them).
    if (plain->body) EXPECT_EQ(again->body->xml_hints, plain->body->xml_hints) << what;
    EXPECT_TRUE(first->coverage.map.shares_block_with(again->coverage.map)) << what;
  }
  // One entry for each builder: the second round added nothing, and no two builders fell onto the
  // same key although they were given the same schema.
  EXPECT_EQ(cache.size(), builders.size());
  // Same builder, kind and draft with a different schema. The hints have to come from this schema,
  // with the root named "B", and not from the entry stored above.
  auto other = build_swagger_body_map("b", "application/json", parse(R"({"type": "object", "xml": {"name": "B"}})"),
                                      "multipart/form-data", Draft::Draft4, &cache);
  ASSERT_TRUE(other);
  ASSERT_NE(find_xml_node(other->body->xml_hints, ""), nullptr);
  EXPECT_EQ(find_xml_node(other->body->xml_hints, "")->name, "B") << "another schema, hints of its own";
  auto swagger = builders[3].second(&cache);
  ASSERT_TRUE(swagger);
  ASSERT_NE(find_xml_node(swagger->body->xml_hints, ""), nullptr);
  // The earlier entry is unaffected by the other schema: element "A" still maps to property "a".
  EXPECT_EQ(find_xml_node(swagger->body->xml_hints, "")->element_renames.at("A"), "a");
  auto swagger_again = builders[3].second(&cache);
  ASSERT_TRUE(swagger_again);
  // Compares addresses, since equal content would also hold for two separate tables.
  EXPECT_EQ(&swagger_again->body->xml_hints.get(), &swagger->body->xml_hints.get()) << "one table, not a copy";
}

// Here the builders get the schema as written, with its $ref unresolved, and hydrate it through
// the load context. A repeated body should be found by its written form, which saves the hydration
// as well as the compile.
TEST(TargetCache, RequestBodiesWrittenAlikeAreHydratedOnce) {
  json::Value description = parse(R"({"openapi": "3.1.0", "components": {"schemas": {
      "Pet": {"type": "object", "required": ["id"], "xml": {"name": "pet"},
              "properties": {"id": {"type": "integer"}, "tag": {"$ref": "#/components/schemas/Tag"}}},
      "Tag": {"type": "string", "maxLength": 8}}}})");
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi31, std::nullopt);
  const json::Value written = parse(R"({"$ref": "#/components/schemas/Pet"})");
  // Name, media type and location vary between calls, while context and written schema stay the
  // same, so a difference in sharing can be traced to these three.
  const auto build = [&](std::string_view name, std::string_view media_type, ParameterLocation location) {
    return build_written_request_body_map(context, location, name, media_type, written, nullptr, nullptr);
  };
  auto first = build("application/json", "application/json", ParameterLocation::Body);
  ASSERT_TRUE(first);
  // The remaining budget serves as a probe for hydration: the first build must draw on it, and a
  // second one that hydrated again would lower it further.
  const std::size_t budget_after_first = context.hydration_budget.remaining;
  EXPECT_LT(budget_after_first, kMaxHydratedValues);

  // Written alike in the same document: the parts are shared and nothing is hydrated again; the
  // target's own settings are its own.
  auto again = build("q", "application/json", ParameterLocation::Querystring);
  ASSERT_TRUE(again);
  EXPECT_EQ(context.hydration_budget.remaining, budget_after_first);
  EXPECT_TRUE(first->coverage.map.shares_block_with(again->coverage.map));
  EXPECT_EQ(first->validator.validator, again->validator.validator);
  EXPECT_EQ(again->location, ParameterLocation::Querystring);
  EXPECT_EQ(again->name, "q");

  // The same target as built from the hydrated schema without any cache.
  auto hydrated = hydrate_in_document(context, json::Value(written), nullptr);
  ASSERT_TRUE(hydrated);
  auto plain = build_request_body_map(ParameterLocation::Body, "application/json", "application/json", *hydrated,
                                      nullptr, Draft::Draft202012);
  ASSERT_TRUE(plain);
  EXPECT_EQ(listed(*again->coverage.map), listed(*plain->coverage.map));
  EXPECT_EQ(again->schema->value(), plain->schema->value());

  // Another media type is another target; an XML one keeps the hints read before the compile,
  // also when it is found in the cache.
  auto xml = build("application/xml", "application/xml", ParameterLocation::Body);
  auto xml_again = build("application/xml", "application/xml", ParameterLocation::Body);
  ASSERT_TRUE(xml && xml_again);
  EXPECT_FALSE(first->coverage.map.shares_block_with(xml->coverage.map));
  EXPECT_TRUE(xml->coverage.map.shares_block_with(xml_again->coverage.map));
  EXPECT_FALSE(xml_again->body->xml_hints.empty());
  EXPECT_EQ(xml_again->body->xml_hints, xml->body->xml_hints);

  // Recording into one target never counts in another that shares its parts.
  first->coverage.map.writable().book_satisfied(0, 1.0);
  EXPECT_EQ(again->coverage.map->entry(0).satisfied, 0u);

  // A schema that does not hydrate is no target and is not kept: it fails again.
  const json::Value broken = parse(R"({"$ref": "#/components/schemas/Missing"})");
  // Taken after the successful builds, so the comparison at the end shows whether the failed ones
  // left an entry behind.
  const std::size_t kept = context.targets.size();
  // Two rounds, because a broken entry stored by the first would come to light in the second,
  // which has to report the same unresolved reference.
  for (int round = 0; round < 2; ++round) {
    auto failed = build_written_request_body_map(context, ParameterLocation::Body, "b", "application/json", broken,
                                                 nullptr, nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), DiagnosticDetail(UnresolvableSchemaReference{"#/components/schemas/Missing"}));
  }
  EXPECT_EQ(context.targets.size(), kept);
}

// A request body and a response are built by different functions but can end in the same prepared
// schema. Sharing depends on that prepared form: Pet comes out equal on both sides, whereas Secret
// has a writeOnly property that the request keeps and the response drops.
TEST(TargetCache, PlainRequestBodiesAndResponsesPreparedAlikeShareTheirMap) {
  json::Value description = parse(R"({"openapi": "3.1.0", "components": {"schemas": {
      "Pet": {"type": "object", "properties": {"id": {"type": "integer"}, "next": {"$ref": "#/components/schemas/Pet"}}},
      "Secret": {"type": "object", "properties": {"id": {"type": "integer"}, "key": {"type": "string", "writeOnly": true}}}}}})");
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi31, std::nullopt);
  const auto request = [&](std::string_view media_type, std::string_view schema) {
    return build_written_request_body_map(context, ParameterLocation::Body, "b", media_type, parse(schema), nullptr,
                                          nullptr);
  };
  const auto response = [&](std::string_view media_type, std::string_view schema) {
    std::vector<text::MediaType> parsed{*text::parse_media_type(media_type)};
    // Copied out before the vector is moved. Reading front() inside the call would be unreliable,
    // because the order in which arguments are evaluated is not fixed.
    const text::MediaType first = parsed.front();
    return build_response_body_map(first, std::move(parsed), parse(schema), context, DocumentHandle(), false);
  };
  const char* pet = R"({"$ref": "#/components/schemas/Pet"})";
  const char* secret = R"({"$ref": "#/components/schemas/Secret"})";
  // Request first, then response, and the other way round.
  auto body = request("application/json", pet);
  auto answered = response("application/json", pet);
  auto secret_answer = response("application/json", secret);
  auto secret_body = request("application/json", secret);
  auto form = request("application/x-www-form-urlencoded", pet);
  ASSERT_TRUE(body && answered && secret_answer && secret_body && form);
  EXPECT_TRUE(body->coverage.map.shares_block_with(answered->coverage.map));
  EXPECT_EQ(body->validator.validator, answered->validator.validator);
  // Same object, not just an equal value: the response's prepared schema is the one the request
  // body holds.
  EXPECT_EQ(body->schema.get(), answered->prepared_schema.get());
  // A property one side hides: two prepared schemas, two validators, two maps.
  EXPECT_FALSE(secret_body->coverage.map.shares_block_with(secret_answer->coverage.map));
  EXPECT_NE(secret_body->validator.validator, secret_answer->validator.validator);
  EXPECT_FALSE(secret_body->schema->value() == secret_answer->prepared_schema->value());
  // A form body marks its map otherwise, on the one validator.
  EXPECT_FALSE(form->coverage.map.shares_block_with(body->coverage.map));
  // Marking comes after compiling, so two media types can need different maps and still use one
  // validator.
  EXPECT_EQ(form->validator.validator, body->validator.validator);

  // Each shared map is the map its own builder makes without any cache.
  auto hydrated = hydrate_in_document(context, parse(pet), nullptr);
  ASSERT_TRUE(hydrated);
  // Takes the hydrated schema and no cache, which makes it an independent reference for the
  // response map that was served from shared parts.
  auto plain = build_request_body_map(ParameterLocation::Body, "application/json", "application/json", *hydrated,
                                      nullptr, Draft::Draft202012);
  ASSERT_TRUE(plain);
  EXPECT_EQ(listed(*answered->coverage.map), listed(*plain->coverage.map));
  EXPECT_EQ(answered->prepared_schema->value(), plain->schema->value());

  // Recording into the response never counts in the request body.
  answered->coverage.map.writable().book_satisfied(0, 1.0);
  EXPECT_EQ(body->coverage.map->entry(0).satisfied, 0u);
}

// For Swagger bodies the shared part under test is the validator. It may be shared with a response
// when both sides prepare the schema alike, and must be separate when readOnly makes them differ.
TEST(TargetCache, SwaggerBodiesCompileThroughTheLoadsValidators) {
  json::Value description = parse(R"({"swagger": "2.0", "paths": {}, "definitions": {
      "Pet": {"type": "object", "properties": {"id": {"type": "integer"}, "next": {"$ref": "#/definitions/Pet"}}},
      "Owned": {"type": "object", "required": ["id", "name"],
                "properties": {"id": {"type": "integer", "readOnly": true}, "name": {"type": "string"}}}}})");
  LoadContext context = new_load_context(description, DescriptionVersion::Swagger20, std::nullopt);
  const auto body = [&](std::string_view schema) {
    return build_written_swagger_body_map(context, "body", parse(schema));
  };
  const auto response = [&](std::string_view schema) {
    std::vector<text::MediaType> parsed{*text::parse_media_type("application/json")};
    const text::MediaType first = parsed.front();
    return build_response_body_map(first, std::move(parsed), parse(schema), context, DocumentHandle(), true);
  };
  const char* pet = R"({"$ref": "#/definitions/Pet"})";
  const char* owned = R"({"$ref": "#/definitions/Owned"})";
  // The four builds fill the context in mixed order, the Pet body before its response and the
  // Owned response before its body, so a validator stored by one side is on offer when the other
  // side is built.
  auto pet_body = body(pet);
  auto pet_answer = response(pet);
  auto owned_answer = response(owned);
  auto owned_body = body(owned);
  ASSERT_TRUE(pet_body && pet_answer && owned_body && owned_answer);
  // Prepared alike: one validator for the body and the response.
  EXPECT_EQ(pet_body->validator.validator, pet_answer->validator.validator);
  // The body hides the read-only property, the response keeps it: two validators that answer apart.
  ASSERT_NE(owned_body->validator.validator, owned_answer->validator.validator);
  // Has a name but no id. In the body the read-only id is gone from properties and from required,
  // so the value passes; the response still requires id, so it fails there.
  const json::Value nameless = parse(R"({"name": "x"})");
  EXPECT_TRUE(owned_body->validator.validator->is_valid(nameless));
  EXPECT_FALSE(owned_answer->validator.validator->is_valid(nameless));

  // Each body is the target its builder makes without any cache.
  for (const char* written : {pet, owned}) {
    // The same written schema was built above, so this build can draw on what the context holds,
    // while the plain one below starts from the hydrated schema.
    auto cached = body(written);
    auto hydrated = hydrate_in_document(context, parse(written), nullptr);
    ASSERT_TRUE(cached && hydrated);
    auto plain = build_swagger_body_map("body", "application/json", *hydrated, std::nullopt, Draft::Draft4);
    ASSERT_TRUE(plain);
    EXPECT_EQ(listed(*cached->coverage.map), listed(*plain->coverage.map)) << written;
    EXPECT_EQ(cached->schema->value(), plain->schema->value()) << written;
    // The two validators are compared with each other, not with fixed answers. The values reach
    // different checks: for Pet, the string "1" breaks the integer type of id, 2.5 breaks it one
    // level down through the recursive next, and the array is no object at all.
    for (const char* instance : {R"({"name": "x"})", R"({"id": 1, "name": "x"})", R"({"id": "1"})",
                                 R"({"next": {"id": 2.5}})", "[]"}) {
      EXPECT_EQ(cached->validator.validator->is_valid(parse(instance)),
                plain->validator.validator->is_valid(parse(instance)))
          << written << " " << instance;
    }
  }
}

// googletest creates a new fixture object for each test, so each one starts with its own context
// and empty maps. The test that counts response_maps relies on this.
class ResponseBodyBuilder : public ::testing::Test {
 protected:
  // Has to stay above context: members are initialised in the order of declaration, and the
  // context is created from this value.
  json::Value description = parse(R"({"swagger": "2.0", "paths": {},
      "definitions": {"F": {"type": "file"}}})");
  LoadContext context = new_load_context(description, DescriptionVersion::OpenApi31, std::nullopt);

  // Needs at least one media type, since front() is taken without a check, and each text must
  // parse, since the result is dereferenced at once. The first type is copied before the list is
  // moved into the builder. The swagger flag is handed through and set by the file response test
  // alone.
  core::Result<ResponseBodyCoverage, DiagnosticDetail> build(std::string_view schema,
                                                             std::vector<std::string_view> media_types,
                                                             bool swagger = false) {
    std::vector<text::MediaType> parsed;
    for (std::string_view text : media_types) parsed.push_back(*text::parse_media_type(text));
    const text::MediaType first = parsed.front();
    return build_response_body_map(first, std::move(parsed), parse(schema), context, DocumentHandle(), swagger);
  }
};

// Two schemas that differ in key order share a map; the same schema for XML does not.
TEST_F(ResponseBodyBuilder, IdenticalSchemasShareOneMap) {
  auto a = build(R"({"type": "object", "properties": {"id": {"type": "integer"}}})", {"application/json"});
  auto b = build(R"({"properties": {"id": {"type": "integer"}}, "type": "object"})", {"application/json"});
  auto xml = build(R"({"type": "object", "properties": {"id": {"type": "integer"}}})", {"application/xml"});
  ASSERT_TRUE(a && b && xml);
  EXPECT_TRUE(a->coverage.map.shares_block_with(b->coverage.map));
  EXPECT_FALSE(a->coverage.map.shares_block_with(xml->coverage.map));
  // Three builds leave two maps: one for the two JSON responses and one for XML.
  EXPECT_EQ(context.response_maps.size(), 2u);
  // A write through one target leaves the other's counts alone.
  a->coverage.map.writable().book_satisfied(0, 1.0);
  EXPECT_EQ(b->coverage.map->entry(0).satisfied, 0u);
  EXPECT_FALSE(a->not_measured);
}

TEST_F(ResponseBodyBuilder, XmlHintsOnlyWhereXmlMayCome) {
  const std::string_view schema = R"({"type": "object", "properties": {"id": {"type": "integer", "xml": {"name": "ident"}}}})";
  auto json = build(schema, {"application/json"});
  auto xml = build(schema, {"application/xml"});
  auto any = build(schema, {"*/*"});
  ASSERT_TRUE(json && xml && any);
  EXPECT_TRUE(json->xml_hints.empty());
  // Pointers to the values inside the results, so the loop inspects the built targets without
  // copying them.
  for (const auto* target : {&*xml, &*any}) {
    const XmlNode* root = find_xml_node(target->xml_hints, "");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->element_renames.at("ident"), "id");
  }
}

TEST_F(ResponseBodyBuilder, UndecodableBodiesAreNotMeasured) {
  auto text = build(R"({"type": "string", "maxLength": 2})", {"text/plain"});
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->not_measured);
  EXPECT_EQ(listed(*text->coverage.map), (Entries{"/maxLength NV", "/type NV", " NV"}));
  auto any = build(R"({"type": "string", "maxLength": 2})", {"*/*"});
  ASSERT_TRUE(any);
  EXPECT_FALSE(any->not_measured);
  EXPECT_EQ(listed(*any->coverage.map), (Entries{"/maxLength KB", "/type KB", " SB"}));
}

// Here the schema makes the body unmeasurable, not the media type, which is plain JSON. The "file"
// type is found behind the reference, and the listing holds the root and type without a trace of
// $ref or definitions.
TEST_F(ResponseBodyBuilder, SwaggerFileResponse) {
  auto file = build(R"({"$ref": "#/definitions/F"})", {"application/json"}, true);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->not_measured);
  EXPECT_EQ(listed(*file->coverage.map), (Entries{" NV", "/type NV"}));
}

// The counterpart to readOnly in requests: a response must not contain a writeOnly property, so it
// is taken out before the map is built. What remains is an empty properties object, which leaves
// entries for that keyword and the root.
TEST_F(ResponseBodyBuilder, WriteOnlyPropertiesHaveNoTargets) {
  auto built = build(R"({"properties": {"secret": {"type": "string", "writeOnly": true}}})", {"application/json"});
  ASSERT_TRUE(built);
  EXPECT_EQ(listed(*built->coverage.map), (Entries{"/properties KV", " SV"}));
  EXPECT_EQ(built->prepared_schema->value(), parse(R"({"properties": {}})"));
}

}  // namespace
}  // namespace kestrova::openapi
