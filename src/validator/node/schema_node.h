// SchemaNode: a compiled schema object or boolean schema, and the rules by which any applicator
// runs one.
//
// A node is a small value: a shared body, the node's Location and its optional absolute keyword
// location. The body takes one of three forms: boolean (no validator for `true`, the false-schema
// validator for `false`), keyword (entries in keyword priority order, annotations, optional fused
// array checks) or indexed (entries of a list-valued keyword form, at /0, /1, ...).
//
// Bodies are held by std::shared_ptr rather than core::Ref because references into a schema that
// is still being compiled hold them weakly (see node_validator.h), and weak handles need the
// separate weak count that shared_ptr provides.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/ref.h"
#include "validator/node/absolute_location.h"
#include "validator/node/validation_context.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/location.h"

namespace kestrova::validator {

// One keyword of a node (or one element of the indexed form).
struct NodeEntry {
  BoxedValidator validator;
  Location location;
  AbsoluteLocation absolute;
  OnceLocation display;
  bool is_valid_first = false;  // cheap enough to ask is_valid before collecting errors
};

// A keyword folded into a fused validator, reported as a keyword of its own. Its absolute location
// is made when an error or the evaluation output first asks for it.
struct KeywordRecord {
  Location location;
  LazyAbsoluteLocation lazy_absolute;
  OnceLocation display;

  [[nodiscard]] AbsoluteLocation absolute() const { return lazy_absolute.get(location.text()); }
};

// The "type", "minItems" and "maxItems" checks of an array schema fused into one validator.
struct ArrayChecks : core::RefCounted<ArrayChecks> {
  struct Limit {
    KeywordRecord record;
    std::uint64_t limit = 0;
  };
  KeywordRecord type;
  std::optional<Limit> min_items;
  std::optional<Limit> max_items;
};

// A "type" entry whose check is the instance's kind, or for an integer type the kind and whether
// the number is integral: is_valid tests the kind against `kinds` (bits by json::Kind, then one of
// the two integer bits) before any entry, and never calls the entry at `entry`.
struct NodeKindGate {
  static constexpr std::uint8_t kAnyKind = 0x3F;
  static constexpr std::uint8_t kIntegralByValue = 0x40;     // a number with no fraction
  static constexpr std::uint8_t kIntegerBySpelling = 0x80;   // number text with no fraction part
  static constexpr std::uint8_t kIntegerBits = kIntegralByValue | kIntegerBySpelling;
  std::uint8_t kinds = kAnyKind;
  std::size_t entry = 0;
};

// Whether an instance of a kind the gate admits passes its integer bits (when it has any): a
// number that is an integer under the gate's rule.
[[nodiscard]] bool gate_admits_integer(std::uint8_t kinds, const json::Value& instance);

class NodeBody {
 public:
  enum class Form : std::uint8_t { Boolean, Keyword, Indexed };

  // `false_validator` null: the schema true.
  [[nodiscard]] static std::shared_ptr<NodeBody> boolean(BoxedValidator false_validator);
  using KindGate = NodeKindGate;
  static constexpr std::uint8_t kAnyKind = NodeKindGate::kAnyKind;

  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  // `array_entry`: with `array_checks`, the entry of the fused array validator.
  [[nodiscard]] static std::shared_ptr<NodeBody> keywords(std::vector<NodeEntry> entries,
                                                          Annotations annotations = {},
                                                          core::Ref<ArrayChecks> array_checks = {},
                                                          std::uint64_t value_assertion_count = 0,
                                                          KindGate gate = {},
                                                          std::size_t array_entry = kNoEntry);
  [[nodiscard]] static std::shared_ptr<NodeBody> indexed(std::vector<NodeEntry> entries);

  [[nodiscard]] Form form() const noexcept { return form_; }
  [[nodiscard]] const KeywordValidator* false_validator() const noexcept {
    return false_validator_.get();
  }
  [[nodiscard]] const std::vector<NodeEntry>& entries() const noexcept { return entries_; }
  [[nodiscard]] const Annotations& annotations() const noexcept { return annotations_; }
  [[nodiscard]] const core::Ref<ArrayChecks>& array_checks() const noexcept {
    return array_checks_;
  }
  [[nodiscard]] std::uint64_t value_assertion_count() const noexcept {
    return value_assertion_count_;
  }
  // The entry that reports first for `instance` out of entry order, or kNoEntry: the fused array
  // validator stands at "items" but reports "type" too, which comes before every other keyword, so
  // for a value that is no array (the only one whose "type" fails) it goes first, as "type" would
  // unfused. For an array its "minItems" and "maxItems" errors need no move: no keyword between
  // them and "items" applies to an array.
  [[nodiscard]] std::size_t entry_first_for(const json::Value& instance) const noexcept {
    return array_entry_ != kNoEntry && !instance.is_array() ? array_entry_ : kNoEntry;
  }
  [[nodiscard]] const OnceLocation& display() const noexcept { return display_; }
  // The steps of applying the node once in a trace or a structured evaluation (take_node_steps):
  // one for the node and one per keyword entry, counted when the body is built.
  [[nodiscard]] std::uint64_t steps() const noexcept { return steps_; }
  // What is_valid runs: the kinds the gate admits, then these validators (the entries in order, the
  // gate's own entry left out) side by side.
  [[nodiscard]] std::uint8_t is_valid_kinds() const noexcept { return is_valid_kinds_; }
  [[nodiscard]] const std::vector<const KeywordValidator*>& is_valid_checks() const noexcept {
    return is_valid_checks_;
  }

  explicit NodeBody(Form form) noexcept : form_(form) {}
  // Dropping a body drops the nodes its keywords hold, and theirs in turn, by recursion as deep as
  // the schema nests and its references chain; when the thread's stack runs low the entries are
  // dropped on a deep stack, so a validator may be dropped on any thread.
  ~NodeBody();
  NodeBody(const NodeBody&) = delete;
  NodeBody& operator=(const NodeBody&) = delete;

 private:
  Form form_;
  BoxedValidator false_validator_;
  std::vector<NodeEntry> entries_;
  Annotations annotations_;
  core::Ref<ArrayChecks> array_checks_;
  std::uint64_t value_assertion_count_ = 0;
  std::size_t array_entry_ = kNoEntry;
  std::uint64_t steps_ = 1;
  OnceLocation display_;
  std::uint8_t is_valid_kinds_ = kAnyKind;
  std::vector<const KeywordValidator*> is_valid_checks_;
};

class SchemaNode {
 public:
  SchemaNode(std::shared_ptr<const NodeBody> body, Location location,
             AbsoluteLocation absolute = {}) noexcept
      : body_(std::move(body)), location_(std::move(location)), absolute_(std::move(absolute)) {}

  // A node that refers to `body` without owning it, for a holder that knows the body outlives
  // every use (the weak references of recursive schemas).
  [[nodiscard]] static SchemaNode borrowed(const NodeBody& body, Location location,
                                           AbsoluteLocation absolute) noexcept {
    return SchemaNode(std::shared_ptr<const NodeBody>(std::shared_ptr<const NodeBody>(), &body),
                      std::move(location), std::move(absolute));
  }

  [[nodiscard]] const NodeBody& body() const noexcept { return *body_; }
  [[nodiscard]] const std::shared_ptr<const NodeBody>& shared_body() const noexcept {
    return body_;
  }
  [[nodiscard]] const Location& location() const noexcept { return location_; }
  [[nodiscard]] const AbsoluteLocation& absolute() const noexcept { return absolute_; }

 private:
  std::shared_ptr<const NodeBody> body_;
  Location location_;
  AbsoluteLocation absolute_;
};

// Running a node: the same rules whether an applicator runs a child inline or through a
// NodeValidator. Each way first asks whether the call's stack runs low, and if so goes on on a deep
// stack (ValidationContext::continue_on_deep_stack): nodes are where a call recurses.
[[nodiscard]] bool node_is_valid_on_deep_stack(const SchemaNode& node, const json::Value& instance,
                                               ValidationContext& context);
// Inline: every applicator runs its children through it.
[[nodiscard]] inline bool node_is_valid(const SchemaNode& node, const json::Value& instance,
                                        ValidationContext& context) {
  const NodeBody& body = node.body();
  if (body.form() == NodeBody::Form::Boolean) return body.false_validator() == nullptr;
  if (context.stack_is_low()) [[unlikely]] return node_is_valid_on_deep_stack(node, instance, context);
  // The answer alone counts here, so the kind gate may go first.
  const std::uint8_t kinds = body.is_valid_kinds();
  if ((kinds >> static_cast<unsigned>(instance.kind()) & 1U) == 0) return false;
  if ((kinds & NodeKindGate::kIntegerBits) != 0 && !gate_admits_integer(kinds, instance)) {
    return false;
  }
  for (const KeywordValidator* check : body.is_valid_checks()) {
    if (!check->is_valid(instance, context)) return false;
  }
  return true;
}
[[nodiscard]] BoxedError node_validate(const SchemaNode& node, const json::Value& instance,
                                       const LazyLocation& location,
                                       const EvaluationPathNode* path, ValidationContext& context);
void node_iter_errors(const SchemaNode& node, const json::Value& instance,
                      const LazyLocation& location, const EvaluationPathNode* path,
                      ValidationContext& context, ErrorList& errors);
// Takes the steps of applying `body` once from the call's budget (EvaluationBudget), in a trace
// or a structured evaluation alike: one for the node and one per keyword entry, each of which
// reports an event or more (an output node), as NodeBody::steps counted them. False when the
// budget refused them.
[[nodiscard]] inline bool take_node_steps(const NodeBody& body, ValidationContext& context) {
  return context.evaluation_budget().take(body.steps());
}
// Every entry traced in order, none skipped after a failure; the node reports nothing itself.
// An undecided keyword leaves the node undecided unless another fails (TraceAnswer).
bool node_trace(const SchemaNode& node, const json::Value& instance, const LazyLocation& location,
                TraceCallback callback, ValidationContext& context);
// node_trace's answer, undecided or not (`traced`).
[[nodiscard]] TraceAnswer node_trace_answer(const SchemaNode& node, const json::Value& instance,
                                            const LazyLocation& location, TraceCallback callback,
                                            ValidationContext& context);

// Evaluates every keyword entry of `node`, pushing one EvaluationNode per keyword.
[[nodiscard]] EvaluationResult evaluate_schema_node(const SchemaNode& node,
                                                    const json::Value& instance,
                                                    const LazyLocation& location,
                                                    const Location& instance_location,
                                                    const EvaluationPathNode* path,
                                                    ValidationContext& context);

// Describes a child schema node applied to `instance` as one node, not yet pushed.
[[nodiscard]] EvaluationNode evaluate_child_node(const SchemaNode& node,
                                                 const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const Location& instance_location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context);

// The subschema applied to every item of an array instance.
[[nodiscard]] EvaluationResult evaluate_items(const SchemaNode& node, const json::Value& instance,
                                              const LazyLocation& location,
                                              const EvaluationPathNode* path,
                                              ValidationContext& context);

// A leaf node for one keyword of a fused validator; invalid when `entry` is given.
[[nodiscard]] EvaluationNode keyword_evaluation_node(const KeywordRecord& record,
                                                     std::optional<OutputEntry> entry,
                                                     const Location& instance_location,
                                                     const EvaluationPathNode* path,
                                                     ValidationContext& context);

// The node's display location (its absolute location's text, else its Location), computed once.
[[nodiscard]] Location node_display_location(const SchemaNode& node);

}  // namespace kestrova::validator
