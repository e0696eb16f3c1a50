/*
 * Turns the item keywords of a schema object into validators, and runs those validators over the
 * items of an array. The compile functions at the end pick the validator class from the form of
 * the keyword's value and its sibling keywords; where the keyword adds no check they return an
 * empty BoxedValidator. At run time a validator narrows the instance to an array, bounds the
 * indexes it may visit, and hands each visited item to the node helpers with a location extended
 * by its index. An instance that is not an array passes throughout. The evaluate paths gather
 * child results in a ChildLinker before the result is built, while the trace paths combine the
 * item answers in an AllHold.
 */
#include "validator/keywords/items.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "validator/keywords/typed_items.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::keywords {

namespace {

// The items from `start` up to `end` (bounded by the array's length).
struct ItemRange {
  // Half-open: `end` itself is not visited, so begin == end is an empty run.
  std::size_t begin;
  std::size_t end;
};

// A start beyond the array is clamped to its length. With start 2, five items give {2, 5} and
// visit indexes 2, 3 and 4; one item gives {1, 1} and visits nothing, so the loops over the range
// need no bounds check of their own.
ItemRange run_range(const json::Array& items, std::uint64_t start) noexcept {
  // The comparison comes before the cast: a start that reaches the cast is smaller than
  // items.size(), so narrowing it to std::size_t cannot lose bits.
  const std::size_t begin =
      start >= items.size() ? items.size() : static_cast<std::size_t>(start);
  return {begin, items.size()};
}

Annotations boolean_annotation(bool value) {
  return json::make_shared_value(json::Value::boolean(value));
}

// Closes an evaluation whose outcome rests on its children alone. The invalid result has no error
// entries of its own, and the annotation is attached whether or not the children passed. `finish`
// needs the built result, so it comes last.
EvaluationResult result_of(const ChildLinker& children, Annotations annotation) {
  EvaluationResult result = children.all_valid()
                                ? EvaluationResult::valid_result(std::move(annotation))
                                : EvaluationResult::invalid_result({}, std::move(annotation));
  children.finish(result);
  return result;
}

// Runs `node` over items [range.begin, range.end) as child nodes of the result being built.
void evaluate_range(const SchemaNode& node, const json::Array& items, ItemRange range,
                    const LazyLocation& location, const EvaluationPathNode* path,
                    ValidationContext& context, ChildLinker& children) {
  // Failing items do not end the loop, so each item in the range gets its child node in index
  // order. The item's location is derived first because the instance location is computed from it.
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const LazyLocation item_location = location.push_index(i);
    push_child(children, node, items[i], item_location,
               item_instance_location(context, item_location), path, context);
  }
}

// Expects the context of the schema object that holds the keyword, because it appends
// "additionalItems" itself. Passing the keyword's own child context would put that segment in the
// location twice.
BoxedCompileError schema_or_boolean_error(const CompileContext& context, const json::Value& value) {
  const Location location = join_location(context.location(), "additionalItems");
  return make_compile_error(ValidationErrorKind::type(ExpectedTypes::several(numbers::JsonTypeSet(
                                numbers::JsonType::Boolean).insert(numbers::JsonType::Object))),
                            value, location);
}

}  // namespace

// ---- one subschema over a run of items ----

bool ItemsRunValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  // Array keywords do not constrain other types, so a string or an object passes here.
  if (items == nullptr) return true;
  const ItemRange range = run_range(*items, start_);
  for (std::size_t i = range.begin; i < range.end; ++i) {
    // Only a verdict is needed, so no item location is built on this path.
    if (!node_is_valid(node_, (*items)[i], context)) return false;
  }
  return true;
}

// Returns the error of the lowest failing index, or null when the whole run passes. It visits the
// same range as is_valid, but extends the location for each item so that the error can point at
// it.
BoxedError ItemsRunValidator::validate(const json::Value& instance, const LazyLocation& location,
                                       const EvaluationPathNode* path,
                                       ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return nullptr;
  const ItemRange range = run_range(*items, start_);
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const LazyLocation item_location = location.push_index(i);
    if (BoxedError error = node_validate(node_, (*items)[i], item_location, path, context)) {
      return error;
    }
  }
  return nullptr;
}

// Unlike validate, it goes on past a failing item. The errors are appended to the caller's list in
// index order, and entries already in the list are kept.
void ItemsRunValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                    const EvaluationPathNode* path, ValidationContext& context,
                                    ErrorList& errors) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return;
  const ItemRange range = run_range(*items, start_);
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const LazyLocation item_location = location.push_index(i);
    node_iter_errors(node_, (*items)[i], item_location, path, context, errors);
  }
}

bool ItemsRunValidator::trace(const json::Value& instance, const LazyLocation& location,
                              TraceCallback callback, ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) {
    // The array was never entered, so this single event is the whole trace and the answer is true.
    callback(TraceEvent{location, node_.location(), TraceOutcome::NotApplicable});
    return true;
  }
  const ItemRange range = run_range(*items, start_);
  AllHold all;
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const LazyLocation item_location = location.push_index(i);
    // The item is traced before its answer is added, so an earlier failure cannot suppress the
    // events of later items.
    all.add(node_trace_answer(node_, (*items)[i], item_location, callback, context));
  }
  // The event for the keyword itself follows those of the items, since its answer is known only
  // once they have all been combined.
  return give_answer(context, report(callback, location, node_.location(), all.answer()));
}

EvaluationResult ItemsRunValidator::evaluate_run(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  // No annotation is given for an instance that is not an array, which differs from the false
  // given for an array with an empty run.
  if (items == nullptr) return EvaluationResult::valid_result();
  const ItemRange range = run_range(*items, start_);
  ChildLinker children;
  evaluate_range(node_, *items, range, location, path, context, children);
  // With start 2, an array of three items is annotated true, and one of two items gives the range
  // {2, 2} and false.
  return result_of(children, boolean_annotation(range.begin < range.end));
}

// Needs only the node, not a start index, because this class fixes the start at 0.
EvaluationResult EveryItemValidator::evaluate_at(const json::Value& instance,
                                                 const LazyLocation& location, const Location&,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context) const {
  return evaluate_items(node(), instance, location, path, context);
}

// Goes through evaluate_run, which honours the start index, so the items covered by the prefix get
// no child node here.
EvaluationResult ItemsAfterPrefixValidator::evaluate_at(const json::Value& instance,
                                                        const LazyLocation& location,
                                                        const Location&,
                                                        const EvaluationPathNode* path,
                                                        ValidationContext& context) const {
  return evaluate_run(instance, location, path, context);
}

// Reuses iter_errors, which skips the first start() items and adds nothing for an instance that is
// not an array. An empty list therefore means valid, and neither outcome carries an annotation,
// unlike evaluate_run.
EvaluationResult AdditionalItemsSchemaValidator::evaluate_at(const json::Value& instance,
                                                             const LazyLocation& location,
                                                             const Location&,
                                                             const EvaluationPathNode* path,
                                                             ValidationContext& context) const {
  ErrorList errors;
  iter_errors(instance, location, path, context, errors);
  if (errors.empty()) return EvaluationResult::valid_result();
  return EvaluationResult::invalid_result(errors_to_output_entries(errors));
}

// ---- additionalItems: false ----

bool NoAdditionalItemsValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const json::Array* items = instance.if_array();
  // The limit is inclusive: with limit 2, two items pass and three fail.
  return items == nullptr || items->size() <= limit_;
}

// Asks is_valid first, so the two cannot disagree. However many items are in excess, there is one
// error, placed at the array and not at an item.
BoxedError NoAdditionalItemsValidator::validate(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode* path,
                                                ValidationContext& context) const {
  if (is_valid(instance, context)) return nullptr;
  return make_error(ValidationErrorKind::additional_items(limit_), location_, instance, location,
                    path);
}

// ---- subschema i for item i ----

bool PositionalItemsValidator::is_valid(const json::Value& instance,
                                        ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return true;
  // The shorter of the two lists decides. Three subschemas and two items check two pairs, so
  // missing items are no failure; two subschemas and five items leave the last three unchecked
  // here.
  const std::size_t count = std::min(items->size(), nodes_.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!node_is_valid(nodes_[i], (*items)[i], context)) return false;
  }
  return true;
}

// Stops at the first pair that fails, in index order, and returns that item's error with the
// item's own location.
BoxedError PositionalItemsValidator::validate(const json::Value& instance,
                                              const LazyLocation& location,
                                              const EvaluationPathNode* path,
                                              ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return nullptr;
  const std::size_t count = std::min(items->size(), nodes_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const LazyLocation item_location = location.push_index(i);
    if (BoxedError error = node_validate(nodes_[i], (*items)[i], item_location, path, context)) {
      return error;
    }
  }
  return nullptr;
}

// Collects the errors of all pairs, so one call can append errors for several items.
void PositionalItemsValidator::iter_errors(const json::Value& instance,
                                           const LazyLocation& location,
                                           const EvaluationPathNode* path,
                                           ValidationContext& context, ErrorList& errors) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return;
  const std::size_t count = std::min(items->size(), nodes_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const LazyLocation item_location = location.push_index(i);
    node_iter_errors(nodes_[i], (*items)[i], item_location, path, context, errors);
  }
}

EvaluationResult PositionalItemsValidator::evaluate_at(const json::Value& instance,
                                                       const LazyLocation& location,
                                                       const Location&,
                                                       const EvaluationPathNode* path,
                                                       ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return EvaluationResult::valid_result();
  const std::size_t count = std::min(items->size(), nodes_.size());
  ChildLinker children;
  for (std::size_t i = 0; i < count; ++i) {
    const LazyLocation item_location = location.push_index(i);
    // Each child pairs subschema i with item i; items past the last subschema get no child node.
    push_child(children, nodes_[i], (*items)[i], item_location,
               item_instance_location(context, item_location), path, context);
  }
  Annotations annotation;
  // With two subschemas, two items give true and three items give 1, the last index that had a
  // subschema. The test for an empty list keeps size() - 1 from wrapping around to a huge value.
  // For an "items" array or an empty instance the annotation stays as default-constructed.
  if (member_ == Member::PrefixItems && !items->empty()) {
    // true when every item had a subschema, else the largest index visited.
    annotation = items->size() <= nodes_.size()
                     ? boolean_annotation(true)
                     : json::make_shared_value(json::Value::unsigned_integer(
                           nodes_.empty() ? 0 : static_cast<std::uint64_t>(nodes_.size() - 1)));
  }
  return result_of(children, std::move(annotation));
}

bool PositionalItemsValidator::trace(const json::Value& instance, const LazyLocation& location,
                                     TraceCallback callback, ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  const std::size_t count = std::min(items->size(), nodes_.size());
  AllHold all;
  for (std::size_t i = 0; i < count; ++i) {
    const LazyLocation item_location = location.push_index(i);
    // The events come in a fixed order for each pair: first those from inside the subschema, then
    // the event of the subschema itself. The event of the keyword follows after the last pair.
    const TraceAnswer answer = node_trace_answer(nodes_[i], (*items)[i], item_location, callback, context);
    // The subschema's own event stands at the array, not at the item.
    all.add(report(callback, location, nodes_[i].location(), answer));
  }
  return give_answer(context, report(callback, location, location_, all.answer()));
}

// ---- compile ----

CompileResult compile_items(const CompileContext& context, const json::Value& parent,
                            const json::Value& value) {
  // The array form is taken before any draft is looked at, and the sibling "prefixItems" is not
  // consulted for it.
  if (const json::Array* elements = value.if_array()) {
    const CompileContext items_context = context.child("items");
    auto nodes = compile_subschema_array(items_context, *elements);
    if (!nodes) return core::fail(std::move(nodes.error()));
    return std::make_unique<PositionalItemsValidator>(PositionalItemsValidator::Member::Items,
                                                      std::move(*nodes), items_context.location());
  }
  // Only an object or false goes on from here. True accepts every item, so it needs no validator;
  // values of other types also yield an empty one rather than a compile error.
  if (!value.is_object() && !(value.is_bool() && !value.as_bool())) return BoxedValidator();

  const CompileContext items_context = context.child("items");
  // The sibling counts only in a draft that knows the keyword; otherwise the subschema applies
  // from index 0. With a prefix of two entries the run starts at index 2. A "prefixItems" that is
  // not an array is passed over here and rejected by compile_prefix_items.
  if (referencing::is_draft_keyword(context.draft(), "prefixItems")) {
    if (const json::Value* prefix = parent.get("prefixItems"); prefix && prefix->is_array()) {
      auto node = compile_child_schema(items_context, value);
      if (!node) return core::fail(std::move(node.error()));
      return std::make_unique<ItemsAfterPrefixValidator>(
          std::move(*node), static_cast<std::uint64_t>(prefix->as_array().size()));
    }
  }
  // Must follow the prefix case: the typed validator is given no start index, so it cannot skip
  // the items of a prefix. It also receives the outer context, not items_context.
  if (const std::optional<ItemType> type = classify_items_schema(context, value)) {
    return typed_items_validator(context, *type);
  }
  auto node = compile_child_schema(items_context, value);
  if (!node) return core::fail(std::move(node.error()));
  return std::make_unique<EveryItemValidator>(std::move(*node));
}

// Stricter than compile_items: a value that is not an array is a compile error. The sibling
// keywords are not needed, since the validator bounds itself by its own number of subschemas.
CompileResult compile_prefix_items(const CompileContext& context, const json::Value&,
                                   const json::Value& value) {
  const json::Array* elements = value.if_array();
  if (elements == nullptr) {
    return core::fail(
        keyword_value_type_error(context.location(), "prefixItems", value, numbers::JsonType::Array));
  }
  const CompileContext prefix_context = context.child("prefixItems");
  auto nodes = compile_subschema_array(prefix_context, *elements);
  if (!nodes) return core::fail(std::move(nodes.error()));
  return std::make_unique<PositionalItemsValidator>(PositionalItemsValidator::Member::PrefixItems,
                                                    std::move(*nodes), prefix_context.location());
}

CompileResult compile_additional_items(const CompileContext& context, const json::Value& parent,
                                       const json::Value& value) {
  const json::Value* items = parent.get("items");
  // The keyword has a meaning only beside an "items" array, so without one its value is not even
  // checked for type.
  if (items == nullptr || !items->is_array()) return BoxedValidator();
  // This count is both the first index the subschema form visits and the largest size the false
  // form allows. With three "items" subschemas, the former starts at index 3 and the latter
  // accepts up to three items.
  const std::uint64_t count = items->as_array().size();
  const CompileContext additional_context = context.child("additionalItems");
  if (value.is_bool()) {
    if (value.as_bool()) return BoxedValidator();
    return std::make_unique<NoAdditionalItemsValidator>(additional_context.location(), count);
  }
  // Booleans were dealt with above, so whatever is not an object here is neither kind of schema.
  // The outer context is passed because the helper adds the keyword name itself.
  if (!value.is_object()) return core::fail(schema_or_boolean_error(context, value));
  auto node = compile_child_schema(additional_context, value);
  if (!node) return core::fail(std::move(node.error()));
  return std::make_unique<AdditionalItemsSchemaValidator>(std::move(*node), count);
}

}  // namespace kestrova::validator::keywords
