#include "validator/keywords/reference.h"

#include <string>
#include <vector>

#include "core/internal_error.h"
#include "validator/keywords/value_errors.h"
#include "validator/compiler/reference_locations.h"
#include "validator/referencing/lookup.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator::keywords {

namespace {

constexpr std::uint32_t kMaxEagerTargetDepth = 7;
// Nor is a target met deeper than this in the nesting of node compiles: with the readers' bound on
// the nesting of JSON, a compile then nests at most about twice as deep (see kMaxSchemaNesting).
constexpr std::uint32_t kMaxEagerNesting = 1024;

BoxedCompileError reference_error(referencing::ReferenceError error) {
  return reference_compile_error(std::move(error));
}

// The part of `pointer` (a decoded fragment) below the root of `resource_root`, walking `document`
// token by token: the rest after the last token that reached the resource root. A token that leads
// nowhere ends the walk; the last recorded offset stands.
Location pointer_below_resource(const json::Value& document, std::string_view pointer,
                                const json::Value& resource_root) {
  std::size_t offset = &document == &resource_root ? 0 : std::string_view::npos;
  const json::Value* at = &document;
  std::size_t position = 0;
  while (position < pointer.size() && pointer[position] == '/') {
    const std::size_t next = pointer.find('/', position + 1);
    const std::size_t end = next == std::string_view::npos ? pointer.size() : next;
    const auto token =
        referencing::unescape_pointer_token(pointer.substr(position + 1, end - position - 1));
    const json::Value* child = nullptr;
    if (const json::Object* object = at->if_object()) {
      child = object->find(token.view());
    } else if (const json::Array* items = at->if_array()) {
      const std::string_view digits = token.view();
      std::uint64_t index = 0;
      bool ok = !digits.empty() && digits.size() <= 19;
      for (const char c : digits) {
        if (c < '0' || c > '9') {
          ok = false;
          break;
        }
        index = index * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (ok && index < items->size()) child = &(*items)[index];
    }
    if (child == nullptr) break;
    at = child;
    position = end;
    if (at == &resource_root) offset = position;
  }
  if (offset == std::string_view::npos) return Location::from_text(pointer);
  return Location::from_text(pointer.substr(offset));
}

// Where the resource `resource_root` lies in the root document (empty for the document itself),
// with `foreign` set when it lies in another document.
void locate_resource(const CompileContext& context, const json::Value& resource_root, ReferenceParts& parts) {
  parts.resource = empty_location();
  parts.foreign = false;
  if (&resource_root == &context.root_document()) return;
  auto found = find_resource_location(context.shared(), context.root_document(), resource_root);
  if (found) {
    parts.resource = std::move(*found);
  } else {
    parts.foreign = true;
  }
}

void mark_target_seen(const CompileContext& context, const referencing::SharedUri& uri) {
  auto& seen = context.shared().seen_targets;
  if (!seen.contains(uri.text())) seen.emplace(uri.text());
}

bool is_target_pending(const SharedCompileState& state, const TargetKey& key) {
  return state.target_depth > kMaxEagerTargetDepth || state.node_depth > kMaxEagerNesting ||
         state.pending_targets.contains(key);
}

core::Ref<PendingNodeCell> defer_target(SharedCompileState& state, const referencing::Resolved& resolved,
                                        Location location, const SharedUriRef& target_uri) {
  state.touched_incomplete = true;
  TargetKey key{target_uri, resolved.resolver.scopes()};
  if (const auto found = state.pending_targets.find(key); found != state.pending_targets.end()) {
    return found->second;
  }
  auto cell = core::make_ref<PendingNodeCell>();
  state.pending_targets.emplace(key, cell);
  state.deferred_queue.push_back(DeferredTarget{resolved.contents, resolved.resolver,
                                                std::move(location), target_uri,
                                                resolved.resolver.scopes(), cell,
                                                state.in_progress_targets, resolved.draft});
  return cell;
}

// Compiles the target in place; `stale` tells that the node came from the cache while incomplete.
core::Result<CompiledNode, BoxedCompileError> compile_target_in_place(const CompileContext& context,
                                                               const referencing::Resolved& resolved,
                                                               const Location& target_location,
                                                               const SharedUriRef& target_uri,
                                                               bool count_depth) {
  const referencing::Registry& registry = resolved.resolver.registry();
  VocabularySet vocabularies = referencing::find_vocabularies(
      registry, *resolved.resolver.base_uri(), resolved.draft, *resolved.contents);
  auto target_context = new_target_context(context, resolved.resolver, resolved.draft,
                                           vocabularies, target_location);
  if (!target_context) return core::fail(std::move(target_context.error()));
  SharedCompileState& state = context.shared();
  if (count_depth) ++state.target_depth;
  auto compiled = compile_reference_target(*target_context, *resolved.contents, target_uri);
  if (count_depth) --state.target_depth;
  if (!compiled) return core::fail(std::move(compiled.error()));
  return compiled;
}

// The values a schema is searched through for reference keywords before it counts as holding
// more than one (a larger schema is taken to hold more).
constexpr std::size_t kStraightTargetSearch = 4096;

// Whether `schema`, a complete target's, holds one reference keyword at most ("$ref",
// "$dynamicRef", "$recursiveRef" as a member name anywhere in it), so that following a reference to
// it takes no step of a call's budget (ReferenceValidator::kTakesSteps). Remembered per schema
// object for the build.
bool holds_one_reference_at_most(SharedCompileState& state, const json::Value& schema) {
  if (const auto found = state.straight_targets.find(&schema); found != state.straight_targets.end()) {
    return found->second;
  }
  std::vector<const json::Value*> pending{&schema};
  std::size_t references = 0;
  std::size_t searched = 0;
  while (!pending.empty() && references <= 1 && searched <= kStraightTargetSearch) {
    const json::Value& value = *pending.back();
    pending.pop_back();
    ++searched;
    if (const json::Object* members = value.if_object()) {
      for (const json::Member& member : *members) {
        if (member.key == "$ref" || member.key == "$dynamicRef" || member.key == "$recursiveRef") ++references;
        pending.push_back(&member.value);
      }
    } else if (const json::Array* items = value.if_array()) {
      for (const json::Value& item : *items) pending.push_back(&item);
    }
  }
  const bool straight = references <= 1 && pending.empty();
  state.straight_targets.emplace(&schema, straight);
  return straight;
}

// The reference validator over a complete target held inline, `schema` being its schema.
BoxedValidator complete_target_reference(SharedCompileState& state, ReferenceParts parts, NodeValidator target,
                                         const json::Value& schema) {
  if (holds_one_reference_at_most(state, schema)) {
    return std::make_unique<StraightRefValidator>(std::move(parts), std::move(target));
  }
  return std::make_unique<NodeRefValidator>(std::move(parts), std::move(target));
}

// The reference validator over a boxed target: a NodeValidator or PendingNode box is unwrapped
// into the validator that holds it inline, so that applying the target is a direct call. `schema`
// is the target's schema.
BoxedValidator reference_over_box(SharedCompileState& state, ReferenceParts parts, BoxedValidator target,
                                  const json::Value& schema) {
  if (const auto* node = dynamic_cast<const NodeValidator*>(target.get())) {
    return complete_target_reference(state, std::move(parts), NodeValidator(node->node()), schema);
  }
  if (const auto* pending = dynamic_cast<const PendingNode*>(target.get())) {
    return std::make_unique<DeferredRefValidator>(std::move(parts), PendingNode(pending->cell()));
  }
  return std::make_unique<RefValidator>(std::move(parts), std::move(target));
}

// A target compiled in place for this reference that reached itself while it was built: owned here
// and applied through a pending node of its own, under the recursion guard.
BoxedValidator reentrant_reference(ReferenceParts parts, const SchemaNode& node) {
  auto cell = core::make_ref<PendingNodeCell>();
  fill_pending_node(*cell, node, /*weak=*/true);
  return std::make_unique<DeferredRefValidator>(std::move(parts), PendingNode(std::move(cell)),
                                                node.shared_body());
}

// The trace of a target (`trace(callback)`) for its answer alone: its events are dropped.
template <class Trace>
[[gnu::noinline]] bool trace_silently(Trace&& trace) {
  auto silent = [](const TraceEvent&) {};
  return trace(TraceCallback(silent));
}

}  // namespace

// ---- ReferenceValidator ----

// is_valid, validate and iter_errors take a step of the call's budget (EvaluationBudget) for each
// reference they follow, but for one to a complete target of one reference at most
// (ReferenceValidator::kTakesSteps): only through the others may one value meet a target over and
// over, while what the calls do between two of those is bounded by the schema's size and the
// value's. Past the budget a reference holds at once, and the call says it gave up
// (Validator::is_valid).

template <class Target, bool TakesSteps>
void ReferenceValidator<Target, TakesSteps>::iter_errors(const json::Value& instance,
                                                         const LazyLocation& location,
                                                         const EvaluationPathNode* path,
                                                         ValidationContext& context, ErrorList& errors) const {
  if constexpr (kTakesSteps) {
    if (!context.evaluation_budget().take()) [[unlikely]] return;
  }
  const EvaluationPathNode crossing(parts_.relative_keyword, parts_.target, path);
  target().iter_errors(instance, location, &crossing, context, errors);
}

template <class Target, bool TakesSteps>
bool ReferenceValidator<Target, TakesSteps>::is_valid(const json::Value& instance,
                                                      ValidationContext& context) const {
  if constexpr (kTakesSteps) {
    if (!context.evaluation_budget().take()) [[unlikely]] return true;
  }
  return target().is_valid(instance, context);
}

template <class Target, bool TakesSteps>
BoxedError ReferenceValidator<Target, TakesSteps>::validate(const json::Value& instance,
                                                            const LazyLocation& location,
                                                            const EvaluationPathNode* path,
                                                            ValidationContext& context) const {
  if constexpr (kTakesSteps) {
    if (!context.evaluation_budget().take()) [[unlikely]] return nullptr;
  }
  const EvaluationPathNode crossing(parts_.relative_keyword, parts_.target, path);
  return target().validate(instance, location, &crossing, context);
}

template <class Target, bool TakesSteps>
EvaluationResult ReferenceValidator<Target, TakesSteps>::evaluate_entry(const json::Value& instance,
                                                                        const LazyLocation& location,
                                                                        const Location& instance_location,
                                                                        const EvaluationPathNode* path,
                                                                        ValidationContext& context) const {
  const EvaluationPathNode crossing(parts_.relative_keyword, parts_.target, path);
  return target().evaluate_entry(instance, location, instance_location, &crossing, context);
}

template <class Target, bool TakesSteps>
EvaluationResult ReferenceValidator<Target, TakesSteps>::evaluate(const json::Value& instance,
                                                                  const LazyLocation& location,
                                                                  const EvaluationPathNode* path,
                                                                  ValidationContext& context) const {
  const EvaluationPathNode crossing(parts_.relative_keyword, parts_.target, path);
  return target().evaluate_entry(instance, location, materialize_location(location), &crossing,
                                 context);
}

template <class Target, bool TakesSteps>
bool ReferenceValidator<Target, TakesSteps>::trace(const json::Value& instance, const LazyLocation& location,
                                                   TraceCallback callback, ValidationContext& context) const {
  std::optional<Location>& prefix = context.trace_prefix();
  const Location& resource = parts_.resource;
  bool valid = false;
  // The target's answer may be undecided (TraceAnswer): read around the call, as `traced` does.
  bool& undecided_flag = context.trace_undecided();
  const bool outer_undecided = undecided_flag;
  undecided_flag = false;
  if (parts_.foreign) [[unlikely]] {
    // The target's keywords stand in another document: their locations name no place of the root
    // document, so they report nothing (nor does whatever they reach). The answer is the target's.
    valid = trace_silently([&](TraceCallback silent) { return trace_target(instance, location, silent, context); });
  } else if (!prefix) {
    if (resource.empty()) {
      valid = trace_target(instance, location, callback, context);
    } else {
      prefix = resource;
      auto prefixing = [&context, callback](const TraceEvent& event) {
        const std::optional<Location>& active = context.trace_prefix();
        if (active && !active->empty()) {
          const Location joined = concat_location(*active, event.keyword_location.text());
          callback(TraceEvent{event.instance_location, joined, event.outcome, event.times});
        } else {
          callback(event);
        }
      };
      valid = trace_target(instance, location, TraceCallback(prefixing), context);
      prefix.reset();
    }
  } else if (prefix->text() == resource.text()) {
    valid = trace_target(instance, location, callback, context);
  } else {
    Location previous = std::move(*prefix);
    prefix = resource;
    valid = trace_target(instance, location, callback, context);
    prefix = std::move(previous);
  }

  const TraceAnswer answer =
      undecided_flag ? TraceAnswer::open() : TraceAnswer::decided(valid);
  undecided_flag = outer_undecided;
  const TraceOutcome outcome = answer.outcome();
  callback(TraceEvent{location, parts_.keyword, outcome});

  if (!parts_.foreign && (!parts_.target.empty() || !resource.empty())) {
    if (prefix) {
      if (prefix->text() != resource.text()) {
        Location previous = std::move(*prefix);
        prefix = resource;
        callback(TraceEvent{location, parts_.target, outcome});
        prefix = std::move(previous);
      } else {
        callback(TraceEvent{location, parts_.target, outcome});
      }
    } else if (!resource.empty()) {
      const Location joined = concat_location(resource, parts_.target.text());
      callback(TraceEvent{location, joined, outcome});
    } else {
      callback(TraceEvent{location, parts_.target, outcome});
    }
  }
  return give_answer(context, answer);
}

template <class Target, bool TakesSteps>
bool ReferenceValidator<Target, TakesSteps>::trace_target(const json::Value& instance, const LazyLocation& location,
                                                          TraceCallback callback, ValidationContext& context) const {
  if constexpr (std::is_same_v<Target, NodeValidator>) {
    // A target held in place is complete: it never reaches itself on one value, so no guard asks
    // first (a PendingNode target asks its guard, then the memo).
    const SchemaNode& node = target_.node();
    return trace_remembered(&node.body(), instance, location, callback, context,
                            [&](TraceCallback each) { return node_trace(node, instance, location, each, context); });
  } else {
    return target().trace(instance, location, callback, context);
  }
}

template class ReferenceValidator<BoxedValidator>;
template class ReferenceValidator<NodeValidator>;
template class ReferenceValidator<NodeValidator, false>;
template class ReferenceValidator<PendingNode>;

// ---- compile ----

CompileResult probe_compiled_target(const CompileContext& context, const SharedUriRef& target_uri,
                                    const ScopeStack& scope) {
  SharedCompileState& state = context.shared();
  if (!state.seen_targets.contains(target_uri->text())) return nullptr;
  const TargetKey key{target_uri, scope};
  if (const auto found = state.target_cache.find(key); found != state.target_cache.end()) {
    const CachedNode& cached = found->second;
    if (cached.complete) return std::make_unique<NodeValidator>(cached.node);
    state.touched_incomplete = true;
    if (cached.round == state.targets_taken && !cached.reentrant) {
      return std::make_unique<NodeValidator>(cached.node);
    }
    hold_weak_target(state, cached.node);
    return box_node_reference(CompiledNodeReference{cached.node, false});
  }
  if (const core::Ref<PendingNodeCell>* found = state.in_progress_targets.find(target_uri->text())) {
    state.touched_incomplete = true;
    state.reached_in_progress.insert(found->get());
    return std::make_unique<PendingNode>(*found);
  }
  return nullptr;
}

CompileResult compile_ref(const CompileContext& context, const json::Value& parent,
                          std::string_view reference, std::string_view keyword) {
  // The empty reference resolves to the base URI itself (RFC 3986, 5.2): the current resource's
  // root, as "#" names it.
  if (reference.empty()) reference = "#";
  auto target_uri = resolve_reference_uri(context, reference);
  if (!target_uri) return core::fail(reference_error(std::move(target_uri.error())));

  ReferenceParts parts;
  parts.relative_keyword = join_location(relative_location(context), keyword);
  parts.keyword = join_location(context.location(), keyword);

  auto resolved = keyword == "$dynamicRef" ? referencing::lookup_dynamic_reference(context.resolver(), reference)
                                           : referencing::lookup_reference(context.resolver(), reference);
  if (!resolved) return core::fail(reference_error(std::move(resolved.error())));
  auto resource = referencing::lookup_reference(resolved->resolver, "");
  if (!resource) return core::fail(reference_error(std::move(resource.error())));
  const json::Value& resource_root = *resource->contents;

  const referencing::SharedUri& uri = *target_uri->uri;
  const std::string_view uri_text = uri.text();
  const std::size_t hash = uri_text.find('#');
  const std::string_view fragment =
      hash == std::string_view::npos ? std::string_view() : uri_text.substr(hash + 1);
  const referencing::SharedUri& resource_base = *resolved->resolver.base_uri();
  if (fragment.empty() || fragment.front() == '/') {
    if (referencing::text_without_fragment(uri_text) == resource_base.text()) {
      parts.target = target_uri->fragment;
    } else {
      // The pointer may cross into an embedded resource: keep what lies below its root.
      const auto document = referencing::find_resource(context.resolver().registry(),
                                                       referencing::text_without_fragment(uri_text));
      parts.target = document && document->contents != nullptr
                         ? pointer_below_resource(*document->contents,
                                                  target_uri->fragment.text(), resource_root)
                         : target_uri->fragment;
    }
    locate_resource(context, resource_root, parts);
  } else if (auto found = find_resource_location(context.shared(), resource_root, *resolved->contents)) {
    parts.target = std::move(*found);
    locate_resource(context, resource_root, parts);
  } else {
    // A document that declares one identifier twice: the anchor lies in the resource that the
    // identifier's URI does not name. Its place is the one it has in the root document (or none,
    // in another document).
    found = find_resource_location(context.shared(), context.root_document(), *resolved->contents);
    parts.target = found ? std::move(*found) : empty_location();
    parts.resource = empty_location();
    parts.foreign = !found;
  }
  parts.absolute_target = absolute_location_uri(resource_base, parts.target.text());

  if (resolved->contents == &parent) return nullptr;

  // A dynamic reference to a dynamic anchor lands on the anchor of the resource its scope chose:
  // the build knows that target under the chosen resource's URI, as a "$ref" naming it does.
  if (keyword == "$dynamicRef" && !fragment.empty() && fragment.front() != '/') {
    auto chosen = referencing::resolve_uri_cached(resolved->resolver.registry(), resource_base,
                                                  uri_text.substr(hash));
    if (!chosen) return core::fail(reference_error(std::move(chosen.error())));
    target_uri->uri = validator::target_uri(*chosen);
  }

  const ScopeStack& scope = resolved->resolver.scopes();
  auto probed = probe_compiled_target(context, target_uri->uri, scope);
  if (!probed) return core::fail(std::move(probed.error()));
  if (*probed) return reference_over_box(context.shared(), std::move(parts), std::move(*probed), *resolved->contents);

  if (std::optional<SchemaNode> shared = take_shared_target(context, *resolved, target_uri->uri)) {
    return complete_target_reference(context.shared(), std::move(parts), NodeValidator(std::move(*shared)),
                                     *resolved->contents);
  }

  SharedCompileState& state = context.shared();
  mark_target_seen(context, *target_uri->uri);
  if (is_target_pending(state, TargetKey{target_uri->uri, scope})) {
    auto cell = defer_target(state, *resolved, parts.target, target_uri->uri);
    return std::make_unique<DeferredRefValidator>(std::move(parts), PendingNode(std::move(cell)));
  }

  auto compiled =
      compile_target_in_place(context, *resolved, parts.target, target_uri->uri, true);
  if (!compiled) return core::fail(std::move(compiled.error()));
  if (compiled->reentrant && !compiled->stale_incomplete) return reentrant_reference(std::move(parts), compiled->node);
  if (compiled->stale_incomplete) {
    hold_weak_target(state, compiled->node);
    return reference_over_box(state, std::move(parts), box_node_reference(CompiledNodeReference{compiled->node, false}),
                              *resolved->contents);
  }
  return complete_target_reference(state, std::move(parts), NodeValidator(compiled->node), *resolved->contents);
}

CompileResult compile_dynamic_ref(const CompileContext& context, const json::Value& parent,
                                  const json::Value& value) {
  const std::string* text = value.if_string();
  if (text == nullptr) return core::fail(keyword_type_error(context.location(), "$dynamicRef", value));
  return compile_ref(context, parent, *text, "$dynamicRef");
}

CompileResult compile_recursive_ref(const CompileContext& context, const json::Value& value) {
  const std::string* text = value.if_string();
  if (text == nullptr) {
    return core::fail(keyword_type_error(context.location(), "$recursiveRef", value));
  }
  ReferenceParts parts;
  parts.relative_keyword = join_location(relative_location(context), "$recursiveRef");
  parts.keyword = join_location(context.location(), "$recursiveRef");

  auto reference_uri = resolve_reference_uri(context, *text);
  if (!reference_uri) return core::fail(reference_error(std::move(reference_uri.error())));
  auto resolved = referencing::resolve_recursive_ref(context.resolver());
  if (!resolved) return core::fail(reference_error(std::move(resolved.error())));
  auto resource = referencing::lookup_reference(resolved->resolver, "");
  if (!resource) return core::fail(reference_error(std::move(resource.error())));

  parts.target = reference_uri->fragment;
  parts.absolute_target = absolute_location_uri(*resolved->resolver.base_uri(), parts.target.text());
  locate_resource(context, *resource->contents, parts);

  // The target is the resource the dynamic scope chose, not always the one the text names: the
  // build knows it under that resource's URI.
  const SharedUriRef target_uri = validator::target_uri(resolved->resolver.base_uri());
  const ScopeStack& scope = resolved->resolver.scopes();
  auto probed = probe_compiled_target(context, target_uri, scope);
  if (!probed) return core::fail(std::move(probed.error()));
  if (*probed) return reference_over_box(context.shared(), std::move(parts), std::move(*probed), *resolved->contents);
  mark_target_seen(context, *target_uri);

  auto compiled = compile_target_in_place(context, *resolved, parts.target, target_uri, false);
  if (!compiled) return core::fail(std::move(compiled.error()));
  if (compiled->reentrant && !compiled->stale_incomplete) return reentrant_reference(std::move(parts), compiled->node);
  if (compiled->stale_incomplete) hold_weak_target(context.shared(), compiled->node);
  return reference_over_box(context.shared(), std::move(parts),
                            box_node_reference(CompiledNodeReference{compiled->node, !compiled->stale_incomplete}),
                            *resolved->contents);
}

}  // namespace kestrova::validator::keywords
