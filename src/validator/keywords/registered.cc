/*
 * Puts a registered keyword object behind the validator interface. iter_errors, is_valid and
 * validate answer for an annotation-only keyword without asking the object, and otherwise hand it
 * the instance. Each error the object returns goes through reshape before it leaves. evaluate is
 * built on iter_errors and so follows the same rules, while trace goes straight to the object's
 * own check.
 */
#include "validator/keywords/registered.h"

#include <memory>
#include <variant>

namespace kestrova::validator::keywords {

BoxedError RegisteredKeywordValidator::reshape(BoxedError error, const json::Value& instance,
                                               const LazyLocation& location) const {
  ValidationErrorKind kind = std::move(error->kind());
  // get_if gives null for any other payload, which then stays as the object made it. The name has
  // to be set before the kind is moved into the new error.
  if (auto* custom = std::get_if<CustomErrorPayload>(&kind.payload())) custom->keyword = name_;
  return std::make_unique<ValidationError>(std::move(kind), &instance,
                                           materialize_location(location), location_);
}

void RegisteredKeywordValidator::iter_errors(const json::Value& instance,
                                             const LazyLocation& location,
                                             const EvaluationPathNode*, ValidationContext&,
                                             ErrorList& errors) const {
  if (keyword_->annotation_only()) return;
  for (BoxedError& error : keyword_->iter_errors(instance)) {
    errors.push_back(reshape(std::move(error), instance, location));
  }
}

bool RegisteredKeywordValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  return keyword_->annotation_only() || keyword_->is_valid(instance);
}

BoxedError RegisteredKeywordValidator::validate(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode*,
                                                ValidationContext&) const {
  if (keyword_->annotation_only()) return nullptr;
  BoxedError error = keyword_->validate(instance);
  // A null error means the instance passed. reshape reads through the pointer, so null must be
  // filtered out here.
  return error ? reshape(std::move(error), instance, location) : nullptr;
}

EvaluationResult RegisteredKeywordValidator::evaluate(const json::Value& instance,
                                                      const LazyLocation& location,
                                                      const EvaluationPathNode* path,
                                                      ValidationContext& context) const {
  ErrorList errors;
  iter_errors(instance, location, path, context, errors);
  if (errors.empty()) return EvaluationResult::valid_result();
  return EvaluationResult::invalid_result(errors_to_output_entries(errors));
}

bool RegisteredKeywordValidator::trace(const json::Value& instance, const LazyLocation& location,
                                       TraceCallback callback, ValidationContext&) const {
  const bool holds = keyword_->is_valid(instance);
  callback(TraceEvent{location, location_,
                      holds ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  // A failed check of an annotation-only keyword is reported as Violated but still returns true,
  // in step with is_valid.
  return holds || keyword_->annotation_only();
}

}  // namespace kestrova::validator::keywords
