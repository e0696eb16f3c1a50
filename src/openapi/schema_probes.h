// Small questions asked of a schema without compiling it: which JSON types its instances may have,
// and whether it suggests numeric text. Local "$ref" chains are followed first, within bounds.
#pragma once

#include <cstddef>

#include "core/result.h"
#include "json/value.h"
#include "openapi/diagnostics.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {

inline constexpr std::size_t kMaxProbeReferences = 32;
inline constexpr std::size_t kMaxProbeDepth = 32;

// The value a local "$ref" chain of `schema` ends at, `root` being the document the pointers
// resolve in; at most kMaxProbeReferences references are followed.
[[nodiscard]] const json::Value& follow_ref_chain(const json::Value& schema, const json::Value& root);

// The JSON types the schema admits, from "type", "anyOf", "oneOf", "allOf", "enum" and "const".
// A "type" that is neither a string nor an array is UnexpectedType for "type".
[[nodiscard]] core::Result<validator::numbers::JsonTypeSet, DiagnosticDetail> probe_combinators(
    const json::Value& schema, const json::Value& root, std::size_t depth = 0);

// Whether the schema is a Swagger 2.0 file: an object whose "type" is "file", directly or at the end
// of a chain of local "$ref"s resolved in the schema itself (each reference followed once).
[[nodiscard]] bool is_file_schema(const json::Value& schema);

// Whether the schema suggests numeric text: a "pattern" with \d or [0-9], an "enum" with a number
// or a decimal integer string, or a numeric "const".
[[nodiscard]] bool probe_digit_pattern(const json::Value& schema, const json::Value& root);

}  // namespace kestrova::openapi
