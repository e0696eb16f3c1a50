// canonicalize: the one entry of the canonical form for the rest of the system. For one schema
// document it answers which schema objects no JSON value can satisfy, each with the keywords that
// cause it (the CauseMap, keyed by JSON Pointer), so that a coverage map can report those keywords
// with a cause instead of as gaps. It runs the whole pipeline: definition parsing, the reference
// graph, settling (only for documents whose definitions form no cycle and never refer to the root),
// and refolding. It runs on a thread with a deep stack (core/deep_stack.h), as the loaders do.
//
// Options: `document` is the schema document and `resources` the registry built for it (absent for
// a document whose draft is Unknown: the empty map, nothing parsed). References are looked up from
// `base_uri`; `document` should be the value the registry holds for it, so that causes found inside
// reference targets of the document are located at their own pointers.
//
// Reuse across the schemas of one description (the interface decision): nothing survives a call,
// and canonicalisation keeps no cache of parsed definitions. A caller with many targets that reach
// the same components makes ONE call per description: the document is the description's schema
// document whose root reaches every target (for example an object whose "properties" name each
// target by "$ref" to its place in the description), so each component is parsed and settled once
// and its causes are reported once, at the component's own pointer; the caller reads the causes of
// a target by the pointers under it and under the components it reaches. The cause map stays per
// pointer. The price: one budget serves the whole description, and a parse that runs out of it
// answers the empty map for every target at once.
//
// Failures: an error of the parse (a reference that does not resolve, a pattern that does not
// compile) is answered as the CanonicalError; running out of budget, inexact answers and cyclic
// definitions never fail, they only leave causes unfound.
#pragma once

#include "core/result.h"
#include "validator/canonical/context.h"
#include "validator/canonical/document_resources.h"

namespace kestrova::validator::canonical {

using CanonicalResult = core::Result<CauseMap, CanonicalError>;

[[nodiscard]] CanonicalResult canonicalize(const CanonicalOptions& options);

// The same with the schema-object parse given (tests play it with small parses of their own).
[[nodiscard]] CanonicalResult canonicalize(const CanonicalOptions& options, const SchemaObjectParse& parse);

}  // namespace kestrova::validator::canonical
