/*
 * Forwards each validation form to the registered keyword object, but consults the annotation-only
 * flag so that such a keyword can never make an instance fail.
 */
#include "validator/keywords/custom_keyword.h"

namespace kestrova::validator::keywords {

void CustomKeywordValidator::iter_errors(const json::Value& instance, const LazyLocation&,
                                         const EvaluationPathNode*, ValidationContext&,
                                         ErrorList& errors) const {
  if (keyword_->annotation_only()) return;
  for (BoxedError& error : keyword_->iter_errors(instance)) errors.push_back(std::move(error));
}

bool CustomKeywordValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  // The flag is tested first, so the short-circuit keeps an annotation-only keyword's own check
  // from running.
  return keyword_->annotation_only() || keyword_->is_valid(instance);
}

BoxedError CustomKeywordValidator::validate(const json::Value& instance, const LazyLocation&,
                                            const EvaluationPathNode*, ValidationContext&) const {
  if (keyword_->annotation_only()) return nullptr;
  return keyword_->validate(instance);
}

bool CustomKeywordValidator::trace(const json::Value& instance, const LazyLocation& location,
                                   TraceCallback callback, ValidationContext&) const {
  // Unlike the other forms, the check runs here even for an annotation-only keyword: when it
  // fails, the event says Violated and the return value is still true.
  const bool holds = keyword_->is_valid(instance);
  callback(TraceEvent{location, location_,
                      holds ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  return holds || keyword_->annotation_only();
}

}  // namespace kestrova::validator::keywords
