#include "validator/compile_context.h"

#include <functional>

#include "validator/dispatch.h"
#include "validator/reference_locations.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/resource.h"

namespace kestrova::validator {

namespace {

std::size_t mix(std::size_t seed, std::size_t value) noexcept {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

bool same_scope(const ScopeStack& a, const ScopeStack& b) noexcept {
  const referencing::ScopeNode* x = a.head();
  const referencing::ScopeNode* y = b.head();
  while (x != nullptr && y != nullptr) {
    if (x != y && x->uri()->text() != y->uri()->text()) return false;
    if (x == y) return true;  // the rest is shared
    x = x->next();
    y = y->next();
  }
  return x == nullptr && y == nullptr;
}

std::size_t scope_hash(const ScopeStack& scope) noexcept {
  std::size_t seed = 0;
  for (const referencing::ScopeNode* node = scope.head(); node != nullptr; node = node->next()) {
    seed = mix(seed, std::hash<std::string_view>{}(node->uri()->text()));
  }
  return seed;
}

std::size_t TargetKeyHash::operator()(const TargetKey& key) const noexcept {
  return mix(std::hash<std::string_view>{}(key.uri->text()), scope_hash(key.scope));
}

std::size_t LocationKeyHash::operator()(const LocationKey& key) const noexcept {
  std::size_t seed = std::hash<const void*>{}(key.schema);
  seed = mix(seed, std::hash<std::string_view>{}(key.base->text()));
  seed = mix(seed, std::hash<std::string_view>{}(key.location.text()));
  return mix(seed, scope_hash(key.scope));
}

SharedCompileState::SharedCompileState(std::size_t expected_objects) {
  location_cache.reserve(expected_objects);
}

CompileContext CompileContext::child(std::string_view segment) const {
  CompileContext derived = *this;
  derived.location_ = join_location(location_, segment);
  return derived;
}

CompileContext CompileContext::child(std::uint64_t index) const {
  CompileContext derived = *this;
  derived.location_ = join_location_index(location_, index);
  return derived;
}

core::Result<CompileContext, referencing::ReferenceError> CompileContext::subresource(
    const json::Value& subschema, Draft draft) const {
  auto resolver = referencing::resolver_in_subresource(resolver_, subschema, draft);
  if (!resolver) return core::fail(std::move(resolver.error()));
  CompileContext derived = *this;
  if (draft != draft_) {
    derived.vocabularies_ = referencing::find_vocabularies(resolver_.registry(),
                                                           *resolver->base_uri(), draft, subschema);
  }
  if (referencing::resource_id(draft, subschema)) {
    derived.resource_base_ = location_.text().size();
    derived.absolute_base_ = derived.resource_base_;
  }
  derived.resolver_ = std::move(*resolver);
  derived.draft_ = draft;
  return derived;
}

AbsoluteLocation CompileContext::absolute_keyword_location(const Location& location) const {
  const referencing::SharedUri& base = *resolver_.base_uri();
  if (base.text().starts_with("json-schema:")) return {};
  const std::string_view text = location.text();
  return absolute_location_uri(base, text.substr(std::min(absolute_base_, text.size())));
}

core::Result<SchemaNode, BoxedError> compile_subschema(const CompileContext& context,
                                                       const json::Value& subschema, Draft draft) {
  auto inner = context.subresource(subschema, draft);
  if (!inner) return core::fail(referencing_error_to_validation_error(std::move(inner.error())));
  auto compiled = compile_schema_node(*inner, subschema, nullptr);
  if (!compiled) return core::fail(std::move(compiled.error()));
  return std::move(compiled->node);
}

Draft subschema_draft(const CompileContext& context, const json::Value& subschema) {
  return referencing::draft_of_schema(context.draft(), subschema);
}

core::Ref<regex::BacktrackingRegex> compile_pattern_backtracking(const CompileContext& context,
                                                                 std::string_view pattern) {
  return context.shared().patterns.compile_pattern_backtracking(pattern,
                                                                context.config().pattern_options());
}

core::Ref<regex::AutomatonRegex> compile_pattern_automaton(const CompileContext& context,
                                                           std::string_view pattern) {
  return context.shared().patterns.compile_pattern_automaton(pattern,
                                                             context.config().pattern_options());
}

}  // namespace kestrova::validator
