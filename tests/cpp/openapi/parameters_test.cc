/*
 * Runs JSON parameter objects through parse_parameter and checks the decoded target or the exact
 * diagnostic, for OpenAPI 3.0, 3.1, 3.2 and Swagger 2.0. The ParameterTest cases go through
 * parse_in, which builds a new load context per call and keeps both it and the parsed parameter in
 * the fixture, so a test can go on working with the context after the first result. The
 * SchemaProbesTest cases need no context: they call the two schema probes directly on a parsed
 * schema. Most tests are tables of inputs with expected outcomes, and each assertion prints the
 * input so that a failing row can be found.
 */
#include "openapi/load/parameters.h"

#include <gtest/gtest.h>

#include "openapi/load/parameter_helpers.h"
#include "openapi/load/references.h"
#include "openapi/model/schema_probes.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using validator::numbers::JsonType;
using validator::numbers::JsonTypeSet;
using validator::referencing::Draft;

// Holds the JSON documents and contexts as members, so they live until the end of the test, beyond
// the parse_in call that made them.
class ParameterTest : public ::testing::Test {
 protected:
  // Replaces root and parameter on each call, then parses with the context just added. The root
  // document is the same for every version; its dialect entry is what
  // DraftFollowsTheDocumentDialect relies on.
  core::Result<RequestPartCoverage, DiagnosticDetail> parse_in(DescriptionVersion version, std::string_view text) {
    root = parse(R"({"jsonSchemaDialect": "https://json-schema.org/draft/2019-09/schema"})");
    // Contexts sit behind unique_ptr, so a reference taken from contexts.back() stays valid when a
    // later call makes the vector grow.
    contexts.push_back(std::make_unique<LoadContext>(new_load_context(root, version, testing::fixture_description())));
    parameter = parse(text);
    return parse_parameter(*contexts.back(), parameter);
  }

  json::Value root;
  // The text of the latest parse_in call in parsed form; SwaggerBodyTakesTheOperationsMediaTypes
  // parses it a second time.
  json::Value parameter;
  // One entry per parse_in call, newest last. Nothing is removed during a test, so targets from
  // earlier calls can be examined next to later ones.
  std::vector<std::unique_ptr<LoadContext>> contexts;
};

// Without an "explode" member, query and cookie parameters explode while path and header
// parameters do not. The named style has no say in this: "pipeDelimited" in a query still
// explodes.
TEST_F(ParameterTest, ExplodeDefaultsDependOnTheLocation) {
  struct Case {
    std::string_view parameter;
    ParameterLocation location;
    bool explode;
    // Position of the style in the list its location accepts, as spelled out in the errors of
    // FirstFailingCheckWins: "pipeDelimited" is 2 in form, spaceDelimited, pipeDelimited,
    // deepObject, and "matrix" is 2 in simple, label, matrix.
    std::uint8_t style;
  };
  // Zero also stands for styles that are passed over without an error: a style that is not a
  // string (3), and the text given for a header or a cookie, even "nonsense". A wrong string in a
  // query or path is an error instead.
  const Case cases[] = {
      {R"({"name": "q", "in": "query", "style": "pipeDelimited", "schema": {}})", ParameterLocation::Query, true, 2},
      {R"({"name": "q", "in": "query", "style": 3, "schema": {}})", ParameterLocation::Query, true, 0},
      {R"({"name": "q", "in": "query", "explode": false, "schema": {}})", ParameterLocation::Query, false, 0},
      {R"({"name": "id", "in": "path", "style": "matrix", "schema": {}})", ParameterLocation::Path, false, 2},
      {R"({"name": "X-Id", "in": "header", "style": "matrix", "schema": {}})", ParameterLocation::Header, false, 0},
      {R"({"name": "sid", "in": "cookie", "style": "nonsense", "schema": {}})", ParameterLocation::Cookie, true, 0},
  };
  for (const Case& c : cases) {
    auto target = parse_in(DescriptionVersion::OpenApi30, c.parameter);
    ASSERT_TRUE(target) << c.parameter;
    EXPECT_EQ(target->location, c.location) << c.parameter;
    EXPECT_EQ(target->settings.explode, c.explode) << c.parameter;
    EXPECT_EQ(target->settings.style, c.style) << c.parameter;
    // With a plain "schema" there is no media class, and the parser leaves the entry id unset.
    EXPECT_EQ(target->family, TargetFamily::OpenApi3);
    EXPECT_EQ(target->settings.content_media_class, ContentMediaClass::None);
    EXPECT_EQ(target->coverage.entry_id_base, kNoEntryId);
  }
}

// Rows with several mistakes pin the order of the checks: "name", then presence and type of "in",
// then the types of the flags, then the value of "in", then the members that depend on the
// location. For instance, "in": "Query" with "allowReserved": 1 reports allowReserved, and "Query"
// is reported only once the flag is gone.
TEST_F(ParameterTest, FirstFailingCheckWins) {
  using Expected = std::vector<std::string_view>;
  struct Case {
    DescriptionVersion version;
    std::string_view parameter;
    DiagnosticDetail expected;
  };
  // Things to note in the rows: a parameter that is not an object counts as lacking "name";
  // "content": [] counts as absent, but {} is an unexpected value; "querystring" is a location in
  // 3.2 alone; in Swagger a badly typed "deprecated" is passed over; and "multi" is accepted for a
  // query parameter itself but refused in its nested items.
  const Case cases[] = {
      {DescriptionVersion::OpenApi30, "{}", MissingField{"name"}},
      {DescriptionVersion::OpenApi30, "[]", MissingField{"name"}},
      {DescriptionVersion::OpenApi30, R"({"in": "query"})", MissingField{"name"}},
      {DescriptionVersion::OpenApi30, R"({"name": 1, "in": "query"})", UnexpectedType{"name", JsonType::String}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "required": "yes"})", MissingField{"in"}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": true})", UnexpectedType{"in", JsonType::String}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "query", "required": "yes", "schema": {}})",
       UnexpectedType{"required", JsonType::Boolean}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "Query", "allowReserved": 1})",
       UnexpectedType{"allowReserved", JsonType::Boolean}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "Query"})",
       UnexpectedValue{"Query", "in", Expected{"query", "header", "path", "cookie"}}},
      {DescriptionVersion::OpenApi31, R"({"name": "a", "in": "querystring"})",
       UnexpectedValue{"querystring", "in", Expected{"query", "header", "path", "cookie"}}},
      {DescriptionVersion::OpenApi32, R"({"name": "a", "in": "Query"})",
       UnexpectedValue{"Query", "in", Expected{"query", "header", "path", "cookie", "querystring"}}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "query"})", MissingField{"schema"}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "query", "content": []})", MissingField{"schema"}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "query", "content": {}})",
       UnexpectedValue{"{}", "content", {}}},
      {DescriptionVersion::OpenApi30,
       R"({"name": "a", "in": "query", "content": {"text/plain": {}, "application/json": {}}})",
       UnexpectedValue{"application/json, text/plain", "content", {}}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "query", "content": {"application/json": {"$ref": "#/x"}}})",
       UnresolvableReference{"#/x"}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "query", "style": "Form", "schema": {}})",
       UnexpectedValue{"Form", "style", Expected{"form", "spaceDelimited", "pipeDelimited", "deepObject"}}},
      {DescriptionVersion::OpenApi30, R"({"name": "a", "in": "path", "style": "form", "schema": {}})",
       UnexpectedValue{"form", "style", Expected{"simple", "label", "matrix"}}},
      {DescriptionVersion::OpenApi32, R"({"name": "a", "in": "querystring", "schema": {}})", MissingField{"content"}},
      {DescriptionVersion::Swagger20, R"({"name": "a", "in": "cookie", "type": "string"})",
       UnexpectedValue{"cookie", "in", Expected{"query", "header", "path", "formData", "body"}}},
      {DescriptionVersion::Swagger20, R"({"name": "a", "in": "query", "deprecated": "x", "allowEmptyValue": 1})",
       UnexpectedType{"allowEmptyValue", JsonType::Boolean}},
      {DescriptionVersion::Swagger20, R"({"name": "a", "in": "body"})", MissingField{"schema"}},
      {DescriptionVersion::Swagger20, R"({"name": "a", "in": "path", "type": "array", "collectionFormat": "multi"})",
       UnexpectedValue{"multi", "collectionFormat", Expected{"csv", "ssv", "tsv", "pipes"}}},
      {DescriptionVersion::Swagger20, R"({"name": "a", "in": "header", "type": "array", "collectionFormat": "multi"})",
       UnexpectedValue{"multi", "collectionFormat", Expected{"csv", "ssv", "tsv", "pipes"}}},
      {DescriptionVersion::Swagger20, R"({"name": "a", "in": "query", "collectionFormat": "CSV"})",
       UnexpectedValue{"CSV", "collectionFormat", Expected{"csv", "ssv", "tsv", "pipes", "multi"}}},
      {DescriptionVersion::Swagger20,
       R"({"name": "a", "in": "query", "type": "array", "items": {"items": {"collectionFormat": "multi"}}})",
       UnexpectedValue{"multi", "collectionFormat", Expected{"csv", "ssv", "tsv", "pipes"}}},
  };
  for (const Case& c : cases) {
    auto target = parse_in(c.version, c.parameter);
    // Has to be fatal, since the next line reads error(), which a successful result does not have.
    ASSERT_FALSE(target) << c.parameter;
    // The detail is a variant, so the index printed on failure tells which kind of diagnostic came
    // instead.
    EXPECT_EQ(target.error(), c.expected) << c.parameter << " gave kind " << target.error().index();
  }
  // A schema the validator refuses fails the parameter with the validator's error.
  auto refused = parse_in(DescriptionVersion::OpenApi30, R"({"name": "a", "in": "query", "schema": {"type": 3}})");
  ASSERT_FALSE(refused);
  // The error is one alternative of the variant, so its presence is checked before it is
  // dereferenced.
  const auto* schema_error = std::get_if<SchemaError>(&refused.error());
  ASSERT_NE(schema_error, nullptr);
  // The location is counted from the parameter's schema, hence "/type" and not "/schema/type".
  EXPECT_EQ(schema_error->error->schema_location().text(), "/type");
}

// A "schema" member ends the search: in the first row "content" has two entries with values that
// are not objects, yet no error comes up. Without "schema", the single content entry supplies both
// the schema and the media class.
TEST_F(ParameterTest, SchemaWinsOverContentAndContentSetsTheMediaClass) {
  struct Case {
    std::string_view parameter;
    ContentMediaClass media_class;
    std::string_view schema;
  };
  // A "+json" suffix counts as Json. A key that is no media type at all is accepted as Other, and
  // a media type object without "schema" yields the empty schema {}.
  const Case cases[] = {
      {R"({"name": "a", "in": "query", "schema": {"type": "integer"}, "content": {"bad": 1, "worse": 2}})",
       ContentMediaClass::None, R"({"type": "integer"})"},
      {R"({"name": "a", "in": "query", "content": {"application/json": {"schema": {"type": "object"}}}})",
       ContentMediaClass::Json, R"({"type": "object"})"},
      {R"({"name": "a", "in": "query", "content": {"application/problem+json": {}}})", ContentMediaClass::Json, "{}"},
      {R"({"name": "a", "in": "query", "content": {"text/plain": {"schema": {"type": "string"}}}})",
       ContentMediaClass::Other, R"({"type": "string"})"},
      {R"({"name": "a", "in": "query", "content": {"not a media type": {}}})", ContentMediaClass::Other, "{}"},
  };
  for (const Case& c : cases) {
    auto target = parse_in(DescriptionVersion::OpenApi30, c.parameter);
    ASSERT_TRUE(target) << c.parameter;
    EXPECT_EQ(target->settings.content_media_class, c.media_class) << c.parameter;
    EXPECT_EQ(target->schema->value(), parse(c.schema)) << c.parameter;
  }
}

TEST_F(ParameterTest, ContentMediaTypesFollowReferencesInReferencedFiles) {
  // The parse itself fails because "{}" has no "name", but parse_in has stored the context by
  // then, and that is what this test needs.
  auto target = parse_in(DescriptionVersion::OpenApi31, "{}");  // builds the context
  LoadContext& context = *contexts.back();
  // Parsing has to happen between enter_reference and leave_reference, because the parameter lies
  // in params.json and its own references start from there.
  auto entered = enter_reference(context, json::Value::string("params.json#/parameters/Content"), true);
  ASSERT_TRUE(entered);
  auto built = parse_parameter(context, **entered);
  // Comes before the assertion on the result, which would return from the test on failure and skip
  // the matching leave.
  leave_reference(context);
  ASSERT_TRUE(built) << built.error().index();
  EXPECT_EQ(built->settings.content_media_class, ContentMediaClass::Json);
  EXPECT_EQ(built->schema->value(), parse(R"({"type": "object"})"));
  // The value types are worked out from the schema behind the references, so "type": "object"
  // narrows them to that one type.
  EXPECT_EQ(built->settings.value_types, JsonTypeSet(JsonType::Object));
}

TEST_F(ParameterTest, ReferencedMediaTypeSchemasResolveInTheirOwnFile) {
  // The schema's "#/schemas/Id" means the member of media.json, not of the referring document.
  auto target = parse_in(DescriptionVersion::OpenApi31, R"({"name": "id", "in": "query",
      "content": {"application/json": {"$ref": "media.json#/media/Typed"}}})");
  ASSERT_TRUE(target) << target.error().index();
  // Integer can be found only by following the schema's inner reference, as neither the parameter
  // nor the media type reference mentions a type.
  EXPECT_EQ(target->settings.value_types, JsonTypeSet(JsonType::Integer));
  EXPECT_EQ(target->settings.content_media_class, ContentMediaClass::Json);

  auto querystring = parse_in(DescriptionVersion::OpenApi32, R"({"name": "qs", "in": "querystring",
      "content": {"application/x-www-form-urlencoded": {"$ref": "media.json#/media/Form"}}})");
  ASSERT_TRUE(querystring) << querystring.error().index();
  // Fatal, because the next line indexes the first element. The parameter holds nothing but a
  // reference, so this property decoding must have come from the referenced media type.
  ASSERT_EQ(querystring->body->property_decodings.size(), 1u);
  EXPECT_EQ(querystring->body->property_decodings[0].second.style, QueryStyle::PipeDelimited);
}

// The root document made by parse_in declares the 2019-09 dialect. A 3.1 description follows it,
// while a 3.0 description uses Draft 4 whatever the document declares.
TEST_F(ParameterTest, DraftFollowsTheDocumentDialect) {
  auto modern = parse_in(DescriptionVersion::OpenApi31, R"({"name": "a", "in": "query", "schema": {}})");
  ASSERT_TRUE(modern);
  EXPECT_EQ(modern->validator.validator->draft(), Draft::Draft201909);
  auto legacy = parse_in(DescriptionVersion::OpenApi30, R"({"name": "a", "in": "query", "schema": {}})");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->validator.validator->draft(), Draft::Draft4);
}

// A querystring parameter is decoded like a body: the media type key of its single content entry
// ends up in target->body, while name and location are filled in as for other parameters.
TEST_F(ParameterTest, QuerystringTargetComesFromItsContent) {
  auto target = parse_in(DescriptionVersion::OpenApi32, R"({"name": "qs", "in": "querystring",
      "content": {"application/x-www-form-urlencoded": {"schema": {"type": "object"}}}})");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->location, ParameterLocation::Querystring);
  EXPECT_EQ(target->name, "qs");
  ASSERT_TRUE(target->body.has_value());
  EXPECT_EQ(target->body->media_type, "application/x-www-form-urlencoded");
}

// A Swagger parameter outside the body has no "schema" member, so one is put together from the
// parameter's own members. "name", "in", "required" and "description" stay out of it.
TEST_F(ParameterTest, SwaggerParametersBuildTheirSchemaFromTheirMembers) {
  auto form = parse_in(DescriptionVersion::Swagger20, R"({"name": "upload", "in": "formData", "type": "file",
      "required": true, "description": "d", "collectionFormat": "pipes"})");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->location, ParameterLocation::FormData);
  EXPECT_EQ(form->family, TargetFamily::Swagger2);
  // For form data "collectionFormat" is copied into the schema as well as being decoded into the
  // setting; the query case below leaves it out of the schema.
  EXPECT_EQ(form->schema->value(), parse(R"({"type": "file", "collectionFormat": "pipes"})"));
  EXPECT_EQ(form->collection_format(), CollectionFormat::Pipes);
  EXPECT_EQ(form->validator.validator->draft(), Draft::Draft4);

  auto query = parse_in(DescriptionVersion::Swagger20, R"({"name": "ids", "in": "query", "type": "array",
      "items": {"type": "integer"}, "collectionFormat": "multi", "name2": 1, "maxItems": 3})");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->collection_format(), CollectionFormat::Multi);
  // "name2" is gone too, which shows that members are picked from a known set rather than
  // everything but a few being copied.
  EXPECT_EQ(query->schema->value(), parse(R"({"type": "array", "items": {"type": "integer"}, "maxItems": 3})"));

  auto header = parse_in(DescriptionVersion::Swagger20, R"({"name": "X-A", "in": "header", "type": "string",
      "collectionFormat": 5, "pattern": "^[0-9]+$"})");
  ASSERT_TRUE(header);
  // A collection format that is not a string falls back to csv without an error, unlike a wrong
  // string such as "CSV".
  EXPECT_EQ(header->collection_format(), CollectionFormat::Csv);
  // The hint comes from the "[0-9]" in the pattern, by the rules that the DigitPattern test lists.
  EXPECT_TRUE(header->settings.numeric_hint);
}

// An "enum" beside "type": "array" is taken to limit the elements, so it moves into "items", which
// is created when absent. It moves only if "type" is exactly the string "array", "items" is absent
// or an object, and the enum does not list arrays itself.
TEST_F(ParameterTest, SwaggerArrayEnumMovesIntoItems) {
  struct Case {
    std::string_view members;
    std::string_view schema;
  };
  // Worked rows: outer [a, b, a] with inner [b, a, c] gives [a, b, a], as c is not in the outer
  // list and the second a is kept. Outer [1, 1.0] with inner [1] gives [1], because the text 1.0
  // differs from 1. An inner enum that is not an array is replaced by the outer one.
  const Case cases[] = {
      {R"("type": "array", "enum": ["a", "b"])", R"({"type": "array", "items": {"enum": ["a", "b"]}})"},
      {R"("type": "array", "enum": [], "items": {"type": "string"})",
       R"({"type": "array", "items": {"type": "string", "enum": []}})"},
      // Intersected in the outer order, repetitions kept; numbers compare by their text.
      {R"("type": "array", "enum": ["a", "b", "a"], "items": {"enum": ["b", "a", "c"]})",
       R"({"type": "array", "items": {"enum": ["a", "b", "a"]}})"},
      {R"("type": "array", "enum": ["a"], "items": {"enum": ["x"]})", R"({"type": "array", "items": {"enum": []}})"},
      {R"("type": "array", "enum": [1, 1.0], "items": {"enum": [1]})", R"({"type": "array", "items": {"enum": [1]}})"},
      {R"("type": "array", "enum": ["a"], "items": {"enum": "a"})", R"({"type": "array", "items": {"enum": ["a"]}})"},
      // Left where it is.
      {R"("type": "array", "enum": [["a"]])", R"({"type": "array", "enum": [["a"]]})"},
      {R"("type": "array", "enum": ["a"], "items": [{}])", R"({"type": "array", "enum": ["a"], "items": [{}]})"},
      {R"("type": ["array"], "enum": ["a"])", R"({"type": ["array"], "enum": ["a"]})"},
      {R"("type": "string", "enum": ["a"])", R"({"type": "string", "enum": ["a"]})"},
  };
  for (const Case& c : cases) {
    // Every row also gets "required", "description" and "allowEmptyValue". No expected schema has
    // them, so each row checks that they are left out.
    const std::string parameter = std::string(R"({"name": "a", "in": "query", "required": true, )") +
                                  "\"description\": \"d\", \"allowEmptyValue\": true, " + std::string(c.members) + "}";
    auto target = parse_in(DescriptionVersion::Swagger20, parameter);
    ASSERT_TRUE(target) << parameter;
    EXPECT_EQ(target->schema->value(), parse(c.schema)) << parameter;
  }
  // A form-data parameter gets its "type" after the move would have run, so its "enum" stays.
  auto form = parse_in(DescriptionVersion::Swagger20, R"({"name": "f", "in": "formData", "type": "array",
      "enum": ["a"], "items": {"type": "string", "collectionFormat": "pipes",
      "items": {"collectionFormat": "pipes"}}, "collectionFormat": "csv"})");
  ASSERT_TRUE(form);
  // Nested "collectionFormat" members survive inside "items" at both depths.
  EXPECT_EQ(form->schema->value(), parse(R"({"type": "array", "enum": ["a"], "collectionFormat": "csv",
      "items": {"type": "string", "collectionFormat": "pipes", "items": {"collectionFormat": "pipes"}}})"));
}

// With no media type set on the context, a Swagger body is taken as application/json and has no
// form media type.
TEST_F(ParameterTest, SwaggerBodyTakesTheOperationsMediaTypes) {
  auto plain = parse_in(DescriptionVersion::Swagger20, R"({"name": "pet", "in": "body", "schema": {"type": "object"}})");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->body.has_value());
  EXPECT_EQ(plain->body->media_type, "application/json");
  EXPECT_FALSE(plain->body->form_media_type.has_value());

  // Works on the stored context, since another parse_in call would build a new one and lose the
  // two media types set here. The fixture's parameter still holds the "pet" body.
  LoadContext& context = *contexts.back();
  context.consumed_media_type = "application/xml";
  context.form_media_type = "multipart/form-data";
  auto custom = parse_parameter(context, parameter);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->name, "pet");
  EXPECT_EQ(custom->body->media_type, "application/xml");
  EXPECT_EQ(custom->body->form_media_type, "multipart/form-data");
}

// The result is a bit set. From the rows: null 1, boolean 2, integer 4, number 8, string 16, and
// 127 for all seven types, which also means no restriction.
TEST(SchemaProbesTest, Combinators) {
  struct Case {
    std::string_view schema;
    std::uint8_t expected;
  };
  // "anyOf" joins its branches (16 + 1 = 17) and "allOf" intersects them (17 & 16 = 16), so the
  // empty lists give 0 and 127. A combinator that is not an array is ignored. The value 1 in
  // "const" or "enum" sets the number bit, not integer, hence 8 + 16 + 1 = 25. "file" counts as a
  // string and overrides the other types in its list.
  const Case cases[] = {
      {R"({"type": "integer"})", 4},
      {R"({"type": ["file", "integer"]})", 16},
      {R"({"type": ["string", 3]})", 16},
      {R"({"type": "file"})", 16},
      {R"({"type": "null"})", 1},
      {R"({"type": "nope"})", 0},
      {R"({"anyOf": [{"type": "string"}, {"type": "null"}]})", 17},
      {R"({"allOf": [{"type": ["string", "null"]}, {"type": "string"}]})", 16},
      {R"({"anyOf": []})", 0},
      {R"({"allOf": []})", 127},
      {R"({"anyOf": {}})", 127},
      {R"({"allOf": {}, "const": 1})", 8},
      {R"({"enum": [1, "a", null]})", 25},
      {"{}", 127},
      {"true", 127},
      {R"({"$ref": "#/$defs/n", "$defs": {"n": {"type": "number"}}})", 8},
      {R"({"$ref": "##/$defs/n", "$defs": {"n": {"type": "boolean"}}})", 2},
      // A reference cycle ends after a bounded number of hops.
      {R"({"$ref": "#/$defs/a", "$defs": {"a": {"$ref": "#/$defs/a"}}})", 127},
  };
  for (const Case& c : cases) {
    const json::Value schema = parse(c.schema);
    auto probed = probe_combinators(schema, schema);
    ASSERT_TRUE(probed) << c.schema;
    EXPECT_EQ(probed->bits(), c.expected) << c.schema;
  }
  // A "type" that is neither string nor array makes the probe fail, even inside a branch, whereas
  // a 3 within a type array is just skipped.
  const json::Value bad = parse(R"({"anyOf": [{"type": 3}]})");
  EXPECT_FALSE(probe_combinators(bad, bad));
}

// Tells whether a schema hints at numeric text. The keywords are consulted in the order "pattern",
// "enum", "const", and the first one present decides: a letters-only pattern gives false although
// the enum lists numbers.
TEST(SchemaProbesTest, DigitPattern) {
  struct Case {
    std::string_view schema;
    bool expected;
  };
  // One numeric enum member is enough, as in ["12", "x"]. Numeric strings must fit 64 bits:
  // 18446744073709551615 is the largest unsigned value and -9223372036854775808 the smallest
  // signed one, and one step beyond either gives false. In "const" only a real number counts, so
  // "1" gives false.
  const Case cases[] = {
      {R"({"pattern": "^[0-9]{3}$"})", true},
      {R"({"pattern": "^\\d{3}$"})", true},
      {R"({"pattern": "^[a-z]+$", "enum": [1, 2]})", false},
      {R"({"enum": ["12", "x"]})", true},
      {R"({"enum": ["+"]})", false},
      {R"({"enum": ["18446744073709551615"]})", true},
      {R"({"enum": ["18446744073709551616"]})", false},
      {R"({"enum": ["-9223372036854775808"]})", true},
      {R"({"enum": ["-9223372036854775809"]})", false},
      {R"({"enum": ["a"], "const": 1})", false},
      {R"({"const": 1.5})", true},
      {R"({"const": "1"})", false},
      {R"({"$ref": "#/$defs/d", "$defs": {"d": {"pattern": "\\d"}}})", true},
      {"[]", false},
  };
  for (const Case& c : cases) {
    const json::Value schema = parse(c.schema);
    EXPECT_EQ(probe_digit_pattern(schema, schema), c.expected) << c.schema;
  }
}

}  // namespace
}  // namespace kestrova::openapi
