// The three lookups every reference stands on, in a built registry:
//
// - `find_resource`: the resource stored under a URI text, here or in a parent registry;
// - `resolve_uri_cached`: a reference text resolved against a base URI, remembered per registry;
// - `find_anchor`: the anchor a URI and a name designate, here or in a parent registry.
//
// Nothing is ever fetched. The stores of a built registry never change and are read without locks;
// the resolution cache is its one mutable part and may be used by any number of threads at once:
// readers look in shared mode, a thread that missed looks again in upgradable mode (one such thread
// at a time, readers still passing), resolves, and holds the lock exclusively only to insert. So a
// missing pair is resolved once, and readers wait only for the insertion itself.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"
#include "json/value.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/reference_error.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator::referencing {

// The contents and draft stored under `uri` (exact text) in the registry or, on a miss, its
// parents. A located entry whose path no longer leads anywhere counts as a miss in its registry.
[[nodiscard]] std::optional<Resource> find_resource(const Registry& registry, std::string_view uri) noexcept;

// `reference` resolved against `base` by the registry's rule, through its cache. A hit costs one
// probe under the shared lock and allocates nothing. Failures (`InvalidUri`) are not cached.
[[nodiscard]] core::Result<SharedUriRef, ReferenceError> resolve_uri_cached(const Registry& registry,
                                                                           const SharedUri& base,
                                                                           std::string_view reference);

// An anchor found by `find_anchor`: the schema object declaring it, that object's draft, and the
// URI of the resource it was registered in when that is not the URI asked for (the identifier the
// resource declares, where the anchor was found by the retry below); null otherwise.
struct FoundAnchor {
  std::string_view name;
  AnchorKind kind = AnchorKind::Plain;
  const json::Value* contents = nullptr;
  Draft draft = Draft::Draft202012;
  SharedUriRef declared_resource;
};

// The anchor `name` under `uri`, through the parent chain; failing that, under the identifier that
// the resource at `uri` declares (resolved as an absolute URI). Otherwise `InvalidAnchor` when the
// name holds a "/", else `NoSuchAnchor`.
[[nodiscard]] core::Result<FoundAnchor, ReferenceError> find_anchor(const Registry& registry, std::string_view uri,
                                                                   std::string_view name);

// The same without making the "not found" error: nothing when no registry has it. Only the retry
// under the resource's identifier can fail.
[[nodiscard]] core::Result<std::optional<FoundAnchor>, ReferenceError> try_find_anchor(const Registry& registry,
                                                                                      std::string_view uri,
                                                                                      std::string_view name);

}  // namespace kestrova::validator::referencing
