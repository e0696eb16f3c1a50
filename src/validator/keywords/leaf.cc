/*
 * Derives error listing, evaluation and tracing for a keyword without subschemas from the three
 * methods its family supplies. Errors and evaluation both go through `validate`, while the trace
 * uses `applies_to` and `is_valid`, so a family must keep `is_valid` and `validate` in agreement.
 */
#include "validator/keywords/leaf.h"

namespace kestrova::validator::keywords {

// Adds at most one error, because validate returns one or null.
void LeafKeywordValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                       const EvaluationPathNode* path, ValidationContext& context,
                                       ErrorList& errors) const {
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

// The instance location is not needed: a leaf has no child nodes to place under it.
EvaluationResult LeafKeywordValidator::evaluate_entry(const json::Value& instance,
                                                      const LazyLocation& location,
                                                      const Location&,
                                                      const EvaluationPathNode* path,
                                                      ValidationContext& context) const {
  return evaluate(instance, location, path, context);
}

EvaluationResult LeafKeywordValidator::evaluate(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode* path,
                                                ValidationContext& context) const {
  const BoxedError error = validate(instance, location, path, context);
  if (!error) return EvaluationResult::valid_result();
  // The output entry is made from the error while `error` still owns it.
  return EvaluationResult::invalid_result({error_to_output_entry(*error)});
}

bool LeafKeywordValidator::trace(const json::Value& instance, const LazyLocation& location,
                                 TraceCallback callback, ValidationContext& context) const {
  // Asked before is_valid, which may answer true for an instance the keyword does not constrain;
  // that would be reported as Satisfied.
  if (!applies_to(instance)) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  const bool valid = is_valid(instance, context);
  callback(TraceEvent{location, location_, valid ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  return valid;
}

}  // namespace kestrova::validator::keywords
