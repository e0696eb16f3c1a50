// The steps through which the schema-object parse reaches other schemas: a child schema inside its
// own identifier scope, and the target of "$ref", "$dynamicRef" or "$recursiveRef" as a named
// definition (document_resources.h).
#pragma once

#include <string_view>

#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/document_resources.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/referencing/resolver.h"

namespace kestrova::validator::canonical {

// Parses a child schema (a property schema, an "items" schema, an "allOf" element, ...) inside the
// identifier scope it declares, notes it as the context's first unparsed value when it has no node
// and none is noted yet, and files its parse cause. `root` is the flag of the enclosing parse.
[[nodiscard]] ParseOutcome parse_subschema(const json::Value& value, CanonicalContext& context, bool root,
                                           const referencing::Resolver& resolver, ParseRecords& records,
                                           const SchemaObjectParse& parse);

// The node of the target of a "$ref" text (or a "$dynamicRef" text, `dynamic`).
[[nodiscard]] ParseOutcome parse_reference_target(std::string_view reference, CanonicalContext& context,
                                                  const referencing::Resolver& resolver, ParseRecords& records,
                                                  const SchemaObjectParse& parse, bool dynamic = false);

// The node of the target of "$recursiveRef": "#" (draft 2019-09).
[[nodiscard]] ParseOutcome parse_recursive_reference_target(CanonicalContext& context,
                                                            const referencing::Resolver& resolver,
                                                            ParseRecords& records, const SchemaObjectParse& parse);

// Whether an object holding a reference also holds other keywords of the draft, which are then
// parsed beside the reference. Identifiers, anchors, definitions, "$schema", the reference keywords
// and the annotations "title", "description", "default" and "examples" never count, nor do names
// that are no keyword of the draft.
[[nodiscard]] bool has_sibling_keywords(const json::Object& object, Draft draft) noexcept;

}  // namespace kestrova::validator::canonical
