// "unevaluatedProperties": the subschema applies to the members of an object instance that no
// other keyword of the schema object evaluated (see evaluated_properties.h for what counts).
//
// is_valid and validate let the own subschema count as evaluating the members it accepts, so that
// only the failing members remain; evaluate and trace leave it out and apply the subschema to
// every unevaluated member, so that its keywords report for each of them. Trace reports the
// subschema's events per unevaluated member (at the member's location) and the keyword's own event
// last.
#pragma once

#include <memory>

#include "validator/compile_context.h"
#include "validator/objects/evaluated_properties.h"
#include "validator/objects/property_table.h"

namespace kestrova::validator::objects {

class UnevaluatedPropertiesValidator final : public ObjectKeywordValidator {
 public:
  UnevaluatedPropertiesValidator(std::shared_ptr<const PropertyCell> record, Location location)
      : record_(std::move(record)), location_(std::move(location)) {}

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

  // The cell of the schema object's record.
  [[nodiscard]] const std::shared_ptr<const PropertyCell>& record_cell() const noexcept {
    return record_;
  }

 private:
  [[nodiscard]] const PropertyValidators& record() const { return record_->filled(); }
  [[nodiscard]] EvaluatedNames collect(const json::Object& object, const json::Value& instance,
                                       ValidationContext& context, bool consult_own) const;

  std::shared_ptr<const PropertyCell> record_;  // owns the cells it reaches but those it borrows
  Location location_;
};

[[nodiscard]] CompileResult compile_unevaluated_properties_keyword(const CompileContext& context,
                                                                   const json::Value& parent,
                                                                   const json::Value& value);

}  // namespace kestrova::validator::objects
