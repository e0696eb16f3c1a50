/*
 * Carries the state needed while a schema is compiled: the options, the shared caches, and the
 * current location, resolver and draft. A CompileContext is never changed when descending; child
 * and subresource return altered copies, so siblings don't affect each other. compile_subschema
 * ties this together by entering the subschema's resource first and compiling it in the resulting
 * context. The scope comparison and the hashes at the top serve keys that include the dynamic
 * scope, since the same schema can compile differently under another scope.
 */
#include "validator/compile_context.h"

#include <functional>

#include "core/keyed_hash.h"
#include "validator/dispatch.h"
#include "validator/keywords/content_tables.h"
#include "validator/reference_locations.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/resource.h"

namespace kestrova::validator {

namespace {

using core::hash_mix;

}  // namespace

// Compares the URIs from the head down. Scopes are linked lists that can share their tails, so
// reaching the same node in both settles the matter without walking on. If one list ends first,
// the scopes differ.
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

// Hashes the URI texts in list order, the same data same_scope compares, so scopes it calls equal
// also get equal hashes. An empty scope hashes to 0.
std::size_t scope_hash(const ScopeStack& scope) noexcept {
  std::size_t seed = 0;
  for (const referencing::ScopeNode* node = scope.head(); node != nullptr; node = node->next()) {
    seed = hash_mix(seed, std::hash<std::string_view>{}(node->uri()->text()));
  }
  return seed;
}

std::size_t TargetKeyHash::operator()(const TargetKey& key) const noexcept {
  return hash_mix(std::hash<std::string_view>{}(key.uri->text()), scope_hash(key.scope));
}

std::size_t LocationKeyHash::operator()(const LocationKey& key) const noexcept {
  // The schema counts by its address, not its content. Two equal schemas at different places in
  // memory are separate keys, and an address must not be reused while a key still holds it.
  std::size_t seed = std::hash<const void*>{}(key.schema);
  seed = hash_mix(seed, std::hash<std::string_view>{}(key.base->text()));
  seed = hash_mix(seed, std::hash<std::string_view>{}(key.location.text()));
  return hash_mix(seed, scope_hash(key.scope));
}

bool CompileConfig::supports_vocabulary(std::string_view uri) const {
  const auto& declared = options_->custom_vocabularies;
  // The emptiness test avoids building a string for the lookup when nothing was declared.
  return !declared.empty() && declared.contains(std::string(uri));
}

ContentCheck CompileConfig::media_type_check(std::string_view name) const {
  const std::string key(name);
  if (const auto found = options_->content_media_type_checks.find(key);
      found != options_->content_media_type_checks.end()) {
    // A configured entry decides even when it holds no check: it then yields null and hides the
    // default of the same name.
    return found->second.value_or(nullptr);
  }
  const auto& defaults = keywords::default_content_media_types();
  if (const auto found = defaults.find(key); found != defaults.end()) return found->second;
  return nullptr;
}

std::optional<ContentEncoding> CompileConfig::encoding_check(std::string_view name) const {
  const std::string key(name);
  if (const auto found = options_->content_encoding_checks.find(key);
      found != options_->content_encoding_checks.end()) {
    // A configured entry is returned as it stands, before the default table is consulted.
    return found->second;
  }
  const auto& defaults = keywords::default_content_encodings();
  if (const auto found = defaults.find(key); found != defaults.end()) return found->second;
  return std::nullopt;
}

std::optional<ContentConverter> CompileConfig::encoding_converter(
    std::string_view name) const {
  const auto entry = encoding_check(name);
  // An encoding without a check counts as absent here, even if it has a converter.
  if (!entry || entry->check == nullptr) return std::nullopt;
  return entry->convert;
}

const KeywordFactory* CompileConfig::custom_keyword(std::string_view name) const {
  if (options_->keywords.empty()) return nullptr;
  const auto found = options_->keywords.find(std::string(name));
  // The pointer is borrowed from the options and is valid only while they keep this entry. The
  // same goes for custom_format.
  return found == options_->keywords.end() ? nullptr : found->second.get();
}

const core::Ref<const FormatChecker>* CompileConfig::custom_format(std::string_view name) const {
  if (options_->formats.empty()) return nullptr;
  const auto found = options_->formats.find(std::string(name));
  return found == options_->formats.end() ? nullptr : &found->second;
}

SharedCompileState::SharedCompileState(std::size_t expected_objects) {
  location_cache.reserve(expected_objects);
}

// Only the location moves on. The resolver, draft and both base offsets stay, so this is for steps
// within one resource, while subresource handles a subschema that may change them.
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
  // Resolved before anything is copied, so a failure returns the error without a half-updated
  // context.
  auto resolver = referencing::resolver_in_subresource(resolver_, subschema, draft);
  if (!resolver) return core::fail(std::move(resolver.error()));
  CompileContext derived = *this;
  // Under the same draft the inherited vocabularies are kept. A change of draft looks them up
  // again, using the new resolver's base URI.
  if (draft != draft_) {
    derived.vocabularies_ = referencing::find_vocabularies(resolver_.registry(),
                                                           *resolver->base_uri(), draft, subschema);
  }
  // A subschema with its own identifier starts a new resource, so the length of the current
  // location is remembered as the point where paths inside it begin. If the location is
  // "/$defs/a", the offset is 8, and "/$defs/a/type" is later reported as "/type" under the new
  // base.
  if (referencing::resource_id(draft, subschema)) {
    derived.resource_base_ = location_.text().size();
    derived.absolute_base_ = derived.resource_base_;
  }
  // Moved only here because the vocabulary lookup above still reads the new resolver's base URI.
  derived.resolver_ = std::move(*resolver);
  derived.draft_ = draft;
  return derived;
}

AbsoluteLocation CompileContext::absolute_keyword_location(const Location& location) const {
  const referencing::SharedUri& base = *resolver_.base_uri();
  // A base starting with "json-schema:" gives an empty result, so no absolute location is reported
  // for it.
  if (base.text().starts_with("json-schema:")) return {};
  const std::string_view text = location.text();
  // The offset is capped at the text's length because substr throws when it starts past the end. A
  // location shorter than the base leaves an empty path.
  return absolute_location_uri(base, text.substr(std::min(absolute_base_, text.size())));
}

// Both steps can fail, and a failed resolution is turned into a validation error so that callers
// deal with one error type.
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

// Both pattern functions go through the shared state and pass the configuration's pattern options,
// so the two engines compile under the same settings.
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
