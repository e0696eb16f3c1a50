#include "validator/objects/dependent.h"

#include <memory>

#include "validator/keywords/applicator.h"
#include "validator/numbers/equality.h"
#include "validator/objects/required.h"

namespace kestrova::validator::objects {

namespace {

bool triggered(const DependentEntry& entry, const json::Object& object) {
  return object.find(entry.name, entry.hash) != nullptr;
}

BoxedCompileError compile_error_at(ValidationErrorKind kind, const json::Value& instance,
                            const Location& location) {
  return make_compile_error(std::move(kind), instance, location);
}

}  // namespace

bool DependentValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  for (const DependentEntry& entry : entries_) {
    if (triggered(entry, *object) && !node_is_valid(entry.node, instance, context)) return false;
  }
  return true;
}

BoxedError DependentValidator::validate(const json::Value& instance, const LazyLocation& location,
                                        const EvaluationPathNode* path,
                                        ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  for (const DependentEntry& entry : entries_) {
    if (!triggered(entry, *object)) continue;
    if (BoxedError error = node_validate(entry.node, instance, location, path, context)) return error;
  }
  return nullptr;
}

void DependentValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                     const EvaluationPathNode* path, ValidationContext& context,
                                     ErrorList& errors) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return;
  for (const DependentEntry& entry : entries_) {
    if (triggered(entry, *object)) {
      node_iter_errors(entry.node, instance, location, path, context, errors);
    }
  }
}

EvaluationResult DependentValidator::evaluate(const json::Value& instance,
                                              const LazyLocation& location,
                                              const EvaluationPathNode* path,
                                              ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr || entries_.empty()) return EvaluationResult::valid_result();
  const Location instance_location = materialize_location(location);
  ChildLinker children;
  for (const DependentEntry& entry : entries_) {
    if (!triggered(entry, *object)) continue;
    keywords::push_child(children, entry.node, instance, location, instance_location, path,
                         context);
  }
  EvaluationResult result = children.all_valid() ? EvaluationResult::valid_result()
                                                 : EvaluationResult::invalid_result({});
  children.finish(result);
  return result;
}

bool DependentValidator::trace(const json::Value& instance, const LazyLocation& location,
                               TraceCallback callback, ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  bool applied = false;
  AllHold all;
  if (object != nullptr) {
    for (const DependentEntry& entry : entries_) {
      if (!triggered(entry, *object)) continue;
      applied = true;
      TraceAnswer answer = node_trace_answer(entry.node, instance, location, callback, context);
      if (schemas_) answer = keywords::report(callback, location, entry.node.location(), answer);
      all.add(answer);
    }
  }
  if (!applied) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  return give_answer(context, keywords::report(callback, location, location_, all.answer()));
}

CompileResult compile_dependent_required(const CompileContext& context, const json::Value&,
                                         const json::Value& value) {
  const json::Object* members = value.if_object();
  if (members == nullptr) {
    return core::fail(keywords::keyword_value_type_error(context.location(), "dependentRequired",
                                                         value, numbers::JsonType::Object));
  }
  const CompileContext keyword_context = context.child("dependentRequired");
  std::vector<DependentEntry> entries;
  entries.reserve(members->size());
  for (const json::Member& member : *members) {
    const CompileContext entry_context = keyword_context.child(std::string_view(member.key));
    const json::Array* names = member.value.if_array();
    if (names == nullptr) {
      return core::fail(compile_error_at(
          ValidationErrorKind::type(ExpectedTypes::one(numbers::JsonType::Array)), member.value,
          entry_context.location()));
    }
    if (!numbers::values_all_distinct(*names)) {
      return core::fail(compile_error_at(ValidationErrorKind::unique_items(), member.value,
                                         entry_context.location()));
    }
    auto required = compile_required(member.value, entry_context.location());
    if (!required) return core::fail(std::move(required.error()));
    std::vector<BoxedValidator> validators;
    validators.push_back(std::move(*required));
    entries.push_back(DependentEntry{member.key, locate_list_items(entry_context,
                                                                   std::move(validators)),
                                    member.key.hash()});
  }
  return BoxedValidator(std::make_unique<DependentValidator>(
      std::move(entries), keyword_context.location(), /*schemas=*/false));
}

CompileResult compile_dependent_schemas(const CompileContext& context, const json::Value&,
                                        const json::Value& value) {
  const json::Object* members = value.if_object();
  if (members == nullptr) {
    return core::fail(keywords::keyword_value_type_error(context.location(), "dependentSchemas",
                                                         value, numbers::JsonType::Object));
  }
  const CompileContext keyword_context = context.child("dependentSchemas");
  std::vector<DependentEntry> entries;
  entries.reserve(members->size());
  for (const json::Member& member : *members) {
    auto node = keywords::compile_child_schema(keyword_context.child(std::string_view(member.key)),
                                               member.value);
    if (!node) return core::fail(std::move(node.error()));
    entries.push_back(DependentEntry{member.key, std::move(*node), member.key.hash()});
  }
  return BoxedValidator(std::make_unique<DependentValidator>(
      std::move(entries), keyword_context.location(), /*schemas=*/true));
}

}  // namespace kestrova::validator::objects
