// The "type" keyword: one JSON type (SingleTypeValidator) or a set of them (MultipleTypeValidator).
//
// Both come in a draft-4 form, where a number is an integer only when spelled as one (1.0 is not),
// and a form for later drafts, where an integral value is enough (1.0 is). The single-type
// validator stores nothing but its Location: the type is fixed by its class.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.h"
#include "validator/compiler/compile_context.h"
#include "json/value.h"
#include "validator/keywords/leaf.h"
#include "validator/numbers/json_type.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::keywords {

enum class IntegerRule : std::uint8_t {
  Spelling,  // draft 4
  Value,     // draft 6 and later
};

enum class SingleTypeKind : std::uint8_t {
  Null,
  Boolean,
  IntegerBySpelling,
  IntegerByValue,
  Number,
  String,
  Array,
  Object,
};

// The JSON type flags `instance` counts as under `rule` (a number is also an integer when the rule
// says so).
[[nodiscard]] numbers::JsonTypeSet instance_type_mask(const json::Value& instance,
                                                      IntegerRule rule) noexcept;

template <SingleTypeKind Kind>
class SingleTypeValidator final : public LeafKeywordValidator {
 public:
  using LeafKeywordValidator::LeafKeywordValidator;

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  bool applies_to(const json::Value&) const override { return true; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;
  [[nodiscard]] static numbers::JsonType expected_type() noexcept;
};

// The kind gate bits (NodeKindGate::kinds) of a "type" validator that admits one kind of JSON value
// (null, boolean, number, string, array, object), or numbers that are integers under its rule;
// none for a set of types or another validator.
[[nodiscard]] std::optional<std::uint8_t> kind_gate_bits(const KeywordValidator& validator) noexcept;

template <IntegerRule Rule>
class MultipleTypeValidator final : public LeafKeywordValidator {
 public:
  MultipleTypeValidator(Location location, numbers::JsonTypeSet types) noexcept
      : LeafKeywordValidator(std::move(location)), types_(types) {}

  [[nodiscard]] numbers::JsonTypeSet types() const noexcept { return types_; }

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
  numbers::JsonTypeSet types_;
};

// The keyword compile functions: "type" in draft 6 and later, and in draft 4.
[[nodiscard]] CompileResult compile_type(const CompileContext& context, const json::Value& parent,
                                         const json::Value& value);
[[nodiscard]] CompileResult compile_type_draft4(const CompileContext& context,
                                                const json::Value& parent,
                                                const json::Value& value);

// The same for a "type" value in the schema object at `context_location` under `draft`, for callers
// that compile a lone keyword without a build.
[[nodiscard]] CompileResult compile_type(const Location& context_location,
                                         const json::Value& value, referencing::Draft draft);

// One type name at the "type" keyword's Location; `name_value` is the JSON string holding it.
[[nodiscard]] CompileResult compile_single_type(std::string_view name,
                                                const Location& keyword_location,
                                                const json::Value& name_value);
[[nodiscard]] CompileResult compile_single_type_draft4(std::string_view name,
                                                       const Location& keyword_location,
                                                       const json::Value& name_value);

// Custom-kind error "Unexpected type" with an empty keyword name.
[[nodiscard]] BoxedCompileError unexpected_type_error(const Location& keyword_location,
                                               const json::Value& name_value);
// Enum-kind error offering the seven type names.
[[nodiscard]] BoxedCompileError unknown_type_name_error(const Location& keyword_location,
                                                 const json::Value& element);

}  // namespace kestrova::validator::keywords
