// "not": valid when the one subschema is not. The keyword's value is kept as written, for the
// error's message. The subschema's Location (…/not) is the keyword's own, so trace reports the
// subschema's keywords as they are and then one inverted event at that Location; evaluate gives
// no child node, since the subschema's own errors say nothing about why "not" failed.
#pragma once

#include "validator/keywords/applicator.h"

namespace kestrova::validator::keywords {

class NotValidator final : public ApplicatorValidator {
 public:
  NotValidator(json::Value schema, SchemaNode node) noexcept
      : schema_(std::move(schema)), node_(std::move(node)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  const Location& keyword_location() const override { return node_.location(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  json::Value schema_;
  SchemaNode node_;
};

[[nodiscard]] CompileResult compile_not(const CompileContext& context, const json::Value& parent,
                                        const json::Value& value);

}  // namespace kestrova::validator::keywords
