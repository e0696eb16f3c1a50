// Applying another schema node as a keyword: the NodeValidator for a finished node, and the
// PendingNode for a reference whose target may still be under construction.
//
// A PendingNode is a shared cell filled exactly once during the compile, with either a strong
// reference to the target or a weak one (for a target met again while it is still being built).
// Weak references are what keeps recursive schemas free of reference cycles: a node that refers to
// itself holds its own body only weakly, and the compiled validator keeps every target alive.
//
// A weak reference applies the target under a recursion guard: the same target on the same
// instance value (by identity) answers at once instead of descending again, and is_valid results
// for arrays and objects are remembered per call (the context's RecursionTable).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <variant>

#include "core/ref.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator {

class NodeValidator final : public KeywordValidator {
 public:
  explicit NodeValidator(SchemaNode node) noexcept : node_(std::move(node)) {}

  [[nodiscard]] const SchemaNode& node() const noexcept { return node_; }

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
  const Location& keyword_location() const override { return node_.location(); }
  bool applies_to(const json::Value&) const override { return true; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  SchemaNode node_;
};

// A node held weakly: the body may go, its Location and absolute location stay. `target` borrows
// the body (it holds no count on it), so applying it costs no reference counting; `body` tells
// whether the body still lives.
struct WeakNodeReference {
  std::weak_ptr<const NodeBody> body;
  SchemaNode target;

  // The body's address, for the recursion guard.
  [[nodiscard]] const NodeBody* identity() const noexcept { return &target.body(); }
};

using NodeReference = std::variant<SchemaNode, WeakNodeReference>;

class PendingNodeCell : public core::RefCounted<PendingNodeCell> {
 public:
  PendingNodeCell() noexcept = default;

  // Stores the reference; a second fill is a broken invariant.
  void fill(NodeReference reference);
  // The stored reference; an empty cell is a broken invariant.
  [[nodiscard]] const NodeReference& get() const;
  [[nodiscard]] bool is_filled() const noexcept {
    return state_.load(std::memory_order_acquire) == kFilled;
  }

 private:
  static constexpr std::uint8_t kEmpty = 0;
  static constexpr std::uint8_t kFilling = 1;
  static constexpr std::uint8_t kFilled = 2;
  std::atomic<std::uint8_t> state_{kEmpty};
  std::optional<NodeReference> reference_;
};

// The KeywordValidator handle of a pending cell (one shared reference to it).
class PendingNode final : public KeywordValidator {
 public:
  explicit PendingNode(core::Ref<PendingNodeCell> cell) noexcept : cell_(std::move(cell)) {}

  [[nodiscard]] const core::Ref<PendingNodeCell>& cell() const noexcept { return cell_; }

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
  std::optional<ReferenceTarget> reference_target() const override;
  const Location& keyword_location() const override;
  bool applies_to(const json::Value&) const override;
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  core::Ref<PendingNodeCell> cell_;
};

// A compiled node reference as the compile hands it over: complete, or still being built.
struct CompiledNodeReference {
  SchemaNode node;
  bool complete = true;
};

// Complete: a NodeValidator holding the node. Still being built: a new PendingNode filled at once
// with a weak reference (the caller's strong one is released).
[[nodiscard]] BoxedValidator box_node_reference(CompiledNodeReference reference);

// Fills `cell` strongly, or weakly with `weak` set (downgrading the given strong reference).
void fill_pending_node(PendingNodeCell& cell, SchemaNode node, bool weak);

}  // namespace kestrova::validator
