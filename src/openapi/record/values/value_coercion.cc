/*
 * Decides which JSON value a text becomes, given the types a schema admits. The option builders
 * find a schema part, probe its types and return the options, most of them together with that
 * schema. coerce_scalar_text then tries null, boolean, integer and number in that order, passes
 * what is left to a splitter if an array or object is admitted, and otherwise keeps the string.
 * The splitters call coerce_scalar_text again with options that hold no container types, so the
 * recursion ends after one level. Failed lookups and probes fall back to default options instead
 * of raising an error.
 */
#include "openapi/record/values/value_coercion.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/ascii.h"
#include "json/number_text.h"
#include "json/reader.h"
#include "openapi/model/schema_probes.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;
using validator::numbers::JsonTypeSet;

// A set of array or object alone becomes empty, and coerce_scalar_text then falls through to the
// string.
JsonTypeSet without_containers(JsonTypeSet types) {
  return JsonTypeSet(static_cast<std::uint8_t>(types.bits() & kScalarJsonTypes.bits()));
}

// Empty text counts as no digits, which makes a lone "+" or "-" fail in integer_reading.
bool all_ascii_digits(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (char c : text) {
    if (!core::is_ascii_digit(c)) return false;
  }
  return true;
}

// Options of a member or item that is read as a scalar inside one text.
CoercionOptions scalar_member_options(const json::Value& member, const json::Value& root) {
  CoercionOptions options;
  auto types = probe_combinators(member, root);
  if (types) {
    options.types = without_containers(*types);
    // String among the types is enough to set digit_strings here, whereas schema_coercion_options
    // asks the pattern probe alone. An item admitting integer and string therefore keeps "12" as a
    // string, though a whole parameter of those types can read it as 12.
    options.digit_strings = probe_digit_pattern(member, root) || types->contains(JsonType::String);
  } else {
    options.types = kScalarJsonTypes;
    options.digit_strings = true;
  }
  return options;
}

}  // namespace

const json::Value& new_empty_object() {
  // Made once, thread-safely, and never destroyed, so readers on any thread may keep references.
  static const json::Value* const empty = new json::Value(json::Object());
  return *empty;
}

CoercionOptions schema_coercion_options(const json::Value& schema, const json::Value& root) {
  CoercionOptions options;
  auto types = probe_combinators(schema, root);
  if (types) {
    options.types = *types;
    options.digit_strings = probe_digit_pattern(schema, root);
  } else {
    // A failed probe rules no type out, but with digit_strings set beside the string type,
    // numeric_readings_allowed gives false and digits stay text.
    options.types = kEveryJsonType;
    options.digit_strings = true;
  }
  return options;
}

bool is_null_word(std::string_view text) noexcept { return core::ascii_equal_ignore_case(text, "null"); }

std::optional<bool> boolean_word(std::string_view text) noexcept {
  // Callers try this before the numbers, so with boolean and integer admitted "1" becomes true,
  // while "2" becomes the integer 2.
  if (text == "1") return true;
  if (text == "0") return false;
  for (std::string_view word : {"on", "yes", "true"}) {
    if (core::ascii_equal_ignore_case(text, word)) return true;
  }
  for (std::string_view word : {"no", "off", "false"}) {
    if (core::ascii_equal_ignore_case(text, word)) return false;
  }
  return std::nullopt;
}

bool numeric_readings_allowed(const CoercionOptions& options) noexcept {
  // digit_strings matters only beside the string type. With integer as the sole type "12" is still
  // read as 12, since no string reading competes.
  return !(options.digit_strings && options.types.contains(JsonType::String));
}

// A text such as "007" is refused as a number and so keeps its zeros as a string. "0", "07" and
// "0.5" are not caught.
bool starts_with_double_zero(std::string_view text) noexcept { return text.size() >= 2 && text.starts_with("00"); }

std::optional<json::Value> integer_reading(std::string_view text) {
  if (text.empty() || starts_with_double_zero(text)) return std::nullopt;
  const char* const end = text.data() + text.size();
  // The minus sign is left in for from_chars, so values down to -9223372036854775808 parse.
  // Anything lower is out of range and gives nothing, which leaves the text to number_reading
  // where numbers are admitted.
  if (text.front() == '-') {
    if (!all_ascii_digits(text.substr(1))) return std::nullopt;
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return json::Value::integer(value);
  }
  // from_chars takes no '+', so it is cut off first. Reading as unsigned admits values up to
  // 18446744073709551615, beyond the signed range.
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (!all_ascii_digits(digits)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return json::Value::unsigned_integer(value);
}

std::optional<json::Value> number_reading(std::string_view text) {
  if (starts_with_double_zero(text)) return std::nullopt;
  // The sign is removed for the word test alone, so "-inf" and "+NaN" match; read_double gets the
  // text with its sign.
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  for (std::string_view word : {"inf", "infinity", "nan"}) {
    if (core::ascii_equal_ignore_case(body, word)) return json::Value::null();
  }
  const std::optional<json::DoubleReading> reading = json::read_double(text, json::NumberGrammar::ParameterText);
  if (!reading) return std::nullopt;
  // A magnitude beyond the double range is no finite number: it reads as null, like the words.
  std::optional<std::string> written = json::double_text(reading->value);
  if (!written) return json::Value::null();
  return json::Value(json::Number{std::move(*written)});
}

std::optional<json::Value> typed_scalar_reading(std::string_view text, const CoercionOptions& options) {
  const JsonTypeSet types = options.types;
  if (types.contains(JsonType::Null) && is_null_word(text)) return json::Value::null();
  if (types.contains(JsonType::Boolean)) {
    if (std::optional<bool> word = boolean_word(text)) return json::Value::boolean(*word);
  }
  // Null and boolean words are settled above, so they are still read when digits must stay text.
  if (!numeric_readings_allowed(options)) return std::nullopt;
  if (starts_with_double_zero(text)) return std::nullopt;
  if (types.contains(JsonType::Integer)) {
    // A miss falls through to the number reading: "1.5" with integer and number admitted becomes
    // 1.5, but with integer alone it gives nothing.
    if (std::optional<json::Value> integer = integer_reading(text)) return integer;
  }
  if (types.contains(JsonType::Number)) {
    if (std::optional<json::Value> number = number_reading(text)) return number;
  }
  return std::nullopt;
}

json::Value coerce_scalar_text(std::string_view text, const CoercionOptions& options, NestedStyle nested,
                               const json::Value& schema, const json::Value& root) {
  if (options.mode != CoercionMode::Typed) return text_to_value(text, options.mode == CoercionMode::Text);
  if (std::optional<json::Value> scalar = typed_scalar_reading(text, options)) return std::move(*scalar);
  if (options.types.contains(JsonType::Array)) {
    return coerce_delimited_text(text, nested, NestedShape::Array, schema, root);
  }
  if (options.types.contains(JsonType::Object)) {
    return coerce_delimited_text(text, nested, NestedShape::Object, schema, root);
  }
  return json::Value::string(std::string(text));
}

json::Value coerce_delimited_text(std::string_view text, NestedStyle nested, NestedShape shape,
                                  const json::Value& schema, const json::Value& root) {
  // These values are not cut inside one text: they stay whole as a string, whatever delimiters
  // they hold.
  if (nested.explode || nested.style == QueryStyle::DeepObject) return json::Value::string(std::string(text));
  const char delimiter = nested.style == QueryStyle::SpaceDelimited  ? ' '
                         : nested.style == QueryStyle::PipeDelimited ? '|'
                                                                     : ',';
  if (shape == NestedShape::Object) return split_key_value_pairs(text, delimiter, schema, root, nested);
  return split_delimited_items(text, delimiter, schema, root);
}

json::Value split_delimited_items(std::string_view text, char delimiter, const json::Value& schema,
                                  const json::Value& root) {
  const ReadingOptions items = item_coercion_options(schema, root);
  json::Array array;
  // There is one more item than there are delimiters: "1,,2" makes three, and an empty text makes
  // one, never none.
  for (std::size_t start = 0;;) {
    const std::size_t stop = text.find(delimiter, start);
    const std::string_view piece = text.substr(start, stop == std::string_view::npos ? stop : stop - start);
    // The item options admit no array or object, so the nested style is never consulted.
    array.push_back(coerce_scalar_text(piece, items.options, NestedStyle{}, *items.schema, root));
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return json::Value(std::move(array));
}

json::Value split_key_value_pairs(std::string_view text, char delimiter, const json::Value& schema,
                                  const json::Value& root, NestedStyle nested) {
  json::Object object;
  std::size_t position = 0;
  while (position <= text.size()) {
    // Keys and values alternate. With integer members "a,1,b" stops at b and gives {a: 1}; "a,"
    // gives a an empty text to read, since substr accepts a start equal to the size.
    const std::size_t key_end = text.find(delimiter, position);
    if (key_end == std::string_view::npos) break;  // a key without a value
    const std::string_view key = text.substr(position, key_end - position);
    const std::size_t value_end = text.find(delimiter, key_end + 1);
    const std::string_view value = text.substr(
        key_end + 1, value_end == std::string_view::npos ? std::string_view::npos : value_end - key_end - 1);
    const ReadingOptions member = property_coercion_options(schema, root, key);
    object.insert_or_assign(std::string(key), coerce_scalar_text(value, member.options, nested, *member.schema, root));
    if (value_end == std::string_view::npos) break;
    position = value_end + 1;
  }
  return json::Value(std::move(object));
}

const json::Value* property_schema(const json::Value& schema, const json::Value& root, std::string_view name) {
  const json::Value* resolved = follow_ref_chain(schema, root).value;
  if (resolved == nullptr || !resolved->is_object()) return nullptr;
  if (const json::Value* properties = resolved->get("properties"); properties && properties->is_object()) {
    if (const json::Value* member = properties->as_object().find(name)) return member;
  }
  // A boolean additionalProperties holds no schema to read by, so it yields null like a missing
  // one, and property_coercion_options then keeps the text as a string.
  const json::Value* additional = resolved->get("additionalProperties");
  return additional != nullptr && additional->is_object() ? additional : nullptr;
}

ReadingOptions property_coercion_options(const json::Value& schema, const json::Value& root, std::string_view name) {
  const json::Value* member = property_schema(schema, root, name);
  ReadingOptions reading;
  if (member == nullptr) {
    reading.options.types = JsonType::String;
    reading.options.digit_strings = true;
    reading.schema = &new_empty_object();
    return reading;
  }
  reading.options = scalar_member_options(*member, root);
  reading.schema = member;
  return reading;
}

ReadingOptions item_coercion_options(const json::Value& schema, const json::Value& root) {
  const json::Value* resolved = follow_ref_chain(schema, root).value;
  const json::Value* items = resolved != nullptr ? resolved->get("items") : nullptr;
  ReadingOptions reading;
  reading.schema = items != nullptr ? items : &new_empty_object();
  // The schema has to be set first, because the options are probed from it.
  reading.options = scalar_member_options(*reading.schema, root);
  return reading;
}

// Array and object stay among the item types, unlike in item_coercion_options, because each text
// read with these options is a whole item and not a piece of a split one.
RepeatedItemOptions repeated_item_options(const json::Value& schema, const json::Value& root) {
  const json::Value* resolved = follow_ref_chain(schema, root).value;
  const json::Value* items = resolved != nullptr ? resolved->get("items") : nullptr;
  RepeatedItemOptions reading{items != nullptr ? *items : new_empty_object(), {}};
  reading.options = schema_coercion_options(reading.item_schema, root);
  return reading;
}

json::Value text_to_value(std::string_view text, bool as_string) {
  // A text that read_json refuses is no error and ends as a string: the text 5 becomes a number,
  // while abc stays "abc". With as_string set, 5 stays a string too.
  if (!as_string) {
    auto parsed = json::read_json(text, json::ReadOptions{kMaxTextValueDepth});
    if (parsed) return std::move(*parsed);
  }
  return json::Value::string(std::string(text));
}

}  // namespace kestrova::openapi
