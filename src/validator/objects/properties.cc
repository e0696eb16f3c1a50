/*
 * Checks the declared members of a JSON object against their compiled subschemas, and builds the
 * validators that do it. compile_properties picks the form once per schema: nothing, a
 * PropertiesValidator, or a RequiredPropertiesValidator that also checks two required names. At
 * run time each validator method first settles non-object instances, then goes through table_,
 * where for_each_present pairs a table entry with the member's value. The required form adds its
 * name checks before or after the base class's work, so both keywords share one table and one
 * verdict.
 */
#include "validator/objects/properties.h"

#include <algorithm>
#include <array>
#include <memory>

#include "validator/keywords/applicator.h"
#include "validator/objects/required.h"

namespace kestrova::validator::objects {

namespace {

using keywords::report;

}  // namespace

// ---- PropertiesValidator ----

bool PropertiesValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  // The walk's own answer is the verdict: the first failing member stops it with false, and an
  // object with none of the declared names gives true.
  return table_.for_each_present(*object, [&](const PropertyEntry& entry, const json::Value& value) {
    return node_is_valid(entry.node, value, context);
  });
}

BoxedError PropertiesValidator::validate(const json::Value& instance, const LazyLocation& location,
                                         const EvaluationPathNode* path,
                                         ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  BoxedError error;
  // The walk's answer is dropped because `error` already tells the outcome: it stays null through
  // passing members and holds the first failure when the visitor stops the walk.
  table_.for_each_present(*object, [&](const PropertyEntry& entry, const json::Value& value) {
    const LazyLocation member = location.push_property(entry.key.name);
    error = node_validate(entry.node, value, member, path, context);
    return error == nullptr;
  });
  return error;
}

// Every declared property the object has, in table order.
auto PropertiesValidator::present_walk(const json::Object& object) const {
  // The returned walk keeps `object` by reference, so it must be used while the object lives. The
  // visitor's answer is passed on, which lets it end the walk early. The return type is deduced,
  // so this definition has to stay above iter_errors and evaluate.
  return [this, &object](auto&& visit) {
    table_.for_each_present(object, [&](const PropertyEntry& entry, const json::Value& value) {
      return visit(entry.node, entry.key.name, value);
    });
  };
}

void PropertiesValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                      const EvaluationPathNode* path, ValidationContext& context,
                                      ErrorList& errors) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return;
  // Unlike validate, this goes on after a failing member: the shared visitor answers true each
  // time.
  collect_member_errors(present_walk(*object), location, path, context, errors);
}

EvaluationResult PropertiesValidator::evaluate(const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return EvaluationResult::valid_result();
  // The object's size only reserves room for the annotation's names: with 10 members of which 3
  // are declared, room for 10 is reserved and 3 names are listed.
  return evaluate_member_walk(present_walk(*object), object->size(), location, path, context);
}

bool PropertiesValidator::trace_properties(const json::Object& object,
                                           const LazyLocation& location, TraceCallback callback,
                                           ValidationContext& context) const {
  bool any_present = false;
  AllHold all;
  const std::vector<PropertyEntry>& entries = table_.entries();
  // Every declared name reports, in table order. When a hashed table has more names than the object
  // has members, the members are looked up in the table once each instead of every name in the
  // object (a short listed table is searched in the object faster).
  constexpr std::size_t kFoundOnStack = 64;
  std::array<const json::Value*, kFoundOnStack> found;
  // A hashed table of 20 names and an object of 3 members gives 3 table lookups here instead of 20
  // object searches. An object of 20 members, or a table of 65 names, falls back to searching per
  // name, the latter because `found` has only 64 places.
  const bool by_member = table_.hashed() && object.size() < entries.size() &&
                         entries.size() <= kFoundOnStack;
  if (by_member) {
    // `found` starts uninitialised, so the places in use must be nulled; a null left after the
    // walk means the object lacks that name.
    std::fill_n(found.begin(), entries.size(), nullptr);
    table_.for_each_present(object, [&](const PropertyEntry& entry, const json::Value& value) {
      // for_each_present hands out references into the table's own vector, so the pointer
      // difference is the entry's index.
      found[static_cast<std::size_t>(&entry - entries.data())] = &value;
      return true;
    });
  }
  for (const PropertyEntry& entry : entries) {
    const json::Value* value = by_member ? found[static_cast<std::size_t>(&entry - entries.data())]
                                         : entry.key.find_in(object);
    if (value == nullptr) {
      // An absent property leaves `all` untouched, so it cannot fail the keyword.
      callback(TraceEvent{location, entry.node.location(), TraceOutcome::NotApplicable});
      continue;
    }
    any_present = true;
    const LazyLocation member = location.push_property(entry.key.name);
    // The subschema is traced while report's argument is evaluated, so its events come out before
    // the property's event. A failure does not end the loop, and later properties still report.
    all.add(report(callback, location, entry.node.location(),
                   node_trace_answer(entry.node, *value, member, callback, context)));
  }
  if (!any_present) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  return give_answer(context, report(callback, location, location_, all.answer()));
}

bool PropertiesValidator::trace(const json::Value& instance, const LazyLocation& location,
                                TraceCallback callback, ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) {
    // A non-object gets the keyword's event alone, with no event per declared property.
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  return trace_properties(*object, location, callback, context);
}

// ---- RequiredPropertiesValidator ----

BoxedError RequiredPropertiesValidator::missing_error(const json::Value& instance,
                                                      const LazyLocation& location,
                                                      const EvaluationPathNode* path,
                                                      const std::string& name) const {
  return required_error(required_location_, instance, location, path, name, required_absolute_);
}

bool RequiredPropertiesValidator::is_valid(const json::Value& instance,
                                           ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  // The two names are distinct (the compile makes sure), so fewer than two members lack one.
  if (object->size() < 2) return false;
  if (required_names_[0].find_in(*object) == nullptr ||
      required_names_[1].find_in(*object) == nullptr) {
    return false;
  }
  // The class name is needed: a plain is_valid call would dispatch back to this override and
  // recurse without end.
  return PropertiesValidator::is_valid(instance, context);
}

BoxedError RequiredPropertiesValidator::validate(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  // Missing names come before property errors.
  for (const FingerprintedName& name : required_names_) {
    if (name.find_in(*object) == nullptr) return missing_error(instance, location, path, name.name);
  }
  return PropertiesValidator::validate(instance, location, path, context);
}

void RequiredPropertiesValidator::iter_errors(const json::Value& instance,
                                              const LazyLocation& location,
                                              const EvaluationPathNode* path,
                                              ValidationContext& context,
                                              ErrorList& errors) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return;
  for (const FingerprintedName& name : required_names_) {
    if (name.find_in(*object) == nullptr) {
      errors.push_back(missing_error(instance, location, path, name.name));
    }
  }
  PropertiesValidator::iter_errors(instance, location, path, context, errors);
}

EvaluationResult RequiredPropertiesValidator::evaluate(const json::Value& instance,
                                                       const LazyLocation& location,
                                                       const EvaluationPathNode* path,
                                                       ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return EvaluationResult::valid_result();
  // The base runs first, even when a name is missing, so the children of "properties" come before
  // the node for "required".
  EvaluationResult result = PropertiesValidator::evaluate(instance, location, path, context);
  std::vector<OutputEntry> missing;
  for (const FingerprintedName& name : required_names_) {
    if (name.find_in(*object) == nullptr) {
      // Both missing names go into one node: an empty object yields two entries here but a single
      // child.
      missing.push_back(error_to_output_entry(*missing_error(instance, location, path, name.name)));
    }
  }
  if (missing.empty()) return result;
  EvaluationNode node;
  node.schema_location = required_location_;
  node.evaluation_path = path != nullptr
                             ? evaluation_path_location(context, path, required_location_)
                             : required_location_;
  node.absolute_keyword_location = required_absolute_;
  node.instance_location = materialize_location(location);
  node.errors = std::move(missing);
  node.valid = false;
  const NodeIndex index = push_evaluation_node(context.arena(), std::move(node));
  // Children form a chain of sibling indexes in the arena. With no child yet, the new node becomes
  // the first as well as the last.
  if (result.last_child != kNoNode) {
    context.arena().node(result.last_child).next_sibling = index;
  } else {
    result.first_child = index;
  }
  result.last_child = index;
  ++result.child_count;
  result.children_all_valid = false;
  // A missing name turns a valid result invalid, and its annotation moves to dropped_annotations.
  // An already invalid result received its annotation through invalid_result and is left alone.
  if (result.valid) {
    json::ValueRef annotation = std::move(result.annotations);
    result.valid = false;
    result.dropped_annotations = std::move(annotation);
  }
  return result;
}

bool RequiredPropertiesValidator::trace(const json::Value& instance, const LazyLocation& location,
                                        TraceCallback callback, ValidationContext& context) const {
  const Location& first = required_items_[0];
  const Location& second = required_items_[1];
  const json::Object* object = instance.if_object();
  if (object == nullptr) {
    // Same order as for an object: "properties", the two names, then "required".
    for (const Location* keyword : {&location_, &first, &second, &required_location_}) {
      callback(TraceEvent{location, *keyword, TraceOutcome::NotApplicable});
    }
    return true;
  }
  AllHold all;
  all.add(traced(context, [&] { return trace_properties(*object, location, callback, context); }));
  // Each name is reported in its own statement, so the second event appears even when the first
  // name is missing.
  const bool has_first = report(callback, location, first,
                                required_names_[0].find_in(*object) != nullptr);
  const bool has_second = report(callback, location, second,
                                 required_names_[1].find_in(*object) != nullptr);
  all.add(TraceAnswer::decided(report(callback, location, required_location_, has_first && has_second)));
  return give_answer(context, all.answer());
}

// ---- compile ----

bool fused_by_additional_properties(const CompileContext& context, const json::Object& parent) {
  const json::Value* additional = parent.find("additionalProperties");
  if (additional == nullptr) return false;
  // False or a subschema fuses; true, or a value of another type, leaves "properties" to
  // compile_properties. So does a custom keyword registered under this name.
  const bool fusing = additional->is_object() || (additional->is_bool() && !additional->as_bool());
  return fusing && context.config().custom_keyword("additionalProperties") == nullptr;
}

core::Result<PropertyTable, BoxedCompileError> build_property_table(const CompileContext& context,
                                                                   const json::Object& declared) {
  const CompileContext keyword_context = context.child("properties");
  std::vector<PropertyEntry> entries;
  entries.reserve(declared.size());
  for (const json::Member& member : declared) {
    auto node = keywords::compile_child_schema(keyword_context.child(std::string_view(member.key)),
                                               member.value);
    // The first subschema that fails to compile ends the build, and the entries so far are
    // discarded.
    if (!node) return core::fail(std::move(node.error()));
    entries.push_back(PropertyEntry{FingerprintedName(member.key), std::move(*node)});
  }
  // 14 names give the listed form, 15 the hashed one.
  return PropertyTable(std::move(entries), declared.size() >= kHashedTableThreshold);
}

CompileResult compile_properties(const CompileContext& context, const json::Value& parent,
                                 const json::Value& value) {
  const json::Object* holder = parent.if_object();
  // A null validator means there is nothing to run here. This comes before the type check, so a
  // fused "properties" of the wrong type gets no error from this function.
  if (holder != nullptr && fused_by_additional_properties(context, *holder)) return nullptr;
  const json::Object* declared = value.if_object();
  if (declared == nullptr) {
    return core::fail(keywords::keyword_value_type_error(context.location(), "properties", value,
                                                         numbers::JsonType::Object));
  }
  const CompileContext keyword_context = context.child("properties");
  auto table = build_property_table(context, *declared);
  if (!table) return core::fail(std::move(table.error()));
  // Only a listed table fuses with "required"; a hashed one gets the plain validator.
  // properties_take_required must have held before the next lines, which read "required" as an
  // array with two strings unchecked.
  if (!table->hashed() && holder != nullptr && properties_take_required(context, *holder)) {
    const json::Array& names = holder->find("required")->as_array();
    Location required_location = join_location(context.location(), "required");
    // Computed before required_location is moved into the validator.
    AbsoluteLocation required_absolute = context.absolute_keyword_location(required_location);
    return BoxedValidator(std::make_unique<RequiredPropertiesValidator>(
        std::move(*table), keyword_context.location(),
        std::array<FingerprintedName, 2>{FingerprintedName(names[0].as_string()),
                                         FingerprintedName(names[1].as_string())},
        std::move(required_location), std::move(required_absolute)));
  }
  return BoxedValidator(
      std::make_unique<PropertiesValidator>(std::move(*table), keyword_context.location()));
}

}  // namespace kestrova::validator::objects
