// The schema-object parser: one JSON Schema value of the loaded document into its canonical node.
//
// `true` is True and `false` is False; null, numbers, strings and arrays are not modelled (no
// node). An object is read in steps: an object holding "unevaluatedProperties" or
// "unevaluatedItems" (2019-09 on) is rewritten into one without them and that copy is parsed in its
// place; outside the resolving pass a dynamic reference ends the parse with no node (and asks for a
// second pass); references become Reference nodes (with their sibling keywords from 2019-09 on);
// otherwise every member is read in key order, each keyword group gives one part, and the object's
// node is the intersection of its "type"/"enum"/"const" node with the parts. A keyword of the draft
// in a form the canonical form does not read gives no node; names the draft does not know are
// ignored. The first member that decides the outcome ends the parse.
//
// Three outcomes: a node, no node (a null Schema: not modelled, which is no failure), or an error
// (an invalid regular expression, or a failure of the registry, passed up unchanged).
//
// Depth: child schemas and reference targets nest through parse_subschema and
// parse_document_resources (a chain of references that hold nothing else is one level); a target
// met at ParseRecords::kDeferredNesting levels waits to be parsed from the top, and a child schema
// past ParseRecords::kMaxNesting levels is an unknown in place of what lies deeper; an object met
// with little stack left goes on on a deep stack of its own.
#pragma once

#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/document_resources.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/referencing/resolver.h"

namespace kestrova::validator::canonical {

// `root` is set for the document root being canonicalised (and for the copies parsed in its place);
// `resolver` is the resolver of the value's own scope.
[[nodiscard]] ParseOutcome parse_schema_object(const json::Value& value, CanonicalContext& context, bool root,
                                               const referencing::Resolver& resolver, ParseRecords& records);

// parse_schema_object, as the parse the reference and subschema steps call back.
[[nodiscard]] const SchemaObjectParse& schema_object_parse();

}  // namespace kestrova::validator::canonical
