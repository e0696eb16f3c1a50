// The validator of the literal schema `false`: it fails every instance and reports no trace event.
#pragma once

#include "validator/node/keyword_validator.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator {

class FalseSchemaValidator final : public KeywordValidator {
 public:
  // `location` is the false schema's own Location (no keyword name joined).
  explicit FalseSchemaValidator(Location location) noexcept : location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location& instance_location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  std::optional<ReferenceTarget> reference_target() const override { return std::nullopt; }
  const Location& keyword_location() const override { return location_; }
  bool applies_to(const json::Value&) const override { return true; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  Location location_;
};

// The boolean node of `true` (no validator) or `false` at `location`.
[[nodiscard]] SchemaNode boolean_schema_node(bool value, Location location,
                                             AbsoluteLocation absolute = {});

}  // namespace kestrova::validator
