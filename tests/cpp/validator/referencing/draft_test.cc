/*
 * Pins how a schema's draft is chosen and which keywords each draft knows. A `$schema` URL is
 * first mapped to a `Draft` by its text, then that mapping is exercised through whole schema
 * values, where a caller's default also comes into play. Keyword membership is checked last, by
 * counting matches over one shared list of names and by probing single names where the sets change
 * from one draft to the next.
 */
#include "validator/referencing/draft.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace kestrova::validator::referencing {
namespace {

TEST(DraftFromUrl, KnownUrisInBothSchemesWithAnyTrailingHashes) {
  struct Case {
    std::string_view path;
    Draft draft;
  } cases[] = {
      {"/draft-04/schema", Draft::Draft4},          {"/draft-06/schema", Draft::Draft6},
      {"/draft-07/schema", Draft::Draft7},          {"/draft/2019-09/schema", Draft::Draft201909},
      {"/draft/2020-12/schema", Draft::Draft202012}, {"/schema", Draft::Draft202012},
  };
  for (const Case& c : cases) {
    for (std::string_view scheme : {"http://", "https://"}) {
      for (std::string_view hashes : {"", "#", "##"}) {
        std::string url = std::string(scheme) + "json-schema.org" + std::string(c.path) + std::string(hashes);
        EXPECT_EQ(draft_from_url(url), c.draft) << url;
      }
    }
  }
}

TEST(DraftFromUrl, EverythingElseIsUnknown) {
  const char* cases[] = {
      "http://json-schema.org/draft-03/schema#", "HTTP://json-schema.org/draft-07/schema#",
      "http://JSON-SCHEMA.ORG/draft-07/schema#", "http://json-schema.org/draft-07/schema/",
      "http://json-schema.org/draft-07/schema#/", "http://www.json-schema.org/draft-07/schema",
      "http://json-schema.org:80/draft-07/schema", "", "#", "###",
      "https://spec.openapis.org/oas/3.1/dialect/base",
  };
  for (const char* url : cases) EXPECT_EQ(draft_from_url(url), Draft::Unknown) << url;
}

TEST(DraftOfSchema, DeclaredDraftOrTheDefault) {
  auto schema = [](const char* text) { return *json::read_json(text); };
  EXPECT_EQ(draft_of_schema(Draft::Draft7, schema(R"({"$schema":"http://json-schema.org/draft-04/schema#"})")),
            Draft::Draft4);
  // A string that names no known draft gives Unknown and does not fall back to the default passed
  // in.
  EXPECT_EQ(draft_of_schema(Draft::Draft7, schema(R"({"$schema":"urn:custom"})")), Draft::Unknown);
  // A `$schema` that is not a string counts as undeclared, so the default stands. The same holds
  // for a boolean schema and an empty object.
  EXPECT_EQ(draft_of_schema(Draft::Draft7, schema(R"({"$schema":4})")), Draft::Draft7);
  EXPECT_EQ(draft_of_schema(Draft::Draft6, schema("true")), Draft::Draft6);
  EXPECT_EQ(draft_of_schema(Draft::Draft201909, schema("{}")), Draft::Draft201909);
}

TEST(IsDraftKeyword, SetSizesAndBoundaries) {
  // Every name that is a keyword of some draft, to count each draft's set.
  const char* names[] = {
      "$ref", "$schema", "additionalItems", "additionalProperties", "allOf", "anyOf", "definitions",
      "dependencies", "enum", "exclusiveMaximum", "exclusiveMinimum", "format", "items", "maxItems",
      "maxLength", "maxProperties", "maximum", "minItems", "minLength", "minProperties", "minimum",
      "multipleOf", "not", "oneOf", "pattern", "patternProperties", "properties", "required", "type",
      "uniqueItems", "id", "$id", "const", "contains", "propertyNames", "contentEncoding",
      "contentMediaType", "if", "then", "else", "$anchor", "$defs", "$recursiveAnchor", "$recursiveRef",
      "contentSchema", "dependentRequired", "dependentSchemas", "maxContains", "minContains",
      "unevaluatedItems", "unevaluatedProperties", "$dynamicAnchor", "$dynamicRef", "prefixItems",
      // no keyword anywhere
      "", "title", "description", "default", "examples", "$comment", "$vocabulary", "readOnly",
      "Type", "$REF", "unevaluatedPropertiesX",
  };
  // Sizes follow from the list: Draft6 drops `id` from the 31 of Draft4 and gains six names, 31 -
  // 1 + 6 = 36. Draft7 adds `if`, `then` and `else` for 39, 2019-09 adds eleven for 50, and
  // 2020-12 adds three for 53.
  struct Case {
    Draft draft;
    int size;
  } cases[] = {{Draft::Draft4, 31}, {Draft::Draft6, 36}, {Draft::Draft7, 39},
               {Draft::Draft201909, 50}, {Draft::Draft202012, 53}, {Draft::Unknown, 53}};
  for (const Case& c : cases) {
    int count = 0;
    for (const char* name : names) count += is_draft_keyword(c.draft, name);
    EXPECT_EQ(count, c.size) << draft_name(c.draft);
  }
  // A count cannot tell which names matched, so these pin single names at the points where a set
  // gains or loses one.
  EXPECT_TRUE(is_draft_keyword(Draft::Draft4, "id"));
  EXPECT_FALSE(is_draft_keyword(Draft::Draft6, "id"));
  EXPECT_FALSE(is_draft_keyword(Draft::Draft4, "$id"));
  EXPECT_TRUE(is_draft_keyword(Draft::Draft202012, "additionalItems"));
  EXPECT_TRUE(is_draft_keyword(Draft::Draft202012, "$recursiveRef"));
  EXPECT_FALSE(is_draft_keyword(Draft::Draft7, "contentSchema"));
  EXPECT_TRUE(is_draft_keyword(Draft::Draft6, "contentMediaType"));
  EXPECT_FALSE(is_draft_keyword(Draft::Draft201909, "prefixItems"));
  EXPECT_TRUE(is_draft_keyword(Draft::Unknown, "$dynamicRef"));
}

}  // namespace
}  // namespace kestrova::validator::referencing
