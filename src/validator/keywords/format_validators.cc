/*
 * Turns a check on the instance into the verdicts, errors, trace events and annotated results that
 * the "format" keyword has to give. Each of the three checking validators decides is_valid,
 * validate and trace by the same check, and a null error from validate means the instance passed.
 * The base class builds on that virtual validate: iter_errors appends its error, and evaluate
 * converts it into an output entry. The annotation is made once, in the constructor, and
 * evaluation results for strings carry it. The annotation-only form runs no check but still hands
 * out its annotation.
 */
#include "validator/keywords/format_validators.h"

#include "core/internal_error.h"
#include "validator/formats/regex_format.h"

namespace kestrova::validator::formats {
namespace {

// Knows just two outcomes, so a caller that can meet an instance the format does not cover must
// choose NotApplicable itself before coming here.
[[nodiscard]] TraceOutcome outcome_of(bool valid) noexcept {
  return valid ? TraceOutcome::Satisfied : TraceOutcome::Violated;
}

// Copies the name into a string of its own, so a caller may pass a view of a member such as name_
// without tying the error to the validator's lifetime.
[[nodiscard]] BoxedError make_format_error(const Location& keyword_location,
                                           const json::Value& instance,
                                           const LazyLocation& location,
                                           const EvaluationPathNode* path,
                                           std::string_view name) {
  return make_error(ValidationErrorKind::format(std::string(name)), keyword_location, instance,
                    location, path);
}

// The "regex" check remembers its verdicts in the call's context: each distinct pattern text is
// checked once per validation.
[[nodiscard]] bool check_regex(std::string_view text, ValidationContext& context) {
  return is_valid_regex_cached(context.regex_check_cache(), text);
}

}  // namespace

json::ValueRef format_annotation(std::string_view name) {
  return json::make_shared_value(json::Value::string(std::string(name)));
}

// Appends at most one error, since a format either holds or fails as a whole. A null result from
// validate leaves the list as it was.
void FormatValidatorBase::iter_errors(const json::Value& instance, const LazyLocation& location,
                                      const EvaluationPathNode* path, ValidationContext& context,
                                      ErrorList& errors) const {
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

// The instance location is ignored because a format looks at one value and does not descend. The
// call to evaluate is virtual, so AnnotationOnlyValidator's override is reached from here too.
EvaluationResult FormatValidatorBase::evaluate_entry(const json::Value& instance,
                                                     const LazyLocation& location, const Location&,
                                                     const EvaluationPathNode* path,
                                                     ValidationContext& context) const {
  return evaluate(instance, location, path, context);
}

// Non-strings leave before validate runs and get a valid result without an annotation. For
// strings, validate supplies both the verdict and the error, so the check is not run a second time
// to build the output entry.
EvaluationResult FormatValidatorBase::evaluate(const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext& context) const {
  if (!instance.is_string()) return EvaluationResult::valid_result();
  const BoxedError error = validate(instance, location, path, context);
  if (!error) return EvaluationResult::valid_result(annotation_);
  // The annotation goes along with the failure as well, so a consumer of the result still learns
  // which format was asked for.
  return EvaluationResult::invalid_result({error_to_output_entry(*error)}, annotation_);
}

// The regex format gets a null text check on purpose, because check reads null as the signal to
// use the context's cache. The invariant sits in the body and so runs after the initialisers.
// E-mail formats are refused here because this class has no place for their options.
BuiltinFormatValidator::BuiltinFormatValidator(BuiltinFormat format, Location keyword_location)
    : FormatValidatorBase(std::move(keyword_location), format_annotation(format_name(format))),
      format_(format),
      text_check_(format == BuiltinFormat::Regex ? nullptr : formats::text_check(format)) {
  core::check_invariant(format != BuiltinFormat::Email && format != BuiltinFormat::IdnEmail,
                        "e-mail formats have a validator of their own");
}

// A plain text check needs the text alone, while the regex path also needs the context, as its
// verdict cache lives there. A null text_check_ therefore has to mean regex and nothing else.
bool BuiltinFormatValidator::check(std::string_view text, ValidationContext& context) const {
  return text_check_ != nullptr ? text_check_(text) : check_regex(text, context);
}

// A non-string passes, as a format says nothing about other types: the number 42 gives a null text
// pointer and so true, without running the check.
bool BuiltinFormatValidator::is_valid(const json::Value& instance,
                                      ValidationContext& context) const {
  const std::string* text = instance.if_string();
  return text == nullptr || check(*text, context);
}

BoxedError BuiltinFormatValidator::validate(const json::Value& instance,
                                            const LazyLocation& location,
                                            const EvaluationPathNode* path,
                                            ValidationContext& context) const {
  const std::string* text = instance.if_string();
  if (text == nullptr || check(*text, context)) return nullptr;
  return make_format_error(keyword_location_, instance, location, path, format_name(format_));
}

// Sends exactly one event on either path. A non-string is reported as NotApplicable yet returns
// true, which agrees with is_valid; a string reports and returns the same verdict.
bool BuiltinFormatValidator::trace(const json::Value& instance, const LazyLocation& location,
                                   TraceCallback callback, ValidationContext& context) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) {
    callback(TraceEvent{location, keyword_location_, TraceOutcome::NotApplicable});
    return true;
  }
  const bool valid = check(*text, context);
  callback(TraceEvent{location, keyword_location_, outcome_of(valid)});
  return valid;
}

// The invariant guards the two-way choice in check, where a format other than Email is treated as
// IdnEmail. Without it, a wrong format would be checked as an internationalised address.
EmailFormatValidator::EmailFormatValidator(BuiltinFormat format, Location keyword_location,
                                           std::optional<EmailCheckOptions> check_options)
    : FormatValidatorBase(std::move(keyword_location), format_annotation(format_name(format))),
      format_(format),
      check_options_(check_options) {
  core::check_invariant(format == BuiltinFormat::Email || format == BuiltinFormat::IdnEmail,
                        "an e-mail validator checks an e-mail format");
}

// The options are passed on as they were given, including when unset, so the e-mail functions
// decide what an absent set of options means. No context is needed, unlike in the regex check.
bool EmailFormatValidator::check(std::string_view text) const {
  return format_ == BuiltinFormat::Email ? is_valid_email(text, check_options_)
                                         : is_valid_idn_email(text, check_options_);
}

bool EmailFormatValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const std::string* text = instance.if_string();
  return text == nullptr || check(*text);
}

BoxedError EmailFormatValidator::validate(const json::Value& instance,
                                          const LazyLocation& location,
                                          const EvaluationPathNode* path,
                                          ValidationContext&) const {
  const std::string* text = instance.if_string();
  if (text == nullptr || check(*text)) return nullptr;
  return make_format_error(keyword_location_, instance, location, path, format_name(format_));
}

// A non-string is reported as Satisfied, not NotApplicable, in line with applies_to, which answers
// true for any instance. The number 42 thus yields Satisfied and true, where
// BuiltinFormatValidator would send NotApplicable.
bool EmailFormatValidator::trace(const json::Value& instance, const LazyLocation& location,
                                 TraceCallback callback, ValidationContext&) const {
  const std::string* text = instance.if_string();
  const bool valid = text == nullptr || check(*text);
  callback(TraceEvent{location, keyword_location_, outcome_of(valid)});
  return valid;
}

// The order matters: the base is initialised before the members, so the annotation is built from
// the name while it is still intact, and the name is moved into name_ afterwards. Moving it
// earlier would leave the annotation without its text.
RegisteredFormatValidator::RegisteredFormatValidator(std::string name, Location keyword_location,
                                                     core::Ref<const FormatChecker> checker)
    : FormatValidatorBase(std::move(keyword_location), format_annotation(name)),
      name_(std::move(name)),
      checker_(std::move(checker)) {}

bool RegisteredFormatValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  return checker_->check(instance);
}

// The instance goes to the checker whole, with no string test first, so a registered format can
// reject a number or an object here.
BoxedError RegisteredFormatValidator::validate(const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext&) const {
  if (checker_->check(instance)) return nullptr;
  return make_format_error(keyword_location_, instance, location, path, name_);
}

// The verdict and the applicability are asked separately, and the second affects the event alone.
// If a checker rejects 7 but says it does not apply to it, the event is NotApplicable and the
// return value is false.
bool RegisteredFormatValidator::trace(const json::Value& instance, const LazyLocation& location,
                                      TraceCallback callback, ValidationContext&) const {
  const bool valid = checker_->check(instance);
  const bool applies = checker_->applies_to(instance);
  const TraceOutcome outcome = !applies ? TraceOutcome::NotApplicable : outcome_of(valid);
  callback(TraceEvent{location, keyword_location_, outcome});
  return valid;
}

// Gives what the base would give for a passing check, without calling validate. There is no
// invalid result, so a string of any content comes back valid with the annotation.
EvaluationResult AnnotationOnlyValidator::evaluate(const json::Value& instance,
                                                   const LazyLocation&,
                                                   const EvaluationPathNode*,
                                                   ValidationContext&) const {
  if (!instance.is_string()) return EvaluationResult::valid_result();
  return EvaluationResult::valid_result(annotation_);
}

// Satisfied here means that the instance is a string and so receives the annotation; its content
// was not looked at. The answer is true in both cases.
bool AnnotationOnlyValidator::trace(const json::Value& instance, const LazyLocation& location,
                                    TraceCallback callback, ValidationContext&) const {
  callback(TraceEvent{location, keyword_location_,
                      instance.is_string() ? TraceOutcome::Satisfied : TraceOutcome::NotApplicable});
  return true;
}

}  // namespace kestrova::validator::formats
