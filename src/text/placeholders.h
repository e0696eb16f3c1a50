// A formatter of named placeholders, as server URL templates use them: "{name}" is replaced by the
// value given for name, "{{" and "}}" stand for literal braces, and everything else a brace could
// start is refused with an error value: an unknown name, an empty name, a brace that is not closed
// or not opened, and any format options ("{name:>8}").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace kestrova::text {

struct PlaceholderError {
  enum class Kind : std::uint8_t {
    UnknownName,     // no value is given for the name
    EmptyName,       // "{}"
    UnclosedBrace,   // a '{' that no '}' closes before the next '{' or the end
    UnopenedBrace,   // a '}' that is neither "}}" nor the end of a placeholder
    FormatSpec,      // "{name:spec}"
    TooLong,         // the text would grow past the size limit given
  };
  Kind kind = Kind::UnknownName;
  // The offset of the brace that opens the placeholder (or of the stray '}'); for TooLong, of the
  // part of the pattern that would cross the limit.
  std::size_t index = 0;
  // The placeholder's name for UnknownName and FormatSpec, otherwise empty.
  std::string name;

  [[nodiscard]] std::string message() const;
  friend bool operator==(const PlaceholderError&, const PlaceholderError&) = default;
};

using PlaceholderValue = std::pair<std::string_view, std::string_view>;

namespace detail {
using PlaceholderLookup = std::optional<std::string_view> (*)(const void* context, std::string_view name);
[[nodiscard]] core::Result<std::string, PlaceholderError> format_placeholders(std::string_view pattern,
                                                                              const void* context,
                                                                              PlaceholderLookup lookup,
                                                                              std::size_t max_size);
}  // namespace detail

// No limit on the size of the formatted text.
inline constexpr std::size_t kUnlimitedSize = static_cast<std::size_t>(-1);

// Replaces the placeholders of `pattern` by the values of `values` (name, value); when a name is
// listed twice the first value counts.
[[nodiscard]] core::Result<std::string, PlaceholderError> format_placeholders(
    std::string_view pattern, std::span<const PlaceholderValue> values);

// The same with a lookup: a callable taking the name and giving std::optional<std::string_view>
// (std::nullopt for an unknown name). The views it gives need to live only until it is called
// again. A text that would grow past `max_size` bytes is not built: the result is TooLong.
template <class Lookup>
  requires std::is_invocable_r_v<std::optional<std::string_view>, const Lookup&, std::string_view>
[[nodiscard]] core::Result<std::string, PlaceholderError> format_placeholders(
    std::string_view pattern, const Lookup& lookup, std::size_t max_size = kUnlimitedSize) {
  return detail::format_placeholders(
      pattern, &lookup,
      [](const void* context, std::string_view name) {
        return std::optional<std::string_view>((*static_cast<const Lookup*>(context))(name));
      },
      max_size);
}

}  // namespace kestrova::text
