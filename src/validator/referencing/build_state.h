// What a registry build and its walks share while the registry is made, and the operations on it:
//
// - `resolve_node_id` moves the base URI to a schema object's identifier;
// - `mark_node_visited` remembers which (object, base, draft) had its references collected, so a
//   place reached again by another walk is not collected twice;
// - `collect_node_references` turns an object's "$ref" and "$schema" into work: a same-document
//   JSON Pointer fragment becomes a pointer target, any other text a URI to fetch; references to
//   the published meta-schemas are only noted, since the build adds those documents itself;
// - `resolve_uri_in_cache` resolves a reference through the build's URI cache, which the finished
//   registry keeps as its resolution cache.
//
// Only "$ref" and "$schema" are collected; "$dynamicRef" and "$recursiveRef" are resolved when used.
// Everything here belongs to one build on one thread and takes no lock. Sets that anybody iterates
// keep insertion order, so a build does the same things in the same order on every run.
#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/reference_error.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/shared_uri.h"
#include "validator/referencing/small_map.h"

namespace kestrova::validator::referencing {

// One place of a stored document still to be walked: `pointer` from the document's root (empty for
// the root). The build always queues the document's own URI as both base and document URI.
struct QueuedResource {
  std::string pointer;
  SharedUriRef base;
  SharedUriRef document_uri;
  Draft draft = Draft::Draft202012;
};

// A same-document "$ref" whose target the document walks may never reach (a schema kept under a
// member that no draft lists as a subschema keyword).
struct PointerTarget {
  std::string pointer;  // the reference without its leading "#" characters
  SharedUriRef document_uri;
  const json::Value* target = nullptr;  // inside the stored document
};

// A reference to fetch: the text as written, what it resolved to, and whether it came from
// "$schema" (whose documents may be missing) rather than "$ref" (whose may not).
struct PendingReference {
  std::string reference;
  SharedUriRef resolved;
  bool is_schema = false;
};

struct PendingReferenceHash {
  core::HashKeys keys;
  std::size_t operator()(const PendingReference& record) const noexcept;
};
struct PendingReferenceEqual {
  bool operator()(const PendingReference& a, const PendingReference& b) const noexcept {
    return a.is_schema == b.is_schema && a.reference == b.reference &&
           a.resolved->text() == b.resolved->text();
  }
};
using PendingReferences = tsl::ordered_set<PendingReference, PendingReferenceHash, PendingReferenceEqual>;

// Which schema object, under which base (by identity: two URI objects with equal text are two
// bases) and which draft. The key holds a reference to the base so its address cannot be reused
// by another URI while the set lives.
struct VisitedNode {
  const json::Value* node = nullptr;
  SharedUriRef base;
  Draft draft = Draft::Draft202012;
  friend bool operator==(const VisitedNode& a, const VisitedNode& b) noexcept {
    return a.node == b.node && a.base == b.base && a.draft == b.draft;
  }
};
struct VisitedNodeHash {
  std::size_t operator()(const VisitedNode& key) const noexcept;
};
using VisitedNodes = std::unordered_set<VisitedNode, VisitedNodeHash>;

// A fragment reference already followed under a base (by identity) within one walk.
struct SeenFragment {
  SharedUriRef base;
  std::string reference;
  friend bool operator==(const SeenFragment& a, const SeenFragment& b) noexcept {
    return a.base == b.base && a.reference == b.reference;
  }
};
struct SeenFragmentHash {
  std::size_t operator()(const SeenFragment& key) const noexcept;
};
using SeenFragments = std::unordered_set<SeenFragment, SeenFragmentHash>;

// The documents a build stores, by URI text. Storing under a text already present replaces the
// earlier document.
using Documents = tsl::ordered_map<SharedUriRef, DocumentRef, TextKeyHash, TextKeyEqual>;
[[nodiscard]] Documents make_documents();

struct RegistryBuildState {
  RegistryBuildState();

  ResourceMap resources;
  AnchorMap anchors;
  std::deque<QueuedResource> resource_queue;
  std::vector<std::string> custom_meta_schemas;
  std::vector<PointerTarget> pointer_targets;
  PendingReferences pending_references;
  VisitedNodes visited_nodes;
  bool meta_schema_referenced = false;
};

// The cached resolution of (base, reference), resolving and caching it on a miss. Failures are not
// cached.
[[nodiscard]] core::Result<SharedUriRef, ReferenceError> resolve_uri_in_cache(UriCache& cache,
                                                                             const SharedUri& base,
                                                                             std::string_view reference);

// The cached URI of (base text, reference text), or nullptr.
[[nodiscard]] inline const SharedUriRef* find_cached_uri(const UriCache& cache, std::string_view base,
                                                         std::string_view reference) {
  return cache.find(base, reference);
}

struct NewBase {
  SharedUriRef base;
  bool changed = false;
};

// The base inside an object that declares `identifier` under `base`. An identifier beginning with
// "#" keeps the base; otherwise one trailing "#" is dropped, the rest is resolved, and the result
// joins the known URIs.
[[nodiscard]] core::Result<NewBase, ReferenceError> resolve_node_id(const SharedUriRef& base,
                                                                   std::string_view identifier,
                                                                   KnownUris& known_uris, UriCache& cache);

// Inserts (node, base, draft); true when it was there already.
bool mark_node_visited(VisitedNodes& visited, const json::Value& node, const SharedUriRef& base, Draft draft);

// Collects "$ref" (`reference`), then "$schema" (`schema`) of one object. Fragments are followed in
// the whole `document`, never in the innermost resource.
[[nodiscard]] core::Result<void, ReferenceError> collect_node_references(
    const SharedUriRef& base, const json::Value& document, std::optional<std::string_view> reference,
    std::optional<std::string_view> schema, RegistryBuildState& state, UriCache& cache,
    const SharedUriRef& document_uri, SeenFragments& seen_fragments);

}  // namespace kestrova::validator::referencing
