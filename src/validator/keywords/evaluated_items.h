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
// never owns itself, directly or through its record). The record handed out for the cell keeps it
// strongly when anything inside points back at it, but a back reference may also sit in a node
// compiled while the cell was being built, which the build's caches hand to any node of the build,
// while the record handed out may be dropped: so the build holds every cell a back reference took,
// and the Validator holds what the build held (hold_borrowed_record, compile_context.h). Marking
// keeps (record, instance) pairs on the call's in-progress stack, so a cycle through references is
// entered once per instance within one marking.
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

// Sets the flag of every item of the array `instance` that the record evaluates, in one walk of the
// records (UnevaluatedWalk, validation_context.h). With `consult_own` the record's own
// "unevaluatedItems" subschema counts too. False when the walk came back to a record an enclosing
// walk is in for the same instance: the keyword's check is part of that cycle and holds, whatever
// the flags got.
[[nodiscard]] bool mark_evaluated_items(const ItemsValidators& record, const json::Value& instance,
                          std::vector<char>& flags, ValidationContext& context, bool consult_own);

}  // namespace kestrova::validator::keywords
