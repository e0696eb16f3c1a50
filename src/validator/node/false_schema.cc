/*
 * Rejects every instance through whichever operation it is asked, and builds the node of a boolean
 * schema. The error is made in validate alone; iter_errors and evaluate reuse it, so a change
 * there reaches both. is_valid and trace answer without building an error.
 */
#include "validator/node/false_schema.h"

#include "validator/node/schema_node.h"

namespace kestrova::validator {

void FalseSchemaValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                       const EvaluationPathNode* path, ValidationContext& context,
                                       ErrorList& errors) const {
  errors.push_back(validate(instance, location, path, context));
}

bool FalseSchemaValidator::is_valid(const json::Value&, ValidationContext&) const { return false; }

BoxedError FalseSchemaValidator::validate(const json::Value& instance, const LazyLocation& location,
                                          const EvaluationPathNode* path,
                                          ValidationContext&) const {
  // No absolute location of its own: the node that holds it adds one.
  return false_schema_error(location_, instance, location, path);
}

EvaluationResult FalseSchemaValidator::evaluate_entry(const json::Value& instance,
                                                      const LazyLocation& location,
                                                      const Location&,
                                                      const EvaluationPathNode* path,
                                                      ValidationContext& context) const {
  return evaluate(instance, location, path, context);
}

EvaluationResult FalseSchemaValidator::evaluate(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode* path,
                                                ValidationContext& context) const {
  // Dereferenced below without a null test, because validate has no passing outcome in this class.
  const BoxedError error = validate(instance, location, path, context);
  return EvaluationResult::invalid_result({error_to_output_entry(*error)});
}

// Leaves the callback uncalled and the context's undecided flag untouched, so `traced` reads the
// answer as a decided failure, which also fails an AllHold around it.
bool FalseSchemaValidator::trace(const json::Value&, const LazyLocation&, TraceCallback,
                                 ValidationContext&) const {
  return false;
}

SchemaNode boolean_schema_node(bool value, Location location, AbsoluteLocation absolute) {
  BoxedValidator validator;
  // The location is copied here because the node still needs it: moving it would hand the next
  // statement an emptied one. For `true` the pointer stays null, and that is how the node body is
  // told there is nothing to check.
  if (!value) validator = std::make_unique<FalseSchemaValidator>(location);
  return SchemaNode(NodeBody::boolean(std::move(validator)), std::move(location),
                    std::move(absolute));
}

}  // namespace kestrova::validator
