/*
 * Checks the behaviour that validation options settle before and during compilation: which URIs
 * can be fetched, which draft a dialect URI selects, what base URI a schema gets, and which
 * content checks are active. Expected strings are compared in full, so rewording a message or
 * changing its punctuation fails a test. The registry test follows the order the code needs:
 * prepare the settings, build the registry from them, then look resources up. The content table
 * tests call the default checks and converters directly, without compiling a schema.
 */
#include "validator/node/options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/internal_error.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/content_tables.h"
#include "validator/referencing/lookup.h"

namespace kestrova::validator {
namespace {

using referencing::Draft;

// An unexpected success records a failure and yields an empty string, so the caller's message
// comparison fails too. EXPECT is used because the ASSERT macros need a function that returns
// void.
std::string retrieval_error(const Retriever& retriever, std::string_view uri_text) {
  const auto uri = text::parse_uri(uri_text);
  EXPECT_TRUE(uri.has_value());
  auto result = retriever.retrieve(*uri);
  EXPECT_FALSE(result.has_value());
  return result ? std::string() : result.error().display;
}

TEST(Retrievers, BuiltinNamesWhatWouldBeNeededAndRefusingRefusesEverything) {
  const BuiltinRetriever builtin;
  EXPECT_EQ(retrieval_error(builtin, "https://example.com/a.json"),
            "`resolve-http` feature or a custom resolver is required to resolve external schemas "
            "via HTTP");
  EXPECT_EQ(retrieval_error(builtin, "file:///tmp/a.json"),
            "`resolve-file` feature or a custom resolver is required to resolve external schemas "
            "via files");
  EXPECT_EQ(retrieval_error(builtin, "urn:x:y"), "Unknown scheme urn");
  const RefusingRetriever refusing;
  for (const char* uri : {"https://example.com/a", "file:///a", "urn:x"}) {
    // The refusal repeats the URI exactly as it was passed in, whatever its scheme.
    EXPECT_EQ(retrieval_error(refusing, uri), std::string("Retrieval is disabled, cannot fetch ") + uri);
  }
}

// Trailing hashes are ignored however many there are, so draft-07 with "###" is still Draft7. The
// rest must match in full: dropping the last letter of "base" gives Unknown, so a prefix match
// would be wrong here.
TEST(DialectUris, OpenApiDialectsAreDraft202012AndOthersGoByTheDraftTable) {
  const struct {
    const char* uri;
    Draft draft;
  } cases[] = {
      {"https://spec.openapis.org/oas/3.1/dialect/base", Draft::Draft202012},
      {"https://spec.openapis.org/oas/3.1/dialect/base#", Draft::Draft202012},
      {"https://spec.openapis.org/oas/3.2/dialect/2026-02-26##", Draft::Draft202012},
      {"https://spec.openapis.org/oas/3.1/dialect/bas", Draft::Unknown},
      {"http://json-schema.org/draft-07/schema#", Draft::Draft7},
      {"http://json-schema.org/draft-07/schema###", Draft::Draft7},
      {"http://json-schema.org/draft-04/schema", Draft::Draft4},
      {"https://example.com/custom", Draft::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(referencing::draft_for_dialect_uri(c.uri), c.draft) << c.uri;
}

TEST(BaseUri, ConfiguredBaseThenIdentifierThenDefault) {
  EXPECT_EQ(resolve_base_uri(std::nullopt, std::nullopt)->text(), "json-schema:///");
  EXPECT_EQ(resolve_base_uri(std::nullopt, "http://example.com/s")->text(), "http://example.com/s");
  // A configured base wins even when the schema carries an absolute identifier of its own.
  EXPECT_EQ(resolve_base_uri(std::string("urn:base"), "http://example.com/s")->text(), "urn:base");
  // A relative identifier cannot be a base on its own: it is read against the default base.
  EXPECT_EQ(resolve_base_uri(std::nullopt, "tree.json")->text(), "json-schema:///tree.json");
  // The space makes the URI invalid, and this comes back as an empty result instead of falling
  // through to the default base.
  EXPECT_FALSE(resolve_base_uri(std::string("http://exa mple.com/"), std::nullopt).has_value());
}

TEST(PrepareRegistry, RootIsRegisteredWithoutTrailingHashesAndFoundAgain) {
  const json::Value schema = json::Value(json::Object());
  auto settings = prepare_registry(referencing::new_registry_options(), "urn:x##", schema,
                                   Draft::Draft202012);
  ASSERT_TRUE(settings.has_value());
  // Building consumes the settings, so they must not be used after the move.
  auto registry = referencing::build_registry(std::move(*settings));
  ASSERT_TRUE(registry.has_value());
  EXPECT_TRUE(referencing::find_resource(*registry, "urn:x").has_value());

  const auto with_empty_fragment = text::parse_uri("urn:x#");
  // The lookup returns the registered form, "urn:x", and not the spelling with the empty fragment
  // that was asked for.
  EXPECT_EQ(root_uri_lookup(*registry, text::OwnedUri(*with_empty_fragment))->text(), "urn:x");
  const auto missing = text::parse_uri("urn:y");
  // The root is expected to be registered by this stage, so a miss is thrown as an internal error
  // and not returned to the caller.
  EXPECT_THROW((void)root_uri_lookup(*registry, text::OwnedUri(*missing)), core::InternalError);
}

// An entry holding nullopt differs from having no entry: it hides the default of the same name,
// while an absent name falls back to the default table.
TEST(CompileConfig, OptionsEntriesOverrideTheDefaultTablesAndCanSwitchThemOff) {
  ValidationOptions options;
  options.content_media_type_checks.emplace("application/json", std::nullopt);
  options.content_media_type_checks.emplace("text/x-yes", [](std::string_view) { return true; });
  options.content_encoding_checks.emplace("base64", std::nullopt);
  const CompileConfig config(options);

  EXPECT_EQ(config.media_type_check("application/json"), nullptr);
  EXPECT_NE(config.media_type_check("text/x-yes"), nullptr);
  EXPECT_EQ(config.media_type_check("text/plain"), nullptr);
  // With untouched options the JSON check exists, which shows that the null result above comes
  // from the override.
  EXPECT_NE(CompileConfig(ValidationOptions{}).media_type_check("application/json"), nullptr);

  EXPECT_FALSE(config.encoding_check("base64").has_value());
  // The one nullopt entry in the checks map removes the converter as well as the check; base32,
  // which has no entry, keeps its default.
  EXPECT_FALSE(config.encoding_converter("base64").has_value());
  EXPECT_TRUE(config.encoding_converter("base32").has_value());
  EXPECT_FALSE(config.encoding_check("base58").has_value());

  EXPECT_FALSE(config.supports_vocabulary("urn:vocab"));
  // The vocabulary is added after the config was built and is still seen, so the config reads the
  // caller's options live and they must outlive it.
  options.custom_vocabularies.insert("urn:vocab");
  EXPECT_TRUE(config.supports_vocabulary("urn:vocab"));
}

// The refusal starts with an empty keyword, a null value and empty locations. The call fills in
// the first three from its arguments, keeps the message, and leaves the value location empty.
TEST(CustomKeywordError, TakesTheKeywordNameValueAndLocation) {
  auto refusal = std::make_unique<ValidationError>(ValidationErrorKind::custom("", "no way"),
                                                   json::Value::null(), empty_location(),
                                                   empty_location());
  const json::Value value = json::Value::string("v");
  const Location location = Location::from_text("/x-kw");
  const BoxedCompileError error = custom_keyword_error(std::move(refusal), value, location, "x-kw");
  EXPECT_EQ(error->kind().output_keyword(), "x-kw");
  EXPECT_EQ(error->message(), "no way");
  EXPECT_EQ(error->value(), value);
  EXPECT_EQ(error->keyword_location().text(), "/x-kw");
  EXPECT_TRUE(error->value_location().empty());
}

// ---- default content tables ----

bool encoding_check(std::string_view name, std::string_view text) {
  return keywords::default_content_encodings().at(std::string(name)).check(text);
}

// Padding is required, so "aGVsbG8" with 7 characters fails where "aGVsbG8=" passes. Base16 takes
// either letter case but needs an even number of digits. The two base32 variants differ by
// alphabet: 8 and 9 are outside plain base32, and W to Z are outside base32hex.
TEST(ContentTables, EncodingChecks) {
  const struct {
    const char* encoding;
    const char* text;
    bool valid;
  } cases[] = {
      {"base64", "aGVsbG8=", true},     {"base64", "aGVsbG8", false},
      {"base64", "aGVs bG8=", false},   {"base64url", "-_-_", true},
      {"base64url", "+/+/", false},     {"base64", "+/+/", true},
      {"base16", "4A6B", true},         {"base16", "4a6b", true},
      {"base16", "4A6", false},         {"base16", "4G", false},
      {"base32", "MZXW6===", true},     {"base32", "89======", false},
      {"base32hex", "CPNMU===", true},  {"base32hex", "WXYZ====", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding_check(c.encoding, c.text), c.valid) << c.encoding << " " << c.text;
  }
  // Pins the table size, so adding or removing a default encoding must be matched here.
  EXPECT_EQ(keywords::default_content_encodings().size(), 5u);
}

TEST(ContentTables, ConversionDecodesOrExplainsWhyNot) {
  const auto& base64 = keywords::default_content_encodings().at("base64");
  auto text = base64.convert("aGVsbG8=");
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  EXPECT_EQ(std::get<std::string>(text), "hello");
  // Text that breaks the encoding itself gives NotDecodable, whereas well-formed text whose bytes
  // are not UTF-8 gives a BoxedError with a message.
  EXPECT_TRUE(std::holds_alternative<NotDecodable>(base64.convert("aGVsbG8")));

  auto not_utf8 = base64.convert("/w==");  // the single byte 0xFF
  ASSERT_TRUE(std::holds_alternative<BoxedError>(not_utf8));
  const BoxedError& error = std::get<BoxedError>(not_utf8);
  EXPECT_EQ(error->message(), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_TRUE(error->instance().is_null());

  // The bytes are 61 E2 82. The index counts the valid bytes before the problem, here 1, and the
  // wording differs from the 0xFF case because the input ends inside a character instead of
  // holding an impossible byte.
  auto truncated = base64.convert("YeKC");  // "a" then the first two bytes of a three-byte char
  ASSERT_TRUE(std::holds_alternative<BoxedError>(truncated));
  EXPECT_EQ(std::get<BoxedError>(truncated)->message(), "incomplete utf-8 byte sequence from index 1");

  const auto& base16 = keywords::default_content_encodings().at("base16");
  auto lower = base16.convert("6869");
  EXPECT_EQ(std::get<std::string>(lower), "hi");
}

TEST(ContentTables, JsonMediaTypeIsOneCompleteDocument) {
  const auto check = keywords::default_content_media_types().at("application/json");
  EXPECT_TRUE(check("{\"a\": 1}"));
  // Whitespace after the value is accepted, but a second value, as in "1 2", is not.
  EXPECT_TRUE(check("[1, 2] \t\r\n "));
  EXPECT_FALSE(check("{a: 1}"));
  EXPECT_FALSE(check(""));
  EXPECT_FALSE(check("1 2"));
}

}  // namespace
}  // namespace kestrova::validator
