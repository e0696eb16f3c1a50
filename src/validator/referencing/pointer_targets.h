// Same-document pointer references while a registry is built. A "$ref" of "#" and a JSON Pointer
// may lead to a schema kept where no draft's keyword table looks (the "components" of an API
// description, say), so the document walks never visit it. `process_pointer_targets` goes to every
// such target with the base URI and draft that hold there and collects the references at and below
// it, so that the documents they name are fetched before the registry is finished. Nothing is
// registered here.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/referencing/build_state.h"
#include "validator/referencing/reference_error.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resource.h"

namespace kestrova::validator::referencing {

// The segments of a JSON Pointer text, unescaped; a canonical decimal token (no sign, no leading
// zero, below 2^64) becomes an index, every other token a key. The empty text is the empty path;
// a text not beginning with "/" is no pointer.
[[nodiscard]] std::optional<std::vector<PathSegment>> parse_pointer_tokens(std::string_view text);

// Empties `state.pointer_targets`, including the records added while it runs.
[[nodiscard]] core::Result<void, ReferenceError> process_pointer_targets(RegistryBuildState& state,
                                                                        const Documents& documents,
                                                                        UriCache& uri_cache,
                                                                        SeenFragments& seen_fragments);

// Collects the references of `node` and every subschema below it, each under the base its
// identifiers give; a (node, base, draft) already visited stops the descent there. Nothing is
// collected below a "urn:" base.
[[nodiscard]] core::Result<void, ReferenceError> collect_target_references(
    const json::Value& node, SharedUriRef base, Draft draft, const json::Value& document,
    const SharedUriRef& document_uri, RegistryBuildState& state, UriCache& uri_cache,
    SeenFragments& seen_fragments);

}  // namespace kestrova::validator::referencing
