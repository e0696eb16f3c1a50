// A keyword registered by name in the validation options, wrapped so that it takes part in
// validation, evaluation and tracing like a built-in keyword.
//
// The keyword object sees only the instance, so the errors it returns are reshaped here: the kind
// and payload stay (a custom kind takes the registered name as its keyword), while the instance,
// its location and the keyword location become those of this call and this schema; whatever
// else the object put into its error is dropped. An annotation-only keyword never fails, yet its
// check still decides the trace outcome, so coverage shows whether values met it.
#pragma once

#include <string>

#include "validator/keywords/leaf.h"
#include "validator/node/options.h"

namespace kestrova::validator::keywords {

class RegisteredKeywordValidator final : public LeafKeywordValidator {
 public:
  RegisteredKeywordValidator(std::string name, BoxedCustomKeyword keyword, Location location)
      : LeafKeywordValidator(std::move(location)),
        name_(std::move(name)),
        keyword_(std::move(keyword)) {}

  [[nodiscard]] const std::string& name() const noexcept { return name_; }

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  bool applies_to(const json::Value&) const override { return true; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  [[nodiscard]] BoxedError reshape(BoxedError error, const json::Value& instance,
                                   const LazyLocation& location) const;

  std::string name_;
  BoxedCustomKeyword keyword_;
};

}  // namespace kestrova::validator::keywords
