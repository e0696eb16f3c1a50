// A keyword the caller registered in the validation options, wrapped as a KeywordValidator. The
// factory's keyword object does the checking; this wrapper gives it a Location, applies it to every
// instance, and honours `annotation_only` (never fails, while trace still reports the outcome).
#pragma once

#include <string>

#include "validator/keywords/leaf.h"
#include "validator/options.h"

namespace kestrova::validator::keywords {

class CustomKeywordValidator final : public LeafKeywordValidator {
 public:
  CustomKeywordValidator(std::string name, BoxedCustomKeyword keyword, Location location)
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
  bool applies_to(const json::Value&) const override { return true; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  std::string name_;
  BoxedCustomKeyword keyword_;
};

}  // namespace kestrova::validator::keywords
