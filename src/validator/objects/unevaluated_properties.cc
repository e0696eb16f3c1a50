#include "validator/objects/unevaluated_properties.h"

#include "validator/keywords/applicator.h"

namespace kestrova::validator::objects {

EvaluatedNames UnevaluatedPropertiesValidator::collect(const json::Object& object,
                                                       const json::Value& instance,
                                                       ValidationContext& context,
                                                       bool consult_own) const {
  EvaluatedNames evaluated;
  evaluated.reserve(object.size());
  mark_evaluated_properties(record(), instance, evaluated, context, consult_own);
  return evaluated;
}

bool UnevaluatedPropertiesValidator::is_valid(const json::Value& instance,
                                              ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  const EvaluatedNames evaluated = collect(*object, instance, context, true);
  if (evaluated.size() == object->size()) return true;
  const std::optional<SchemaNode>& own = record().unevaluated_node;
  for (const json::Member& member : *object) {
    if (evaluated.contains(member.key)) continue;
    if (!own || !node_is_valid(*own, member.value, context)) return false;
  }
  return true;
}

BoxedError UnevaluatedPropertiesValidator::validate(const json::Value& instance,
                                                    const LazyLocation& location,
                                                    const EvaluationPathNode* path,
                                                    ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  const EvaluatedNames evaluated = collect(*object, instance, context, true);
  if (evaluated.size() == object->size()) return nullptr;
  const std::optional<SchemaNode>& own = record().unevaluated_node;
  std::vector<std::string> unexpected;
  for (const json::Member& member : *object) {
    if (evaluated.contains(member.key)) continue;
    if (!own || !node_is_valid(*own, member.value, context)) unexpected.push_back(member.key);
  }
  if (unexpected.empty()) return nullptr;
  return make_error(ValidationErrorKind::unevaluated_properties(std::move(unexpected)), location_,
                    instance, location, path);
}

void UnevaluatedPropertiesValidator::iter_errors(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context,
                                                 ErrorList& errors) const {
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

EvaluationResult UnevaluatedPropertiesValidator::evaluate(const json::Value& instance,
                                                          const LazyLocation& location,
                                                          const EvaluationPathNode* path,
                                                          ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return EvaluationResult::valid_result();
  const EvaluatedNames evaluated = collect(*object, instance, context, false);
  const std::optional<SchemaNode>& own = record().unevaluated_node;
  ChildLinker children;
  std::vector<std::string> unexpected;
  for (const json::Member& member : *object) {
    if (evaluated.contains(member.key)) continue;
    if (!own) {
      unexpected.push_back(member.key);
      continue;
    }
    const LazyLocation child = location.push_property(member.key);
    EvaluationNode node = evaluate_child_node(*own, member.value, child,
                                              member_instance_location(context, child), path,
                                              context);
    if (!node.valid) unexpected.push_back(member.key);
    children.push(context.arena(), std::move(node));
  }
  EvaluationResult result;
  if (unexpected.empty()) {
    result = EvaluationResult::valid_result();
  } else {
    const BoxedError error =
        make_error(ValidationErrorKind::unevaluated_properties(std::move(unexpected)), location_,
                   instance, location, path);
    std::vector<OutputEntry> entries;
    entries.push_back(error_to_output_entry(*error));
    result = EvaluationResult::invalid_result(std::move(entries));
  }
  children.finish(result);
  return result;
}

bool UnevaluatedPropertiesValidator::trace(const json::Value& instance,
                                           const LazyLocation& location, TraceCallback callback,
                                           ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  const EvaluatedNames evaluated = collect(*object, instance, context, false);
  const std::optional<SchemaNode>& own = record().unevaluated_node;
  bool valid = true;
  for (const json::Member& member : *object) {
    if (evaluated.contains(member.key)) continue;
    if (!own) {
      valid = false;
      continue;
    }
    const LazyLocation child = location.push_property(member.key);
    valid = node_trace(*own, member.value, child, callback, context) && valid;
  }
  return keywords::report(callback, location, location_, valid);
}

CompileResult compile_unevaluated_properties_keyword(const CompileContext& context,
                                                     const json::Value& parent,
                                                     const json::Value& value) {
  if (value.is_bool() && value.as_bool()) return nullptr;
  auto record = compile_unevaluated_properties(context, parent);
  if (!record) return core::fail(std::move(record.error()));
  return BoxedValidator(std::make_unique<UnevaluatedPropertiesValidator>(
      std::move(*record), join_location(context.location(), "unevaluatedProperties")));
}

}  // namespace kestrova::validator::objects
