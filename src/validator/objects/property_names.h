// "propertyNames": every member name of an object instance, as a JSON string, must satisfy a
// subschema. `false` admits only the empty object; `true` and values of other types build nothing.
//
// Errors of the subschema are wrapped into one "propertyNames" error each, whose instance is the
// whole object and whose inner error owns its name. Trace runs every keyword of the subschema on
// every name at the object's own location, then reports the keyword: NotApplicable for the empty
// object (the false form reports Satisfied there).
#pragma once

#include "validator/compiler/compile_context.h"
#include "validator/objects/property_table.h"

namespace kestrova::validator::objects {

class PropertyNamesValidator final : public ObjectKeywordValidator {
 public:
  explicit PropertyNamesValidator(SchemaNode node) noexcept : node_(std::move(node)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  const Location& keyword_location() const override { return node_.location(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  SchemaNode node_;
};

class PropertyNamesFalseValidator final : public ObjectKeywordValidator {
 public:
  explicit PropertyNamesFalseValidator(Location location) noexcept
      : location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  const Location& keyword_location() const override { return location_; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  Location location_;
};

[[nodiscard]] CompileResult compile_property_names(const CompileContext& context,
                                                   const json::Value& parent,
                                                   const json::Value& value);

}  // namespace kestrova::validator::objects
