// "if" / "then" / "else": the instance must satisfy "then" when it satisfies "if", else "else"; a
// missing branch always passes. One validator, built for "if", holds the branches the schema
// object has (a variant per combination); "then" and "else" get none of their own, and "if"
// without either gets none at all.
//
// The "if" subschema is only asked whether it holds: its errors are never reported. For coverage
// the conditional is a decision: "if" is traced in full and reported Satisfied or Violated, then
// only the branch taken is traced and reported; the other branch reports nothing. When "if" is
// undecided (a given-up pattern match), both branches are reported not evaluated, untraced.
#pragma once

#include "validator/keywords/applicator.h"

namespace kestrova::validator::keywords {

template <bool HasThen, bool HasElse>
class ConditionalValidator final : public ApplicatorValidator {
  static_assert(HasThen || HasElse, "\"if\" without a branch has no validator");

 public:
  // `then_node` or `else_node` is ignored when the variant has no such branch.
  ConditionalValidator(SchemaNode if_node, SchemaNode then_node, SchemaNode else_node) noexcept
      : if_(std::move(if_node)), then_(std::move(then_node)), else_(std::move(else_node)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override {
    if (const SchemaNode* branch = branch_for(instance, context)) {
      node_iter_errors(*branch, instance, location, path, context, errors);
    }
  }
  bool is_valid(const json::Value& instance, ValidationContext& context) const override {
    const SchemaNode* branch = branch_for(instance, context);
    return branch == nullptr || node_is_valid(*branch, instance, context);
  }
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override {
    const SchemaNode* branch = branch_for(instance, context);
    return branch ? node_validate(*branch, instance, location, path, context) : nullptr;
  }
  const Location& keyword_location() const override { return if_.location(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override {
    const TraceAnswer condition = report(callback, location, if_.location(),
                                         node_trace_answer(if_, instance, location, callback, context));
    if (condition.undecided) {
      // Which branch applies is open: neither is traced, each is not evaluated.
      if (const SchemaNode* branch = then_branch()) {
        callback(TraceEvent{location, branch->location(), TraceOutcome::NotEvaluated});
      }
      if (const SchemaNode* branch = else_branch()) {
        callback(TraceEvent{location, branch->location(), TraceOutcome::NotEvaluated});
      }
      return give_answer(context, TraceAnswer::open());
    }
    const SchemaNode* branch = condition.valid ? then_branch() : else_branch();
    if (branch == nullptr) return true;
    return give_answer(context, report(callback, location, branch->location(),
                                       node_trace_answer(*branch, instance, location, callback, context)));
  }

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override {
    ChildLinker children;
    EvaluationNode condition =
        evaluate_child_node(if_, instance, location, instance_location, path, context);
    const SchemaNode* branch = nullptr;
    if (condition.valid) {
      children.push(context.arena(), std::move(condition));
      branch = then_branch();
    } else {
      branch = else_branch();  // the failed condition's node is dropped
    }
    if (branch != nullptr) {
      push_child(children, *branch, instance, location, instance_location, path, context);
    }
    EvaluationResult result = children.all_valid() ? EvaluationResult::valid_result()
                                                   : EvaluationResult::invalid_result({});
    children.finish(result);
    return result;
  }

 private:
  const SchemaNode* then_branch() const noexcept { return HasThen ? &then_ : nullptr; }
  const SchemaNode* else_branch() const noexcept { return HasElse ? &else_ : nullptr; }
  const SchemaNode* branch_for(const json::Value& instance, ValidationContext& context) const {
    return node_is_valid(if_, instance, context) ? then_branch() : else_branch();
  }

  SchemaNode if_;
  SchemaNode then_;
  SchemaNode else_;
};

using IfThenValidator = ConditionalValidator<true, false>;
using IfElseValidator = ConditionalValidator<false, true>;
using IfThenElseValidator = ConditionalValidator<true, true>;

// No validator when the parent has neither "then" nor "else".
[[nodiscard]] CompileResult compile_if(const CompileContext& context, const json::Value& parent,
                                       const json::Value& value);

}  // namespace kestrova::validator::keywords
