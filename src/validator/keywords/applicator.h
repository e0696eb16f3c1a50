// What the applicator keywords (allOf, anyOf, oneOf, not, if, dependencies) share: the base of
// their validators, the branch errors of anyOf and oneOf, and the compile steps every one of them
// takes for a subschema.
//
// Applicators never descend into the instance: each call they make on a subschema, and each trace
// event they report, carries the instance location they were given. When tracing they never stop
// early (coverage needs every keyword's outcome); is_valid, validate and evaluate do.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "validator/compiler/compile_context.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator::keywords {

using SchemaNodes = std::vector<SchemaNode>;

// Applies to every instance, is no reference, and evaluates at a concrete instance location: the
// one the enclosing node already built, or the LazyLocation materialised once.
class ApplicatorValidator : public KeywordValidator {
 public:
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location& instance_location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const final {
    return evaluate_at(instance, location, instance_location, path, context);
  }
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const final {
    return evaluate_at(instance, location, materialize_location(location), path, context);
  }
  std::optional<ReferenceTarget> reference_target() const final { return std::nullopt; }
  bool applies_to(const json::Value&) const override { return true; }

 protected:
  [[nodiscard]] virtual EvaluationResult evaluate_at(const json::Value& instance,
                                                     const LazyLocation& location,
                                                     const Location& instance_location,
                                                     const EvaluationPathNode* path,
                                                     ValidationContext& context) const = 0;
};

// Evaluates `node` as one child of the result being built and links it after the previous one.
void push_child(ChildLinker& children, const SchemaNode& node, const json::Value& instance,
                const LazyLocation& location, const Location& instance_location,
                const EvaluationPathNode* path, ValidationContext& context);

// Reports one event and passes `valid` through.
inline bool report(TraceCallback callback, const LazyLocation& location, const Location& keyword,
                   bool valid) {
  callback(TraceEvent{location, keyword, valid ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  return valid;
}

// Reports one event with the answer's outcome (NotEvaluated when undecided) and passes the answer
// through.
inline TraceAnswer report(TraceCallback callback, const LazyLocation& location,
                          const Location& keyword, TraceAnswer answer) {
  callback(TraceEvent{location, keyword, answer.outcome()});
  return answer;
}

// Every error of every subschema, one list per subschema in order: the payload of the anyOf and
// oneOf errors. Like every error below the front door they borrow the instance; the driver owns
// the whole tree once (into_owned_error), so a chain of anyOf errors n deep is not copied n times.
[[nodiscard]] SubschemaErrors subschema_errors(std::span<const SchemaNode> nodes,
                                               const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext& context);

// The "anyOf" error over the branch errors.
[[nodiscard]] BoxedError any_of_error(const Location& keyword_location,
                                      const EvaluationPathNode* path, const json::Value& instance,
                                      const LazyLocation& location, SubschemaErrors branches);
[[nodiscard]] BoxedError one_of_none_valid_error(const Location& keyword_location,
                                                 const EvaluationPathNode* path,
                                                 const json::Value& instance,
                                                 const LazyLocation& location,
                                                 SubschemaErrors branches);
[[nodiscard]] BoxedError one_of_several_valid_error(const Location& keyword_location,
                                                    const EvaluationPathNode* path,
                                                    const json::Value& instance,
                                                    const LazyLocation& location,
                                                    SubschemaErrors branches);

// ---- compile steps ----

// The compile error of a keyword value of the wrong JSON type: the value as instance at the empty
// location, the keyword's Location as keyword location and evaluation path.
[[nodiscard]] BoxedCompileError keyword_value_type_error(const Location& context_location,
                                                  std::string_view keyword,
                                                  const json::Value& value,
                                                  numbers::JsonType expected);

// `subschema` compiled in `context` (already the subschema's child context) under the draft its
// own "$schema" names, else the context's.
[[nodiscard]] core::Result<SchemaNode, BoxedCompileError> compile_child_schema(
    const CompileContext& context, const json::Value& subschema);

// Every element of a subschema array, under the contexts of its indexes; the first failure wins.
[[nodiscard]] core::Result<SchemaNodes, BoxedCompileError> compile_subschema_array(
    const CompileContext& keyword_context, const json::Array& elements);

}  // namespace kestrova::validator::keywords
