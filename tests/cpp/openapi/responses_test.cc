/*
 * Checks how the "responses" object of an operation is turned into coverage entries. The first
 * tests cover the parts alone: reading a status key into a pattern, matching a status against it,
 * and sorting entries by how specific they are. The fixture tests then run the whole parser on one
 * operation at a time and look at the operation slot it fills and at the diagnostics it appends.
 */
#include "openapi/load/responses.h"

#include <gtest/gtest.h>

#include "openapi/load/references.h"
#include "openapi/model/state.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;

std::vector<std::string> status_texts(const std::vector<ResponseCoverage>& responses) {
  std::vector<std::string> texts;
  for (const ResponseCoverage& response : responses) texts.push_back(std::string(status_pattern_text(response.status)));
  return texts;
}

// Lists the types as spelled in the document, so that "Application/JSON" and "application/json"
// stay distinguishable although their essences are equal.
std::vector<std::string> media_sources(const std::vector<text::MediaType>& types) {
  std::vector<std::string> sources;
  for (const text::MediaType& type : types) sources.emplace_back(type.source());
  return sources;
}

TEST(StatusKeyTest, Table) {
  struct Case {
    std::string_view key;
    std::optional<std::string> pattern;
    std::optional<DiagnosticDetail> failure;
  };
  // The length in bytes is judged first: "X-internal" is reported as no status code, not for its
  // '-'. "2é" passes that check with its three bytes, so the offending character must be decoded
  // whole to be reported. The range comes last and applies to the first digit, which must be 1 to
  // 5 or X.
  const Case cases[] = {
      {"200", "200", std::nullopt},
      {"4XX", "4XX", std::nullopt},
      {"X01", "X01", std::nullopt},
      {"XXX", "XXX", std::nullopt},
      {"599", "599", std::nullopt},
      {"2xx", std::nullopt, InvalidStatusCodeCharacter{"2xx", U'x'}},
      {"2é", std::nullopt, InvalidStatusCodeCharacter{"2é", U'é'}},  // three bytes, one character
      {"600", std::nullopt, StatusCodeOutOfRange{"600"}},
      {"0XX", std::nullopt, StatusCodeOutOfRange{"0XX"}},
      {"20", std::nullopt, InvalidStatusCode{"20"}},
      {"2000", std::nullopt, InvalidStatusCode{"2000"}},
      {"X-internal", std::nullopt, InvalidStatusCode{"X-internal"}},
      {"", std::nullopt, InvalidStatusCode{""}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_status_key(c.key);
    if (c.pattern) {
      ASSERT_TRUE(parsed) << c.key;
      EXPECT_EQ(status_pattern_text(*parsed), *c.pattern);
    } else {
      ASSERT_FALSE(parsed) << c.key;
      // The failure column is filled in exactly the rows that have no pattern, so this dereference
      // is valid.
      EXPECT_EQ(parsed.error(), *c.failure) << c.key;
    }
  }
}

TEST(StatusPatternTest, MatchesFixedPositionsOnly) {
  EXPECT_TRUE(StatusPattern::from_text("2XX").matches(204));
  EXPECT_FALSE(StatusPattern::from_text("2XX").matches(304));
  EXPECT_TRUE(StatusPattern::from_text("X04").matches(404));
  // Matching does not apply the key's upper limit of 599: any three-digit status fits, while a
  // fourth digit never does.
  EXPECT_TRUE(StatusPattern::from_text("XXX").matches(999));
  EXPECT_FALSE(StatusPattern::from_text("XXX").matches(1000));
  // Specificity counts the fixed digits, here the 2 and the 0.
  EXPECT_EQ(StatusPattern::from_text("20X").specificity(), 2);
}

// Booking takes the first pattern that matches, so an "XXX" sorted early would swallow every
// status. The order follows the fixed digits: 3, 2, 1, 0.
TEST(SortTest, MostSpecificStatusFirst) {
  std::vector<ResponseCoverage> responses;
  for (std::string_view key : {"2XX", "200", "20X", "XXX"}) {
    responses.push_back(ResponseCoverage{});
    responses.back().status = StatusPattern::from_text(key);
  }
  sort_responses(responses);
  EXPECT_EQ(status_texts(responses), (std::vector<std::string>{"200", "20X", "2XX", "XXX"}));
}

class ParseResponsesTest : public ::testing::Test {
 protected:
  // Keeps the parsed operation in a member, so it outlives the call. Diagnostics are not cleared
  // between calls and add up within a test. Each call asks for the GET slot of the same item, so
  // finish with one result before reading the next.
  OperationCoverage& read(std::string_view operation_text, ResponseForm form = {}) {
    operation = parse(operation_text);
    slot = add_operation_slot(item, http::Method::Get);
    parse_responses(context, *slot, operation, diagnostics, form);
    return *slot;
  }

  // Must be declared before the context, which is initialised from it. "media" is an arbitrary
  // place under components, reached purely by the pointer in a reference.
  json::Value document = parse(R"({
      "components": {
        "responses": {"NotFound": {"description": "missing", "content": {"application/json": {"schema": {}}}}},
        "media": {"Text": {"schema": {"type": "string"}}}
      }})");
  LoadContext context = new_load_context(document, DescriptionVersion::OpenApi30, testing::fixture_description());
  json::Value operation;
  PathItem item;
  OperationCoverage* slot = nullptr;
  std::vector<Diagnostic> diagnostics;
};

TEST_F(ParseResponsesTest, StatusKeysDefaultAndExtensions) {
  // "x-internal" is skipped as an extension, but the prefix is case-sensitive, so "X-internal" is
  // reported as a bad status key. Keys are judged before values: "600" is refused for its range,
  // not for being a string.
  const OperationCoverage& slot = read(R"({"responses": {
      "default": {"description": "anything"},
      "4XX": {"description": "client"},
      "404": {"$ref": "#/components/responses/NotFound"},
      "x-internal": {"description": "skipped"},
      "X-internal": {},
      "2xx": {},
      "600": "not an object either",
      "201": "a string response",
      "500": {"$ref": "#/components/responses/Missing"}}})");
  // Keys are visited in byte order; exact codes keep that order among themselves.
  EXPECT_EQ(status_texts(slot.responses), (std::vector<std::string>{"201", "404", "4XX"}));
  // A value that is no object still documents its status, with an empty description and no bodies,
  // and raises no diagnostic.
  EXPECT_EQ(slot.responses[0].description, "");
  EXPECT_TRUE(slot.responses[0].bodies.empty());
  EXPECT_EQ(slot.responses[1].description, "missing");
  EXPECT_EQ(slot.responses[1].bodies.size(), 1u);
  EXPECT_TRUE(slot.has_default_response);
  EXPECT_EQ(slot.default_response.description, "anything");
  // No digit of the default entry's pattern is fixed.
  EXPECT_EQ(slot.default_response.status.specificity(), 0);

  // Reported in key order, with 500 between "2xx" and "600". Bad keys have no subject, as there is
  // no response to name; the broken reference names its status.
  EXPECT_EQ(diagnostics, (std::vector<Diagnostic>{
                             {std::nullopt, InvalidStatusCodeCharacter{"2xx", U'x'}},
                             {ResponseSubject{"500"}, UnresolvableReference{"#/components/responses/Missing"}},
                             {std::nullopt, StatusCodeOutOfRange{"600"}},
                             {std::nullopt, InvalidStatusCode{"X-internal"}},
                         }));
}

TEST_F(ParseResponsesTest, WithoutDefaultTheStandByEntryIsUsed) {
  // An object without a "default" key gives the stand-by entry the description "Default"; if
  // "responses" is missing or is no object, no such text is set.
  const OperationCoverage& with = read(R"({"responses": {"200": {"description": "ok"}}})");
  EXPECT_FALSE(with.has_default_response);
  EXPECT_EQ(with.default_response.description, "Default");

  const OperationCoverage& without = read(R"({"operationId": "x"})");
  EXPECT_FALSE(without.has_default_response);
  EXPECT_EQ(without.default_response.description, "");
  EXPECT_TRUE(without.responses.empty());

  const OperationCoverage& wrong = read(R"({"responses": []})");
  EXPECT_TRUE(wrong.responses.empty());
  // The one diagnostic comes from the array; the two reads before it added none, so a missing
  // "responses" is not an error.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].detail,
            DiagnosticDetail(UnexpectedType{"responses", validator::numbers::JsonType::Object}));
}

TEST_F(ParseResponsesTest, EqualEssencesShareABodyOrAreReported) {
  // Essences are compared without regard to case. As the schemas are equal too, the keys merge
  // into one body that lists both spellings, capitals first by byte order.
  const OperationCoverage& same = read(R"({"responses": {"200": {"content": {
      "application/json": {"schema": {"type": "object"}},
      "Application/JSON": {"schema": {"type": "object"}},
      "text/plain": {"description": "no schema: no body"}}}}})");
  ASSERT_EQ(same.responses[0].bodies.size(), 1u);
  EXPECT_EQ(media_sources(same.responses[0].bodies[0].media_types),
            (std::vector<std::string>{"Application/JSON", "application/json"}));
  EXPECT_TRUE(diagnostics.empty());

  // With unequal schemas the first key in byte order, "Application/JSON", keeps the body and the
  // other one is reported. The message shows essences, which is why both sides of it look the
  // same.
  const OperationCoverage& different = read(R"({"responses": {"200": {"content": {
      "application/json": {"schema": {"type": "object"}},
      "Application/JSON": {"schema": {"type": "array"}},
      "bad type": {"schema": {}}}}}})");
  ASSERT_EQ(different.responses[0].bodies.size(), 1u);
  EXPECT_EQ(different.responses[0].bodies[0].media_type.source(), "Application/JSON");
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0],
            (Diagnostic{ResponseBodySubject{"200", "application/json"},
                        UnexpectedValue{"application/json duplicates application/json", "content", {}}}));
  EXPECT_EQ(diagnostics[1], (Diagnostic{ResponseBodySubject{"200", "bad type"},
                                        UnexpectedValue{"bad type", "content", {}}}));
}

TEST_F(ParseResponsesTest, BodiesAreOrderedExactFirstAndFollowMediaReferences) {
  // In byte order the ranges would come before text/plain, since '*' sorts before letters. The
  // expected result is the reverse, so that a wide range cannot take a body meant for an exact
  // type.
  const OperationCoverage& slot = read(R"({"responses": {"200": {"content": {
      "*/*": {"schema": {}},
      "text/*": {"schema": {}},
      "text/plain": {"$ref": "#/components/media/Text"},
      "text/html": {"$ref": "#/components/media/None"}}}}})");
  std::vector<std::string> order;
  for (const ResponseBodyCoverage& body : slot.responses[0].bodies) order.emplace_back(body.media_type.source());
  EXPECT_EQ(order, (std::vector<std::string>{"text/plain", "text/*", "*/*"}));
  // The schema comes from the referenced media object, not from the entry that holds the
  // reference.
  EXPECT_EQ(slot.responses[0].bodies[0].schema, parse(R"({"type": "string"})"));
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], (Diagnostic{ResponseBodySubject{"200", "text/html"},
                                        UnresolvableReference{"#/components/media/None"}}));
}

TEST_F(ParseResponsesTest, SwaggerSchemaStandsForEveryProducedType) {
  // In this form the schema sits directly on the response and the media types come from the
  // "produces" list. They share one body, with the first type as its main one; a response without
  // a schema gets none.
  ResponseForm form;
  form.swagger = true;
  form.produces = {*text::parse_media_type("application/json"), *text::parse_media_type("application/xml")};
  const OperationCoverage& slot = read(R"({"responses": {
      "200": {"description": "ok", "schema": {"type": "object"}},
      "204": {"description": "none"}}})", form);
  ASSERT_EQ(slot.responses.size(), 2u);
  ASSERT_EQ(slot.responses[0].bodies.size(), 1u);
  EXPECT_EQ(slot.responses[0].bodies[0].media_type.source(), "application/json");
  EXPECT_EQ(media_sources(slot.responses[0].bodies[0].media_types),
            (std::vector<std::string>{"application/json", "application/xml"}));
  EXPECT_TRUE(slot.responses[1].bodies.empty());

  // With no produced types there is nothing to attach the schema to, so no body is made.
  form.produces.clear();
  const OperationCoverage& unproduced = read(R"({"responses": {"200": {"schema": {}}}})", form);
  EXPECT_TRUE(unproduced.responses[0].bodies.empty());
}

TEST_F(ParseResponsesTest, ResponsesInReferencedFilesKeepTheirDocument) {
  // The part after '#' is looked up in params.json, not in the fixture's own document.
  const OperationCoverage& slot = read(R"({"responses": {"200": {"$ref": "params.json#/media/Json"}}})");
  ASSERT_EQ(slot.responses.size(), 1u);
  EXPECT_TRUE(diagnostics.empty());
  // The response object there has no "content": no bodies, but the response is documented.
  EXPECT_TRUE(slot.responses[0].bodies.empty());
  EXPECT_FALSE(current_document_handle(context));  // resolved in place: nothing entered
}

}  // namespace
}  // namespace kestrova::openapi
