// The seven JSON Schema types as one-byte flags, and sets of them in one byte.
//
// A set iterates lowest flag first (null, boolean, integer, number, string, array, object) whatever
// order the types were added in, which is the order every message lists them in. Bit 7 is never
// part of a valid set; meeting it is a broken invariant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::validator::numbers {

enum class JsonType : std::uint8_t {
  Null = 1,
  Boolean = 2,
  Integer = 4,
  Number = 8,
  String = 16,
  Array = 32,
  Object = 64,
};

class JsonTypeSet {
 public:
  constexpr JsonTypeSet() noexcept = default;
  constexpr explicit JsonTypeSet(std::uint8_t bits) noexcept : bits_(bits) {}
  constexpr JsonTypeSet(JsonType type) noexcept : bits_(static_cast<std::uint8_t>(type)) {}

  [[nodiscard]] constexpr std::uint8_t bits() const noexcept { return bits_; }
  [[nodiscard]] constexpr bool empty() const noexcept { return bits_ == 0; }
  [[nodiscard]] constexpr bool contains(JsonType type) const noexcept {
    return (bits_ & static_cast<std::uint8_t>(type)) != 0;
  }
  [[nodiscard]] constexpr bool intersects(JsonTypeSet other) const noexcept {
    return (bits_ & other.bits_) != 0;
  }
  constexpr JsonTypeSet& insert(JsonType type) noexcept {
    bits_ |= static_cast<std::uint8_t>(type);
    return *this;
  }

  friend constexpr bool operator==(JsonTypeSet, JsonTypeSet) noexcept = default;

 private:
  std::uint8_t bits_ = 0;
};

// The type named exactly (byte for byte) by `name`, or nothing.
[[nodiscard]] std::optional<JsonType> parse_json_type(std::string_view name) noexcept;

// "null", "boolean", "integer", "number", "string", "array" or "object".
[[nodiscard]] std::string_view json_type_name(JsonType type) noexcept;
// Appends the type's name: its text in messages.
void display_json_type(std::string& out, JsonType type);

// Takes the lowest member out of `set` and answers it; nothing once the set is empty.
[[nodiscard]] std::optional<JsonType> next_json_type(JsonTypeSet& set);

// "(" then the member names in iteration order separated by ", " then ")".
void debug_json_type_set(std::string& out, JsonTypeSet set);

}  // namespace kestrova::validator::numbers
