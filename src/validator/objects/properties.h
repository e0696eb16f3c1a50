// "properties": each member of an object instance that the schema declares must satisfy the
// declared subschema; undeclared members are not this keyword's business.
//
// Three forms: a listed table (below 15 names), a hashed one (15 and more), and the listed table
// fused with a sibling "required" of two distinct names, which checks both keywords in one pass
// while reporting each keyword (and each of the two names) by itself. With "additionalProperties"
// false or a schema beside it, the fused object validators check "properties" instead.
//
// Trace reports, per declared property, the events of its subschema (at the member's location)
// and then one event at the property's Location (at the object's location): NotApplicable when the
// object lacks it. The keyword's own event comes last: NotApplicable when no declared property is
// present.
#pragma once

#include <array>

#include "validator/compiler/compile_context.h"
#include "validator/objects/property_table.h"

namespace kestrova::validator::objects {

// The listed and the hashed form (by the form of the table).
class PropertiesValidator : public ObjectKeywordValidator {
 public:
  PropertiesValidator(PropertyTable table, Location location) noexcept
      : table_(std::move(table)), location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  const Location& keyword_location() const final { return location_; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const PropertyTable& table() const noexcept { return table_; }

 protected:
  // The per-property events and the keyword's event; answers whether every present node held.
  bool trace_properties(const json::Object& object, const LazyLocation& location,
                        TraceCallback callback, ValidationContext& context) const;
  // The declared properties `object` has, as a member walk (property_table.h).
  [[nodiscard]] auto present_walk(const json::Object& object) const;

  PropertyTable table_;
  Location location_;
};

class RequiredPropertiesValidator final : public PropertiesValidator {
 public:
  RequiredPropertiesValidator(PropertyTable table, Location properties_location,
                              std::array<FingerprintedName, 2> required_names,
                              Location required_location, AbsoluteLocation required_absolute)
      : PropertiesValidator(std::move(table), std::move(properties_location)),
        required_names_(std::move(required_names)),
        required_location_(std::move(required_location)),
        required_absolute_(std::move(required_absolute)),
        required_items_{join_location_index(required_location_, 0),
                        join_location_index(required_location_, 1)} {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const Location& required_location() const noexcept { return required_location_; }

 private:
  [[nodiscard]] BoxedError missing_error(const json::Value& instance, const LazyLocation& location,
                                         const EvaluationPathNode* path,
                                         const std::string& name) const;

  std::array<FingerprintedName, 2> required_names_;
  Location required_location_;
  AbsoluteLocation required_absolute_;
  std::array<Location, 2> required_items_;  // …/required/0 and …/required/1, for trace
};

// The table of the "properties" value `declared` of the schema at `context`, each subschema
// compiled at …/properties/<name>.
[[nodiscard]] core::Result<PropertyTable, BoxedCompileError> build_property_table(
    const CompileContext& context, const json::Object& declared);

[[nodiscard]] CompileResult compile_properties(const CompileContext& context,
                                               const json::Value& parent,
                                               const json::Value& value);

// Whether "additionalProperties" beside the keyword takes "properties" and "patternProperties"
// into a fused validator.
[[nodiscard]] bool fused_by_additional_properties(const CompileContext& context,
                                                  const json::Object& parent);

}  // namespace kestrova::validator::objects
