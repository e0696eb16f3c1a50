// The front door of the validator: compiling a schema into a Validator and running it.
//
// This file's external interface is just `ValidationOptions` (options.h, included here), `Validator`
// with its four ways to run an instance (is_valid, validate, iter_errors, trace; structured
// evaluation runs through `evaluate_schema_node` on `root()`), `compile_validator` (from a schema
// alone) and `build_validator` (from a schema already in a registry). Everything else the compile
// uses is internal to the validator library: the compile context and the one recursion keywords
// use (compile_context.h), the keyword dispatch (dispatch.h), the keyword files.
//
// `build_validator` settles the base URI, checks that the options support every custom vocabulary
// the schema's meta-schema requires, creates the build's shared state, compiles the root and then
// drains the queue of reference targets that the reference compile put aside instead of compiling
// them in place. When it returns every reference is resolved and every target compiled; nothing is
// resolved or compiled during validation. The Validator keeps nothing of the options, the registry
// or the schema document: what its keywords need they hold themselves.
//
// `compile_validator` is the whole road for callers that start from a schema alone: draft, registry
// (with the options' retriever and any parent registry), then `build_validator`.
#pragma once

#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/node/error.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/registry.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator {

using referencing::Draft;

class Validator {
 public:
  // `steps_per_value`: see trace_steps_per_value (0: no bound known).
  Validator(std::vector<SchemaNode> deferred_nodes, SchemaNode root, Draft draft, std::uint64_t steps_per_value = 0)
      : deferred_nodes_(std::move(deferred_nodes)), root_(std::move(root)), draft_(draft),
        steps_per_value_(steps_per_value) {}

  [[nodiscard]] const std::vector<SchemaNode>& deferred_nodes() const noexcept {
    return deferred_nodes_;
  }
  [[nodiscard]] const SchemaNode& root() const noexcept { return root_; }
  [[nodiscard]] Draft draft() const noexcept { return draft_; }

  // Each call uses a fresh ValidationContext; a Validator may serve many threads at once. Every
  // call is held to a budget of steps (EvaluationBudget, validation_context.h: these three take one
  // per reference followed that may lead one value to a target again, and per record an
  // unevaluated keyword's walk enters); past it the value
  // is not evaluated, and `*given_up` (when given) is set: is_valid then answers true (the answer
  // is open, as trace's is), validate and iter_errors one error saying so (as a structured
  // evaluation's root does).
  [[nodiscard]] bool is_valid(const json::Value& instance, bool* given_up = nullptr) const;
  // The first error, owned.
  [[nodiscard]] BoxedError validate(const json::Value& instance, bool* given_up = nullptr) const;
  // Every error, owned.
  [[nodiscard]] ErrorList iter_errors(const json::Value& instance, bool* given_up = nullptr) const;
  bool trace(const json::Value& instance, TraceCallback callback) const;
  // trace's answer for the root, undecided when it rests on a pattern match the engine gave up, or
  // when the call ran past its budget of steps (EvaluationBudget, validation_context.h): then the
  // events it reported are some of the value's, not all, and `*given_up` (when given) is set. (trace
  // answers true for an undecided root.)
  [[nodiscard]] TraceAnswer trace_answer(const json::Value& instance, TraceCallback callback,
                                         bool* given_up = nullptr) const;
  // Whether a trace of `instance` is sure to stay within its budget of steps, by the bound the
  // compile found (trace_steps_per_value) and the values of `instance` (each part and each
  // property name), which every node applies to at most once: a caller may then use its events as
  // they come, knowing the trace will not be given up. False where no bound is known.
  [[nodiscard]] bool trace_stays_within_budget(const json::Value& instance) const;

 private:
  std::vector<SchemaNode> deferred_nodes_;
  SchemaNode root_;
  Draft draft_;
  std::uint64_t steps_per_value_ = 0;
};

// The most steps (EvaluationBudget) a trace against `schema` takes per value of the instance, where
// no subschema can apply to one value twice: a document without references, whose every schema node
// applies at most once to each value (each part of the instance, each property name), taking a step
// for itself and one per keyword. Counts every value of the document once and every member twice
// (a keyword and what its entry may add), which is at least that. 0 when the document holds a
// reference keyword anywhere ("$ref", "$dynamicRef", "$recursiveRef") or an unevaluated keyword
// (whose walk asks the subschemas it follows again): no bound then.
[[nodiscard]] std::uint64_t trace_steps_per_value(const json::Value& schema);

// `registry` must hold `schema` (see prepare_registry). Options, schema and registry stay the
// caller's.
[[nodiscard]] core::Result<Validator, BoxedCompileError> build_validator(
    const ValidationOptions& options, const json::Value& schema, Draft draft,
    const referencing::Registry& registry);

// Draft (options, else the schema's "$schema", else 2020-12), registry, then build_validator.
[[nodiscard]] core::Result<Validator, BoxedCompileError> compile_validator(
    const ValidationOptions& options, const json::Value& schema);

}  // namespace kestrova::validator
