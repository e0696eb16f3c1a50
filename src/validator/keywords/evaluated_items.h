// Evaluated-item sets: which items of an array some keyword other than "unevaluatedItems" has
// evaluated, worked out from the schema's own keywords rather than from annotations.
//
// At compile time one ItemsValidators record is built per schema object that holds
// "unevaluatedItems": the item counts of "items"/"prefixItems", the "contains" node, the records
// of satisfied-branch applicators (allOf, anyOf, oneOf, if/then/else) and of reference targets.
// Marking then walks the record for one instance and sets one flag per evaluated item.
//
// Recursion. Each record under construction is registered by schema object identity with an empty
// PendingItemsValidators cell; a reference back to it takes the same cell instead of compiling the
// target again, so recursive schemas compile once. Such back references are held weakly (a cell
// never owns itself, directly or through its record); the cell stays alive through the record that
// was handed out for it, which keeps it strongly when anything inside points back at it. Marking
// keeps (record, instance) pairs on the call's in-progress stack, so a cycle through references is
// entered once per instance.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator::keywords {

struct BranchItems;
struct ConditionalItems;
struct PendingItemsValidators;

// A reference target's record: owned when this record compiled it, borrowed when it was under
// construction at that time (a back reference).
struct ItemsCell {
  std::shared_ptr<const PendingItemsValidators> owned;
  std::weak_ptr<const PendingItemsValidators> borrowed;

  [[nodiscard]] std::shared_ptr<const PendingItemsValidators> get() const {
    return owned ? owned : borrowed.lock();
  }
};

inline constexpr std::uint64_t kEveryItem = ~std::uint64_t{0};

struct ItemsValidators {
  ItemsValidators();
  ~ItemsValidators();
  ItemsValidators(ItemsValidators&&) noexcept;
  ItemsValidators& operator=(ItemsValidators&&) noexcept;

  std::optional<std::uint64_t> items_limit;  // kEveryItem: every item
  std::optional<std::uint64_t> prefix_items_limit;
  std::optional<std::vector<BranchItems>> all_of;
  std::optional<std::vector<BranchItems>> any_of;
  std::optional<std::vector<BranchItems>> one_of;
  std::optional<SchemaNode> unevaluated_node;
  std::optional<SchemaNode> contains_node;
  std::optional<ItemsCell> ref_items;
  std::optional<ItemsCell> dynamic_ref_items;
  std::optional<ItemsCell> recursive_ref_items;
  std::unique_ptr<ConditionalItems> conditional;
  bool items_cover_all = false;
  // Set when something inside points back at this record's own cell: keeps that cell alive.
  std::shared_ptr<const PendingItemsValidators> own_cell;
};

struct BranchItems {
  SchemaNode node;  // decides whether the instance satisfies the branch
  ItemsValidators items;
};

struct ConditionalItems {
  std::optional<ItemsValidators> if_items;  // none for a boolean "if"
  std::optional<ItemsValidators> then_items;
  std::optional<ItemsValidators> else_items;
  SchemaNode if_node;
};

// Filled once, when the compilation of its record ends.
struct PendingItemsValidators {
  std::optional<ItemsValidators> record;
  bool referenced = false;  // a back reference took this cell while it was under construction
};

// The record of `schema` (a schema object) under `context`.
[[nodiscard]] core::Result<ItemsValidators, BoxedCompileError> init_unevaluated_items(
    const CompileContext& context, const json::Value& schema);

[[nodiscard]] ItemsValidators copy_items_validators(const ItemsValidators& record);
[[nodiscard]] std::vector<BranchItems> copy_branch_items(const std::vector<BranchItems>& branches);

// Sets the flag of every item of the array `instance` that the record evaluates. With `consult_own`
// the record's own "unevaluatedItems" subschema counts too.
void mark_evaluated_items(const ItemsValidators& record, const json::Value& instance,
                          std::vector<char>& flags, ValidationContext& context, bool consult_own);

}  // namespace kestrova::validator::keywords
