// The resource walks of a registry build. Starting at a place of a stored document, a walk visits
// every schema object below it and at each one:
//
// - moves the base URI to the object's identifier and registers the object as a resource under it,
//   with the anchors it declares;
// - collects its "$ref" and "$schema" once per (object, base, draft);
// - descends into its subschemas by the subschema keyword table of its draft, each subschema read
//   under the draft its own "$schema" names.
//
// `walk_build_resource` is for documents the registry borrows and registers direct entries;
// `walk_located_resource` is for documents the registry owns or shares and registers each entry as
// the document and the path from its root, kept as a buffer that is cut back and extended as the
// walk moves, and copied only when something is registered or deferred.
//
// Both walk with an explicit stack in depth-first pre-order (a node, then each child's whole subtree
// in key order). Nodes more than 128 levels below the starting place are not walked but deferred to
// the context's work stack with their base and draft; the caller walks them afterwards, last first,
// each as a new starting place. Every effect up to a failure stays in the build state; the first
// failure (an identifier or reference that is no valid URI reference) ends the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/referencing/build_state.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/reference_error.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator::referencing {

// Nodes at this depth below a starting place defer their children to the work stack.
inline constexpr std::uint32_t kDeferDepth = 127;

// The members of one schema object that the walks read. Texts are present only when the member is
// a string.
struct NodeKeywords {
  std::optional<std::string_view> identifier;
  std::optional<std::string_view> reference;
  std::optional<std::string_view> schema;
  bool declares_anchor = false;
};

// One pass over the object's members. Drafts 4, 6 and 7 read an identifier beginning with "#" as an
// anchor and ignore an identifier beside "$ref"; later drafts keep every "$id" and declare anchors
// with "$anchor" (and, from 2020-12, "$dynamicAnchor").
[[nodiscard]] NodeKeywords scan_node_keywords(const json::Object& object, Draft draft) noexcept;

// A subschema deferred by a walk.
struct PendingWalk {
  SharedUriRef base;
  const json::Value* node = nullptr;
  Draft draft = Draft::Draft202012;
};

struct BuildWalkContext {
  std::vector<PendingWalk>& work_stack;
  const json::Value& document;
  const SharedUriRef& document_uri;
  RegistryBuildState& build_state;
  KnownUris& known_uris;
  UriCache& uri_cache;
  SeenFragments& seen_fragments;
};

// Walks `node` (inside `context.document`) under `base` and `draft`. `is_document_root` is true only
// for a stored document's root, whose own registration the build has done when it stored it.
[[nodiscard]] core::Result<void, ReferenceError> walk_build_resource(BuildWalkContext& context,
                                                                    SharedUriRef base,
                                                                    const json::Value& node, Draft draft,
                                                                    bool is_document_root);

// A subschema deferred by a located walk, with its whole path from the document's root.
struct PendingLocatedWalk {
  std::vector<PathSegment> path;
  SharedUriRef base;
  const json::Value* node = nullptr;
  Draft draft = Draft::Draft202012;
};

struct LocatedWalkContext {
  std::vector<PendingLocatedWalk>& work_stack;
  const DocumentRef& document;  // its root is the document walked
  const SharedUriRef& document_uri;
  RegistryBuildState& build_state;
  KnownUris& known_uris;
  UriCache& uri_cache;
  SeenFragments& seen_fragments;
};

// Walks `node`, reached from the document's root by `start_path`, registering located entries.
[[nodiscard]] core::Result<void, ReferenceError> walk_located_resource(LocatedWalkContext& context,
                                                                      SharedUriRef base,
                                                                      const json::Value& node, Draft draft,
                                                                      bool is_document_root,
                                                                      std::span<const PathSegment> start_path);

}  // namespace kestrova::validator::referencing
