// The fused array validator: "type": "array", "items", "minItems" and "maxItems" of one schema
// object checked in one pass, standing in the node as the "items" entry.
//
// The type and size keywords keep a KeywordRecord each in the shared ArrayChecks record, which the
// node holds too: errors and trace events stay per keyword, and the node's evaluation inserts one
// output node per fused keyword (see evaluation.cc). Absent limits are stored as 0 and the largest
// count, so both comparisons always run. Items of one primitive type are checked by a tag
// comparison inline; the typed-items validator is only asked for errors, evaluation and trace.
#pragma once

#include <cstdint>
#include <variant>

#include "core/ref.h"
#include "json/value.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator::keywords {

enum class ItemsCheckKind : std::uint32_t {
  Number = 0,
  String = 1,
  Boolean = 2,
  IntegerBySpelling = 3,
  IntegerByValue = 4,
  Node = 5,
};

class FusedArrayValidator final : public KeywordValidator {
 public:
  // `typed` for kinds 0-4, `node` for kind 5.
  FusedArrayValidator(ItemsCheckKind kind, BoxedValidator typed, std::optional<SchemaNode> node,
                      core::Ref<ArrayChecks> checks, std::uint64_t min_items,
                      std::uint64_t max_items) noexcept;

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location& instance_location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  std::optional<ReferenceTarget> reference_target() const override { return std::nullopt; }
  const Location& keyword_location() const override { return checks_->type.location; }
  bool applies_to(const json::Value&) const override { return true; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] ItemsCheckKind kind() const noexcept { return kind_; }
  [[nodiscard]] const KeywordValidator* typed() const noexcept { return typed_.get(); }
  [[nodiscard]] const std::optional<SchemaNode>& items_node() const noexcept { return node_; }
  [[nodiscard]] const ArrayChecks& checks() const noexcept { return *checks_; }
  [[nodiscard]] std::uint64_t min_items() const noexcept { return min_items_; }
  [[nodiscard]] std::uint64_t max_items() const noexcept { return max_items_; }

 private:
  [[nodiscard]] bool items_pass(const json::Array& items, ValidationContext& context) const;
  [[nodiscard]] BoxedError array_type_error(const json::Value& instance,
                                            const LazyLocation& location,
                                            const EvaluationPathNode* path) const;
  [[nodiscard]] BoxedError min_items_error(const json::Value& instance,
                                           const LazyLocation& location,
                                           const EvaluationPathNode* path) const;
  [[nodiscard]] BoxedError max_items_error(const json::Value& instance,
                                           const LazyLocation& location,
                                           const EvaluationPathNode* path) const;

  ItemsCheckKind kind_;
  BoxedValidator typed_;
  std::optional<SchemaNode> node_;
  core::Ref<ArrayChecks> checks_;
  std::uint64_t min_items_;
  std::uint64_t max_items_;
};

}  // namespace kestrova::validator::keywords
