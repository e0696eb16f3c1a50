// ASCII character classes for parsers of protocol text, where only ASCII letters and digits count
// (never the locale's or Unicode's notion). Templates so that bytes, ints and code points share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrova::core {

// Whether every byte is below 0x80, which makes the text valid UTF-8. Word loads throughout: the
// last word overlaps the one before it rather than leaving a tail of single bytes (most subjects
// are short).
[[nodiscard]] inline bool all_ascii(std::string_view text) noexcept {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    std::uint64_t high = 0;
    std::uint64_t word = 0;
    for (const char* last = p + n - 8; p < last; p += 8) {
      std::memcpy(&word, p, sizeof word);
      high |= word;
    }
    std::memcpy(&word, text.data() + n - 8, sizeof word);
    return ((high | word) & 0x8080808080808080u) == 0;
  }
  if (n >= 4) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&last, p + n - 4, sizeof last);
    return ((first | last) & 0x80808080u) == 0;
  }
  unsigned high = 0;
  for (std::size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  return (high & 0x80u) == 0;
}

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

template <class C>
[[nodiscard]] constexpr bool is_ascii_alnum(C c) noexcept {
  return is_ascii_digit(c) || is_ascii_alpha(c);
}

// ASCII case mapping; every other character is returned unchanged.
template <class C>
[[nodiscard]] constexpr C to_ascii_lower(C c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<C>(c - 'A' + 'a') : c;
}
template <class C>
[[nodiscard]] constexpr C to_ascii_upper(C c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<C>(c - 'a' + 'A') : c;
}

// Equal once ASCII letters are lowered; every other byte compares as it is.
[[nodiscard]] constexpr bool ascii_equal_ignore_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

// The text with its ASCII letters lower-cased.
[[nodiscard]] inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

}  // namespace kestrova::core
