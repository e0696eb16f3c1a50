// The common shape of a leaf keyword validator: an assertion that looks at one instance and owns no
// subschemas. A family supplies its validity test (`is_valid`), its error (`validate`) and which
// instances it constrains (`applies_to`); everything else follows from those.
//
// trace: NotApplicable (answer true) for an instance the keyword does not constrain, else
// Satisfied or Violated by the validity test; exactly one event, and no error or Location built.
#pragma once

#include "json/value.h"
#include "validator/node/keyword_validator.h"

namespace kestrova::validator::keywords {

[[nodiscard]] inline bool applies_to_objects(const json::Value& v) noexcept { return v.is_object(); }
[[nodiscard]] inline bool applies_to_arrays(const json::Value& v) noexcept { return v.is_array(); }
[[nodiscard]] inline bool applies_to_strings(const json::Value& v) noexcept { return v.is_string(); }
// Every number, integral or not.
[[nodiscard]] inline bool applies_to_numbers(const json::Value& v) noexcept { return v.is_number(); }
[[nodiscard]] inline bool applies_to_all(const json::Value&) noexcept { return true; }

class LeafKeywordValidator : public KeywordValidator {
 public:
  explicit LeafKeywordValidator(Location location) noexcept : location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location& instance_location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  std::optional<ReferenceTarget> reference_target() const final { return std::nullopt; }
  const Location& keyword_location() const final { return location_; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 protected:
  Location location_;
};

// The trace of a leaf, for a final family's own `trace` (with itself as `Family`): its range and
// its validity test are called as the family's own, not through the vtable, and inlined where
// they are seen. The same event as LeafKeywordValidator::trace.
template <class Family>
bool trace_leaf(const Family& self, const json::Value& instance, const LazyLocation& location,
                TraceCallback callback, ValidationContext& context) {
  if (!self.Family::applies_to(instance)) {
    callback(TraceEvent{location, self.keyword_location(), TraceOutcome::NotApplicable});
    return true;
  }
  const bool valid = self.Family::is_valid(instance, context);
  callback(TraceEvent{location, self.keyword_location(), valid ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  return valid;
}

}  // namespace kestrova::validator::keywords
