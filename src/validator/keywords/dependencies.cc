/*
 * Compiles each member of the keyword's object into an entry and, at validation, applies to the
 * whole instance the requirement of each entry whose property the object has. An instance that is
 * not an object passes in every form. is_valid and validate stop at the first failing entry, while
 * iter_errors, evaluate_at and trace go on through the rest. Name lists and subschemas are both
 * stored as a SchemaNode, so only trace has to tell them apart.
 */
#include "validator/keywords/dependencies.h"

#include <memory>

#include "validator/objects/required.h"

namespace kestrova::validator::keywords {

namespace {

// The entry applies when the object has its property (exact, case-sensitive name).
bool applies(const DependencyEntry& entry, const json::Object& object) {
  // Presence alone counts: a member whose value is JSON null still triggers its entry.
  return object.find(entry.property) != nullptr;
}

}  // namespace

void DependenciesValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                        const EvaluationPathNode* path,
                                        ValidationContext& context, ErrorList& errors) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return;
  for (const DependencyEntry& entry : entries_) {
    if (!applies(entry, *object)) continue;
    // The requirement gets the same instance and location as the keyword, not the member's value,
    // so it judges the object as a whole.
    node_iter_errors(entry.requirement, instance, location, path, context, errors);
  }
}

bool DependenciesValidator::is_valid(const json::Value& instance,
                                     ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  for (const DependencyEntry& entry : entries_) {
    if (applies(entry, *object) && !node_is_valid(entry.requirement, instance, context)) {
      return false;
    }
  }
  return true;
}

BoxedError DependenciesValidator::validate(const json::Value& instance,
                                           const LazyLocation& location,
                                           const EvaluationPathNode* path,
                                           ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  for (const DependencyEntry& entry : entries_) {
    if (!applies(entry, *object)) continue;
    // Entries are tried in stored order, so when several fail the caller gets the error of the
    // earliest one.
    if (BoxedError error = node_validate(entry.requirement, instance, location, path, context)) {
      return error;
    }
  }
  return nullptr;
}

EvaluationResult DependenciesValidator::evaluate_at(const json::Value& instance,
                                                    const LazyLocation& location,
                                                    const Location& instance_location,
                                                    const EvaluationPathNode* path,
                                                    ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return EvaluationResult::valid_result();
  ChildLinker children;
  for (const DependencyEntry& entry : entries_) {
    if (!applies(entry, *object)) continue;
    push_child(children, entry.requirement, instance, location, instance_location, path, context);
  }
  // The keyword has no error of its own to add: the empty list leaves the explanation to the
  // results of the applied requirements.
  EvaluationResult result = children.all_valid() ? EvaluationResult::valid_result()
                                                 : EvaluationResult::invalid_result({});
  children.finish(result);
  return result;
}

bool DependenciesValidator::trace(const json::Value& instance, const LazyLocation& location,
                                  TraceCallback callback, ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  // Separates "no entry applied" from "all that applied held", which are both valid but trace
  // differently. With {"a": ["b"]}, the instance {"c": 1} gives NotApplicable, while {"a": 1, "b":
  // 2} gives an answer taken from the requirement.
  bool applied = false;
  AllHold all;
  for (const DependencyEntry& entry : entries_) {
    if (!applies(entry, *object)) continue;
    applied = true;
    const TraceAnswer answer =
        node_trace_answer(entry.requirement, instance, location, callback, context);
    // A list of names reports through its "required" check, whose Location is the entry's.
    if (!entry.is_property_list) report(callback, location, entry.requirement.location(), answer);
    // There is no early exit on a failure, so that the later requirements still emit their events.
    all.add(answer);
  }
  if (!applied) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  return give_answer(context, report(callback, location, location_, all.answer()));
}

// ---- compile ----

CompileResult compile_dependencies(const CompileContext& context, const json::Value&,
                                   const json::Value& value) {
  const json::Object* members = value.if_object();
  if (members == nullptr) {
    return core::fail(keyword_value_type_error(context.location(), "dependencies", value,
                                               numbers::JsonType::Object));
  }
  const CompileContext keyword_context = context.child("dependencies");
  std::vector<DependencyEntry> entries;
  entries.reserve(members->size());
  for (const json::Member& member : *members) {
    const CompileContext member_context = keyword_context.child(std::string_view(member.key));
    // An array is a list of names; a value of any other kind is handed to compile_child_schema,
    // which decides whether it is a schema. A failure in either branch abandons the whole keyword.
    if (member.value.is_array()) {
      auto required = objects::compile_required(member.value, member_context.location());
      if (!required) return core::fail(std::move(required.error()));
      std::vector<BoxedValidator> validators;
      validators.push_back(std::move(*required));
      // The single "required" check is wrapped as a node so that it fits the entry type shared
      // with subschemas. The flag `true` makes trace leave out the entry's own event, which would
      // otherwise repeat the one from that check.
      entries.push_back(
          {member.key, objects::locate_list_items(member_context, std::move(validators)), true});
      continue;
    }
    auto node = compile_child_schema(member_context, member.value);
    if (!node) return core::fail(std::move(node.error()));
    entries.push_back({member.key, std::move(*node), false});
  }
  // An empty object still gives a validator: it has no entries, accepts every instance and traces
  // as NotApplicable.
  return BoxedValidator(
      std::make_unique<DependenciesValidator>(std::move(entries), keyword_context.location()));
}

}  // namespace kestrova::validator::keywords
