// Where references point: the target URI of a reference text, the JSON Pointer its fragment holds,
// where a schema resource lies inside a document, and the absolute URI of a keyword location.
//
// Two per-build caches sit behind these helpers, both in the SharedCompileState: reference texts
// resolved per base URI handle (keyed by the handle's identity, so equal texts under two handles are
// resolved twice, but one handle never twice for one text), and, per document, the Location of
// every schema object that declares an identifier or an anchor, indexed on the first question about
// that document. The index walk keeps its own stack and handles documents of any depth.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/result.h"
#include "json/value.h"
#include "validator/node/absolute_location.h"
#include "validator/compiler/compile_context.h"
#include "validator/node/compile_error.h"
#include "validator/node/error.h"
#include "validator/node/location.h"
#include "validator/referencing/reference_error.h"

namespace kestrova::validator {

// The context's Location without its resource base.
[[nodiscard]] Location relative_location(const CompileContext& context);

// The target URI of `reference` under the context's base (see target_uri) and the pointer its
// fragment holds.
[[nodiscard]] core::Result<ResolvedReference, referencing::ReferenceError> resolve_reference_uri(
    const CompileContext& context, std::string_view reference);

// The one text of the target `uri` names, under which the build knows the target: an empty
// fragment names the resource as no fragment does, and a fragment holding a JSON Pointer names the
// place its decoded pointer does, however its characters were escaped ("#/%24defs/a" and
// "#/$defs/a" are one target). `uri` itself when it is that text already.
[[nodiscard]] SharedUriRef target_uri(const SharedUriRef& uri);

// The percent-decoded fragment when it begins with "/", else the empty Location.
[[nodiscard]] Location fragment_pointer_location(const referencing::SharedUri& uri);

// Every object of `document` that declares "$anchor", "$dynamicAnchor", "$id" or "id", by
// identity, with its Location in the document.
[[nodiscard]] std::unordered_map<const json::Value*, Location> index_resource_locations(
    const json::Value& document);

[[nodiscard]] std::optional<Location> find_resource_location(SharedCompileState& state,
                                                             const json::Value& document,
                                                             const json::Value& object);

// A reference that cannot be resolved, as the build's compile error.
[[nodiscard]] BoxedCompileError reference_compile_error(referencing::ReferenceError error);

}  // namespace kestrova::validator
