/*
 * Checks which vocabularies are in force for a schema, given its draft, its "$schema" and a
 * registry of documents. A VocabularySet combines a bit mask of known vocabularies with a list of
 * custom URIs, and the tests compare both. Meta-schemas go into a RegistryBuilder before build,
 * because detection looks up "$schema" in the finished registry. For a subschema without
 * "$schema", find_vocabularies starts from the resource at its base URI instead.
 */
#include "validator/referencing/vocabulary.h"

#include <gtest/gtest.h>

#include "registry_fixtures.h"

namespace kestrova::validator::referencing {
namespace {

using testing::parse;
using testing::RegistryBuilder;
using testing::shared_uri;
using Kind = Vocabulary::Kind;

// The argument is the raw text between the braces of "$vocabulary": key and value pairs without
// braces of their own.
std::string meta_with_vocabulary(std::string_view members) {
  return R"({"$id":"http://x.test/meta","$vocabulary":{)" + std::string(members) + "}}";
}

TEST(Vocabularies, DefaultSetsAndMaskBits) {
  EXPECT_EQ(default_vocabularies(Draft::Draft7).known(), 0);
  // 155 is 128+16+8+2+1, and the 223 of 2020-12 adds 64 and 4. Changing the bit of a vocabulary
  // changes these sums and those in the tests below.
  EXPECT_EQ(default_vocabularies(Draft::Draft201909).known(), 155);
  EXPECT_EQ(default_vocabularies(Draft::Draft202012).known(), 223);
  EXPECT_EQ(default_vocabularies(Draft::Unknown).known(), 223);
  // 256 and 128 each have a single bit set, which ties FormatAssertion and Content to their exact
  // positions in the mask.
  const VocabularySet assertion(256);
  EXPECT_TRUE(vocabulary_set_contains(assertion, Kind::FormatAssertion));
  EXPECT_FALSE(vocabulary_set_contains(assertion, Kind::Content));
  EXPECT_TRUE(vocabulary_set_contains(VocabularySet(128), Kind::Content));
  EXPECT_FALSE(vocabulary_set_contains(default_vocabularies(Draft::Draft202012), Kind::Format));
  EXPECT_FALSE(vocabulary_set_contains(default_vocabularies(Draft::Draft202012),
                                       Vocabulary::custom(testing::owned_uri("http://x.test/v"))));
  EXPECT_EQ(known_vocabulary("https://json-schema.org/draft/2020-12/vocab/format"), Kind::Format);
  // 2019-09 has no separate unevaluated vocabulary, so this URI is not a known one.
  EXPECT_EQ(known_vocabulary("https://json-schema.org/draft/2019-09/vocab/unevaluated"), std::nullopt);
  // The scheme counts: the same address with http in place of https is not recognised.
  EXPECT_EQ(known_vocabulary("http://json-schema.org/draft/2020-12/vocab/core"), std::nullopt);
}

TEST(Vocabularies, DetectionFromSchemaAndMetaSchema) {
  const struct {
    std::string_view name;
    std::string_view meta_schema;  // stored under http://x.test/meta when not empty
    std::string_view schema;
    // Decides the result when "$schema" is absent or names a standard draft. With a custom
    // meta-schema it does not: if that is missing or has no usable "$vocabulary", the result is
    // 223 even when 2019-09, whose own default is 155, is given.
    Draft draft;
    // An empty "$vocabulary" is a valid declaration of nothing and gives 0, unlike an absent one,
    // which gives 223.
    std::uint16_t known;
    std::vector<std::string> custom;
  } cases[] = {
      {"no $schema, draft 7", "", "{}", Draft::Draft7, 0, {}},
      {"no $schema, 2019-09", "", "{}", Draft::Draft201909, 155, {}},
      {"no $schema, Unknown", "", "{}", Draft::Unknown, 223, {}},
      {"a draft's $schema does not override the given draft", "",
       R"({"$schema":"http://json-schema.org/draft-07/schema#"})", Draft::Draft202012, 223, {}},
      {"missing custom meta-schema", "", R"({"$schema":"http://x.test/meta"})", Draft::Draft201909, 223, {}},
      {"meta-schema declaring the 2019-09 identifier", R"({"$id":"https://json-schema.org/draft/2019-09/schema"})",
       R"({"$schema":"http://x.test/meta#"})", Draft::Draft202012, 155, {}},
      {"meta-schema declaring the draft 7 identifier", R"({"$id":"https://json-schema.org/draft-07/schema"})",
       R"({"$schema":"http://x.test/meta"})", Draft::Draft7, 223, {}},
      {"meta-schema without $vocabulary", R"({"type":"object"})", R"({"$schema":"http://x.test/meta"})",
       Draft::Draft201909, 223, {}},
      {"core true, applicator false",
       R"({"$vocabulary":{"https://json-schema.org/draft/2020-12/vocab/core":true,
           "https://json-schema.org/draft/2020-12/vocab/applicator":false}})",
       R"({"$schema":"http://x.test/meta"})", Draft::Draft202012, 1, {}},
      {"empty $vocabulary", R"({"$vocabulary":{}})", R"({"$schema":"http://x.test/meta"})", Draft::Draft202012, 0, {}},
      {"format-assertion listed false is enabled, format listed false is not",
       R"({"$vocabulary":{"https://json-schema.org/draft/2020-12/vocab/format-assertion":false,
           "https://json-schema.org/draft/2020-12/vocab/format":false}})",
       R"({"$schema":"http://x.test/meta"})", Draft::Draft202012, 256, {}},
      {"custom vocabularies enabled by true only",
       R"({"$vocabulary":{"http://x.test/v/on":true,"http://x.test/v/off":false,"http://x.test/v/odd":1}})",
       R"({"$schema":"http://x.test/meta"})", Draft::Draft202012, 0, {"http://x.test/v/on"}},
      {"a key that is no URI spoils the declaration",
       R"({"$vocabulary":{"https://json-schema.org/draft/2020-12/vocab/core":true,"not a uri":true}})",
       R"({"$schema":"http://x.test/meta"})", Draft::Draft201909, 223, {}},
  };
  for (const auto& c : cases) {
    RegistryBuilder builder;
    // An empty text leaves the registry without the meta-schema, which is the situation the
    // missing case needs.
    if (!c.meta_schema.empty()) builder.add("http://x.test/meta", c.meta_schema);
    const auto registry = builder.build();
    // Ends the whole test, later rows included, because the registry is dereferenced next.
    ASSERT_TRUE(registry.has_value()) << c.name;
    const VocabularySet set = detect_vocabularies(*registry, c.draft, parse(c.schema));
    EXPECT_EQ(set.known(), c.known) << c.name;
    std::vector<std::string> custom;
    for (const text::OwnedUri& uri : set.custom()) custom.push_back(uri.text());
    EXPECT_EQ(custom, c.custom) << c.name;
  }
}

// The OpenAPI 3.1 dialect lists its own vocabulary as optional: schemas written in the dialect get
// the 2020-12 vocabularies and nothing unknown.
TEST(Vocabularies, OpenApiDialectEnablesNoCustomVocabulary) {
  constexpr std::string_view kDialect = R"({
    "$id": "https://spec.openapis.org/oas/3.1/dialect/base",
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "$vocabulary": {
      "https://json-schema.org/draft/2020-12/vocab/core": true,
      "https://json-schema.org/draft/2020-12/vocab/applicator": true,
      "https://json-schema.org/draft/2020-12/vocab/unevaluated": true,
      "https://json-schema.org/draft/2020-12/vocab/validation": true,
      "https://json-schema.org/draft/2020-12/vocab/meta-data": true,
      "https://json-schema.org/draft/2020-12/vocab/format-annotation": true,
      "https://json-schema.org/draft/2020-12/vocab/content": true,
      "https://spec.openapis.org/oas/3.1/vocab/base": false
    },
    "$dynamicAnchor": "meta",
    "allOf": [{"$ref": "https://json-schema.org/draft/2020-12/schema"}]
  })";
  RegistryBuilder builder;
  // The dialect refers to the 2020-12 schema, which is not added here, and the build must still
  // succeed.
  builder.add("https://spec.openapis.org/oas/3.1/dialect/base", kDialect);
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  const VocabularySet set = detect_vocabularies(
      *registry, Draft::Draft202012, parse(R"({"$schema":"https://spec.openapis.org/oas/3.1/dialect/base"})"));
  // 223 has seven bits set, matching the seven vocabularies the dialect lists as true. The eighth,
  // its own, is false and so does not become a custom one.
  EXPECT_EQ(set.known(), 223);
  EXPECT_TRUE(set.custom().empty());
}

TEST(Vocabularies, SubschemaWithoutSchemaReadsTheResourceAtItsBase) {
  RegistryBuilder builder;
  // Core alone gives the mask 1, which differs from the defaults 0, 155 and 223, so a result of 1
  // can only have come from this meta-schema.
  builder.add("http://x.test/meta", meta_with_vocabulary(R"("https://json-schema.org/draft/2020-12/vocab/core":true)"))
      .add("http://x.test/root.json", R"({"$schema":"http://x.test/meta","properties":{"a":{}}})");
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  const json::Value subschema = parse("{}");
  // The empty subschema leads to root.json, whose "$schema" leads to the meta-schema and its
  // single vocabulary.
  EXPECT_EQ(find_vocabularies(*registry, *shared_uri("http://x.test/root.json"), Draft::Draft202012, subschema).known(), 1);
  // Nothing is stored at this base, so the given draft decides, and draft 7 has no vocabularies.
  EXPECT_EQ(find_vocabularies(*registry, *shared_uri("http://x.test/none.json"), Draft::Draft7, subschema).known(), 0);
  EXPECT_TRUE(registry_has_uri(*registry, "http://x.test/meta"));
  // This lookup takes the URI as written: the "#" that detection ignores in "$schema" makes it
  // fail here.
  EXPECT_FALSE(registry_has_uri(*registry, "http://x.test/meta#"));
  EXPECT_FALSE(registry_has_uri(*registry, "not a uri"));
}

}  // namespace
}  // namespace kestrova::validator::referencing
