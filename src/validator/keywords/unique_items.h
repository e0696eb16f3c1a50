// The "uniqueItems" keyword: with the value true, no two items of an array instance may be equal
// under JSON equality with exact numbers ([1, 1.0] has duplicates). Only arrays are constrained;
// other instances are valid and trace NotApplicable.
#pragma once

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/leaf.h"

namespace kestrova::validator::keywords {

class UniqueItemsValidator final : public LeafKeywordValidator {
 public:
  using LeafKeywordValidator::LeafKeywordValidator;

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override { return applies_to_arrays(instance); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;
};

// The validator of a "uniqueItems" value in the schema object at `context_location`: one for true,
// and nullptr (no validator, no error) for false or a value of any other kind, which the keyword
// ignores.
[[nodiscard]] BoxedValidator compile_unique_items(const Location& context_location,
                                                  const json::Value& value);

// The keyword compile function: a null box for anything but true.
[[nodiscard]] CompileResult compile_unique_items(const CompileContext& context,
                                                 const json::Value& parent,
                                                 const json::Value& value);

}  // namespace kestrova::validator::keywords
