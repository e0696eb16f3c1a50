// Coverage targets of schemas that only ever see strings: the schema under "propertyNames", the
// schemas of parameters and form fields whose raw values are text, a binary-string body, a Swagger
// 2.0 file. A "type": "string" there can never be violated by a recorded value, so these walks
// pre-set entries of a fresh keyword map before the builders add their own targets: keywords that
// only strings satisfy need their valid side only (Keyword, ValidOnly), and a schema every string
// satisfies is marked (Subschema, ValidOnly).
//
// Pointers are relative to the schema's root. A "$ref" restarts the pointer at the reference's own
// text (leading '#'s removed, as written); the lookup of its target percent-decodes that text, so a
// reference such as "#/$defs/My%20Name" reaches the member "My Name" while the entries stay keyed by
// the text the validator reports. Each walk handles a schema node once (by identity), runs on an
// explicit stack (no recursion per nesting level or reference), and gives up after kMaxStringWalkSteps
// nodes, leaving the rest unmarked: an unmarked keyword merely needs both outcomes.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "coverage/keyword_map.h"
#include "coverage/map_steps.h"
#include "json/value.h"

namespace kestrova::openapi {

inline constexpr std::size_t kMaxStringWalkSteps = std::size_t{1} << 20;

// Schema nodes by identity.
using VisitedNodes = std::unordered_set<const json::Value*>;

// Marks a binary-string body ({"type": "string", "format": "binary"} and annotations): the root as
// satisfied by every value, "/type" and "/format" as needing their valid side. Answers whether it did.
bool add_binary_string_targets(const json::Value& schema, coverage::KeywordCoverageMap& map);

// Marks a Swagger 2.0 file ("type": "file", no "$ref" followed): the root and "/type". Answers
// whether it did.
bool add_file_type_targets(const json::Value& schema, coverage::KeywordCoverageMap& map);

// Marks the string-only schemas under every "propertyNames" of the schema (the schema is also the
// root references resolve in). With the load's analysis state, the look for "propertyNames" reads
// each shared subtree once for the load.
void mark_property_name_targets(const json::Value& schema, coverage::KeywordCoverageMap& map,
                                coverage::LoadAnalysis* load = nullptr);

// Walks `node` (at `pointer` inside `root`) for "propertyNames" through properties, pattern
// properties, additional properties, items, combinators and references.
void walk_schema_pointers(const json::Value& root, const json::Value& node, coverage::KeywordCoverageMap& map,
                          std::string pointer, VisitedNodes& visited);

// Marks `node`, a schema that only ever sees strings, and what it reaches through "items",
// "anyOf", "oneOf", "allOf" and references.
void find_string_schemas(const json::Value& root, const json::Value& node, coverage::KeywordCoverageMap& map,
                         std::string pointer, VisitedNodes& visited);

// Whether the schema accepts every string (without following references).
[[nodiscard]] bool accepts_any_string(const json::Value& schema);

}  // namespace kestrova::openapi
