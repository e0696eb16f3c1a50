// "items": {"type": T} for T one of number, string, boolean, integer: the commonest array schema,
// checked by a tag comparison per item instead of a compiled subschema node per item.
//
// The validator still reports the nested "type" keyword by itself, so its errors, evaluation nodes
// and trace events on arrays are those the general every-item validator gives for the same
// subschema: one "type" event per item, then one "items" event for the array. On a non-array it
// reports both keywords NotApplicable. Both keyword Locations are kept as KeywordRecords, whose
// display texts are computed once, on first use.
#pragma once

#include <cstdint>
#include <optional>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator::keywords {

// What `classify_items_schema` names: the item type of an "items" subschema of the typed shape.
enum class ItemType : std::uint8_t {
  Number = 0,
  String = 1,
  Boolean = 2,
  Integer = 3,        // integral by value: 1.0 and 1e2 count
  IntegerDraft4 = 4,  // integer by spelling: 1.0 does not count
};

// The item type when `items` is exactly {"type": T} for a classifiable T, no custom keyword "type"
// is registered, and (from 2019-09 on) the validation vocabulary is on; else nothing.
[[nodiscard]] std::optional<ItemType> classify_items_schema(const CompileContext& context,
                                                            const json::Value& items);

template <ItemType Type>
class TypedItemsValidator final : public KeywordValidator {
 public:
  TypedItemsValidator(KeywordRecord items, KeywordRecord type, BoxedValidator type_validator) noexcept
      : items_(std::move(items)), type_(std::move(type)), type_validator_(std::move(type_validator)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location& instance_location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const override {
    (void)instance_location;
    return evaluate(instance, location, path, context);
  }
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  std::optional<ReferenceTarget> reference_target() const override { return std::nullopt; }
  // The nested keyword, not "items".
  const Location& keyword_location() const override { return type_.location; }
  bool applies_to(const json::Value& instance) const override { return instance.is_array(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  KeywordRecord items_;
  KeywordRecord type_;
  BoxedValidator type_validator_;  // the SingleTypeValidator of T at the "type" Location
};

using NumberItemsValidator = TypedItemsValidator<ItemType::Number>;
using StringItemsValidator = TypedItemsValidator<ItemType::String>;
using BooleanItemsValidator = TypedItemsValidator<ItemType::Boolean>;
using IntegerItemsValidator = TypedItemsValidator<ItemType::Integer>;
using IntegerItemsValidatorDraft4 = TypedItemsValidator<ItemType::IntegerDraft4>;

// The constructors: "items" and "items/type" joined onto the context's Location. They never fail.
[[nodiscard]] BoxedValidator number_items_validator(const CompileContext& context);
[[nodiscard]] BoxedValidator string_items_validator(const CompileContext& context);
[[nodiscard]] BoxedValidator boolean_items_validator(const CompileContext& context);
[[nodiscard]] BoxedValidator integer_items_validator(const CompileContext& context);
[[nodiscard]] BoxedValidator integer_items_validator_draft4(const CompileContext& context);
[[nodiscard]] BoxedValidator typed_items_validator(const CompileContext& context, ItemType type);

// A KeywordRecord of `location` under `context`'s base URI.
[[nodiscard]] KeywordRecord keyword_record(const CompileContext& context, Location location);

// The instance Location of an item: the current one of the evaluation joined with the item's index
// when the evaluation has one, else the item's path materialised.
[[nodiscard]] Location item_instance_location(ValidationContext& context,
                                              const LazyLocation& item);

}  // namespace kestrova::validator::keywords
