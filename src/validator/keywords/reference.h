// The reference keywords "$ref", "$dynamicRef" and "$recursiveRef": resolved while compiling, and
// compiled into one reference validator that applies the target schema node.
//
// A target is held one of three ways: compiled in place (held inline and strongly), found among the
// targets compiled earlier in this build (strongly, or weakly through a pending node when it still
// depends on unfinished targets), or deferred to the compile driver's queue (a pending node the
// driver fills before the build returns). At most 8 eager target compiles nest; deeper chains go to
// the queue, so reference chains of any length compile without deep recursion. A reference back to a
// target whose compile is under way reaches it through that target's pending node, so recursive
// schemas compile once and form no cycle of strong references. A target compiled in place that
// reached itself that way may be applied again on the value it is being applied to: the reference
// holds it strongly and applies it through a pending node, under the recursion guard, so that this
// first application is the one the guard knows, not the one after it.
//
// Trace: keyword locations inside a target are relative to the resource that holds it. A reference
// whose target lies in another resource installs that resource's location as the active prefix of
// the call's context and traces the target through a callback that puts the prefix in front of every
// event; nested references replace the prefix for the duration of their own target, so events always
// come out as locations in the root document. A target in another document (a meta-schema, a remote
// resource) has no such location: it is traced for its answer alone, and only the reference's own
// event is reported.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/node_validator.h"

namespace kestrova::validator::keywords {

struct ReferenceParts {
  Location relative_keyword;  // relative to the resource base of the compiling context
  Location keyword;
  Location target;    // the target's pointer inside its resource
  Location resource;  // where that resource lies in the root document; empty when it is the root
  AbsoluteLocation absolute_target;
  bool foreign = false;  // the resource lies in another document (a meta-schema, a remote one)
};

// Applies `Target` (a KeywordValidator that runs the target node) as a reference; `TakesSteps`:
// whether is_valid, validate and iter_errors take a step of the call's budget for following it.
template <class Target, bool TakesSteps = true>
class ReferenceValidator final : public KeywordValidator {
 public:
  ReferenceValidator(ReferenceParts parts, Target target)
      : parts_(std::move(parts)), target_(std::move(target)) {}
  // `target` applies `owned` (held weakly by it) under the recursion guard; the reference owns it.
  ReferenceValidator(ReferenceParts parts, Target target, std::shared_ptr<const NodeBody> owned)
      : parts_(std::move(parts)), target_(std::move(target)), owned_(std::move(owned)) {}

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
  std::optional<ReferenceTarget> reference_target() const override {
    return ReferenceTarget{&parts_.target, &parts_.absolute_target};
  }
  const Location& keyword_location() const override { return parts_.keyword; }
  bool applies_to(const json::Value&) const override { return true; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  // Whether is_valid, validate and iter_errors take a step of the call's budget for following the
  // reference. Only one to a target compiled in place or found complete (NodeValidator) whose
  // schema holds at most one reference keyword may take none: such a target was finished before
  // the schema holding the reference was, so those references lead only to targets finished
  // earlier and never back (every cycle of references, through "$dynamicRef" and "$recursiveRef"
  // too, passes a reference to a target under way or deferred, PendingNode, which takes its step),
  // and with one reference apiece they never branch, so one value meets each target at most once
  // between two steps taken (a target of two references or more could double that at each link).
  static constexpr bool kTakesSteps = TakesSteps;

 private:
  // The target with its own type, so that calls to an inline NodeValidator or PendingNode (both
  // final) go straight to it.
  [[nodiscard]] const auto& target() const noexcept {
    if constexpr (std::is_same_v<Target, BoxedValidator>) {
      return static_cast<const KeywordValidator&>(*target_);
    } else {
      return target_;
    }
  }

  // The target's trace: remembered per value where the same target is traced on one value again
  // (TraceMemo).
  bool trace_target(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
                    ValidationContext& context) const;

  ReferenceParts parts_;
  Target target_;
  std::shared_ptr<const NodeBody> owned_;  // a target compiled in place that reached itself
};

// A target found compiled, a $recursiveRef target, or one held weakly: a NodeValidator or a
// PendingNode behind a box.
using RefValidator = ReferenceValidator<BoxedValidator>;
// A target compiled in place or found complete, held inline.
using NodeRefValidator = ReferenceValidator<NodeValidator>;
// The same when following it takes no step (kTakesSteps): its schema holds one reference at most.
using StraightRefValidator = ReferenceValidator<NodeValidator, false>;
// A target deferred to the driver.
using DeferredRefValidator = ReferenceValidator<PendingNode>;

// "$ref" (and "$dynamicRef", which differs only in its keyword name). A null box: the reference is
// empty or names the very schema object that holds it.
[[nodiscard]] CompileResult compile_ref(const CompileContext& context, const json::Value& parent,
                                        std::string_view reference, std::string_view keyword);

[[nodiscard]] CompileResult compile_dynamic_ref(const CompileContext& context,
                                                const json::Value& parent, const json::Value& value);

[[nodiscard]] CompileResult compile_recursive_ref(const CompileContext& context,
                                                  const json::Value& value);

// The target `target_uri` (see target_uri in reference_locations.h) reached under `scope`, when
// this build compiled it already or is compiling it: a validator that reaches it, or null.
[[nodiscard]] CompileResult probe_compiled_target(const CompileContext& context,
                                                  const SharedUriRef& target_uri,
                                                  const ScopeStack& scope);

}  // namespace kestrova::validator::keywords
