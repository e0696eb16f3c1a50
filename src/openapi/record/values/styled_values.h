// Reading the one raw text of a header, cookie or path parameter into JSON values by its
// serialisation style (simple, form, label, matrix) and the JSON types its schema admits.
//
// `scalar_candidates` collects every scalar reading of a text when the schema admits several types;
// the three location readers give the first reading that applies (null, boolean, integer, number,
// then the location's array or object reading, else the string itself). Array items and object
// members are read as scalars only, so no reading nests deeper than one level. No reading fails:
// any text yields a value, a string at worst.
//
// Every reading takes the schema it reads by and the root document in which "$ref" pointers are
// resolved; the parameter evaluators pass the parameter's stored schema as both.
#pragma once

#include <string_view>

#include "core/inline_list.h"
#include "json/value.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/values/value_coercion.h"

namespace kestrova::openapi {

// The readings of one raw text; the caller traces each and books its target once.
using ValueCandidates = core::InlineList<json::Value, 2>;

// What a path parameter's readings know of its serialisation. `name` is not compared with the
// names written inside matrix values.
struct PathStyleSpec {
  std::string_view name;
  PathStyle style = PathStyle::Simple;
  bool explode = false;
};

// Appends, in this order, every reading that applies: null, boolean, integer, number (a non-finite
// double appends null) and the string itself. Numbers are skipped when the schema's strings look
// like digits and strings are admitted.
void scalar_candidates(std::string_view text, const CoercionOptions& options, ValueCandidates& candidates);

// Simple style: arrays split at ','; objects as key=value assignments at ',' when exploded, else as
// key,value pairs.
[[nodiscard]] json::Value coerce_header_value(std::string_view text, const CoercionOptions& options, bool explode,
                                              const json::Value& schema, const json::Value& root);

// Form style: exploded arrays and objects stay the text itself; otherwise arrays split at ',' and
// objects read as key,value pairs.
[[nodiscard]] json::Value coerce_cookie_value(std::string_view text, const CoercionOptions& options, bool explode,
                                              const json::Value& schema, const json::Value& root);

// Simple, label or matrix style: arrays and objects by styled_path_structure.
[[nodiscard]] json::Value coerce_path_value(std::string_view text, const CoercionOptions& options,
                                            const PathStyleSpec& spec, const json::Value& schema,
                                            const json::Value& root);

// The array or object written in a path value by its style and explode flag, with the label ('.')
// and matrix (';') prefixes dropped. The names before '=' in matrix values are not compared with
// the parameter's name.
[[nodiscard]] json::Value styled_path_structure(const PathStyleSpec& spec, std::string_view text, NestedShape shape,
                                                const json::Value& schema, const json::Value& root);

// Every reading of one cookie value, replacing what `candidates` held.
void cookie_value_candidates(std::string_view text, const CoercionOptions& options, bool explode,
                             const json::Value& schema, ValueCandidates& candidates);

// The array of the pieces of a header value split at every ',', each read by the item options.
[[nodiscard]] json::Value collect_header_items(std::string_view text, const json::Value& schema,
                                               const json::Value& root);

// key,value,key,value: a final key without a value is ignored, a repeated key keeps its last value,
// and a text without ',' gives an empty object. Each value is read by its member's options.
[[nodiscard]] json::Value header_object_from_pairs(std::string_view text, const json::Value& schema,
                                                   const json::Value& root);

// key=value pieces separated by `delimiter`, each cut at its first '='; a piece without '=' is
// skipped and a repeated key keeps its last value.
[[nodiscard]] json::Value object_from_assignments(std::string_view text, char delimiter, const json::Value& schema,
                                                  const json::Value& root);

// key=value pieces separated by ','.
[[nodiscard]] inline json::Value header_object_from_assignments(std::string_view text, const json::Value& schema,
                                                                const json::Value& root) {
  return object_from_assignments(text, ',', schema, root);
}

}  // namespace kestrova::openapi
