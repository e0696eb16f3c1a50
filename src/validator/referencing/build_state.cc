/*
 * Implements the shared operations of a registry build: resolving URIs through a cache, moving the
 * base at an identifier, and turning the references of a schema object into work. The walks pass
 * in one state object, where same-document pointers gather as targets and other references as
 * pending fetches. Resolved URIs are shared through the cache, which matters because visited nodes
 * and seen fragments compare bases by address, not by text.
 */
#include "validator/referencing/build_state.h"

#include <functional>
#include <utility>

#include "core/keyed_hash.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/reference_uri.h"

namespace kestrova::validator::referencing {
namespace {

using core::hash_mix;

// The meta-schemas are embedded and added by the build itself, so references to them (and every
// reference inside the 2019-09 and 2020-12 meta-schema documents) are never fetched.
bool names_meta_schema(std::string_view text, const SharedUri& base) noexcept {
  return text.starts_with(kModernMetaSchemaPrefix) || text.starts_with(kLegacyMetaSchemaPrefix) ||
         base.text().starts_with(kModernMetaSchemaPrefix);
}

}  // namespace

std::size_t PendingReferenceHash::operator()(const PendingReference& record) const noexcept {
  // The written reference and the "$schema" flag are folded into the keys that hash the resolved
  // text, so all three parts that PendingReferenceEqual compares affect the result. The resolved
  // URI is hashed by text, as equality there is by text too.
  const core::HashKeys chained{keys.k0 ^ core::keyed_hash(record.reference, keys), keys.k1 + record.is_schema};
  return static_cast<std::size_t>(core::keyed_hash(record.resolved->text(), chained));
}

std::size_t VisitedNodeHash::operator()(const VisitedNode& key) const noexcept {
  std::size_t seed = std::hash<const void*>{}(key.node);
  // The base is hashed by address to match the equality of VisitedNode; hashing its text would
  // only add cost.
  seed = hash_mix(seed, std::hash<const void*>{}(key.base.get()));
  return hash_mix(seed, static_cast<std::size_t>(key.draft));
}

std::size_t SeenFragmentHash::operator()(const SeenFragment& key) const noexcept {
  return hash_mix(std::hash<const void*>{}(key.base.get()), std::hash<std::string_view>{}(key.reference));
}

Documents make_documents() { return Documents(0, TextKeyHash{core::process_hash_keys()}); }

RegistryBuildState::RegistryBuildState()
    : pending_references(0, PendingReferenceHash{core::process_hash_keys()}) {}

core::Result<SharedUriRef, ReferenceError> resolve_uri_in_cache(UriCache& cache, const SharedUri& base,
                                                                std::string_view reference) {
  // A hit returns the URI object made earlier, so one base text and reference keep giving the same
  // address.
  if (const SharedUriRef* cached = find_cached_uri(cache, base.text(), reference)) return *cached;
  auto resolved = resolve_reference(base, reference);
  if (!resolved) return core::fail(ReferenceError(std::move(resolved.error())));
  return cache.insert(base.text(), reference, make_shared_uri(std::move(*resolved)));
}

core::Result<NewBase, ReferenceError> resolve_node_id(const SharedUriRef& base, std::string_view identifier,
                                                      KnownUris& known_uris, UriCache& cache) {
  // An identifier such as "#item" names an anchor inside the current resource, so the base stays
  // and nothing is resolved.
  if (!identifier.empty() && identifier.front() == '#') return NewBase{base, false};
  if (identifier.ends_with('#')) identifier.remove_suffix(1);
  auto resolved = resolve_uri_in_cache(cache, *base, identifier);
  if (!resolved) return core::fail(std::move(resolved.error()));
  // Compared by text, so an identifier that resolves to the current base reports no change even
  // when the URI object differs. This must come before the result is moved out below.
  const bool changed = !same_uri_text(*resolved, base);
  if (known_uris.find((*resolved)->text()) == known_uris.end()) known_uris.insert((*resolved)->owned());
  return NewBase{std::move(*resolved), changed};
}

bool mark_node_visited(VisitedNodes& visited, const json::Value& node, const SharedUriRef& base, Draft draft) {
  // insert reports whether the node was new; the negation turns that into "seen before".
  return !visited.insert(VisitedNode{&node, base, draft}).second;
}

core::Result<void, ReferenceError> collect_node_references(
    const SharedUriRef& base, const json::Value& document, std::optional<std::string_view> reference,
    std::optional<std::string_view> schema, RegistryBuildState& state, UriCache& cache,
    const SharedUriRef& document_uri, SeenFragments& seen_fragments) {
  const auto collect = [&](std::string_view text, bool is_schema) -> core::Result<void, ReferenceError> {
    if (names_meta_schema(text, *base)) {
      // Only a "$ref" asks for the embedded documents; a "$schema" naming a published meta-schema
      // just selects a draft and leaves the flag alone.
      if (!is_schema) state.meta_schema_referenced = true;
      return {};
    }
    if (text == "#") return {};
    if (text.size() >= 2 && text.front() == '#') {
      // Repeats under the same base object stop here, before the pointer is resolved and a second
      // target is recorded.
      if (!seen_fragments.insert(SeenFragment{base, std::string(text)}).second) return {};
      // Strips every leading "#": "#/$defs/a" gives "/$defs/a". A text made only of hashes, such
      // as "##", has no other character, so the cut falls at its end and leaves the empty pointer,
      // the whole document.
      const std::string_view pointer = text.substr(text.find_first_not_of('#') == std::string_view::npos
                                                       ? text.size()
                                                       : text.find_first_not_of('#'));
      // A plain-name fragment is no pointer and designates nothing here; anchors are found by the
      // walks that register them.
      const json::Value* target = resolve_pointer(document, pointer);
      if (target != nullptr) state.pointer_targets.push_back(PointerTarget{std::string(pointer), document_uri, target});
      return {};
    }
    auto resolved = resolve_uri_in_cache(cache, *base, text);
    if (!resolved) return core::fail(std::move(resolved.error()));
    // The resolved URI keeps its fragment, because the fetch step needs it to queue the place
    // inside the document. Identical records from other objects collapse in the set.
    state.pending_references.insert(PendingReference{std::string(text), std::move(*resolved), is_schema});
    return {};
  };
  if (reference) {
    // A failing "$ref" returns at once, so "$schema" is then not collected.
    if (auto done = collect(*reference, false); !done) return done;
  }
  if (schema) return collect(*schema, true);
  return {};
}

}  // namespace kestrova::validator::referencing
