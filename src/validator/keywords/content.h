// The content keywords "contentMediaType", "contentEncoding" and "contentSchema".
//
// In drafts 6 and 7 the first two assert, through the name-keyed checks of the options (their own
// registrations first, then the defaults): a string that does not decode, or whose content is not
// of the media type, is invalid. Both together are one validator that decodes once and checks the
// decoded text; it still reports each keyword: two trace events, "contentEncoding" first, and the
// media type NotApplicable when the string does not decode. A name the options do not know leaves
// the keyword, and in that pair its partner too, unchecked.
//
// From 2019-09 on all three are annotations: they never fail, and report their value as the
// annotation of a string instance. Draft 4 knows none of them.
#pragma once

#include <string>

#include "json/shared_value.h"
#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/content_tables.h"
#include "validator/keywords/leaf.h"
#include "validator/node/options.h"

namespace kestrova::validator::keywords {

class ContentMediaTypeValidator final : public LeafKeywordValidator {
 public:
  ContentMediaTypeValidator(Location location, std::string media_type, ContentCheck check)
      : LeafKeywordValidator(std::move(location)), media_type_(std::move(media_type)), check_(check) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override { return applies_to_strings(instance); }

 private:
  std::string media_type_;
  ContentCheck check_;
};

class ContentEncodingValidator final : public LeafKeywordValidator {
 public:
  ContentEncodingValidator(Location location, std::string encoding, ContentCheck check)
      : LeafKeywordValidator(std::move(location)), encoding_(std::move(encoding)), check_(check) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override { return applies_to_strings(instance); }

 private:
  std::string encoding_;
  ContentCheck check_;
};

// Both keywords of one schema object. Its keyword location is the schema object's own Location.
class ContentMediaTypeEncodingValidator final : public LeafKeywordValidator {
 public:
  ContentMediaTypeEncodingValidator(Location schema_location, Location encoding_location,
                                    Location media_type_location, std::string media_type,
                                    std::string encoding, ContentCheck media_type_check,
                                    ContentConverter converter)
      : LeafKeywordValidator(std::move(schema_location)),
        encoding_location_(std::move(encoding_location)),
        media_type_location_(std::move(media_type_location)),
        media_type_(std::move(media_type)),
        encoding_(std::move(encoding)),
        media_type_check_(media_type_check),
        converter_(converter) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override { return applies_to_strings(instance); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const Location& encoding_location() const noexcept { return encoding_location_; }
  [[nodiscard]] const Location& media_type_location() const noexcept { return media_type_location_; }

 private:
  Location encoding_location_;
  Location media_type_location_;
  std::string media_type_;
  std::string encoding_;
  ContentCheck media_type_check_;
  ContentConverter converter_;
};

// Never fails; a string instance gets the held value as its annotation.
class ContentAnnotationValidator final : public LeafKeywordValidator {
 public:
  ContentAnnotationValidator(Location location, json::ValueRef value)
      : LeafKeywordValidator(std::move(location)), value_(std::move(value)) {}

  bool is_valid(const json::Value&, ValidationContext&) const override { return true; }
  BoxedError validate(const json::Value&, const LazyLocation&, const EvaluationPathNode*,
                      ValidationContext&) const override {
    return nullptr;
  }
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override { return applies_to_strings(instance); }

  [[nodiscard]] const json::Value& value() const noexcept { return value_->value(); }

 private:
  json::ValueRef value_;
};

// Drafts 6 and 7, for the schema object `parent` at `context_location`.
[[nodiscard]] CompileResult compile_content_media_type(const Location& context_location,
                                                       const CompileConfig& config,
                                                       const json::Value& parent,
                                                       const json::Value& value);
[[nodiscard]] CompileResult compile_content_encoding(const Location& context_location,
                                                     const CompileConfig& config,
                                                     const json::Value& parent,
                                                     const json::Value& value);
// From 2019-09 on.
[[nodiscard]] CompileResult compile_content_annotation(const Location& context_location,
                                                       std::string_view keyword,
                                                       const json::Value& value);
[[nodiscard]] CompileResult compile_content_schema(const Location& context_location,
                                                   const json::Value& parent,
                                                   const json::Value& value);

// The keyword compile functions; the first two choose the asserting or the annotation form by the
// context's draft.
[[nodiscard]] CompileResult compile_content_media_type(const CompileContext& context,
                                                       const json::Value& parent,
                                                       const json::Value& value);
[[nodiscard]] CompileResult compile_content_encoding(const CompileContext& context,
                                                     const json::Value& parent,
                                                     const json::Value& value);
[[nodiscard]] CompileResult compile_content_schema(const CompileContext& context,
                                                   const json::Value& parent,
                                                   const json::Value& value);

}  // namespace kestrova::validator::keywords
