// Small questions asked of a schema without compiling it: which JSON types its instances may have,
// whether it suggests numeric text, whether it is a Swagger 2.0 file or a binary string. Local "$ref"
// chains are followed first, within bounds; the work of every probe is bounded on any input.
#pragma once

#include <cstddef>
#include <string>

#include "core/result.h"
#include "json/value.h"
#include "openapi/model/diagnostics.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {

inline constexpr std::size_t kMaxProbeReferences = 32;
inline constexpr std::size_t kMaxProbeDepth = 32;
// The most schema visits of one probe_combinators call; past them it answers every type.
inline constexpr std::size_t kMaxProbeSteps = std::size_t{1} << 16;

// Where a local "$ref" chain ends: the value reached and the (percent-decoded) JSON Pointer of the
// last reference followed, empty when none was.
struct RefChainEnd {
  const json::Value* value = nullptr;
  std::string pointer;
};

// Follows the "$ref" chain of `schema`, `root` being the document the pointers resolve in (leading
// '#'s dropped, the rest percent-decoded); at most kMaxProbeReferences references are followed, and
// the chain stops at a reference that does not resolve.
[[nodiscard]] RefChainEnd follow_ref_chain(const json::Value& schema, const json::Value& root);

// The JSON types the schema admits, from "type", "anyOf", "oneOf", "allOf", "enum" and "const".
// A "type" that is neither a string nor an array is UnexpectedType for "type". Below
// kMaxProbeDepth combinator levels, and after kMaxProbeSteps visits, the answer is every type.
[[nodiscard]] core::Result<validator::numbers::JsonTypeSet, DiagnosticDetail> probe_combinators(
    const json::Value& schema, const json::Value& root, std::size_t depth = 0);

// Whether the schema is a Swagger 2.0 file: an object whose "type" is "file", directly or at the end
// of a chain of local "$ref"s resolved in the schema itself (each reference followed once).
[[nodiscard]] bool is_file_schema(const json::Value& schema);

// Whether the schema suggests numeric text: a "pattern" with \d or [0-9], an "enum" with a number
// or a decimal integer string, or a numeric "const".
[[nodiscard]] bool probe_digit_pattern(const json::Value& schema, const json::Value& root);

// Whether the schema is {"type": "string", "format": "binary"} with annotations at most beside them
// (no "$ref" followed): a body every value of which is accepted.
[[nodiscard]] bool is_binary_string_schema(const json::Value& schema);

}  // namespace kestrova::openapi
