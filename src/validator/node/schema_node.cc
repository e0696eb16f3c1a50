/*
 * Builds the immutable-after-construction bodies of compiled schema nodes and runs nodes in the
 * ways that report something: first error, all errors, or a trace. The factories derive from the
 * entry list what the runners later read: the step count, the kind gate and a flat list of raw
 * validator pointers for the yes-or-no check. Each runner settles boolean schemas first, then
 * moves to a deep stack if the current one is low, and only then touches the entries. Errors leave
 * here stamped with the absolute location of the entry or node that produced them.
 */
#include "validator/node/schema_node.h"

#include "core/deep_stack.h"
#include "core/internal_error.h"
#include "validator/numbers/integral.h"

namespace kestrova::validator {

NodeBody::~NodeBody() {
  // With no entries, or with stack enough left, the ordinary member destruction that follows this
  // body drops everything.
  if (entries_.empty() || !core::stack_space_below(kValidationStackReserve)) return;
  try {
    // Clearing here leaves an empty vector for the member destructor, so the deep recursion
    // happens on the other stack. The catch below is needed because a destructor is noexcept by
    // default: an exception leaving it would end the process.
    core::run_on_deep_stack([this] { entries_.clear(); });
  } catch (...) {
    // No thread to drop them on: they go here, as any other body's do.
  }
}

std::shared_ptr<NodeBody> NodeBody::boolean(BoxedValidator false_validator) {
  auto body = std::make_shared<NodeBody>(Form::Boolean);
  body->false_validator_ = std::move(false_validator);
  return body;
}

// Reads the number without testing the kind itself; node_is_valid calls it only after the
// instance's kind bit has passed and when one of the integer bits is set.
bool gate_admits_integer(std::uint8_t kinds, const json::Value& instance) {
  const json::Number& number = instance.as_number();
  switch (number.form()) {
    // A number held in either integer form is an integer under both rules, so the bits need not be
    // looked at.
    case json::NumberForm::Unsigned:
    case json::NumberForm::Signed: return true;
    default: break;
  }
  // The two rules part on text such as 1.0: it has no fraction by value and passes the first, but
  // its spelling has a fraction part and fails the second. If both bits were set, the rule by
  // value would win.
  return (kinds & NodeKindGate::kIntegralByValue) != 0
             ? numbers::number_is_integral(number)
             : numbers::number_is_integer_by_spelling(number);
}

std::shared_ptr<NodeBody> NodeBody::keywords(std::vector<NodeEntry> entries,
                                             Annotations annotations,
                                             core::Ref<ArrayChecks> array_checks,
                                             std::uint64_t value_assertion_count, KindGate gate,
                                             std::size_t array_entry) {
  // The three checks read entries.size(), so they must stay ahead of the move into the body.
  core::check_invariant(value_assertion_count <= entries.size(),
                        "value-assertion count beyond the entries");
  core::check_invariant(array_entry == kNoEntry || (array_checks && array_entry < entries.size()),
                        "fused array entry beyond the entries");
  // An ungated body keeps the default entry 0, which is out of range when there are no entries;
  // the index is therefore checked only when the gate restricts something.
  core::check_invariant(gate.kinds == kAnyKind || gate.entry < entries.size(),
                        "kind gate beyond the entries");
  auto body = std::make_shared<NodeBody>(Form::Keyword);
  body->entries_ = std::move(entries);
  // Three entries give four steps, the node itself counting as one. take_node_steps charges this
  // sum at once instead of counting on every run.
  body->steps_ = 1 + static_cast<std::uint64_t>(body->entries_.size());
  body->is_valid_kinds_ = gate.kinds;
  body->is_valid_checks_.reserve(body->entries_.size());
  for (std::size_t i = 0; i < body->entries_.size(); ++i) {
    // The gate's kind bits already decide this entry for is_valid, so running it again would be
    // waste. With three entries and the gate at 0, the list holds entries 1 and 2. The entry stays
    // in entries_, since validate, iter_errors and trace must still report it.
    if (gate.kinds != kAnyKind && i == gate.entry) continue;
    // A borrowed pointer: entries_ owns the validator, so entries_ must not change once this list
    // is filled.
    body->is_valid_checks_.push_back(body->entries_[i].validator.get());
  }
  body->annotations_ = std::move(annotations);
  // The count is kept only beside fused array checks and is zero otherwise. The handle is tested
  // here, before it is moved into the body below.
  body->value_assertion_count_ = array_checks ? value_assertion_count : 0;
  body->array_entry_ = array_entry;
  body->array_checks_ = std::move(array_checks);
  return body;
}

// Sets neither a gate nor an array entry, so every kind is admitted, every entry is in the
// is_valid list and the runners keep to list order.
std::shared_ptr<NodeBody> NodeBody::indexed(std::vector<NodeEntry> entries) {
  auto body = std::make_shared<NodeBody>(Form::Indexed);
  body->entries_ = std::move(entries);
  body->steps_ = 1 + static_cast<std::uint64_t>(body->entries_.size());
  body->is_valid_checks_.reserve(body->entries_.size());
  for (const NodeEntry& entry : body->entries_) body->is_valid_checks_.push_back(entry.validator.get());
  return body;
}

bool node_is_valid_on_deep_stack(const SchemaNode& node, const json::Value& instance,
                                 ValidationContext& context) {
  // Starts the node over from the top. node_is_valid asks about the stack before it runs any
  // check, so nothing is done twice.
  return context.continue_on_deep_stack([&] { return node_is_valid(node, instance, context); });
}

namespace {

// The ways to run a node when the stack runs low, kept out of line so that the frames of the usual
// way stay as small as they were.
[[gnu::noinline]] BoxedError validate_on_deep_stack(const SchemaNode& node, const json::Value& instance,
                                                    const LazyLocation& location, const EvaluationPathNode* path,
                                                    ValidationContext& context) {
  return context.continue_on_deep_stack([&] { return node_validate(node, instance, location, path, context); });
}

[[gnu::noinline]] void iter_errors_on_deep_stack(const SchemaNode& node, const json::Value& instance,
                                                 const LazyLocation& location, const EvaluationPathNode* path,
                                                 ValidationContext& context, ErrorList& errors) {
  // The lambda appends to the caller's own list, so errors gathered before the switch stay in
  // place and in order.
  context.continue_on_deep_stack([&] { node_iter_errors(node, instance, location, path, context, errors); });
}

[[gnu::noinline]] bool trace_on_deep_stack(const SchemaNode& node, const json::Value& instance,
                                           const LazyLocation& location, TraceCallback callback,
                                           ValidationContext& context) {
  return context.continue_on_deep_stack([&] { return node_trace(node, instance, location, callback, context); });
}

// One keyword entry of validate (and below, of iter_errors), inlined into the usual way: a call per
// keyword costs as much as some keywords' own checks.
[[gnu::always_inline]] inline BoxedError validate_entry(const NodeEntry& entry, const json::Value& instance,
                                                        const LazyLocation& location, const EvaluationPathNode* path,
                                                        ValidationContext& context) {
  // A passing instance leaves here without the cost of validate; a failing one is checked a second
  // time to build its error.
  if (entry.is_valid_first && entry.validator->is_valid(instance, context)) return nullptr;
  BoxedError error = entry.validator->validate(instance, location, path, context);
  if (error) set_absolute_location(*error, entry.absolute);
  return error;
}

// The entries of `body` with `first` (NodeBody::entry_first_for) moved ahead of the others.
[[gnu::noinline]] BoxedError validate_entries(const NodeBody& body, std::size_t first, const json::Value& instance,
                                              const LazyLocation& location, const EvaluationPathNode* path,
                                              ValidationContext& context) {
  const std::vector<NodeEntry>& entries = body.entries();
  // With four entries and first at 2, the order is 2, 0, 1, 3; the loop skips index 2 so that it
  // does not run twice.
  if (BoxedError error = validate_entry(entries[first], instance, location, path, context)) return error;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == first) continue;
    if (BoxedError error = validate_entry(entries[i], instance, location, path, context)) return error;
  }
  return nullptr;
}

[[gnu::always_inline]] inline void iter_errors_entry(const NodeEntry& entry, const json::Value& instance,
                                                   const LazyLocation& location, const EvaluationPathNode* path,
                                                   ValidationContext& context, ErrorList& errors) {
  if (entry.is_valid_first && entry.validator->is_valid(instance, context)) return;
  // Marks where this entry's errors begin. If the list held three and the entry adds two, only
  // indexes 3 and 4 are stamped, and errors of earlier keywords keep their own locations.
  const std::size_t before = errors.size();
  entry.validator->iter_errors(instance, location, path, context, errors);
  if (!entry.absolute) return;
  for (std::size_t i = before; i < errors.size(); ++i) set_absolute_location(*errors[i], entry.absolute);
}

// iter_errors' counterpart of validate_entries.
[[gnu::noinline]] void iter_errors_entries(const NodeBody& body, std::size_t first, const json::Value& instance,
                                           const LazyLocation& location, const EvaluationPathNode* path,
                                           ValidationContext& context, ErrorList& errors) {
  const std::vector<NodeEntry>& entries = body.entries();
  iter_errors_entry(entries[first], instance, location, path, context, errors);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != first) iter_errors_entry(entries[i], instance, location, path, context, errors);
  }
}

}  // namespace

// Stops at the first error in reporting order; null means the instance is valid.
BoxedError node_validate(const SchemaNode& node, const json::Value& instance,
                         const LazyLocation& location, const EvaluationPathNode* path,
                         ValidationContext& context) {
  const NodeBody& body = node.body();
  if (body.form() == NodeBody::Form::Boolean) {
    if (body.false_validator() == nullptr) return nullptr;
    // The error is made straight from the node's own location and absolute location; the false
    // validator serves here only as the sign that the schema is false.
    return false_schema_error(node.location(), instance, location, path, node.absolute());
  }
  if (context.stack_is_low()) [[unlikely]] return validate_on_deep_stack(node, instance, location, path, context);
  // Asked for each instance, because the answer depends on its kind: a string given to a fused
  // array schema must report "type" before the other keywords, while an array keeps entry order.
  const std::size_t first = body.entry_first_for(instance);
  if (first != NodeBody::kNoEntry) [[unlikely]] return validate_entries(body, first, instance, location, path, context);
  for (const NodeEntry& entry : body.entries()) {
    if (BoxedError error = validate_entry(entry, instance, location, path, context)) return error;
  }
  return nullptr;
}

void node_iter_errors(const SchemaNode& node, const json::Value& instance,
                      const LazyLocation& location, const EvaluationPathNode* path,
                      ValidationContext& context, ErrorList& errors) {
  const NodeBody& body = node.body();
  const auto give_absolute = [&](std::size_t from, const AbsoluteLocation& absolute) {
    if (!absolute) return;
    for (std::size_t i = from; i < errors.size(); ++i) set_absolute_location(*errors[i], absolute);
  };
  if (body.form() == NodeBody::Form::Boolean) {
    if (body.false_validator() == nullptr) return;
    // The caller's list may already hold errors of other nodes, which must not receive this node's
    // absolute location.
    const std::size_t before = errors.size();
    body.false_validator()->iter_errors(instance, location, path, context, errors);
    give_absolute(before, node.absolute());
    return;
  }
  if (context.stack_is_low()) [[unlikely]] {
    iter_errors_on_deep_stack(node, instance, location, path, context, errors);
    return;
  }
  const std::size_t first = body.entry_first_for(instance);
  if (first != NodeBody::kNoEntry) [[unlikely]] {
    iter_errors_entries(body, first, instance, location, path, context, errors);
    return;
  }
  for (const NodeEntry& entry : body.entries()) iter_errors_entry(entry, instance, location, path, context, errors);
}

bool node_trace(const SchemaNode& node, const json::Value& instance, const LazyLocation& location,
                TraceCallback callback, ValidationContext& context) {
  const NodeBody& body = node.body();
  if (body.form() == NodeBody::Form::Boolean) {
    // Neither boolean schema reports an event of its own.
    if (body.false_validator() == nullptr) return true;
    return body.false_validator()->trace(instance, location, callback, context);
  }
  // Must come before the steps are taken: the deep-stack call enters node_trace again from the
  // top, and charging first would take this node's steps from the budget twice.
  if (context.stack_is_low()) [[unlikely]] return trace_on_deep_stack(node, instance, location, callback, context);
  // Past the call's budget of steps a node answers undecided without a word.
  if (!take_node_steps(body, context)) [[unlikely]] return give_answer(context, TraceAnswer::open());
  AllHold all;
  for (const NodeEntry& entry : body.entries()) {
    // Never skip an entry after a failure: coverage needs every keyword's outcome.
    all.add(traced(context, [&] { return entry.validator->trace(instance, location, callback, context); }));
  }
  // A bool cannot tell undecided from failed, so the full answer goes through the context, where
  // traced picks it up for the caller.
  return give_answer(context, all.answer());
}

TraceAnswer node_trace_answer(const SchemaNode& node, const json::Value& instance,
                              const LazyLocation& location, TraceCallback callback,
                              ValidationContext& context) {
  // For callers that must tell an undecided node from a failed one, which node_trace's bool alone
  // does not show.
  return traced(context, [&] { return node_trace(node, instance, location, callback, context); });
}

Location node_display_location(const SchemaNode& node) {
  // The cell that keeps the computed text belongs to the body, so nodes sharing a body share it
  // too.
  return display_location(node.location(), node.absolute(), node.body().display());
}

}  // namespace kestrova::validator
