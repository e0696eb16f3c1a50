// The keyword validators of "format": a built-in check, an e-mail check with its options, a check
// registered in the options, and the annotation-only form used when "format" does not assert (the
// content keywords build that form too).
//
// All are immutable after construction. `is_valid` and `trace` run the check once and build
// nothing; only `validate` (and through it `iter_errors` and `evaluate`) builds an error.
#pragma once

#include <optional>
#include <string>

#include "json/shared_value.h"
#include "validator/formats/builtin_format.h"
#include "validator/formats/email.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/options.h"

namespace kestrova::validator::formats {

// Shared parts of the four validators: keyword location, the operations that follow from
// `validate`, and no reference target.
class FormatValidatorBase : public KeywordValidator {
 public:
  FormatValidatorBase(Location keyword_location, json::ValueRef annotation) noexcept
      : keyword_location_(std::move(keyword_location)), annotation_(std::move(annotation)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location& instance_location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const final;
  // Strings only: valid with the annotation, or invalid with one entry and the annotation.
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  std::optional<ReferenceTarget> reference_target() const final { return std::nullopt; }
  const Location& keyword_location() const final { return keyword_location_; }
  [[nodiscard]] const json::ValueRef& annotation() const noexcept { return annotation_; }

 protected:
  Location keyword_location_;
  json::ValueRef annotation_;
};

class BuiltinFormatValidator final : public FormatValidatorBase {
 public:
  // `format` is neither of the e-mail formats.
  BuiltinFormatValidator(BuiltinFormat format, Location keyword_location);

  [[nodiscard]] BuiltinFormat format() const noexcept { return format_; }

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override { return instance.is_string(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  [[nodiscard]] bool check(std::string_view text, ValidationContext& context) const;
  BuiltinFormat format_;
  TextCheck text_check_;  // null for "regex", which reads the validation context
};

class EmailFormatValidator final : public FormatValidatorBase {
 public:
  // `format` is Email or IdnEmail.
  EmailFormatValidator(BuiltinFormat format, Location keyword_location,
                       std::optional<EmailCheckOptions> check_options);

  [[nodiscard]] const std::optional<EmailCheckOptions>& check_options() const noexcept {
    return check_options_;
  }

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  // Every instance counts as one the e-mail formats apply to.
  bool applies_to(const json::Value&) const override { return true; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  [[nodiscard]] bool check(std::string_view text) const;
  BuiltinFormat format_;
  std::optional<EmailCheckOptions> check_options_;
};

class RegisteredFormatValidator final : public FormatValidatorBase {
 public:
  RegisteredFormatValidator(std::string name, Location keyword_location,
                            core::Ref<const FormatChecker> checker);

  [[nodiscard]] const std::string& name() const noexcept { return name_; }

  // Every instance goes to the checker, whatever its type.
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override {
    return checker_->applies_to(instance);
  }
  // NotApplicable when the checker does not apply, yet answers the check's verdict.
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  std::string name_;
  core::Ref<const FormatChecker> checker_;
};

// Checks nothing; strings carry the annotation.
class AnnotationOnlyValidator final : public FormatValidatorBase {
 public:
  AnnotationOnlyValidator(json::ValueRef annotation, Location keyword_location) noexcept
      : FormatValidatorBase(std::move(keyword_location), std::move(annotation)) {}

  void iter_errors(const json::Value&, const LazyLocation&, const EvaluationPathNode*,
                   ValidationContext&, ErrorList&) const override {}
  bool is_valid(const json::Value&, ValidationContext&) const override { return true; }
  BoxedError validate(const json::Value&, const LazyLocation&, const EvaluationPathNode*,
                      ValidationContext&) const override {
    return nullptr;
  }
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override { return instance.is_string(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;
};

// A shared JSON string holding `name`.
[[nodiscard]] json::ValueRef format_annotation(std::string_view name);

}  // namespace kestrova::validator::formats
