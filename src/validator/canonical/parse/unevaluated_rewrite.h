// "unevaluatedProperties" and "unevaluatedItems" as local keywords. The canonical form reads only
// local keywords, so before a schema object holding either is parsed it is rewritten: what the
// object's in-place applicators evaluate (evaluated_scans.h) is declared beside the object's own
// keywords with the schema `true`, and the unevaluated keyword's schema moves to
// "additionalProperties", "items" or "additionalItems". When the scans cannot tell what is evaluated,
// the object is not modelled. The rewrite works on JSON and leaves the given object unchanged.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.h"
#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/evaluated_scans.h"

namespace kestrova::validator::canonical {

// The rewritten copy (an object), nothing when it is not modelled, or the error of a reference the
// scans could not resolve. Both scans run on `scan` in turn and share its budget.
[[nodiscard]] core::Result<std::optional<json::Value>, ReferenceError> rewrite_unevaluated_keywords(
    const json::Object& object, Draft draft, const CanonicalContext& context, const Resolver& resolver,
    ScanContext& scan);

// The object that stands for `object` (which holds a non-trivial unevaluated keyword) in the parse:
// what the object's own keywords and the scans evaluate is gathered into an EvaluatedSet, and its
// conditionals are gathered against it (conditionals.h). Without pending conditionals the object is
// rewritten directly; with some, they are expanded into cases (case_expansion.h), the case objects
// are paid for from the context's case budget and rewritten one by one, and the answer is the
// object's identity members with "anyOf" holding the rewritten cases in case order. Nothing when not
// modelled (a gathering that answers false, a declined expansion, a spent case budget, a rewrite that
// gives none), or the error of a reference that could not be resolved.
[[nodiscard]] core::Result<std::optional<json::Value>, ReferenceError> rewrite_unevaluated_object(
    const json::Object& object, CanonicalContext& context, const Resolver& resolver);

// Makes the prefix key ("prefixItems" under the 2020-12 rules, else "items") hold at least `count`
// schemas: inserted as an empty array when absent, an array shorter than `count` padded with `true`.
// A longer array or a value that is no array stays. Nothing happens for a count of 0.
void pad_item_prefix(json::Object& object, bool rules_2020, std::uint64_t count);

}  // namespace kestrova::validator::canonical
