// One JSON value assembled from several pieces of a request: an exploded object spread over query
// keys, a deepObject written as name[key]=value, an exploded array repeating its key, nested values
// written as dotted keys (filter.name=x, ids.0=1), and form or multipart fields repeated once per
// array element.
//
// Every piece is read by coerce_scalar_text with the options the relevant part of the schema calls
// for (explode set, so a piece is never split further). The builders are pure: they read the pieces
// and the schema and return a new value that owns all its texts; none traces or counts anything.
// Nothing fails on input: unreadable index segments are dropped, missing schema parts become the
// empty schema, failed type probes give every type, and a text that fits no type stays a string.
//
// The dotted readings nest once per '.' of a key only while the schema has a level of "properties"
// or "items" for it, so their depth is bounded by the schema's, never by the request.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.h"
#include "openapi/record/values/value_coercion.h"
#include "openapi/route/query_map.h"

namespace kestrova::openapi {

// The part of a query key after "name." (itself possibly dotted) and the key's first raw value.
struct DottedPair {
  std::string_view path;
  std::string_view value;
};

// The options of a schema as schema_coercion_options derives them, or nothing when the type probe
// fails.
[[nodiscard]] std::optional<CoercionOptions> probed_coercion_options(const json::Value& schema,
                                                                     const json::Value& root);

// The pairs of the query keys "name.<rest>" in first-seen key order; nothing (never an empty list)
// when there is none. Keys without values are skipped.
[[nodiscard]] std::optional<std::vector<DottedPair>> collect_dotted_pairs(const QueryMap::Params& entries,
                                                                          std::string_view name);

// The value of a non-empty list of dotted pairs, structured by the schema's own "type" ("$ref" is
// not followed): "object" groups the pairs by their first segment, "array" by the index their first
// segment reads as; any other schema reads the first pair's value alone.
[[nodiscard]] json::Value coerce_parameter_value(std::span<const DottedPair> pairs, const json::Value& schema);

// The value of a non-empty group of pairs that shared one first segment (removed from their paths).
[[nodiscard]] json::Value coerce_path_group(std::span<const DottedPair> pairs, const json::Value& schema);

// The object of a deepObject parameter from its name[property]=value entries; a property given
// several times becomes an array of its readings.
[[nodiscard]] json::Value build_deep_object_value(const QueryMap::DeepObject& properties, const json::Value& schema);

// The object of an exploded form parameter whose members are the query keys named by "properties".
[[nodiscard]] json::Value build_exploded_object_value(const QueryMap& query, const json::Object& properties,
                                                      const json::Value& schema);

// The schema's "additionalProperties" (true included), or nothing when it is missing, false, or the
// schema is no object.
[[nodiscard]] const json::Value* additional_properties_schema(const json::Value& schema);

// The object of a free-form exploded parameter: every query key that no other parameter claims
// (equal to a claimed name, or a claimed name followed by '.' or '['), with its first value.
[[nodiscard]] json::Value build_free_form_object_value(const QueryMap::Params& entries,
                                                       const json::Value& additional, const json::Value& schema,
                                                       std::span<const std::string> claimed_names);

// The readings of a repeated value's texts by the schema's item options (repeated_item_options).
[[nodiscard]] json::Array coerce_value_list(std::span<const std::string_view> values, const json::Value& schema,
                                            const json::Value& root);
// The same for the values of one query key.
[[nodiscard]] json::Array coerce_value_list(const QueryValues& values, const json::Value& schema,
                                            const json::Value& root);

// One value of a form or multipart field: its raw text, or a value its decoder already made.
using CollectedFieldValue = std::variant<std::string, json::Value>;
// Field name -> its values in body order.
using CollectedFields = std::vector<std::pair<std::string, std::vector<CollectedFieldValue>>>;

// Replaces in `output` each field that "properties" declares by the array of its collected values:
// raw texts read by the member's item options, a decoded array spliced in element by element unless
// the items admit arrays, any other decoded value added as one element. Undeclared fields are left
// as the decoder placed them.
void gather_array_fields(json::Object& output, const CollectedFields& fields, const json::Object& properties,
                         const json::Value& root);

}  // namespace kestrova::openapi
