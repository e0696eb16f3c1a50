// The engine of `build_registry`. It stores the caller's documents, walks each to register its
// resources and anchors and to collect its references, fetches through the retriever every document
// a reference names that the registry does not know yet, walks those too, and repeats until a cycle
// stores nothing new. Last, when the documents refer to the published meta-schemas, it adds the
// embedded ones, so that those references resolve without any retrieval.
//
// Documents the registry borrows (the caller's, the embedded meta-schemas) are registered as direct
// entries; documents it owns (retrieved ones, owned inputs) or shares as located entries. Every
// iteration order here is insertion order, so which reference fails first, and which of two
// resources with one URI wins, is the same on every run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "validator/referencing/build_state.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/meta_schemas.h"
#include "validator/referencing/reference_error.h"
#include "validator/referencing/registry.h"

namespace kestrova::validator::referencing {

struct BuildPassOutput {
  ResourceMap resources;
  AnchorMap anchors;
  // The "$schema" texts of documents read under Unknown, for the custom meta-schema check.
  std::vector<std::string> custom_meta_schemas;
};

[[nodiscard]] core::Result<BuildPassOutput, ReferenceError> registry_build_pass(
    ResourceInputs resources, const RetrieverRef& retriever, std::optional<Draft> draft, Documents& documents,
    KnownUris& known_uris, UriCache& uri_cache, bool self_contained = false);

// Walks every queued place until the queue is empty.
[[nodiscard]] core::Result<void, ReferenceError> process_resource_queue(RegistryBuildState& state,
                                                                       const Documents& documents,
                                                                       KnownUris& known_uris, UriCache& uri_cache);

// The embedded meta-schemas the build adds for a draft: the draft's meta-schema, then (2019-09 and
// 2020-12) its vocabulary meta-schemas. Unknown reads like Draft202012.
[[nodiscard]] std::span<const MetaSchemaEntry> draft_meta_schema_list(Draft draft);

}  // namespace kestrova::validator::referencing
