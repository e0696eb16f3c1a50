// Reading one raw request text (a query value, a header, a form field) into a JSON value by the
// JSON types its schema admits.
//
// This file's external interface is the `CoercionOptions` record that steers a reading, its
// derivations from a schema, and the readings themselves. A reading never fails: a text that fits
// none of the admitted types stays a JSON string, and the validator counts whatever that string
// violates. The typed readings are tried in a fixed order (null, boolean, integer, number, array,
// object) and the first that applies is the result; the array and object readings split one text at
// a delimiter and read each piece as a scalar, so a reading never nests deeper than one level.
//
// "$ref" inside a schema is resolved against `root`, the document the caller names (for a
// parameter, its own stored schema). Nothing here keeps state except the shared empty schema.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"
#include "openapi/model/coverage_records.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {

// How a text is read: parsed as one JSON document (the text itself when that fails), taken as a
// string, or read by the admitted types.
enum class CoercionMode : std::uint8_t { Json = 0, Text = 1, Typed = 2 };

inline constexpr validator::numbers::JsonTypeSet kEveryJsonType{127};
inline constexpr validator::numbers::JsonTypeSet kScalarJsonTypes{31};  // null to string

struct CoercionOptions {
  // The schema's strings look like digits: when strings are admitted, no numeric reading is tried.
  bool digit_strings = false;
  bool explode = true;
  CoercionMode mode = CoercionMode::Typed;
  std::uint8_t style = 0;  // QueryStyle code of the serialisation
  validator::numbers::JsonTypeSet types;

  friend bool operator==(const CoercionOptions&, const CoercionOptions&) = default;
};

// How an array or object written inside one text is delimited. An exploded or deepObject value is
// never spread inside one text.
struct NestedStyle {
  bool explode = true;
  QueryStyle style = QueryStyle::Form;
};

enum class NestedShape : std::uint8_t { Array = 0, Object = 1 };

// The shared empty schema ({}), made once per process and never released: it admits every type and
// stands for a missing "items" or member schema.
[[nodiscard]] const json::Value& new_empty_object();

// The options of a schema as the builders of gathered values derive them: types from the
// combinator probe, digit strings from the pattern probe, explode set, Typed, form. A probe failure
// gives every type with digit strings set.
[[nodiscard]] CoercionOptions schema_coercion_options(const json::Value& schema, const json::Value& root);

// The reading of one text by its options.
[[nodiscard]] json::Value coerce_scalar_text(std::string_view text, const CoercionOptions& options, NestedStyle nested,
                                             const json::Value& schema, const json::Value& root);

// The null, boolean, integer and number readings of coerce_scalar_text (options of mode Typed):
// the first that applies, or nothing.
[[nodiscard]] std::optional<json::Value> typed_scalar_reading(std::string_view text, const CoercionOptions& options);

// An array or object written inside one text, split by the nested style's delimiter (' ' for
// spaceDelimited, '|' for pipeDelimited, ',' otherwise); the text as a string when the style is
// exploded or deepObject.
[[nodiscard]] json::Value coerce_delimited_text(std::string_view text, NestedStyle nested, NestedShape shape,
                                                const json::Value& schema, const json::Value& root);

// The array of the pieces of `text` split at every `delimiter`, each read by the item options of
// the schema (item_coercion_options). Every piece counts: an empty text is one empty piece, and a
// leading or final delimiter gives an empty first or last piece.
[[nodiscard]] json::Value split_delimited_items(std::string_view text, char delimiter, const json::Value& schema,
                                                const json::Value& root);

// key d value d key d value ...: a key without a value is dropped, a repeated key keeps its last
// value, and a text without the delimiter gives an empty object. Each value is read by its member's
// options (property_coercion_options).
[[nodiscard]] json::Value split_key_value_pairs(std::string_view text, char delimiter, const json::Value& schema,
                                                const json::Value& root, NestedStyle nested);

// The member's schema: "properties"[name] of the resolved schema, else an object-valued
// "additionalProperties", else nothing.
[[nodiscard]] const json::Value* property_schema(const json::Value& schema, const json::Value& root,
                                                 std::string_view name);

// A reading's options with the schema to read by (borrowed from the schema or the empty schema).
struct ReadingOptions {
  CoercionOptions options;
  const json::Value* schema = nullptr;
};

// Options of one object member: scalar types only, digit strings for every string-admitting member;
// a missing member is read as a string.
[[nodiscard]] ReadingOptions property_coercion_options(const json::Value& schema, const json::Value& root,
                                                       std::string_view name);

// Options of the items of an array written inside one text: scalar types only, digit strings for
// every string-admitting item; missing "items" give the five scalar types with digit strings set.
[[nodiscard]] ReadingOptions item_coercion_options(const json::Value& schema, const json::Value& root);

// Options of the items of a repeated value (one text per element): the item types as the probe
// gives them (arrays and objects kept) and digit strings from the pattern probe alone.
struct RepeatedItemOptions {
  json::Value item_schema;  // a copy of "items", or {}
  CoercionOptions options;
};
[[nodiscard]] RepeatedItemOptions repeated_item_options(const json::Value& schema, const json::Value& root);

// The deepest nesting text_to_value parses; deeper texts stay strings.
inline constexpr std::size_t kMaxTextValueDepth = 127;

// `as_string`: the text as a string. Otherwise the text parsed as one JSON document, or the text as
// a string when it is not one.
[[nodiscard]] json::Value text_to_value(std::string_view text, bool as_string);

// The single-value steps the readings share.
// "null" in any ASCII case.
[[nodiscard]] bool is_null_word(std::string_view text) noexcept;
// "0", "no", "off", "false" and "1", "on", "yes", "true" (letters in any ASCII case).
[[nodiscard]] std::optional<bool> boolean_word(std::string_view text) noexcept;
// Numbers are not read when the schema's strings look like digits and strings are admitted.
[[nodiscard]] bool numeric_readings_allowed(const CoercionOptions& options) noexcept;
// A text of two or more bytes starting "00" gets no numeric reading at all.
[[nodiscard]] bool starts_with_double_zero(std::string_view text) noexcept;
// A signed (leading '-') or unsigned 64-bit decimal integer, as its canonical decimal number.
[[nodiscard]] std::optional<json::Value> integer_reading(std::string_view text);
// A decimal double (or inf, infinity, nan): a number written by the one double rule, or null when
// the value is not finite.
[[nodiscard]] std::optional<json::Value> number_reading(std::string_view text);

}  // namespace kestrova::openapi
