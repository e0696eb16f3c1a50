/*
 * Turns the raw text of one header, cookie or path parameter into JSON. The three location readers
 * share one route: scalar_reading goes first, and when it finds nothing the text is cut up as an
 * array, else as an object, else kept as a string. The pieces go to coerce_scalar_text with
 * options stripped of array and object, which ends the nesting. cookie_value_candidates instead
 * gathers the readings that fit. No state is kept between calls, and schemas are only borrowed.
 */
#include "openapi/record/values/styled_values.h"

#include <bit>
#include <string>

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

// Array items and object members are read as scalars only, so their nested style is never consulted.
constexpr NestedStyle kScalarOnly{};

json::Value string_value(std::string_view text) { return json::Value::string(std::string(text)); }

// Strips the whole run of prefixes, so ";;a" becomes "a". Only the view moves; nothing is copied.
std::string_view drop_leading(std::string_view text, char prefix) {
  while (!text.empty() && text.front() == prefix) text.remove_prefix(1);
  return text;
}

// The member's value read by its options (scalar types only).
json::Value member_reading(std::string_view key, std::string_view value, const json::Value& schema,
                           const json::Value& root) {
  const ReadingOptions member = property_coercion_options(schema, root, key);
  return coerce_scalar_text(value, member.options, kScalarOnly, *member.schema, root);
}

// Matrix with explode: ';'-separated pieces, those without '=' skipped, each piece's text after its
// first '=' an item.
json::Value matrix_exploded_items(std::string_view text, const json::Value& schema, const json::Value& root) {
  // The item options depend on the schema alone, so one lookup serves the whole loop. With integer
  // items "id=3;x;id=4" gives [3, 4].
  const ReadingOptions items = item_coercion_options(schema, root);
  json::Array array;
  for (std::size_t start = 0;;) {
    const std::size_t stop = text.find(';', start);
    // A stop of npos is passed on as the length and takes the rest of the text. After a trailing
    // delimiter start equals text.size(), which substr accepts, giving an empty last piece.
    const std::string_view piece = text.substr(start, stop == std::string_view::npos ? stop : stop - start);
    if (const std::size_t equals = piece.find('='); equals != std::string_view::npos) {
      array.push_back(coerce_scalar_text(piece.substr(equals + 1), items.options, kScalarOnly, *items.schema, root));
    }
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return json::Value(std::move(array));
}

// The null, boolean, integer and number readings, or the text itself in a mode other than Typed.
std::optional<json::Value> scalar_reading(std::string_view text, const CoercionOptions& options) {
  // Modes other than Typed end here with a value, so a caller that gets nothing back is in Typed
  // mode and may go on to the array and object types.
  if (options.mode != CoercionMode::Typed) return text_to_value(text, options.mode == CoercionMode::Text);
  return typed_scalar_reading(text, options);
}

}  // namespace

// Appends without clearing and, unlike typed_scalar_reading, does not stop at the first match:
// with boolean, integer and string admitted and digit_strings off, "1" yields true, 1 and "1".
void scalar_candidates(std::string_view text, const CoercionOptions& options, ValueCandidates& candidates) {
  const auto types = options.types;
  if (types.contains(JsonType::Null) && is_null_word(text)) candidates.push_back(json::Value::null());
  if (types.contains(JsonType::Boolean)) {
    if (const std::optional<bool> word = boolean_word(text)) candidates.push_back(json::Value::boolean(*word));
  }
  // A text such as "007" needs no test of its own here, since integer_reading and number_reading
  // each refuse a leading "00".
  if (numeric_readings_allowed(options)) {
    if (types.contains(JsonType::Integer)) {
      if (std::optional<json::Value> integer = integer_reading(text)) candidates.push_back(std::move(*integer));
    }
    if (types.contains(JsonType::Number)) {
      if (std::optional<json::Value> number = number_reading(text)) candidates.push_back(std::move(*number));
    }
  }
  if (types.contains(JsonType::String)) candidates.push_back(string_value(text));
}

json::Value collect_header_items(std::string_view text, const json::Value& schema, const json::Value& root) {
  return split_delimited_items(text, ',', schema, root);
}

json::Value header_object_from_pairs(std::string_view text, const json::Value& schema, const json::Value& root) {
  return split_key_value_pairs(text, ',', schema, root, kScalarOnly);
}

json::Value object_from_assignments(std::string_view text, char delimiter, const json::Value& schema,
                                    const json::Value& root) {
  json::Object object;
  for (std::size_t start = 0;;) {
    const std::size_t stop = text.find(delimiter, start);
    const std::string_view piece = text.substr(start, stop == std::string_view::npos ? stop : stop - start);
    // Cutting at the first '=' leaves later ones in the value: "a=x=y" gives the member a the text
    // "x=y", and "a=" gives it an empty text to read.
    if (const std::size_t equals = piece.find('='); equals != std::string_view::npos) {
      const std::string_view key = piece.substr(0, equals);
      object.insert_or_assign(std::string(key), member_reading(key, piece.substr(equals + 1), schema, root));
    }
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return json::Value(std::move(object));
}

json::Value coerce_header_value(std::string_view text, const CoercionOptions& options, bool explode,
                                const json::Value& schema, const json::Value& root) {
  if (std::optional<json::Value> scalar = scalar_reading(text, options)) return std::move(*scalar);
  // Array is tested before object, so a schema that admits both never reaches the object reading.
  if (options.types.contains(JsonType::Array)) return collect_header_items(text, schema, root);
  if (options.types.contains(JsonType::Object)) {
    return explode ? header_object_from_assignments(text, schema, root) : header_object_from_pairs(text, schema, root);
  }
  return string_value(text);
}

json::Value coerce_cookie_value(std::string_view text, const CoercionOptions& options, bool explode,
                                const json::Value& schema, const json::Value& root) {
  if (std::optional<json::Value> scalar = scalar_reading(text, options)) return std::move(*scalar);
  if (options.types.contains(JsonType::Array)) {
    // An exploded text stays whole even when it holds commas: "1,2" is kept as a string, while
    // without explode integer items make it [1, 2].
    return explode ? string_value(text) : split_delimited_items(text, ',', schema, root);
  }
  if (options.types.contains(JsonType::Object)) {
    return explode ? string_value(text) : split_key_value_pairs(text, ',', schema, root, kScalarOnly);
  }
  return string_value(text);
}

json::Value coerce_path_value(std::string_view text, const CoercionOptions& options, const PathStyleSpec& spec,
                              const json::Value& schema, const json::Value& root) {
  if (std::optional<json::Value> scalar = scalar_reading(text, options)) return std::move(*scalar);
  if (options.types.contains(JsonType::Array)) {
    return styled_path_structure(spec, text, NestedShape::Array, schema, root);
  }
  if (options.types.contains(JsonType::Object)) {
    return styled_path_structure(spec, text, NestedShape::Object, schema, root);
  }
  return string_value(text);
}

json::Value styled_path_structure(const PathStyleSpec& spec, std::string_view text, NestedShape shape,
                                  const json::Value& schema, const json::Value& root) {
  const bool array = shape == NestedShape::Array;
  switch (spec.style) {
    case PathStyle::Label: {
      if (array) {
        // Tested before splitting, because the split would turn an empty text into an array of one
        // item.
        if (text.empty() || text == ".") return json::Value(json::Array());
        // A single dot is dropped. Further dots are delimiters when exploded, so "..a" gives an
        // empty first piece and then "a".
        if (text.front() == '.') text.remove_prefix(1);
        return split_delimited_items(text, spec.explode ? '.' : ',', schema, root);
      }
      text = drop_leading(text, '.');
      return spec.explode ? object_from_assignments(text, '.', schema, root)
                          : header_object_from_pairs(text, schema, root);
    }
    case PathStyle::Matrix: {
      text = drop_leading(text, ';');
      if (spec.explode) {
        return array ? matrix_exploded_items(text, schema, root) : object_from_assignments(text, ';', schema, root);
      }
      const std::size_t equals = text.find('=');
      // Without '=' there is no value part to split, so the result is an empty container;
      // ";ids=3,4" goes on with "3,4".
      if (equals == std::string_view::npos) return array ? json::Value(json::Array()) : json::Value(json::Object());
      const std::string_view value = text.substr(equals + 1);
      return array ? split_delimited_items(value, ',', schema, root) : header_object_from_pairs(value, schema, root);
    }
    case PathStyle::Simple:
      // Simple has no prefix to drop. It continues after the switch, where explode matters to
      // objects alone: "a=1,b=2" exploded, "a,1,b,2" otherwise.
      break;
  }
  if (array) return split_delimited_items(text, ',', schema, root);
  return spec.explode ? object_from_assignments(text, ',', schema, root)
                      : header_object_from_pairs(text, schema, root);
}

void cookie_value_candidates(std::string_view text, const CoercionOptions& options, bool explode,
                             const json::Value& schema, ValueCandidates& candidates) {
  candidates.clear();
  if (options.mode != CoercionMode::Typed) {
    candidates.push_back(text_to_value(text, options.mode == CoercionMode::Text));
    return;
  }
  const auto types = options.types;
  // With at most one admitted type there is nothing to choose between, so the single reader
  // answers, string fallback included. The schema doubles as the root for "$ref" pointers.
  if (std::popcount(types.bits()) <= 1) {
    candidates.push_back(coerce_cookie_value(text, options, explode, schema, schema));
    return;
  }
  scalar_candidates(text, options, candidates);
  if (types.contains(JsonType::Array)) {
    candidates.push_back(explode ? string_value(text) : split_delimited_items(text, ',', schema, schema));
  }
  if (types.contains(JsonType::Object)) {
    candidates.push_back(explode ? string_value(text) : split_key_value_pairs(text, ',', schema, schema, kScalarOnly));
  }
  // Keeps the list from coming back empty: with boolean and integer admitted, "abc" fits neither
  // and is added as a string.
  if (candidates.empty()) candidates.push_back(string_value(text));
}

}  // namespace kestrova::openapi
