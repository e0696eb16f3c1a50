// The meta-schema check of a schema document: whether it is a valid schema of its draft, answered
// with the first error found.
//
// Stand-in until the generated meta-schema validators exist: the check runs the general validator,
// compiled from the embedded meta-schema of the draft, over the document. Each draft's meta-schema
// validator is compiled once per process on first use and then shared by every caller and thread.
// Formats assert as the draft's meta-schema wants them read: in drafts 4, 6 and 7 "pattern" must
// be a valid ECMA-262 regular expression, from 2019-09 on the formats are annotations. The error's
// instance location is the JSON Pointer, inside the document, of the offending value; subschemas
// that declare another draft are checked with the document's draft like any other member.
#pragma once

#include "json/value.h"
#include "validator/node/error.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::meta {

// Nothing when the document is a valid schema of `draft` (Unknown is read as 2020-12), else the
// first error, owning its instance.
[[nodiscard]] BoxedError validate_against_meta_schema(referencing::Draft draft,
                                                      const json::Value& document);

}  // namespace kestrova::validator::meta
