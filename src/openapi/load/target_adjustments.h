// Adjustments that the coverage-map builders make before the target walk: keywords that values
// read from text (parameters, form fields, XML elements) can only ever satisfy get entries that need
// their valid side only. They only mark (`assign_entry`: status and needs as given, zero counts, an
// existing entry replaced in place), and they run before the walk, so their entries keep their early
// place and are never changed by it.
//
// Keys are the pointer prefix, "/" and the keyword; the prefix is empty at the root and, after a
// local "$ref" was followed, the reference text without its leading '#'s as written (no
// percent-decoding), except where the `follow_ref_chain` pointer is handed in (it is decoded).
// Reference chains stop after kMaxProbeReferences hops or at a schema already passed; the string-type
// walk runs on an explicit stack and handles each schema node once.
#pragma once

#include <string>
#include <string_view>

#include "coverage/keyword_map.h"
#include "json/value.h"

namespace kestrova::openapi {

// Path parameters: "minLength" of 1 and a "pattern" that only excludes '/' ([^/]+, ^[^/]*$, ...), on
// the schema at the end of the root's "$ref" chain.
void adjust_path_parameter_targets(const json::Value& root, coverage::KeywordCoverageMap& map);

// "type" naming "object" or "array" on `node` (no references followed), and beside "array" a
// "minItems" of 1.
void adjust_type_targets(const json::Value& node, std::string_view prefix, coverage::KeywordCoverageMap& map);

// "nullable" and "x-nullable" false at the end of the root's "$ref" chain, after the string
// adjustments of the whole schema.
void adjust_nullable_targets(const json::Value& root, coverage::KeywordCoverageMap& map);

// The string-typed schemas reachable from the root (find_string_schemas from the root).
void adjust_string_targets(const json::Value& root, coverage::KeywordCoverageMap& map);

// Every "type": "string" reached through "$ref", "properties", "items", "anyOf", "oneOf" and "allOf"
// (XML bodies, whose values are all read from text).
void adjust_string_type_targets(const json::Value& schema, coverage::KeywordCoverageMap& map);

// Form and multipart bodies: the body schema's own "type": "object" (at the end of its "$ref"
// chain), and the string-typed schemas of each of its properties.
void adjust_form_object_targets(const json::Value& schema, coverage::KeywordCoverageMap& map);

// Exploded form-style and deepObject query objects, whose members arrive as separate entries: the
// string-typed schemas of each property and of "additionalProperties", and the "type" of array
// properties.
void adjust_exploded_object_targets(const json::Value& schema, coverage::KeywordCoverageMap& map);

}  // namespace kestrova::openapi
