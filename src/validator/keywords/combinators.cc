/*
 * Implements allOf, anyOf and oneOf, from the compile functions that pick a validator to the
 * checks it runs. A one-element array gets a single-node form, and anyOf and oneOf may get a
 * preselected form that tests at most one branch when the instance allows it. For anyOf and oneOf,
 * validate first asks a plain yes or no and gathers branch errors only on failure. Evaluation
 * links child results together, while tracing visits each branch and then reports the keyword's
 * combined answer.
 */
#include "validator/keywords/combinators.h"

#include <memory>
#include <span>

namespace kestrova::validator::keywords {

namespace {

// The verdict comes from the children alone, so this suits only cases where valid children mean a
// valid keyword. The oneOf failures build their result themselves.
EvaluationResult result_of_children(const ChildLinker& children) {
  EvaluationResult result = children.all_valid() ? EvaluationResult::valid_result()
                                                 : EvaluationResult::invalid_result({});
  children.finish(result);
  return result;
}

// Serves the single-node forms, and also oneOf when exactly one branch matched.
EvaluationResult one_child_result(const SchemaNode& node, const json::Value& instance,
                                  const LazyLocation& location, const Location& instance_location,
                                  const EvaluationPathNode* path, ValidationContext& context) {
  ChildLinker children;
  push_child(children, node, instance, location, instance_location, path, context);
  return result_of_children(children);
}

// The subschemas traced one after another, each followed by its own event; never stops early.
template <class Fold>
void trace_each(const SchemaNodes& nodes, const json::Value& instance,
                const LazyLocation& location, TraceCallback callback, ValidationContext& context,
                Fold&& fold) {
  for (const SchemaNode& node : nodes) {
    // The node is traced while the argument is being worked out, so the events from inside a
    // subschema come before the event for the subschema itself. `fold` then receives the same
    // answer that was reported.
    fold(report(callback, location, node.location(),
                node_trace_answer(node, instance, location, callback, context)));
  }
}

}  // namespace

// ---- allOf ----

void SingleAllOfValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                       const EvaluationPathNode* path, ValidationContext& context,
                                       ErrorList& errors) const {
  // The subschema's errors go straight into the caller's list, with no allOf error around them.
  node_iter_errors(node_, instance, location, path, context, errors);
}

bool SingleAllOfValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  return node_is_valid(node_, instance, context);
}

BoxedError SingleAllOfValidator::validate(const json::Value& instance,
                                          const LazyLocation& location,
                                          const EvaluationPathNode* path,
                                          ValidationContext& context) const {
  return node_validate(node_, instance, location, path, context);
}

EvaluationResult SingleAllOfValidator::evaluate_at(const json::Value& instance,
                                                   const LazyLocation& location,
                                                   const Location& instance_location,
                                                   const EvaluationPathNode* path,
                                                   ValidationContext& context) const {
  return one_child_result(node_, instance, location, instance_location, path, context);
}

// The event carries the subschema's location, not the keyword's; this form is built from the node
// alone and is given no keyword location.
bool SingleAllOfValidator::trace(const json::Value& instance, const LazyLocation& location,
                                 TraceCallback callback, ValidationContext& context) const {
  const TraceAnswer answer = node_trace_answer(node_, instance, location, callback, context);
  return give_answer(context, report(callback, location, node_.location(), answer));
}

// Goes on after a failing subschema, so the list holds the errors of all of them, in schema order.
void AllOfValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                 const EvaluationPathNode* path, ValidationContext& context,
                                 ErrorList& errors) const {
  for (const SchemaNode& node : nodes_) {
    node_iter_errors(node, instance, location, path, context, errors);
  }
}

// Stops at the first subschema that fails. With no subschemas the loop is skipped and the instance
// is valid.
bool AllOfValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  for (const SchemaNode& node : nodes_) {
    if (!node_is_valid(node, instance, context)) return false;
  }
  return true;
}

// Returns the first failing subschema's own error, unwrapped, and leaves the later subschemas
// unchecked. Null means that all of them passed.
BoxedError AllOfValidator::validate(const json::Value& instance, const LazyLocation& location,
                                    const EvaluationPathNode* path,
                                    ValidationContext& context) const {
  for (const SchemaNode& node : nodes_) {
    if (BoxedError error = node_validate(node, instance, location, path, context)) return error;
  }
  return nullptr;
}

// Unlike is_valid and validate, this evaluates the remaining subschemas after one has failed, so
// the output covers them all.
EvaluationResult AllOfValidator::evaluate_at(const json::Value& instance,
                                             const LazyLocation& location,
                                             const Location& instance_location,
                                             const EvaluationPathNode* path,
                                             ValidationContext& context) const {
  ChildLinker children;
  for (const SchemaNode& node : nodes_) {
    push_child(children, node, instance, location, instance_location, path, context);
  }
  return result_of_children(children);
}

// The fold gathers the answers while the subschemas report their events; the keyword's own event
// comes last, because its outcome depends on all of them.
bool AllOfValidator::trace(const json::Value& instance, const LazyLocation& location,
                           TraceCallback callback, ValidationContext& context) const {
  AllHold all;
  trace_each(nodes_, instance, location, callback, context,
             [&](TraceAnswer answer) { all.add(answer); });
  return give_answer(context, report(callback, location, location_, all.answer()));
}

// ---- anyOf and oneOf ----

void BranchingValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                     const EvaluationPathNode* path, ValidationContext& context,
                                     ErrorList& errors) const {
  // Adds at most one error. What went wrong in the branches is carried inside that error, not
  // added to the list beside it.
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

bool SingleAnyOfValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  return node_is_valid(node_, instance, context);
}

// A passing instance costs one check and builds no errors. A failing one goes through the
// subschema twice, first for the verdict and then for its errors.
BoxedError SingleAnyOfValidator::validate(const json::Value& instance,
                                          const LazyLocation& location,
                                          const EvaluationPathNode* path,
                                          ValidationContext& context) const {
  if (node_is_valid(node_, instance, context)) return nullptr;
  // The one-element span gives the error the same shape as in the general form: a list of branches
  // that happens to have one entry.
  return any_of_error(location_, path, instance, location,
                      subschema_errors(std::span(&node_, 1), instance, location, path, context));
}

EvaluationResult SingleAnyOfValidator::evaluate_at(const json::Value& instance,
                                                   const LazyLocation& location,
                                                   const Location& instance_location,
                                                   const EvaluationPathNode* path,
                                                   ValidationContext& context) const {
  return one_child_result(node_, instance, location, instance_location, path, context);
}

bool SingleAnyOfValidator::trace(const json::Value& instance, const LazyLocation& location,
                                 TraceCallback callback, ValidationContext& context) const {
  const TraceAnswer answer = node_trace_answer(node_, instance, location, callback, context);
  return give_answer(context, report(callback, location, location_, answer));
}

// Tests branches in schema order and stops at the first match; with no branches the answer is
// false. The preselected form falls back on this scan when it cannot narrow the choice.
bool AnyOfValidator::scan_any_valid(const json::Value& instance,
                                    ValidationContext& context) const {
  for (const SchemaNode& node : nodes_) {
    if (node_is_valid(node, instance, context)) return true;
  }
  return false;
}

// is_valid and validate both get their verdict here. PreselectedAnyOfValidator supplies its own
// version of this step, so a change in how a match is found belongs here and not in those two.
bool AnyOfValidator::any_valid(const json::Value& instance, ValidationContext& context) const {
  return scan_any_valid(instance, context);
}

bool AnyOfValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  return any_valid(instance, context);
}

BoxedError AnyOfValidator::validate(const json::Value& instance, const LazyLocation& location,
                                    const EvaluationPathNode* path,
                                    ValidationContext& context) const {
  if (any_valid(instance, context)) return nullptr;
  // Errors are collected from all branches, even when a preselection settled the verdict by
  // testing one or none, so the error payload does not depend on which form was compiled.
  return any_of_error(location_, path, instance, location,
                      subschema_errors(nodes_, instance, location, path, context));
}

// Tests each branch directly instead of asking any_valid, because the output needs all the matches
// and not just the first. With three branches of which 0 and 2 match, the children are 0 and 2; if
// none matches, all three are evaluated to show why.
EvaluationResult AnyOfValidator::evaluate_at(const json::Value& instance,
                                             const LazyLocation& location,
                                             const Location& instance_location,
                                             const EvaluationPathNode* path,
                                             ValidationContext& context) const {
  if (nodes_.empty()) {
    // Nothing can be satisfied; say so rather than answer an invalid result with nothing in it.
    const BoxedError error = validate(instance, location, path, context);
    // With no branches no match can be found, so validate has returned an error and there is one
    // to dereference.
    return EvaluationResult::invalid_result({error_to_output_entry(*error)});
  }
  std::vector<std::size_t> valid;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (node_is_valid(nodes_[i], instance, context)) valid.push_back(i);
  }
  ChildLinker children;
  if (valid.empty()) {
    for (const SchemaNode& node : nodes_) {
      push_child(children, node, instance, location, instance_location, path, context);
    }
  } else {
    for (const std::size_t i : valid) {
      push_child(children, nodes_[i], instance, location, instance_location, path, context);
    }
  }
  return result_of_children(children);
}

// Branches after the first match are still traced, so each one reports an event before the keyword
// does.
bool AnyOfValidator::trace(const json::Value& instance, const LazyLocation& location,
                           TraceCallback callback, ValidationContext& context) const {
  SomeHolds some;
  trace_each(nodes_, instance, location, callback, context,
             [&](TraceAnswer answer) { some.add(answer); });
  return give_answer(context, report(callback, location, location_, some.answer()));
}

// Lets the instance pick the branch before any subschema runs. An index refers to nodes_, so the
// nodes must stay in the order of the array the preselection was built from.
bool PreselectedAnyOfValidator::any_valid(const json::Value& instance,
                                          ValidationContext& context) const {
  const Candidate candidate = select_candidate(preselection_, instance);
  switch (candidate.kind) {
    case Candidate::Kind::NoPreselection: return scan_any_valid(instance, context);
    // No branch can match, so the answer is false without running one.
    case Candidate::Kind::NoCandidate: return false;
    // The other branches are already ruled out, so this one's verdict is the keyword's.
    case Candidate::Kind::Index: return node_is_valid(nodes_[candidate.index], instance, context);
  }
  // Reached only if `kind` holds none of the enumerators; the full scan then still gives an
  // answer.
  return scan_any_valid(instance, context);
}

bool SingleOneOfValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  return node_is_valid(node_, instance, context);
}

// With a single branch "more than one" cannot occur, so a failure is reported as none valid.
BoxedError SingleOneOfValidator::validate(const json::Value& instance,
                                          const LazyLocation& location,
                                          const EvaluationPathNode* path,
                                          ValidationContext& context) const {
  if (node_is_valid(node_, instance, context)) return nullptr;
  return one_of_none_valid_error(
      location_, path, instance, location,
      subschema_errors(std::span(&node_, 1), instance, location, path, context));
}

EvaluationResult SingleOneOfValidator::evaluate_at(const json::Value& instance,
                                                   const LazyLocation& location,
                                                   const Location& instance_location,
                                                   const EvaluationPathNode* path,
                                                   ValidationContext& context) const {
  return one_child_result(node_, instance, location, instance_location, path, context);
}

// Reports two events, the branch's and then the keyword's, with the same answer, since the one
// branch alone decides the keyword.
bool SingleOneOfValidator::trace(const json::Value& instance, const LazyLocation& location,
                                 TraceCallback callback, ValidationContext& context) const {
  const TraceAnswer answer = node_trace_answer(node_, instance, location, callback, context);
  report(callback, location, node_.location(), answer);
  return give_answer(context, report(callback, location, location_, answer));
}

// Stops at the second match, because further ones cannot change the verdict. If branches 1, 3 and
// 4 of five match, the scan sets `first` to 1, sets `second` at index 3 and never tests branch 4.
// So `second` says that another match exists, not which one or how many.
OneOfScan OneOfValidator::scan_all(const json::Value& instance, ValidationContext& context) const {
  OneOfScan found;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (!node_is_valid(nodes_[i], instance, context)) continue;
    // Tests whether an index is present, not its value, so a match at index 0 counts like any
    // other.
    if (found.first) {
      found.second = true;
      break;
    }
    found.first = i;
  }
  return found;
}

// is_valid, validate and evaluate_at all start from this step, and the preselected form replaces
// it with its own.
OneOfScan OneOfValidator::scan(const json::Value& instance, ValidationContext& context) const {
  return scan_all(instance, context);
}

bool OneOfValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  const OneOfScan found = scan(instance, context);
  return found.first.has_value() && !found.second;
}

// The scan tells the two failures apart: no `first` means nothing matched, and `second` means too
// much did. Both errors carry the lists of all branches, so the branches are run again in full
// once the scan has failed.
BoxedError OneOfValidator::validate(const json::Value& instance, const LazyLocation& location,
                                    const EvaluationPathNode* path,
                                    ValidationContext& context) const {
  const OneOfScan found = scan(instance, context);
  if (found.first && !found.second) return nullptr;
  SubschemaErrors branches = subschema_errors(nodes_, instance, location, path, context);
  if (!found.first) {
    return one_of_none_valid_error(location_, path, instance, location, std::move(branches));
  }
  return one_of_several_valid_error(location_, path, instance, location, std::move(branches));
}

// Three outcomes, three outputs: with no match all branches are shown, with one match only that
// branch, and with several only the branches that matched, plus an entry giving the reason.
EvaluationResult OneOfValidator::evaluate_at(const json::Value& instance,
                                             const LazyLocation& location,
                                             const Location& instance_location,
                                             const EvaluationPathNode* path,
                                             ValidationContext& context) const {
  const OneOfScan found = scan(instance, context);
  ChildLinker children;
  if (!found.first) {
    for (const SchemaNode& node : nodes_) {
      push_child(children, node, instance, location, instance_location, path, context);
    }
    // Marked invalid outright rather than through the children, so an empty array of subschemas
    // fails here too.
    EvaluationResult result = EvaluationResult::invalid_result({});
    children.finish(result);
    return result;
  }
  if (!found.second) {
    return one_child_result(nodes_[*found.first], instance, location, instance_location, path,
                            context);
  }
  // Several match: the output keeps only the subschemas that matched, and says why it failed.
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    // The scan stopped at its second match, so the remaining branches have to be tested now. The
    // first match is already known and skips the check.
    if (i != *found.first && !node_is_valid(nodes_[i], instance, context)) continue;
    EvaluationNode child =
        evaluate_child_node(nodes_[i], instance, location, instance_location, path, context);
    if (child.valid) children.push(context.arena(), std::move(child));
  }
  // All the children kept here are valid, so result_of_children would call the whole result valid.
  // The failure and its reason have to be set by hand.
  EvaluationResult result =
      EvaluationResult::invalid_result({OutputEntry{"oneOf", "more than one subschema succeeded"}});
  children.finish(result);
  return result;
}

bool OneOfValidator::trace(const json::Value& instance, const LazyLocation& location,
                           TraceCallback callback, ValidationContext& context) const {
  // Two decided successes fail whatever the undecided branches answer; otherwise an undecided
  // branch leaves the count open.
  std::size_t valid_count = 0;
  bool open = false;
  trace_each(nodes_, instance, location, callback, context, [&](TraceAnswer answer) {
    valid_count += answer.satisfied() ? 1 : 0;
    open = open || answer.undecided;
  });
  // Order matters: the count is looked at before the open flag. Two satisfied and one undecided
  // give false; one satisfied and one undecided stay open; one satisfied with the rest failed
  // gives true; none satisfied and none undecided gives false.
  const TraceAnswer answer = valid_count > 1 ? TraceAnswer::decided(false)
                             : open          ? TraceAnswer::open()
                                             : TraceAnswer::decided(valid_count == 1);
  return give_answer(context, report(callback, location, location_, answer));
}

// Answers in the same form as scan_all, so the callers need not know that branches were skipped.
// `second` can be true only when the full scan ran, since a preselected index leaves no other
// branch that could match.
OneOfScan PreselectedOneOfValidator::scan(const json::Value& instance,
                                          ValidationContext& context) const {
  const Candidate candidate = select_candidate(preselection_, instance);
  switch (candidate.kind) {
    case Candidate::Kind::NoPreselection: return scan_all(instance, context);
    // An empty result means that nothing matched, so validate goes on to report the none-valid
    // error with the errors of all branches.
    case Candidate::Kind::NoCandidate: return {};
    case Candidate::Kind::Index:
      if (node_is_valid(nodes_[candidate.index], instance, context)) {
        return {candidate.index, false};
      }
      return {};
  }
  return scan_all(instance, context);
}

// ---- compile ----

CompileResult compile_all_of(const CompileContext& context, const json::Value&,
                             const json::Value& value) {
  const json::Array* elements = value.if_array();
  if (elements == nullptr) {
    return core::fail(
        keyword_value_type_error(context.location(), "allOf", value, numbers::JsonType::Array));
  }
  const CompileContext keyword_context = context.child("allOf");
  // The single form saves the loop, and its errors and trace event come from the subschema. An
  // empty array does not qualify and becomes an AllOfValidator without nodes, which accepts any
  // instance.
  if (elements->size() == 1) {
    auto node = compile_child_schema(keyword_context.child(std::uint64_t{0}), elements->front());
    if (!node) return core::fail(std::move(node.error()));
    return BoxedValidator(std::make_unique<SingleAllOfValidator>(std::move(*node)));
  }
  auto nodes = compile_subschema_array(keyword_context, *elements);
  if (!nodes) return core::fail(std::move(nodes.error()));
  return BoxedValidator(
      std::make_unique<AllOfValidator>(std::move(*nodes), keyword_context.location()));
}

// Picks among three validators: the single form for one element, the preselected form when a
// preselection can be built, and the plain scan otherwise. An empty array compiles as well, but
// gives a validator that no instance satisfies.
CompileResult compile_any_of(const CompileContext& context, const json::Value&,
                             const json::Value& value) {
  const json::Array* elements = value.if_array();
  if (elements == nullptr) {
    return core::fail(
        keyword_value_type_error(context.location(), "anyOf", value, numbers::JsonType::Array));
  }
  const CompileContext keyword_context = context.child("anyOf");
  if (elements->size() == 1) {
    auto node = compile_child_schema(keyword_context.child(std::uint64_t{0}), elements->front());
    if (!node) return core::fail(std::move(node.error()));
    return BoxedValidator(
        std::make_unique<SingleAnyOfValidator>(std::move(*node), keyword_context.location()));
  }
  auto nodes = compile_subschema_array(keyword_context, *elements);
  if (!nodes) return core::fail(std::move(nodes.error()));
  // Built from the raw schema elements, not from the compiled nodes, and only after these
  // compiled, so a broken subschema is reported first. The positions in `elements` and `nodes`
  // must agree, because the preselection answers with an index.
  if (auto preselection = build_subschema_preselection(keyword_context, *elements)) {
    return BoxedValidator(std::make_unique<PreselectedAnyOfValidator>(
        std::move(*nodes), std::move(*preselection), keyword_context.location()));
  }
  return BoxedValidator(
      std::make_unique<AnyOfValidator>(std::move(*nodes), keyword_context.location()));
}

CompileResult compile_one_of_keyword(const CompileContext& context, const json::Value&,
                                     const json::Value& value) {
  // Handles just the one-element array. Other values, including those that are not arrays, go on
  // to compile_one_of, which also reports the type error.
  if (const json::Array* elements = value.if_array(); elements && elements->size() == 1) {
    const CompileContext keyword_context = context.child("oneOf");
    auto node = compile_child_schema(keyword_context.child(std::uint64_t{0}), elements->front());
    if (!node) return core::fail(std::move(node.error()));
    return BoxedValidator(
        std::make_unique<SingleOneOfValidator>(std::move(*node), keyword_context.location()));
  }
  return compile_one_of(context, value);
}

// Does not look for the one-element case, so a direct call with such an array yields the general
// or the preselected validator, never SingleOneOfValidator.
CompileResult compile_one_of(const CompileContext& context, const json::Value& value) {
  const json::Array* elements = value.if_array();
  if (elements == nullptr) {
    return core::fail(
        keyword_value_type_error(context.location(), "oneOf", value, numbers::JsonType::Array));
  }
  const CompileContext keyword_context = context.child("oneOf");
  auto nodes = compile_subschema_array(keyword_context, *elements);
  if (!nodes) return core::fail(std::move(nodes.error()));
  // `nodes` is moved inside the branch only, so it is still intact for the plain validator when no
  // preselection can be built.
  if (auto preselection = build_subschema_preselection(keyword_context, *elements)) {
    return BoxedValidator(std::make_unique<PreselectedOneOfValidator>(
        std::move(*nodes), std::move(*preselection), keyword_context.location()));
  }
  return BoxedValidator(
      std::make_unique<OneOfValidator>(std::move(*nodes), keyword_context.location()));
}

}  // namespace kestrova::validator::keywords
