/*
 * Checks an array's type, its size limits and its items in one validator, while errors and trace
 * events still name the separate keywords. The kind selects how items are checked: by a simple
 * type test, with typed_ producing the detailed output, or through the schema node in node_.
 * is_valid takes the short path and builds no errors, validate stops at the first failure, and
 * iter_errors and trace go on past a failed size limit. The limits are compared through min_items_
 * and max_items_, whereas locations and reported limits come from the shared checks_, so the two
 * must agree.
 */
#include "validator/keywords/fused_array.h"

#include <utility>

#include "core/internal_error.h"
#include "validator/keywords/applicator.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/integral.h"

namespace kestrova::validator::keywords {

namespace {

// Both integer kinds test is_number first, so number_text is read from numbers alone. Node has no
// answer here, since it needs a schema node and a context; items_pass handles it before calling
// this, and the fallthrough to false would otherwise reject the item.
bool item_passes(ItemsCheckKind kind, const json::Value& item) {
  switch (kind) {
    case ItemsCheckKind::Number: return item.is_number();
    case ItemsCheckKind::String: return item.is_string();
    case ItemsCheckKind::Boolean: return item.is_bool();
    case ItemsCheckKind::IntegerBySpelling:
      return item.is_number() && numbers::is_integer_text(item.number_text());
    case ItemsCheckKind::IntegerByValue:
      return item.is_number() && numbers::number_text_is_integral(item.number_text());
    case ItemsCheckKind::Node: break;
  }
  return false;
}

}  // namespace

// The kind decides which part must be present: node_ for Node, typed_ for the other kinds, as the
// methods dereference them without a test. A limit absent from checks must arrive as a bound that
// cannot fail, such as 0 for the minimum, or the error builders would break their invariant.
FusedArrayValidator::FusedArrayValidator(ItemsCheckKind kind, BoxedValidator typed,
                                         std::optional<SchemaNode> node,
                                         core::Ref<ArrayChecks> checks, std::uint64_t min_items,
                                         std::uint64_t max_items) noexcept
    : kind_(kind),
      typed_(std::move(typed)),
      node_(std::move(node)),
      checks_(std::move(checks)),
      min_items_(min_items),
      max_items_(max_items) {}

// The kind is tested once, outside the loops, rather than for each item. Both loops stop at the
// first failing item, and an empty array passes.
bool FusedArrayValidator::items_pass(const json::Array& items, ValidationContext& context) const {
  if (kind_ == ItemsCheckKind::Node) {
    for (const json::Value& item : items) {
      if (!node_is_valid(*node_, item, context)) return false;
    }
    return true;
  }
  for (const json::Value& item : items) {
    if (!item_passes(kind_, item)) return false;
  }
  return true;
}

// The size is compared before the items are visited, so an array of the wrong length is rejected
// without looking inside. Both bounds are inclusive: with 2 and 4, sizes 2 and 4 go on to the
// items, while 1 and 5 fail.
bool FusedArrayValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return false;
  if (items->size() < min_items_ || items->size() > max_items_) return false;
  return items_pass(*items, context);
}

// A non-array is blamed on the type keyword, so the error takes its location from checks_->type
// and not from the items.
BoxedError FusedArrayValidator::array_type_error(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path) const {
  return make_error(ValidationErrorKind::type(ExpectedTypes::one(numbers::JsonType::Array)),
                    checks_->type.location, instance, location, path, checks_->type.absolute());
}

// Call this after the size has fallen below min_items_. The limit quoted in the error is read from
// checks_, not from the compared bound, and the invariant must come first because the next line
// dereferences the optional.
BoxedError FusedArrayValidator::min_items_error(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode* path) const {
  core::check_invariant(checks_->min_items.has_value(), "Fails only with its limit");
  const ArrayChecks::Limit& limit = *checks_->min_items;
  return make_error(ValidationErrorKind::min_items(limit.limit), limit.record.location, instance,
                    location, path, limit.record.absolute());
}

// Counterpart of min_items_error for a size above max_items_, with the same need for a stored
// limit in checks_.
BoxedError FusedArrayValidator::max_items_error(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode* path) const {
  core::check_invariant(checks_->max_items.has_value(), "Fails only with its limit");
  const ArrayChecks::Limit& limit = *checks_->max_items;
  return make_error(ValidationErrorKind::max_items(limit.limit), limit.record.location, instance,
                    location, path, limit.record.absolute());
}

// Tests in the same order as is_valid, so the error returned belongs to the first part that fails:
// with bounds 2 and 4, an array of one bad item reports the minimum and not the item.
BoxedError FusedArrayValidator::validate(const json::Value& instance, const LazyLocation& location,
                                         const EvaluationPathNode* path,
                                         ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return array_type_error(instance, location, path);
  if (items->size() < min_items_) return min_items_error(instance, location, path);
  if (items->size() > max_items_) return max_items_error(instance, location, path);
  // typed_ stands for the check on the items as a whole, so it receives the array and the array's
  // own location and finds the failing item itself.
  if (kind_ != ItemsCheckKind::Node) return typed_->validate(instance, location, path, context);
  for (std::size_t i = 0; i < items->size(); ++i) {
    // The index extends the instance location alone. The evaluation path is passed on unchanged,
    // because each item is checked by the same node.
    const LazyLocation item_location = location.push_index(i);
    if (BoxedError error = node_validate(*node_, (*items)[i], item_location, path, context)) {
      return error;
    }
  }
  return nullptr;
}

// Collects where validate would stop. An array of one bad item under a minimum of 2 yields the
// size error and then the item's errors.
void FusedArrayValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                      const EvaluationPathNode* path, ValidationContext& context,
                                      ErrorList& errors) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) {
    errors.push_back(array_type_error(instance, location, path));
    // A non-array has no size or items to judge, so the type error is the sole one and the code
    // below can rely on a non-null pointer.
    return;
  }
  // The two limits are tested independently, so a schema whose minimum exceeds its maximum can
  // report both: bounds 5 and 2 with three items fail each test.
  if (items->size() < min_items_) errors.push_back(min_items_error(instance, location, path));
  if (items->size() > max_items_) errors.push_back(max_items_error(instance, location, path));
  if (kind_ != ItemsCheckKind::Node) {
    typed_->iter_errors(instance, location, path, context, errors);
    return;
  }
  for (std::size_t i = 0; i < items->size(); ++i) {
    const LazyLocation item_location = location.push_index(i);
    node_iter_errors(*node_, (*items)[i], item_location, path, context, errors);
  }
}

EvaluationResult FusedArrayValidator::evaluate_entry(const json::Value& instance,
                                                     const LazyLocation& location,
                                                     const Location&,
                                                     const EvaluationPathNode* path,
                                                     ValidationContext& context) const {
  return evaluate(instance, location, path, context);
}

// Covers the items part of the group, so this method does not compare the size with the bounds.
// Its result is therefore narrower than the answer of is_valid for the same instance.
EvaluationResult FusedArrayValidator::evaluate(const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext& context) const {
  // The type and size keywords are evaluated by the node from the shared ArrayChecks.
  if (kind_ == ItemsCheckKind::Node) return evaluate_items(*node_, instance, location, path, context);
  return typed_->evaluate(instance, location, path, context);
}

// Reports each fused keyword under its own location, as if it had been run separately: type, then
// the limits that exist, then the items. A failed limit does not cut the trace short.
bool FusedArrayValidator::trace(const json::Value& instance, const LazyLocation& location,
                                TraceCallback callback, ValidationContext& context) const {
  const ArrayChecks& checks = *checks_;
  const json::Array* items = instance.if_array();
  if (items == nullptr) {
    // The type keyword alone is violated by a non-array. The others are still reported, so that
    // the trace accounts for them; typed_ is called for its events and its answer is dropped,
    // since the result is already false.
    callback(TraceEvent{location, checks.type.location, TraceOutcome::Violated});
    if (checks.min_items) {
      callback(TraceEvent{location, checks.min_items->record.location, TraceOutcome::NotApplicable});
    }
    if (checks.max_items) {
      callback(TraceEvent{location, checks.max_items->record.location, TraceOutcome::NotApplicable});
    }
    if (kind_ == ItemsCheckKind::Node) {
      callback(TraceEvent{location, node_->location(), TraceOutcome::NotApplicable});
    } else {
      (void)typed_->trace(instance, location, callback, context);
    }
    return false;
  }
  callback(TraceEvent{location, checks.type.location, TraceOutcome::Satisfied});
  const bool min_ok = items->size() >= min_items_;
  const bool max_ok = items->size() <= max_items_;
  // An event is sent just for a limit the schema holds. The comparisons above need no such test,
  // because an absent limit has a bound that passes.
  if (checks.min_items) report(callback, location, checks.min_items->record.location, min_ok);
  if (checks.max_items) report(callback, location, checks.max_items->record.location, max_ok);
  AllHold all;
  // Both limits enter the total as one decided answer. With bounds 2 and 4 and five items, min_ok
  // is true and max_ok is false, so a false is added even if the items hold.
  all.add(TraceAnswer::decided(min_ok && max_ok));
  if (kind_ == ItemsCheckKind::Node) {
    // The items have a tally of their own, so the event for the items keyword reflects them and
    // not the size limits. Items are traced without stopping at a failure, and their events come
    // before the summary event.
    AllHold items_held;
    for (std::size_t i = 0; i < items->size(); ++i) {
      const LazyLocation item_location = location.push_index(i);
      items_held.add(node_trace_answer(*node_, (*items)[i], item_location, callback, context));
    }
    all.add(report(callback, location, node_->location(), items_held.answer()));
  } else {
    // The typed validator returns a plain bool, so its call goes through traced, with the context,
    // to obtain an answer that can be added to the total.
    all.add(traced(context, [&] { return typed_->trace(instance, location, callback, context); }));
  }
  return give_answer(context, all.answer());
}

}  // namespace kestrova::validator::keywords
