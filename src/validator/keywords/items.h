// The item keywords "items", "prefixItems" and "additionalItems": subschemas applied to the items of
// an array instance, each item at its own index under the array's location.
//
// Every validator here visits a contiguous run of items: all of them (one "items" subschema), those
// from an index on ("items" after "prefixItems", an "additionalItems" subschema) or the leading ones
// that have a subschema of their own (an "items" or "prefixItems" array). They differ in what their
// evaluation annotates and in the events their trace adds; trace walks every visited item, while
// is_valid and validate stop at the first failing one.
#pragma once

#include <cstdint>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/applicator.h"
#include "validator/keywords/leaf.h"

namespace kestrova::validator::keywords {

// One subschema applied to every item from `start` on.
class ItemsRunValidator : public ApplicatorValidator {
 public:
  ItemsRunValidator(SchemaNode node, std::uint64_t start) noexcept
      : node_(std::move(node)), start_(start) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  const Location& keyword_location() const override { return node_.location(); }
  bool applies_to(const json::Value& instance) const override { return instance.is_array(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const SchemaNode& node() const noexcept { return node_; }
  [[nodiscard]] std::uint64_t start() const noexcept { return start_; }

 protected:
  // Each visited item as a child node; annotated true when an item was visited, else false.
  [[nodiscard]] EvaluationResult evaluate_run(const json::Value& instance,
                                              const LazyLocation& location,
                                              const EvaluationPathNode* path,
                                              ValidationContext& context) const;

 private:
  SchemaNode node_;
  std::uint64_t start_;
};

// "items" holding one subschema.
class EveryItemValidator final : public ItemsRunValidator {
 public:
  explicit EveryItemValidator(SchemaNode node) noexcept : ItemsRunValidator(std::move(node), 0) {}

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;
};

// "items" beside a "prefixItems" array: the items at and after the prefix.
class ItemsAfterPrefixValidator final : public ItemsRunValidator {
 public:
  using ItemsRunValidator::ItemsRunValidator;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;
};

// "additionalItems" holding a subschema, beside an "items" array of `start` subschemas. Its
// evaluation builds no child nodes: the errors of the visited items are its output entries.
class AdditionalItemsSchemaValidator final : public ItemsRunValidator {
 public:
  using ItemsRunValidator::ItemsRunValidator;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;
};

// "additionalItems": false beside an "items" array of `limit` subschemas: at most `limit` items.
class NoAdditionalItemsValidator final : public LeafKeywordValidator {
 public:
  NoAdditionalItemsValidator(Location location, std::uint64_t limit) noexcept
      : LeafKeywordValidator(std::move(location)), limit_(limit) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override { return instance.is_array(); }

  [[nodiscard]] std::uint64_t limit() const noexcept { return limit_; }

 private:
  std::uint64_t limit_;
};

// Subschema i applied to item i: "items" holding an array (every draft) and "prefixItems". Only
// the "prefixItems" member annotates its evaluation.
class PositionalItemsValidator final : public ApplicatorValidator {
 public:
  enum class Member : std::uint8_t { Items, PrefixItems };

  PositionalItemsValidator(Member member, SchemaNodes nodes, Location location) noexcept
      : member_(member), nodes_(std::move(nodes)), location_(std::move(location)) {}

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

  [[nodiscard]] Member member() const noexcept { return member_; }
  [[nodiscard]] const SchemaNodes& nodes() const noexcept { return nodes_; }

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  Member member_;
  SchemaNodes nodes_;
  Location location_;
};

// The keyword compile functions.
[[nodiscard]] CompileResult compile_items(const CompileContext& context, const json::Value& parent,
                                          const json::Value& value);
[[nodiscard]] CompileResult compile_prefix_items(const CompileContext& context,
                                                 const json::Value& parent,
                                                 const json::Value& value);
[[nodiscard]] CompileResult compile_additional_items(const CompileContext& context,
                                                     const json::Value& parent,
                                                     const json::Value& value);

}  // namespace kestrova::validator::keywords
