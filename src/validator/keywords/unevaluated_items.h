// "unevaluatedItems": its subschema applied to every item of an array that no other keyword
// evaluated (see evaluated_items.h for how those items are found).
//
// Every operation first marks the evaluated items, one flag per item owned by the call, then checks
// the rest. is_valid and validate let the keyword's own subschema mark items during the marking
// (the outcome is the same and nested records need it); evaluate and trace do not, so that each
// remaining item gets its own child node and its own events.
#pragma once

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/applicator.h"
#include "validator/keywords/evaluated_items.h"

namespace kestrova::validator::keywords {

class UnevaluatedItemsValidator final : public ApplicatorValidator {
 public:
  UnevaluatedItemsValidator(ItemsValidators validators, Location location) noexcept
      : validators_(std::move(validators)), location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  const Location& keyword_location() const override { return location_; }
  bool applies_to(const json::Value& instance) const override { return instance.is_array(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const ItemsValidators& validators() const noexcept { return validators_; }

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  [[nodiscard]] std::vector<char> remaining(const json::Array& items, const json::Value& instance,
                                            ValidationContext& context, bool consult_own) const;

  ItemsValidators validators_;
  Location location_;
};

[[nodiscard]] CompileResult compile_unevaluated_items_keyword(const CompileContext& context,
                                                              const json::Value& parent,
                                                              const json::Value& value);

}  // namespace kestrova::validator::keywords
