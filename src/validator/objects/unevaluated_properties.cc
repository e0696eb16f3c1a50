#include "validator/objects/unevaluated_properties.h"

#include <algorithm>

#include "core/deep_stack.h"

#include "validator/keywords/applicator.h"

namespace kestrova::validator::objects {

namespace {

// Merges `record` into `set`; false when the record's contribution depends on the instance. `top`:
// the validator's own record, whose own "unevaluatedProperties" subschema is the keyword itself.
bool merge_record(const PropertyValidators& record, bool top, StaticPropertySet& set,
                  std::vector<const PropertyValidators*>& merged) {
  // "allOf" branches nest as deep as their schemas and the references they follow.
  if (core::stack_space_below(kValidationStackReserve)) [[unlikely]] {
    return core::answer_on_deep_stack([&] { return merge_record(record, top, set, merged); });
  }
  const PropertyValidators* at = &record;
  while (true) {
    if (!at->any_of.empty() || !at->one_of.empty() || !at->dependent.empty() || at->conditional ||
        at->dynamic_ref_properties != nullptr || at->recursive_ref_properties != nullptr ||
        (!top && at->unevaluated_node)) {
      return false;
    }
    if (std::find(merged.begin(), merged.end(), at) != merged.end()) return true;
    merged.push_back(at);
    for (const std::string& name : at->names) set.names.insert(name);
    set.backtracking_patterns.insert(set.backtracking_patterns.end(),
                                     at->backtracking_patterns.begin(),
                                     at->backtracking_patterns.end());
    set.automaton_patterns.insert(set.automaton_patterns.end(), at->automaton_patterns.begin(),
                                  at->automaton_patterns.end());
    if (at->additional_node) set.all_evaluated = true;
    for (const BranchProperties& branch : at->all_of) {
      set.from_all_of = true;
      if (!merge_record(branch.properties->filled(), false, set, merged)) return false;
    }
    if (at->ref_properties == nullptr) return true;
    at = &at->ref_properties->filled();
    top = false;
  }
}

}  // namespace

bool StaticPropertySet::evaluates(std::string_view name, regex::MatchBudget* budget) const {
  if (names.find(name) != names.end()) return true;
  for (const auto& pattern : backtracking_patterns) {
    if (regex::backtracking_is_match(*pattern, name, budget).kind == regex::MatchOutcome::Kind::Match) {
      return true;
    }
  }
  for (const auto& pattern : automaton_patterns) {
    if (regex::automaton_is_match(*pattern, name).kind == regex::MatchOutcome::Kind::Match) {
      return true;
    }
  }
  return false;
}

std::optional<StaticPropertySet> merge_static_property_set(const PropertyValidators& record) {
  StaticPropertySet set;
  std::vector<const PropertyValidators*> merged;
  if (!merge_record(record, true, set, merged)) return std::nullopt;
  return set;
}

const std::optional<StaticPropertySet>& UnevaluatedPropertiesValidator::static_set() const {
  std::call_once(static_once_, [&] { static_set_ = merge_static_property_set(record()); });
  return static_set_;
}

EvaluatedNames UnevaluatedPropertiesValidator::collect(const json::Object& object,
                                                       const json::Value& instance,
                                                       ValidationContext& context,
                                                       bool consult_own) const {
  EvaluatedNames evaluated;
  evaluated.reserve(object.size());
  if (!mark_evaluated_properties(record(), instance, evaluated, context, consult_own)) {
    // A check that is part of a cycle through unevaluated keywords holds: every member counts.
    for (const json::Member& member : object) evaluated.insert(member.key);
  }
  return evaluated;
}

bool UnevaluatedPropertiesValidator::is_valid(const json::Value& instance,
                                              ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  const std::optional<SchemaNode>& own = record().unevaluated_node;
  if (const std::optional<StaticPropertySet>& set = static_set()) {
    if (set->all_evaluated) return true;
    for (const json::Member& member : *object) {
      if (set->evaluates(member.key, context.match_budget())) continue;
      if (!own || !node_is_valid(*own, member.value, context)) return false;
    }
    return true;
  }
  const EvaluatedNames evaluated = collect(*object, instance, context, true);
  if (evaluated.size() == object->size()) return true;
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
  const std::optional<SchemaNode>& own = record().unevaluated_node;
  std::vector<std::string> unexpected;
  const std::optional<StaticPropertySet>& set = static_set();
  if (set && !set->from_all_of) {
    if (set->all_evaluated) return nullptr;
    for (const json::Member& member : *object) {
      if (set->evaluates(member.key, context.match_budget())) continue;
      if (!own || !node_is_valid(*own, member.value, context)) unexpected.push_back(member.key);
    }
  } else {
    const EvaluatedNames evaluated = collect(*object, instance, context, true);
    if (evaluated.size() == object->size()) return nullptr;
    for (const json::Member& member : *object) {
      if (evaluated.contains(member.key)) continue;
      if (!own || !node_is_valid(*own, member.value, context)) unexpected.push_back(member.key);
    }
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
  EvaluatedNames evaluated;
  evaluated.reserve(object->size());
  EvaluatedNames given_up;
  if (!mark_evaluated_properties(record(), instance, evaluated, context, false, &given_up)) {
    for (const json::Member& member : *object) evaluated.insert(member.key);
  }
  const std::optional<SchemaNode>& own = record().unevaluated_node;
  AllHold all;
  for (const json::Member& member : *object) {
    if (evaluated.contains(member.key)) continue;
    if (given_up.contains(member.key)) {
      // Whether another keyword evaluates it rests on a given-up match: the member is left open.
      all.add(TraceAnswer::open());
      continue;
    }
    if (!own) {
      all.add(TraceAnswer::decided(false));
      continue;
    }
    const LazyLocation child = location.push_property(member.key);
    all.add(node_trace_answer(*own, member.value, child, callback, context));
  }
  return give_answer(context, keywords::report(callback, location, location_, all.answer()));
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
