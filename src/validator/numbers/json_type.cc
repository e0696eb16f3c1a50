/*
 * Maps the JSON Schema type names to one-byte flags and back, and takes sets of those flags apart.
 * Parsing compares whole names by length, while listing a set pulls flags out one at a time from
 * the lowest bit up. That walk empties the set it is given, so the listing function consumes its
 * own by-value copy and the caller's set stays whole.
 */
#include "validator/numbers/json_type.h"

#include <bit>

#include <fmt/format.h>

#include "core/internal_error.h"

namespace kestrova::validator::numbers {

std::optional<JsonType> parse_json_type(std::string_view name) noexcept {
  // Dispatch on the length first: most lengths name no type at all.
  switch (name.size()) {
    case 4:
      if (name == "null") return JsonType::Null;
      break;
    case 5:
      if (name == "array") return JsonType::Array;
      break;
    case 6:
      if (name == "number") return JsonType::Number;
      if (name == "object") return JsonType::Object;
      if (name == "string") return JsonType::String;
      break;
    case 7:
      if (name == "boolean") return JsonType::Boolean;
      if (name == "integer") return JsonType::Integer;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::string_view json_type_name(JsonType type) noexcept {
  switch (type) {
    case JsonType::Null: return "null";
    case JsonType::Boolean: return "boolean";
    case JsonType::Integer: return "integer";
    case JsonType::Number: return "number";
    case JsonType::String: return "string";
    case JsonType::Array: return "array";
    case JsonType::Object: return "object";
  }
  // Reached only by a value that is no single flag, such as one cast from a byte with several bits
  // set.
  return "null";
}

void display_json_type(std::string& out, JsonType type) { out.append(json_type_name(type)); }

std::optional<JsonType> next_json_type(JsonTypeSet& set) {
  const std::uint8_t bits = set.bits();
  if (bits == 0) return std::nullopt;
  // In two's complement this isolates the lowest set bit: 20 (integer and string) gives 4, so
  // integer comes out first.
  const auto lowest = static_cast<std::uint8_t>(bits & (~bits + 1));
  // Only bit 7 (128) lies above Object's 64, and it surfaces once the lower flags have been taken
  // out.
  if (lowest > static_cast<std::uint8_t>(JsonType::Object)) {
    core::raise_internal_error(fmt::format("Invalid JsonType representation: {}", lowest));
  }
  // Clears the bit just isolated: 20 & 19 leaves 16, string alone.
  set = JsonTypeSet(static_cast<std::uint8_t>(bits & (bits - 1)));
  return static_cast<JsonType>(lowest);
}

void debug_json_type_set(std::string& out, JsonTypeSet set) {
  out.push_back('(');
  bool first = true;
  while (const auto type = next_json_type(set)) {
    if (!first) out.append(", ");
    first = false;
    display_json_type(out, *type);
  }
  out.push_back(')');
}

}  // namespace kestrova::validator::numbers
