// ASCII character classes for parsers of protocol text, where only ASCII letters and digits count
// (never the locale's or Unicode's notion). Templates so that bytes, ints and code points share them.
#pragma once

namespace kestrova::core {

template <class C>
[[nodiscard]] constexpr bool is_ascii_digit(C c) noexcept {
  return c >= '0' && c <= '9';
}

template <class C>
[[nodiscard]] constexpr bool is_ascii_alpha(C c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <class C>
[[nodiscard]] constexpr bool is_ascii_hex_digit(C c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a hexadecimal digit, or -1 for any other character.
template <class C>
[[nodiscard]] constexpr int hex_digit_value(C c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
  return -1;
}

}  // namespace kestrova::core
