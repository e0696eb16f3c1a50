/*
 * Checks string instances against a media type, an encoding or both, or attaches the keyword's
 * value as an annotation; the draft decides which. For drafts 6 and 7 the media type compile
 * function looks up the sibling encoding and builds one validator for the pair, while the encoding
 * compile function steps aside. The checks and converters come from the CompileConfig, and a name
 * it has no usable entry for yields no validator. In other drafts the keywords become annotations
 * that cannot fail an instance. Instances that are not strings pass throughout.
 */
#include "validator/keywords/content.h"

#include <memory>
#include <variant>

#include "validator/keywords/value_errors.h"

namespace kestrova::validator::keywords {

namespace {

// Decides between the two behaviours: these drafts get validators that can fail an instance.
bool asserting_draft(referencing::Draft draft) noexcept {
  return draft == referencing::Draft::Draft6 || draft == referencing::Draft::Draft7;
}

// Folds a missing entry and an entry holding a null check into nullopt, so a caller that gets a
// value can call it without a second null test.
std::optional<ContentCheck> media_type_check(const CompileConfig& config, std::string_view name) {
  const std::optional<ContentCheck> check = config.media_type_check(name);
  if (!check || *check == nullptr) return std::nullopt;
  return check;
}

}  // namespace

// ---- contentMediaType / contentEncoding alone ----

bool ContentMediaTypeValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const std::string* text = instance.if_string();
  // The null test comes first, so a non-string passes without the check being called on it.
  return text == nullptr || check_(*text);
}

BoxedError ContentMediaTypeValidator::validate(const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext& context) const {
  if (is_valid(instance, context)) return nullptr;
  return make_error(ValidationErrorKind::content_media_type(media_type_), location_, instance,
                    location, path);
}

bool ContentEncodingValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const std::string* text = instance.if_string();
  // A yes-or-no check is enough here, since no media type needs the decoded text. The combined
  // validator below takes a converter instead.
  return text == nullptr || check_(*text);
}

BoxedError ContentEncodingValidator::validate(const json::Value& instance,
                                              const LazyLocation& location,
                                              const EvaluationPathNode* path,
                                              ValidationContext& context) const {
  if (is_valid(instance, context)) return nullptr;
  return make_error(ValidationErrorKind::content_encoding(encoding_), location_, instance,
                    location, path);
}

// ---- both together ----

bool ContentMediaTypeEncodingValidator::is_valid(const json::Value& instance,
                                                 ValidationContext&) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) return true;
  const ContentConversion converted = converter_(*text);
  const std::string* decoded = std::get_if<std::string>(&converted);
  // The media type is checked on the decoded text, not on the instance's own string. Any outcome
  // other than decoded text makes get_if return null and counts as invalid.
  return decoded != nullptr && media_type_check_(*decoded);
}

BoxedError ContentMediaTypeEncodingValidator::validate(const json::Value& instance,
                                                       const LazyLocation& location,
                                                       const EvaluationPathNode* path,
                                                       ValidationContext&) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) return nullptr;
  // Not const, unlike in is_valid, because the kind of a held error is moved out below.
  ContentConversion converted = converter_(*text);
  // Encoding failures are settled before the media type, which can only be checked on decoded
  // text. An instance therefore gets one error, and it names the keyword that failed first.
  if (std::holds_alternative<NotDecodable>(converted)) {
    return make_error(ValidationErrorKind::content_encoding(encoding_), encoding_location_,
                      instance, location, path);
  }
  if (BoxedError* not_utf8 = std::get_if<BoxedError>(&converted)) {
    // The conversion knows neither the instance nor where it stands; keep its kind and payload.
    return make_error(std::move((*not_utf8)->kind()), encoding_location_, instance, location,
                      path);
  }
  // Must stay below the two tests above: std::get throws if the variant holds another alternative.
  if (media_type_check_(std::get<std::string>(converted))) return nullptr;
  return make_error(ValidationErrorKind::content_media_type(media_type_), media_type_location_,
                    instance, location, path);
}

bool ContentMediaTypeEncodingValidator::trace(const json::Value& instance,
                                              const LazyLocation& location,
                                              TraceCallback callback, ValidationContext&) const {
  const std::string* text = instance.if_string();
  // One validator answers for two keywords, so each path through this method sends two events, the
  // encoding's first.
  if (text == nullptr) {
    callback(TraceEvent{location, encoding_location_, TraceOutcome::NotApplicable});
    callback(TraceEvent{location, media_type_location_, TraceOutcome::NotApplicable});
    return true;
  }
  const ContentConversion converted = converter_(*text);
  const std::string* decoded = std::get_if<std::string>(&converted);
  // Both ways of failing to decode count against the encoding. The media type is then
  // NotApplicable, since there is no decoded text to judge.
  if (decoded == nullptr) {
    callback(TraceEvent{location, encoding_location_, TraceOutcome::Violated});
    callback(TraceEvent{location, media_type_location_, TraceOutcome::NotApplicable});
    return false;
  }
  const bool valid = media_type_check_(*decoded);
  callback(TraceEvent{location, encoding_location_, TraceOutcome::Satisfied});
  callback(TraceEvent{location, media_type_location_,
                      valid ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  return valid;
}

// ---- annotations ----

EvaluationResult ContentAnnotationValidator::evaluate(const json::Value& instance,
                                                      const LazyLocation&,
                                                      const EvaluationPathNode*,
                                                      ValidationContext&) const {
  // The result is valid either way; only a string instance receives the annotation.
  if (!instance.is_string()) return EvaluationResult::valid_result();
  return EvaluationResult::valid_result(value_);
}

// ---- compile ----

CompileResult compile_content_media_type(const Location& context_location,
                                         const CompileConfig& config, const json::Value& parent,
                                         const json::Value& value) {
  Location location = join_location(context_location, "contentMediaType");
  const std::string* media_type = value.if_string();
  if (media_type == nullptr) {
    return core::fail(expected_type_error(numbers::JsonType::String, location, value));
  }
  // A media type without a check ends here before the sibling is looked at.
  // compile_content_encoding steps aside whenever "contentMediaType" is present, so the pair then
  // yields no validator.
  const std::optional<ContentCheck> check = media_type_check(config, *media_type);
  if (!check) return BoxedValidator();
  const json::Value* encoding_value = parent.get("contentEncoding");
  // With no encoding beside it, the media type is checked on the string as it stands.
  if (encoding_value == nullptr) {
    return std::make_unique<ContentMediaTypeValidator>(std::move(location), *media_type, *check);
  }
  Location encoding_location = join_location(context_location, "contentEncoding");
  const std::string* encoding = encoding_value->if_string();
  // This function has to report a non-string encoding itself, because compile_content_encoding
  // returns before reading its value when both keywords are present.
  if (encoding == nullptr) {
    return core::fail(
        expected_type_error(numbers::JsonType::String, encoding_location, *encoding_value));
  }
  const std::optional<ContentConverter> converter = config.encoding_converter(*encoding);
  // Without a converter there is no decoded text to check, so the media type check is dropped too
  // and not run on the encoded string.
  if (!converter || *converter == nullptr) return BoxedValidator();
  // The encoding's location comes before the media type's, but the media type's name comes before
  // the encoding's. Each pair shares one type, so the compiler would not notice a swap.
  return std::make_unique<ContentMediaTypeEncodingValidator>(
      context_location, std::move(encoding_location), std::move(location), *media_type, *encoding,
      *check, *converter);
}

CompileResult compile_content_encoding(const Location& context_location,
                                       const CompileConfig& config, const json::Value& parent,
                                       const json::Value& value) {
  // Keeps the encoding from being checked twice: the validator built for "contentMediaType" covers
  // it. Presence alone counts, whatever the sibling's value is.
  if (parent.get("contentMediaType") != nullptr) return BoxedValidator();
  Location location = join_location(context_location, "contentEncoding");
  const std::string* encoding = value.if_string();
  if (encoding == nullptr) {
    return core::fail(expected_type_error(numbers::JsonType::String, location, value));
  }
  const std::optional<ContentEncoding> entry = config.encoding_check(*encoding);
  // The optional is tested before its member is read. An unknown encoding and an entry with a null
  // check both leave the keyword without effect.
  if (!entry || entry->check == nullptr) return BoxedValidator();
  return std::make_unique<ContentEncodingValidator>(std::move(location), *encoding, entry->check);
}

CompileResult compile_content_annotation(const Location& context_location,
                                         std::string_view keyword, const json::Value& value) {
  // A non-string value is quietly skipped here, whereas the checking functions above turn it into
  // a compile error.
  if (!value.is_string()) return BoxedValidator();
  return std::make_unique<ContentAnnotationValidator>(join_location(context_location, keyword),
                                                      json::make_shared_value(value));
}

CompileResult compile_content_schema(const Location& context_location, const json::Value& parent,
                                     const json::Value& value) {
  // The schema is kept only beside a "contentMediaType". Its value is stored as it is and not
  // compiled as a subschema, so it cannot make an instance fail.
  if (parent.get("contentMediaType") == nullptr) return BoxedValidator();
  return std::make_unique<ContentAnnotationValidator>(
      join_location(context_location, "contentSchema"), json::make_shared_value(value));
}

CompileResult compile_content_media_type(const CompileContext& context, const json::Value& parent,
                                         const json::Value& value) {
  // The draft settles how a bad value is treated as well: a number as "contentMediaType" is a
  // compile error under draft 7 and yields no validator under 2020-12.
  if (asserting_draft(context.draft())) {
    return compile_content_media_type(context.location(), context.config(), parent, value);
  }
  return compile_content_annotation(context.location(), "contentMediaType", value);
}

CompileResult compile_content_encoding(const CompileContext& context, const json::Value& parent,
                                       const json::Value& value) {
  // The sibling matters only on this path. As annotations, the encoding and the media type are
  // compiled independently and both are kept.
  if (asserting_draft(context.draft())) {
    return compile_content_encoding(context.location(), context.config(), parent, value);
  }
  return compile_content_annotation(context.location(), "contentEncoding", value);
}

CompileResult compile_content_schema(const CompileContext& context, const json::Value& parent,
                                     const json::Value& value) {
  // "contentSchema" is a keyword from 2019-09 on only.
  if (asserting_draft(context.draft()) || context.draft() == referencing::Draft::Draft4) {
    return BoxedValidator();
  }
  return compile_content_schema(context.location(), parent, value);
}

}  // namespace kestrova::validator::keywords
