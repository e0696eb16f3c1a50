/*
 * Inverts the verdict of one compiled subschema. compile_not builds the subschema's node and keeps
 * the raw value beside it. is_valid and validate ask the node for a plain yes or no, and
 * iter_errors and evaluate_at wrap validate, so they give at most one error. trace instead runs
 * the subschema through the callback before it reports its own result.
 */
#include "validator/keywords/not.h"

#include <memory>

namespace kestrova::validator::keywords {

void NotValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                               const EvaluationPathNode* path, ValidationContext& context,
                               ErrorList& errors) const {
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

bool NotValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  return !node_is_valid(node_, instance, context);
}

BoxedError NotValidator::validate(const json::Value& instance, const LazyLocation& location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const {
  // A passing subschema is the failure here. It leaves no errors to pass on, so one negation error
  // is made from schema_.
  if (!node_is_valid(node_, instance, context)) return nullptr;
  return make_error(ValidationErrorKind::negation(schema_), node_.location(), instance, location,
                    path);
}

EvaluationResult NotValidator::evaluate_at(const json::Value& instance,
                                           const LazyLocation& location, const Location&,
                                           const EvaluationPathNode* path,
                                           ValidationContext& context) const {
  const BoxedError error = validate(instance, location, path, context);
  if (!error) return EvaluationResult::valid_result();
  return EvaluationResult::invalid_result({error_to_output_entry(*error)});
}

bool NotValidator::trace(const json::Value& instance, const LazyLocation& location,
                         TraceCallback callback, ValidationContext& context) const {
  const TraceAnswer subschema = node_trace_answer(node_, instance, location, callback, context);
  // An undecided answer has no verdict to invert and goes through unchanged; flipping its valid
  // flag would turn it into a decision.
  const TraceAnswer answer =
      subschema.undecided ? subschema : TraceAnswer::decided(!subschema.valid);
  return give_answer(context, report(callback, location, node_.location(), answer));
}

CompileResult compile_not(const CompileContext& context, const json::Value&,
                          const json::Value& value) {
  // The child context gives the node the location that keyword_location and the errors later use.
  auto node = compile_child_schema(context.child("not"), value);
  if (!node) return core::fail(std::move(node.error()));
  return BoxedValidator(std::make_unique<NotValidator>(json::Value(value), std::move(*node)));
}

}  // namespace kestrova::validator::keywords
