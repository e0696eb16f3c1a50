// Structured evaluation of schema nodes (declared in schema_node.h beside the other ways to run a
// node).
//
// A node's keywords are evaluated in entry order; each becomes one EvaluationNode whose children
// are whatever that keyword's own evaluation pushed. With fused array checks the output keeps the
// keyword priority order that separate entries would have had, so fusion never shows in the output:
// the "type" node first (priority 1), then the node's value-assertion entries (the first
// `value_assertion_count` entries, priorities 5 to 21), then "minItems" (22) and "maxItems" (23),
// then the remaining entries (24 and up).
#include "validator/node/schema_node.h"

#include <string>

#include "core/internal_error.h"
#include "json/writer.h"

namespace kestrova::validator {

namespace {

// Gives the evaluation path for a node of output. Without a `path` no crossing has been recorded,
// so the keyword's own location already is the evaluation path; with one, the path is built from
// the crossings and ends in `keyword`.
Location entry_evaluation_path(ValidationContext& context, const EvaluationPathNode* path,
                               const Location& keyword) {
  return path ? evaluation_path_location(context, path, keyword) : keyword;
}

// Evaluates one entry and appends its node to `children`. The validator runs first, so whatever
// child nodes it pushes exist before the node that refers to them through `first_child`.
void evaluate_entry_into(const NodeEntry& entry, const json::Value& instance,
                         const LazyLocation& location, const Location& instance_location,
                         const EvaluationPathNode* path, ValidationContext& context,
                         ChildLinker& children) {
  EvaluationResult result =
      entry.validator->evaluate_entry(instance, location, instance_location, path, context);
  // An entry that stands for a reference reports where its target lives: the absolute and schema
  // locations below come from the target. The evaluation path still runs through `entry.location`,
  // since that is the way evaluation came.
  const std::optional<ReferenceTarget> target = entry.validator->reference_target();

  EvaluationNode node;
  node.absolute_keyword_location = target ? *target->absolute : entry.absolute;
  node.evaluation_path = entry_evaluation_path(context, path, entry.location);
  // The display location is kept on the entry and reused by later evaluations, so the initialiser
  // may use only what is fixed for the entry. Nothing that depends on the instance or on `path`
  // belongs in it. An absolute location, when there is one, wins over the plain keyword location.
  node.schema_location = entry.display.get_or_init([&] {
    const Location& keyword = target ? *target->location : entry.location;
    const AbsoluteLocation& absolute = target ? *target->absolute : entry.absolute;
    return absolute ? Location::from_text(absolute->text()) : keyword;
  });
  node.instance_location = instance_location;
  node.valid = result.valid;
  // A valid node carries annotations. A failed one carries errors, and its annotations are kept
  // apart as dropped, so a reader of the output cannot take them for annotations that count.
  if (result.valid) {
    node.annotations = std::move(result.annotations);
  } else {
    node.errors = std::move(result.errors);
    node.dropped_annotations = std::move(result.dropped_annotations);
  }
  node.first_child = result.first_child;
  children.push(context.arena(), std::move(node));
}

// Kept out of line so that the frames of the usual way stay as small as they were.
[[gnu::noinline]] EvaluationResult evaluate_on_deep_stack(const SchemaNode& schema, const json::Value& instance,
                                                          const LazyLocation& location,
                                                          const Location& instance_location,
                                                          const EvaluationPathNode* path, ValidationContext& context) {
  // Starts the same node again from the top. That is sound because `evaluate_schema_node` checks
  // the stack before it takes any steps, so the node is charged to the budget once.
  return context.continue_on_deep_stack(
      [&] { return evaluate_schema_node(schema, instance, location, instance_location, path, context); });
}

// Sums up a node from its children: it is valid exactly when all of them are. The error list of a
// failed node stays empty because the errors stand in the child nodes. The body's annotations are
// passed in both cases.
EvaluationResult finish_node_result(const NodeBody& body, const ChildLinker& children) {
  EvaluationResult result = children.all_valid()
                                ? EvaluationResult::valid_result(body.annotations())
                                : EvaluationResult::invalid_result({}, body.annotations());
  children.finish(result);
  return result;
}

// Evaluates a node whose array checks are fused. Requires `body.array_checks()` to be non-null,
// which the caller tests. The order of the pushes below is the order of the output, so moving a
// block changes what callers see.
EvaluationResult evaluate_with_array_checks(const SchemaNode& schema, const json::Value& instance,
                                            const LazyLocation& location,
                                            const Location& instance_location,
                                            const EvaluationPathNode* path,
                                            ValidationContext& context) {
  const NodeBody& body = schema.body();
  const ArrayChecks& checks = *body.array_checks();
  const auto& entries = body.entries();
  // With five entries and a count of 2, the output order is type, entries 0 and 1, minItems,
  // maxItems, then entries 2, 3 and 4; a limit that is not set yields no node.
  const std::size_t split = static_cast<std::size_t>(body.value_assertion_count());
  ChildLinker children;

  std::optional<OutputEntry> type_entry;
  // For the instance 5 the message reads `5 is not of type "array"`. An array leaves `type_entry`
  // empty, and the node pushed below is then a valid one.
  if (!instance.is_array()) {
    std::string message = json::to_compact(instance);
    message.append(" is not of type \"array\"");
    type_entry = OutputEntry{"type", std::move(message)};
  }
  children.push(context.arena(), keyword_evaluation_node(checks.type, std::move(type_entry),
                                                         instance_location, path, context));
  for (std::size_t i = 0; i < split; ++i) {
    evaluate_entry_into(entries[i], instance, location, instance_location, path, context,
                        children);
  }
  // Null for anything but an array, which makes both limit tests below pass. A string under a
  // minItems of 2 thus fails its type node while its minItems node is valid.
  const json::Array* items = instance.if_array();
  const auto limit_node = [&](const ArrayChecks::Limit& limit, bool failed,
                              ValidationErrorKind kind) {
    std::optional<OutputEntry> entry;
    if (failed) {
      // The error only borrows `instance` and lives just long enough to be turned into text, so
      // the message comes from the same code as that of an ordinary validation error.
      const ValidationError error(std::move(kind), &instance, instance_location,
                                  limit.record.location);
      entry = error_to_output_entry(error);
    }
    children.push(context.arena(), keyword_evaluation_node(limit.record, std::move(entry),
                                                           instance_location, path, context));
  };
  if (checks.min_items) {
    // The limits are inclusive: with a minItems of 2, two items pass and one fails.
    limit_node(*checks.min_items, items && items->size() < checks.min_items->limit,
               ValidationErrorKind::min_items(checks.min_items->limit));
  }
  if (checks.max_items) {
    limit_node(*checks.max_items, items && items->size() > checks.max_items->limit,
               ValidationErrorKind::max_items(checks.max_items->limit));
  }
  for (std::size_t i = split; i < entries.size(); ++i) {
    evaluate_entry_into(entries[i], instance, location, instance_location, path, context,
                        children);
  }
  return finish_node_result(body, children);
}

// A node past the call's budget of steps: it fails with an error that names the bound (the call's
// answer is then the budget's: see EvaluationBudget).
[[gnu::noinline]] EvaluationResult given_up_result(const EvaluationBudget& budget) {
  return EvaluationResult::invalid_result({OutputEntry{"", evaluation_given_up_message(budget)}});
}

}  // namespace

// ---- arena ----

// ---- evaluation ----

EvaluationResult evaluate_schema_node(const SchemaNode& schema, const json::Value& instance,
                                      const LazyLocation& location,
                                      const Location& instance_location,
                                      const EvaluationPathNode* path,
                                      ValidationContext& context) {
  const NodeBody& body = schema.body();
  if (body.form() == NodeBody::Form::Boolean) {
    // A boolean schema without a false validator accepts everything. Both boolean cases return
    // before the stack check and the budget, so they take no steps here.
    if (body.false_validator() == nullptr) return EvaluationResult::valid_result();
    return body.false_validator()->evaluate(instance, location, path, context);
  }
  if (context.stack_is_low()) [[unlikely]] {
    return evaluate_on_deep_stack(schema, instance, location, instance_location, path, context);
  }
  // Must come after the stack check, or a node continued on the deep stack would be charged twice.
  if (!take_node_steps(body, context)) [[unlikely]] return given_up_result(context.evaluation_budget());
  if (body.array_checks()) {
    return evaluate_with_array_checks(schema, instance, location, instance_location, path,
                                      context);
  }
  ChildLinker children;
  for (const NodeEntry& entry : body.entries()) {
    evaluate_entry_into(entry, instance, location, instance_location, path, context, children);
  }
  return finish_node_result(body, children);
}

// Wraps the result of a whole subschema in a node of its own, with locations taken from the schema
// and not from a keyword entry.
EvaluationNode evaluate_child_node(const SchemaNode& schema, const json::Value& instance,
                                   const LazyLocation& location,
                                   const Location& instance_location,
                                   const EvaluationPathNode* path, ValidationContext& context) {
  EvaluationNode node;
  node.evaluation_path = entry_evaluation_path(context, path, schema.location());
  node.schema_location = node_display_location(schema);

  // While the subschema runs, the context holds this child's instance location, from which
  // `evaluate_items` builds the locations of nested items. The former value is put back afterwards
  // so that the next sibling does not build on this child's location.
  std::optional<Location> saved = std::exchange(context.current_instance_location(),
                                                instance_location);
  EvaluationResult result =
      evaluate_schema_node(schema, instance, location, instance_location, path, context);
  context.current_instance_location() = std::move(saved);

  node.instance_location = instance_location;
  node.absolute_keyword_location = schema.absolute();
  node.valid = result.valid;
  if (result.valid) {
    node.annotations = std::move(result.annotations);
  } else {
    node.errors = std::move(result.errors);
    node.dropped_annotations = std::move(result.dropped_annotations);
  }
  node.first_child = result.first_child;
  return node;
}

// Applies one schema to each item of an array. Other instances are valid, with neither children
// nor an annotation.
EvaluationResult evaluate_items(const SchemaNode& schema, const json::Value& instance,
                                const LazyLocation& location, const EvaluationPathNode* path,
                                ValidationContext& context) {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return EvaluationResult::valid_result();
  ChildLinker children;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const LazyLocation item_location = location.push_index(i);
    // When the context knows the current instance's location, the item's is joined onto it;
    // otherwise it is materialised from the lazy location.
    const std::optional<Location>& current = context.current_instance_location();
    Location item_instance_location = current ? join_location_segment(*current, item_location)
                                              : materialize_location(item_location);
    // A failing item does not end the loop: three items give three child nodes even if the first
    // one fails.
    children.push(context.arena(),
                  evaluate_child_node(schema, (*items)[i], item_location, item_instance_location,
                                      path, context));
  }
  // The annotation tells whether the schema was applied to any item: false for an empty array,
  // true otherwise. It is handed over on failure too.
  Annotations annotation = json::make_shared_value(json::Value::boolean(!items->empty()));
  EvaluationResult result = children.all_valid()
                                ? EvaluationResult::valid_result(std::move(annotation))
                                : EvaluationResult::invalid_result({}, std::move(annotation));
  children.finish(result);
  return result;
}

// Builds a childless node for a keyword that has already been checked. The presence of `entry`
// alone decides validity, so a caller reports success by passing an empty optional.
EvaluationNode keyword_evaluation_node(const KeywordRecord& record, std::optional<OutputEntry> entry,
                                       const Location& instance_location,
                                       const EvaluationPathNode* path,
                                       ValidationContext& context) {
  EvaluationNode node;
  node.evaluation_path = entry_evaluation_path(context, path, record.location);
  node.absolute_keyword_location = record.absolute();
  // Reads the absolute location stored in the node just above, so that assignment has to come
  // first.
  node.schema_location =
      display_location(record.location, node.absolute_keyword_location, record.display);
  node.instance_location = instance_location;
  node.valid = !entry.has_value();
  if (entry) node.errors.push_back(std::move(*entry));
  return node;
}

}  // namespace kestrova::validator
