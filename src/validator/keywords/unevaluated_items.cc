#include "validator/keywords/unevaluated_items.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "validator/keywords/typed_items.h"

namespace kestrova::validator::keywords {

std::vector<char> UnevaluatedItemsValidator::remaining(const json::Array& items,
                                                       const json::Value& instance,
                                                       ValidationContext& context,
                                                       bool consult_own) const {
  std::vector<char> flags(items.size(), char{0});
  // A check that is part of a cycle through unevaluated keywords holds: every item counts.
  if (!mark_evaluated_items(validators_, instance, flags, context, consult_own)) {
    std::fill(flags.begin(), flags.end(), char{1});
  }
  return flags;
}

bool UnevaluatedItemsValidator::is_valid(const json::Value& instance,
                                         ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return true;
  const std::vector<char> flags = remaining(*items, instance, context, true);
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (flags[i] != 0) continue;
    if (!validators_.unevaluated_node ||
        !node_is_valid(*validators_.unevaluated_node, (*items)[i], context)) {
      return false;
    }
  }
  return true;
}

BoxedError UnevaluatedItemsValidator::validate(const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return nullptr;
  const std::vector<char> flags = remaining(*items, instance, context, true);
  std::vector<std::string> unexpected;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (flags[i] != 0) continue;
    if (validators_.unevaluated_node &&
        node_is_valid(*validators_.unevaluated_node, (*items)[i], context)) {
      continue;
    }
    unexpected.push_back(json::to_compact((*items)[i]));
  }
  if (unexpected.empty()) return nullptr;
  return make_error(ValidationErrorKind::unevaluated_items(std::move(unexpected)), location_,
                    instance, location, path);
}

void UnevaluatedItemsValidator::iter_errors(const json::Value& instance,
                                            const LazyLocation& location,
                                            const EvaluationPathNode* path,
                                            ValidationContext& context, ErrorList& errors) const {
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

EvaluationResult UnevaluatedItemsValidator::evaluate_at(const json::Value& instance,
                                                        const LazyLocation& location,
                                                        const Location&,
                                                        const EvaluationPathNode* path,
                                                        ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return EvaluationResult::valid_result();
  const std::vector<char> flags = remaining(*items, instance, context, false);
  ChildLinker children;
  std::vector<std::string> unexpected;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (flags[i] != 0) continue;
    if (!validators_.unevaluated_node) {
      unexpected.push_back(json::to_compact((*items)[i]));
      continue;
    }
    const LazyLocation item_location = location.push_index(i);
    EvaluationNode child =
        evaluate_child_node(*validators_.unevaluated_node, (*items)[i], item_location,
                            item_instance_location(context, item_location), path, context);
    if (!child.valid) unexpected.push_back(json::to_compact((*items)[i]));
    children.push(context.arena(), std::move(child));
  }
  EvaluationResult result;
  if (unexpected.empty()) {
    result = EvaluationResult::valid_result();
  } else {
    const BoxedError error = make_error(ValidationErrorKind::unevaluated_items(std::move(unexpected)),
                                        location_, instance, location, path);
    result = EvaluationResult::invalid_result({error_to_output_entry(*error)});
  }
  children.finish(result);
  return result;
}

bool UnevaluatedItemsValidator::trace(const json::Value& instance, const LazyLocation& location,
                                      TraceCallback callback, ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  const std::vector<char> flags = remaining(*items, instance, context, false);
  AllHold all;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (flags[i] != 0) continue;
    if (!validators_.unevaluated_node) {
      all.add(TraceAnswer::decided(false));
      continue;
    }
    const LazyLocation item_location = location.push_index(i);
    all.add(node_trace_answer(*validators_.unevaluated_node, (*items)[i], item_location, callback,
                              context));
  }
  return give_answer(context, report(callback, location, location_, all.answer()));
}

CompileResult compile_unevaluated_items_keyword(const CompileContext& context,
                                                const json::Value& parent,
                                                const json::Value& value) {
  if (value.is_bool() && value.as_bool()) return BoxedValidator();
  auto validators = init_unevaluated_items(context, parent);
  if (!validators) return core::fail(std::move(validators.error()));
  return std::make_unique<UnevaluatedItemsValidator>(
      std::move(*validators), join_location(context.location(), "unevaluatedItems"));
}

}  // namespace kestrova::validator::keywords
