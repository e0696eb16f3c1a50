/*
 * Checks the names of an object's members, not their values, against one subschema.
 * compile_property_names chooses the validator: PropertyNamesValidator for an object subschema,
 * PropertyNamesFalseValidator for `false`, none otherwise. The first turns each name into a
 * temporary JSON string and runs the subschema on it at the object's location; because that string
 * does not outlive the loop, wrap makes the errors own their data before they leave. The second
 * runs no subschema: its verdict is whether the object is empty, and its other checks build on
 * is_valid.
 */
#include "validator/objects/property_names.h"

#include <memory>

#include "validator/keywords/applicator.h"

namespace kestrova::validator::objects {

namespace {

// The inner error owns its name; the wrapper borrows the object like every other error.
BoxedError wrap(BoxedError inner, const json::Value& object, const LazyLocation& location,
                const EvaluationPathNode* path) {
  // Copied before `inner` is moved from, since the wrapper carries the inner error's keyword
  // location as its own. `inner` must not be null.
  const Location keyword = inner->keyword_location();
  return make_error(ValidationErrorKind::property_names(into_owned_error(std::move(inner))),
                    keyword, object, location, path);
}

}  // namespace

bool PropertyNamesValidator::is_valid(const json::Value& instance,
                                      ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  json::Value name = json::Value::string({});
  for (const json::Member& member : *object) {
    name.as_string().assign(member.key);  // one buffer for every name
    // The first bad name decides; an empty object passes without running the subschema.
    if (!node_is_valid(node_, name, context)) return false;
  }
  return true;
}

BoxedError PropertyNamesValidator::validate(const json::Value& instance,
                                            const LazyLocation& location,
                                            const EvaluationPathNode* path,
                                            ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  json::Value name = json::Value::string({});
  for (const json::Member& member : *object) {
    name.as_string().assign(member.key);
    // The search ends at the first failing name, with the single error node_validate gave for it.
    if (BoxedError inner = node_validate(node_, name, location, path, context)) {
      return wrap(std::move(inner), instance, location, path);
    }
  }
  return nullptr;
}

void PropertyNamesValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                         const EvaluationPathNode* path,
                                         ValidationContext& context, ErrorList& errors) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return;
  json::Value name = json::Value::string({});
  ErrorList inner;
  for (const json::Member& member : *object) {
    name.as_string().assign(member.key);
    // One failing name can add several errors, each wrapped separately: two names with two
    // failures each give four errors.
    node_iter_errors(node_, name, location, path, context, inner);
    // Owned before the buffer is refilled with the next name.
    for (BoxedError& error : inner) errors.push_back(wrap(std::move(error), instance, location, path));
    // The loop above leaves moved-from errors in the list; without clearing, the next name would
    // wrap them again.
    inner.clear();
  }
}

EvaluationResult PropertyNamesValidator::evaluate(const json::Value& instance,
                                                  const LazyLocation& location,
                                                  const EvaluationPathNode* path,
                                                  ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return EvaluationResult::valid_result();
  // Materialised once, because every child is evaluated at the same place, the object itself.
  const Location instance_location = materialize_location(location);
  ChildLinker children;
  for (const json::Member& member : *object) {
    // A fresh string per child, unlike the shared buffer of the other methods.
    const json::Value name = json::Value::string(member.key);
    children.push(context.arena(), evaluate_child_node(node_, name, location, instance_location,
                                                       path, context));
  }
  // The failures are in the children, one child per member, so the result itself carries no error
  // entry; no annotation is given either.
  EvaluationResult result = children.all_valid() ? EvaluationResult::valid_result()
                                                 : EvaluationResult::invalid_result({});
  children.finish(result);
  return result;
}

bool PropertyNamesValidator::trace(const json::Value& instance, const LazyLocation& location,
                                   TraceCallback callback, ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  // The empty object leaves early, since with no name to run the subschema on there is no answer
  // to report.
  if (object == nullptr || object->empty()) {
    callback(TraceEvent{location, node_.location(), TraceOutcome::NotApplicable});
    return true;
  }
  json::Value name = json::Value::string({});
  AllHold all;
  for (const json::Member& member : *object) {
    name.as_string().assign(member.key);
    all.add(node_trace_answer(node_, name, location, callback, context));
  }
  return give_answer(context, keywords::report(callback, location, node_.location(), all.answer()));
}

// ---- false ----

bool PropertyNamesFalseValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const json::Object* object = instance.if_object();
  // Non-objects pass, and so does {}; {"a": 1} fails because `false` rejects the name "a".
  return object == nullptr || object->empty();
}

BoxedError PropertyNamesFalseValidator::validate(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context) const {
  // Whatever the number of members, there is at most one error, and its instance is the whole
  // object.
  if (is_valid(instance, context)) return nullptr;
  return false_schema_error(location_, instance, location, path);
}

void PropertyNamesFalseValidator::iter_errors(const json::Value& instance,
                                              const LazyLocation& location,
                                              const EvaluationPathNode* path,
                                              ValidationContext& context,
                                              ErrorList& errors) const {
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

EvaluationResult PropertyNamesFalseValidator::evaluate(const json::Value& instance,
                                                       const LazyLocation& location,
                                                       const EvaluationPathNode* path,
                                                       ValidationContext& context) const {
  // The same error validate gives, turned into an output entry of the result itself; there are no
  // child nodes.
  BoxedError error = validate(instance, location, path, context);
  if (!error) return EvaluationResult::valid_result();
  std::vector<OutputEntry> entries;
  entries.push_back(error_to_output_entry(*error));
  return EvaluationResult::invalid_result(std::move(entries));
}

bool PropertyNamesFalseValidator::trace(const json::Value& instance, const LazyLocation& location,
                                        TraceCallback callback, ValidationContext& context) const {
  // is_valid also answers true for non-objects, so they are sorted out first; otherwise they would
  // be reported as satisfied rather than not applicable.
  if (!instance.is_object()) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  return keywords::report(callback, location, location_, is_valid(instance, context));
}

CompileResult compile_property_names(const CompileContext& context, const json::Value&,
                                     const json::Value& value) {
  if (value.is_object()) {
    auto node = keywords::compile_child_schema(context.child("propertyNames"), value);
    // An error in the subschema fails this keyword's compile with the same error.
    if (!node) return core::fail(std::move(node.error()));
    return BoxedValidator(std::make_unique<PropertyNamesValidator>(std::move(*node)));
  }
  // `true` falls through to the null result, as it could never reject a name.
  if (value.is_bool() && !value.as_bool()) {
    return BoxedValidator(std::make_unique<PropertyNamesFalseValidator>(
        join_location(context.location(), "propertyNames")));
  }
  return nullptr;
}

}  // namespace kestrova::validator::objects
