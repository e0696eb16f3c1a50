// The resolver: where a lookup stands (a registry, the current base URI and the dynamic scope) and
// the lookup of "$ref", "$dynamicRef" and "$recursiveRef" from there.
//
// A `Resolver` is a small value: copying it shares the base and the scope stack. Its scope stack is
// a persistent list of the bases from which references were followed, most recent first; moving to
// another resource pushes the old base (one node) and every copy shares the rest. Entering a
// subschema that declares an identifier moves the base without pushing anything, so the stack
// records the dynamic scope, not the lexical nesting.
//
// `lookup_reference` splits a reference into a URI part and a fragment; an empty fragment answers the
// resource, a fragment beginning with "/" is walked as a JSON Pointer (percent-decoded first, array
// indexes read leniently), and any other fragment is an anchor name, plain or dynamic alike: a
// "$ref" is resolved statically. `lookup_dynamic_reference` ("$dynamicRef") differs only where the
// fragment names a dynamic anchor: that one is looked for along the scope stack as well, the
// outermost scope that declares it winning. A pointer walk enters
// a subschema's identifier only when every segment on the way is a subschema position of the draft.
//
// Nothing is fetched: a resource the registry does not hold is `Unretrievable`.
#pragma once

#include <span>
#include <string_view>

#include "core/ref.h"
#include "core/result.h"
#include "json/value.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/reference_error.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator::referencing {

class ScopeNode : public core::RefCounted<ScopeNode> {
 public:
  ScopeNode(SharedUriRef uri, core::Ref<const ScopeNode> next) noexcept
      : uri_(std::move(uri)), next_(std::move(next)) {}
  // Releases the nodes behind this one that nobody else holds in a loop, not one nested call each.
  ~ScopeNode();

  [[nodiscard]] const SharedUriRef& uri() const noexcept { return uri_; }
  [[nodiscard]] const ScopeNode* next() const noexcept { return next_.get(); }

 private:
  SharedUriRef uri_;
  mutable core::Ref<const ScopeNode> next_;  // taken apart by the destructor of the node in front
};

class ScopeStack {
 public:
  ScopeStack() = default;

  [[nodiscard]] bool empty() const noexcept { return !head_; }
  [[nodiscard]] const ScopeNode* head() const noexcept { return head_.get(); }
  // This stack with `uri` in front; shares every node of this one.
  [[nodiscard]] ScopeStack push(SharedUriRef uri) const;

  // Calls fn(uri) from the most recent entry to the oldest; stops early when fn answers false.
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const ScopeNode* node = head_.get(); node != nullptr; node = node->next()) {
      if (!fn(node->uri())) return;
    }
  }

 private:
  explicit ScopeStack(core::Ref<const ScopeNode> head) noexcept : head_(std::move(head)) {}
  core::Ref<const ScopeNode> head_;
};

class Resolver {
 public:
  Resolver(const Registry& registry, SharedUriRef base_uri, ScopeStack scopes = {}) noexcept
      : registry_(&registry), base_uri_(std::move(base_uri)), scopes_(std::move(scopes)) {}

  [[nodiscard]] const Registry& registry() const noexcept { return *registry_; }
  [[nodiscard]] const SharedUriRef& base_uri() const noexcept { return base_uri_; }
  [[nodiscard]] const ScopeStack& scopes() const noexcept { return scopes_; }

 private:
  const Registry* registry_;  // outlives every resolver made from it
  SharedUriRef base_uri_;
  ScopeStack scopes_;
};

// A lookup's answer: the target (borrowed from a document the registry holds), the resolver to look
// up references inside it from, and the draft it is read under.
struct Resolved {
  const json::Value* contents = nullptr;
  Resolver resolver;
  Draft draft = Draft::Draft202012;
};

// `resolver` moved to `new_base`. The old base is pushed onto the scope stack unless its text is
// empty, or the stack is not empty and either the base does not change or the old base is its most
// recent entry already.
[[nodiscard]] Resolver resolver_with_base(const Resolver& resolver, SharedUriRef new_base);

// The resolver inside `subschema` (read under `draft`): moved to the identifier the subschema
// declares, resolved against the current base, with the scope stack unchanged; a copy when it
// declares none.
[[nodiscard]] core::Result<Resolver, ReferenceError> resolver_in_subresource(const Resolver& resolver,
                                                                            const json::Value& subschema,
                                                                            Draft draft);

// Whether a pointer walk that took `segments` to `target` has entered a subresource: the resolver
// inside `target` when every segment is a subschema position of `draft`, else `resolver` unchanged.
[[nodiscard]] core::Result<Resolver, ReferenceError> resolver_after_segments(std::span<const PathSegment> segments,
                                                                            const Resolver& resolver,
                                                                            const json::Value& target, Draft draft);

// The target of `reference` seen from `resolver`, as "$ref" finds it.
[[nodiscard]] core::Result<Resolved, ReferenceError> lookup_reference(const Resolver& resolver,
                                                                     std::string_view reference);
// The target of `reference` seen from `resolver`, as "$dynamicRef" finds it.
[[nodiscard]] core::Result<Resolved, ReferenceError> lookup_dynamic_reference(const Resolver& resolver,
                                                                             std::string_view reference);

// The target of "$recursiveRef" (draft 2019-09): the current resource, or, when it sets
// "$recursiveAnchor", the outermost resource of an unbroken run of such resources in the scope.
[[nodiscard]] core::Result<Resolved, ReferenceError> resolve_recursive_ref(const Resolver& resolver);

}  // namespace kestrova::validator::referencing
