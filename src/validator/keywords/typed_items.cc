/*
 * Recognises an "items" subschema that holds nothing but a simple "type", and validates arrays
 * against it with a direct test per item. classify_items_schema decides whether the shape fits and
 * typed_items_validator builds the TypedItemsValidator for the resulting ItemType. Each item first
 * goes through passes; in validate, iter_errors and evaluate, only a failing item is handed to the
 * stored SingleTypeValidator, which words the error. Those methods then add what the nested
 * keyword would have supplied itself, such as the absolute location or the evaluation nodes.
 */
#include "validator/keywords/typed_items.h"

#include <memory>
#include <utility>

#include "validator/keywords/type.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/integral.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator::keywords {

namespace {

// Picks the SingleTypeValidator class that must agree with passes for the same ItemType. The last
// return is the IntegerDraft4 case.
template <ItemType Type>
constexpr SingleTypeKind single_type_kind() noexcept {
  if constexpr (Type == ItemType::Number) return SingleTypeKind::Number;
  if constexpr (Type == ItemType::String) return SingleTypeKind::String;
  if constexpr (Type == ItemType::Boolean) return SingleTypeKind::Boolean;
  if constexpr (Type == ItemType::Integer) return SingleTypeKind::IntegerByValue;
  return SingleTypeKind::IntegerBySpelling;
}

// Has to give the same verdict as the SingleTypeValidator chosen by single_type_kind. If passes
// refused an item which that validator accepts, validate would return its null error at once and
// leave the later items unchecked. The integer cases read the number's text, so 1.0 passes for
// Integer and fails for IntegerDraft4.
template <ItemType Type>
bool passes(const json::Value& item) {
  if constexpr (Type == ItemType::Number) return item.is_number();
  if constexpr (Type == ItemType::String) return item.is_string();
  if constexpr (Type == ItemType::Boolean) return item.is_bool();
  if constexpr (Type == ItemType::Integer) {
    return item.is_number() && numbers::number_text_is_integral(item.number_text());
  }
  return item.is_number() && numbers::is_integer_text(item.number_text());
}

template <ItemType Type>
BoxedValidator make_typed(const CompileContext& context) {
  // The order matters: `type` is joined from `items`, and the SingleTypeValidator is built from
  // `type`, before either Location is moved into its KeywordRecord.
  Location items = join_location(context.location(), "items");
  Location type = join_location(items, "type");
  BoxedValidator single = std::make_unique<SingleTypeValidator<single_type_kind<Type>()>>(type);
  return std::make_unique<TypedItemsValidator<Type>>(keyword_record(context, std::move(items)),
                                                     keyword_record(context, std::move(type)),
                                                     std::move(single));
}

}  // namespace

KeywordRecord keyword_record(const CompileContext& context, Location location) {
  return KeywordRecord{std::move(location), context.lazy_absolute_location(), {}};
}

// The current location is that of the array, so only the item's last segment is added: with /a as
// current, item 2 becomes /a/2.
Location item_instance_location(ValidationContext& context, const LazyLocation& item) {
  const std::optional<Location>& current = context.current_instance_location();
  return current ? join_location_segment(*current, item) : materialize_location(item);
}

std::optional<ItemType> classify_items_schema(const CompileContext& context,
                                              const json::Value& items) {
  const Draft draft = context.draft();
  // In these drafts "type" belongs to a vocabulary that can be switched off, and then it must not
  // be enforced. An Unknown draft is held to the same condition; older drafts skip it.
  if ((draft == Draft::Draft201909 || draft == Draft::Draft202012 || draft == Draft::Unknown) &&
      !context.has_vocabulary(referencing::Vocabulary::Kind::Validation)) {
    return std::nullopt;
  }
  // A registered custom "type" replaces the built-in meaning, which the direct test per item would
  // bypass.
  if (context.config().custom_keyword("type") != nullptr) return std::nullopt;
  const json::Object* object = items.if_object();
  // Exactly one member is required because TypedItemsValidator checks nothing else: {"type":
  // "number", "minimum": 0} would lose its minimum.
  if (object == nullptr || object->size() != 1) return std::nullopt;
  const json::Value* type = object->find("type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  const std::string& name = type->as_string();
  if (name == "number") return ItemType::Number;
  if (name == "string") return ItemType::String;
  if (name == "boolean") return ItemType::Boolean;
  // The integer rule is settled here, once per schema. The names "null", "array" and "object" have
  // no ItemType and fall through to nullopt, as unknown names do.
  if (name == "integer") return draft == Draft::Draft4 ? ItemType::IntegerDraft4 : ItemType::Integer;
  return std::nullopt;
}

template <ItemType Type>
bool TypedItemsValidator<Type>::is_valid(const json::Value& instance, ValidationContext&) const {
  const json::Array* items = instance.if_array();
  // "items" constrains arrays only, so any other instance is valid. An empty array is valid too,
  // as the loop finds nothing to refuse.
  if (items == nullptr) return true;
  for (const json::Value& item : *items) {
    if (!passes<Type>(item)) return false;
  }
  return true;
}

template <ItemType Type>
BoxedError TypedItemsValidator<Type>::validate(const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return nullptr;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (passes<Type>((*items)[i])) continue;
    // The item's location is built only after a failure, so passing items cost just the test.
    const LazyLocation item_location = location.push_index(i);
    BoxedError error = type_validator_->validate((*items)[i], item_location, path, context);
    // The inner validator knows only its own Location, so the absolute one is filled in here from
    // the "type" record.
    if (error) set_absolute_location(*error, type_.absolute());
    return error;
  }
  return nullptr;
}

template <ItemType Type>
void TypedItemsValidator<Type>::iter_errors(const json::Value& instance,
                                            const LazyLocation& location,
                                            const EvaluationPathNode* path,
                                            ValidationContext& context, ErrorList& errors) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (passes<Type>((*items)[i])) continue;
    const LazyLocation item_location = location.push_index(i);
    // `errors` may already hold entries from other keywords. Remembering the old size limits the
    // loop below to those just added: with 3 before and 4 after, only errors[3] is changed.
    const std::size_t before = errors.size();
    type_validator_->iter_errors((*items)[i], item_location, path, context, errors);
    for (std::size_t e = before; e < errors.size(); ++e) {
      set_absolute_location(*errors[e], type_.absolute());
    }
  }
}

template <ItemType Type>
EvaluationResult TypedItemsValidator<Type>::evaluate(const json::Value& instance,
                                                     const LazyLocation& location,
                                                     const EvaluationPathNode* path,
                                                     ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return EvaluationResult::valid_result();
  ChildLinker children;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const json::Value& item = (*items)[i];
    const LazyLocation item_location = location.push_index(i);
    Location instance_location = item_instance_location(context, item_location);

    // A passing item leaves this node as keyword_evaluation_node made it, so item_valid below
    // relies on the node's initial valid flag.
    EvaluationNode type_node =
        keyword_evaluation_node(type_, std::nullopt, instance_location, path, context);
    if (!passes<Type>(item)) {
      // The nested evaluate must see the item as the current instance, and the array's location
      // has to be put back afterwards. Without the restore, item 1 of /a would be placed at /a/0/1
      // after a failure at item 0. instance_location is copied here because items_node still needs
      // it.
      std::optional<Location> saved =
          std::exchange(context.current_instance_location(), instance_location);
      EvaluationResult failed = type_validator_->evaluate(item, item_location, path, context);
      context.current_instance_location() = std::move(saved);
      type_node.valid = failed.valid;
      type_node.errors = std::move(failed.errors);
    }
    const bool item_valid = type_node.valid;
    // The "type" node goes into the arena first, since its index is what items_node stores as its
    // first child. item_valid is read beforehand because the node is moved from here.
    const NodeIndex type_index = context.arena().push(std::move(type_node));

    EvaluationNode items_node =
        keyword_evaluation_node(items_, std::nullopt, std::move(instance_location), path, context);
    items_node.valid = item_valid;
    items_node.first_child = type_index;
    children.push(context.arena(), std::move(items_node));
  }
  // The annotation is true for an array with items and false for an empty one, and it is attached
  // to failing results as well. The invalid result has no errors of its own; they sit on the
  // "type" nodes.
  Annotations annotation = json::make_shared_value(json::Value::boolean(!items->empty()));
  EvaluationResult result = children.all_valid()
                                ? EvaluationResult::valid_result(std::move(annotation))
                                : EvaluationResult::invalid_result({}, std::move(annotation));
  children.finish(result);
  return result;
}

template <ItemType Type>
bool TypedItemsValidator<Type>::trace(const json::Value& instance, const LazyLocation& location,
                                      TraceCallback callback, ValidationContext&) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) {
    callback(TraceEvent{location, items_.location, TraceOutcome::NotApplicable});
    callback(TraceEvent{location, type_.location, TraceOutcome::NotApplicable});
    return true;
  }
  bool all_valid = true;
  // Unlike is_valid, this does not stop at the first failure, so each item gets its event. An
  // empty array sends no "type" event and one Satisfied event for "items".
  for (std::size_t i = 0; i < items->size(); ++i) {
    const bool ok = passes<Type>((*items)[i]);
    const LazyLocation item_location = location.push_index(i);
    callback(TraceEvent{item_location, type_.location,
                        ok ? TraceOutcome::Satisfied : TraceOutcome::Violated});
    all_valid = all_valid && ok;
  }
  callback(TraceEvent{location, items_.location,
                      all_valid ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  return all_valid;
}

// As the members are defined in this source file, each ItemType needs its instantiation here to be
// usable from other sources.
template class TypedItemsValidator<ItemType::Number>;
template class TypedItemsValidator<ItemType::String>;
template class TypedItemsValidator<ItemType::Boolean>;
template class TypedItemsValidator<ItemType::Integer>;
template class TypedItemsValidator<ItemType::IntegerDraft4>;

BoxedValidator number_items_validator(const CompileContext& context) {
  return make_typed<ItemType::Number>(context);
}
BoxedValidator string_items_validator(const CompileContext& context) {
  return make_typed<ItemType::String>(context);
}
BoxedValidator boolean_items_validator(const CompileContext& context) {
  return make_typed<ItemType::Boolean>(context);
}
BoxedValidator integer_items_validator(const CompileContext& context) {
  return make_typed<ItemType::Integer>(context);
}
BoxedValidator integer_items_validator_draft4(const CompileContext& context) {
  return make_typed<ItemType::IntegerDraft4>(context);
}

// Maps the run-time result of classify_items_schema to the matching template instance. The null
// pointer at the end is returned only for a value outside the enumerators.
BoxedValidator typed_items_validator(const CompileContext& context, ItemType type) {
  switch (type) {
    case ItemType::Number: return number_items_validator(context);
    case ItemType::String: return string_items_validator(context);
    case ItemType::Boolean: return boolean_items_validator(context);
    case ItemType::Integer: return integer_items_validator(context);
    case ItemType::IntegerDraft4: return integer_items_validator_draft4(context);
  }
  return nullptr;
}

}  // namespace kestrova::validator::keywords
