/*
 * Checks the compile functions for the content keywords by calling them directly on a parent
 * schema object. Each can end in three ways: an error when the schema is refused, a null validator
 * when there is nothing to check, or a validator. When "contentMediaType" and "contentEncoding"
 * stand together, the media type's function builds one validator for both, and the encoding's
 * function returns null so that nothing is checked twice. The annotation functions carry the
 * keyword's value along and do not test the instance.
 */
#include "validator/keywords/content.h"

#include <gtest/gtest.h>

#include "../spine_fixtures.h"
#include "text/base_codecs.h"

namespace kestrova::validator::keywords {
namespace {

using testing::parse;

std::string base64(std::string_view bytes) {
  return text::encode_base(text::BaseEncoding::Base64, bytes);
}

// Takes the characters as they are, without JSON parsing, so a test can pass broken JSON text
// without escaping it.
json::Value string_value(std::string text) { return json::Value::string(std::move(text)); }

// Keeps the parent schema, options and context alive for the length of a test. Each compile call
// replaces the parent, so references into an earlier one must not be used afterwards.
class ContentTest : public ::testing::Test {
 protected:
  // The whole parent is passed beside the keyword's value, because the result also depends on a
  // neighbouring "contentEncoding". The text must contain "contentMediaType", since its value is
  // looked up and dereferenced.
  CompileResult media_type(std::string_view parent_json) {
    parent_ = parse(parent_json);
    return compile_content_media_type(Location::from_text("/s"), config_, parent_,
                                      *parent_.get("contentMediaType"));
  }
  // Works like the media type helper, but the text must contain "contentEncoding".
  CompileResult encoding(std::string_view parent_json) {
    parent_ = parse(parent_json);
    return compile_content_encoding(Location::from_text("/s"), config_, parent_,
                                    *parent_.get("contentEncoding"));
  }

  // Must stay above the config, which is built from it: members are initialised in the order of
  // their declaration.
  ValidationOptions options_ = new_validation_options();
  CompileConfig config_{options_};
  json::Value parent_;
  ValidationContext context_;
};

TEST_F(ContentTest, MediaTypeAlone) {
  auto compiled = media_type(R"({"contentMediaType": "application/json"})");
  ASSERT_TRUE(compiled.has_value());
  // The first star takes the pointer out of the compile result and the second reaches the
  // validator, so this needs a result that is neither an error nor null.
  const KeywordValidator& validator = **compiled;
  EXPECT_TRUE(validator.is_valid(string_value(R"({"a": 1})"), context_));
  // Kept in a variable because the error refers to the instance and its message prints it.
  const json::Value broken = string_value("{not json");
  const BoxedError error = validator.validate(broken, LazyLocation(), nullptr, context_);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::ContentMediaType));
  EXPECT_EQ(error->message(), R"("{not json" is not compliant with "application/json" media type)");
  testing::TraceRecorder recorder;
  // The keyword constrains strings only, so a number passes and the event says not applicable
  // rather than satisfied.
  EXPECT_TRUE(validator.trace(parse("5"), LazyLocation(), recorder, context_));
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].outcome, testing::kNotApplicable);
  EXPECT_EQ(recorder.events[0].keyword_location, "/s/contentMediaType");
}

TEST_F(ContentTest, EncodingAlone) {
  auto compiled = encoding(R"({"contentEncoding": "base64"})");
  ASSERT_TRUE(compiled.has_value());
  ASSERT_NE(*compiled, nullptr);
  // Decoded bytes need not be UTF-8 for the lone encoding check.
  EXPECT_TRUE((*compiled)->is_valid(string_value(base64("\xff\xfe\x00\x01")), context_));
  // "$" is not in the Base64 alphabet, so decoding fails.
  const json::Value bad = string_value("ab$d");
  const BoxedError error = (*compiled)->validate(bad, LazyLocation(), nullptr, context_);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::ContentEncoding));
  EXPECT_EQ(error->keyword_location().text(), "/s/contentEncoding");

  // An encoding without a known check is not a schema error; the result holds a null pointer and
  // the keyword is skipped.
  auto unknown = encoding(R"({"contentEncoding": "rot13"})");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(*unknown, nullptr);
  // Null here does not mean unchecked: the encoding is left to the validator that the media type's
  // function builds for both keywords.
  auto deferred = encoding(R"({"contentEncoding": "base64", "contentMediaType": "application/json"})");
  ASSERT_TRUE(deferred.has_value());
  EXPECT_EQ(*deferred, nullptr);
}

TEST_F(ContentTest, CompileFailuresAndUnknownNames) {
  auto not_string = media_type(R"({"contentMediaType": 5})");
  ASSERT_FALSE(not_string.has_value());
  EXPECT_EQ(not_string.error()->keyword_location().text(), "/s/contentMediaType");
  // Compiling the media type also reads the encoding beside it, so the error is located at
  // "contentEncoding" although the other keyword was being compiled.
  auto encoding_not_string = media_type(R"({"contentMediaType": "application/json", "contentEncoding": 5})");
  ASSERT_FALSE(encoding_not_string.has_value());
  EXPECT_EQ(encoding_not_string.error()->keyword_location().text(), "/s/contentEncoding");
  // An unknown media type leaves both keywords unchecked, even a bad encoding value.
  for (const char* parent : {R"({"contentMediaType": "text/x-unknown", "contentEncoding": "base64"})",
                             R"({"contentMediaType": "text/x-unknown", "contentEncoding": 5})",
                             R"({"contentMediaType": "application/json", "contentEncoding": "rot13"})"}) {
    // The third parent turns the case round: the media type is known but the encoding is not.
    // Without a way to decode, the media type is not checked either.
    auto compiled = media_type(parent);
    ASSERT_TRUE(compiled.has_value()) << parent;
    EXPECT_EQ(*compiled, nullptr) << parent;
  }
  // The same value 5 that passed beside an unknown media type is refused when the encoding stands
  // alone.
  auto lone_bad = encoding(R"({"contentEncoding": 5})");
  ASSERT_FALSE(lone_bad.has_value());
}

TEST_F(ContentTest, OptionsCanSwitchADefaultOff) {
  // An entry without a check overrides the built-in one for that name. It is added after the
  // config was made, so the test also relies on the config seeing later changes to the options.
  options_.content_media_type_checks.emplace("application/json", std::nullopt);
  auto compiled = media_type(R"({"contentMediaType": "application/json"})");
  ASSERT_TRUE(compiled.has_value());
  EXPECT_EQ(*compiled, nullptr);
}

TEST_F(ContentTest, CombinedValidatorErrors) {
  auto compiled = media_type(R"({"contentMediaType": "application/json", "contentEncoding": "base64"})");
  ASSERT_TRUE(compiled.has_value());
  const KeywordValidator& validator = **compiled;
  // As it speaks for two keywords, the validator's own location is that of the parent; its errors
  // name the keyword that failed.
  EXPECT_EQ(validator.keyword_location().text(), "/s");
  struct Case {
    std::string instance;
    std::optional<ErrorCode> code;
    const char* keyword_location;
  };
  // The rows fail at successive steps. "%%%" cannot be decoded. The bytes FF FE decode but are not
  // UTF-8, which is still blamed on "contentEncoding". "not json" passes both steps and fails only
  // as JSON, so it is the one blamed on "contentMediaType".
  const Case cases[] = {
      {base64(R"({"a": [1]})"), std::nullopt, ""},
      {base64("not json"), ErrorCode::ContentMediaType, "/s/contentMediaType"},
      {base64("\xff\xfe"), ErrorCode::ContentNotUtf8, "/s/contentEncoding"},
      {"%%%", ErrorCode::ContentEncoding, "/s/contentEncoding"},
  };
  for (const Case& c : cases) {
    const json::Value instance = string_value(c.instance);
    EXPECT_EQ(validator.is_valid(instance, context_), !c.code.has_value()) << c.instance;
    const LazyLocation root;
    const LazyLocation at = root.push_index(0);
    const BoxedError error = validator.validate(instance, at, nullptr, context_);
    // Compares presence both ways, so a missing error and an unexpected one both stop the test
    // before the error is read.
    ASSERT_EQ(error != nullptr, c.code.has_value()) << c.instance;
    if (!error) continue;
    EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(*c.code));
    EXPECT_EQ(error->keyword_location().text(), c.keyword_location);
    EXPECT_EQ(error->instance_location().text(), "/0");
    // Comparing addresses shows that the error refers to the caller's value instead of a copy, so
    // the instance must outlive the error.
    EXPECT_EQ(&error->instance(), &instance);
  }
  const json::Value not_utf8 = string_value(base64("\xff\xfe"));
  // FF cannot start a UTF-8 sequence, so the fault is one byte long and lies at index 0 of the
  // decoded bytes, not of the Base64 text.
  EXPECT_EQ(validator.validate(not_utf8, LazyLocation(), nullptr, context_)->message(),
            "invalid utf-8 sequence of 1 bytes from index 0");
}

// The coverage tracer relies on this sequence: "contentEncoding" first, then "contentMediaType".
TEST_F(ContentTest, CombinedGoldenTraceEvents) {
  auto compiled = media_type(R"({"contentMediaType": "application/json", "contentEncoding": "base64"})");
  ASSERT_TRUE(compiled.has_value());
  const KeywordValidator& validator = **compiled;
  testing::TraceRecorder recorder;
  const LazyLocation root;
  const LazyLocation at = root.push_property("body");
  // All five calls append to one recorder, so the expected list below reads as one pair of events
  // per call, in this order.
  EXPECT_TRUE(validator.trace(string_value(base64("[1]")), at, recorder, context_));
  EXPECT_FALSE(validator.trace(string_value(base64("nope")), at, recorder, context_));
  EXPECT_FALSE(validator.trace(string_value("%%%"), at, recorder, context_));
  EXPECT_FALSE(validator.trace(string_value(base64("\xff")), at, recorder, context_));
  EXPECT_TRUE(validator.trace(parse("5"), at, recorder, context_));
  using testing::kNotApplicable, testing::kSatisfied, testing::kViolated;
  // Once decoding or the UTF-8 check fails there is no text to test, so the media type is not
  // applicable rather than violated. For the number neither keyword applies, and the trace still
  // answers true.
  const std::vector<testing::RecordedEvent> expected = {
      {"/body", "/s/contentEncoding", kSatisfied},     {"/body", "/s/contentMediaType", kSatisfied},
      {"/body", "/s/contentEncoding", kSatisfied},     {"/body", "/s/contentMediaType", kViolated},
      {"/body", "/s/contentEncoding", kViolated},      {"/body", "/s/contentMediaType", kNotApplicable},
      {"/body", "/s/contentEncoding", kViolated},      {"/body", "/s/contentMediaType", kNotApplicable},
      {"/body", "/s/contentEncoding", kNotApplicable}, {"/body", "/s/contentMediaType", kNotApplicable},
  };
  EXPECT_EQ(recorder.events, expected);
}

TEST_F(ContentTest, AnnotationsNeverFail) {
  // The instance used below is not JSON, yet it must pass: the media type is only reported as an
  // annotation.
  auto media = compile_content_annotation(Location::from_text("/s"), "contentMediaType",
                                          string_value("application/json"));
  ASSERT_TRUE(media.has_value());
  const KeywordValidator& validator = **media;
  const json::Value text = string_value("not json");
  EXPECT_TRUE(validator.is_valid(text, context_));
  const EvaluationResult on_string = validator.evaluate(text, LazyLocation(), nullptr, context_);
  EXPECT_TRUE(on_string.valid);
  ASSERT_TRUE(on_string.annotations);
  EXPECT_EQ(on_string.annotations->value(), string_value("application/json"));
  const EvaluationResult on_number = validator.evaluate(parse("1"), LazyLocation(), nullptr, context_);
  EXPECT_TRUE(on_number.valid);
  // A number is valid too but gets no annotation, so the type of the instance decides whether the
  // value is reported.
  EXPECT_FALSE(on_number.annotations);
  testing::TraceRecorder recorder;
  EXPECT_TRUE(validator.trace(text, LazyLocation(), recorder, context_));
  EXPECT_TRUE(validator.trace(parse("1"), LazyLocation(), recorder, context_));
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[0].outcome, testing::kSatisfied);
  EXPECT_EQ(recorder.events[1].outcome, testing::kNotApplicable);

  // A value that is not a string gives a null validator here, where the checking functions refuse
  // the schema.
  auto not_string = compile_content_annotation(Location(), "contentEncoding", parse("5"));
  ASSERT_TRUE(not_string.has_value());
  EXPECT_EQ(*not_string, nullptr);

  // "contentSchema" says nothing without "contentMediaType" beside it, so no validator is built.
  const json::Value without = parse(R"({"contentSchema": {"type": "object"}})");
  auto alone = compile_content_schema(Location(), without, *without.get("contentSchema"));
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(*alone, nullptr);
  // Only the presence of "contentMediaType" counts, which is why a value of the wrong type is
  // enough.
  const json::Value with = parse(R"({"contentMediaType": 5, "contentSchema": {"type": "object"}})");
  auto beside = compile_content_schema(Location(), with, *with.get("contentSchema"));
  ASSERT_TRUE(beside.has_value());
  ASSERT_NE(*beside, nullptr);
  // A cast to a reference throws if the validator is of another type, so the test fails instead of
  // reading a wrong object.
  EXPECT_EQ(dynamic_cast<const ContentAnnotationValidator&>(**beside).value(),
            parse(R"({"type": "object"})"));
}

}  // namespace
}  // namespace kestrova::validator::keywords
