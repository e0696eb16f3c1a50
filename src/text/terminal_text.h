// Text for a terminal: how many columns a string takes, and a copy of outside text that cannot
// move the cursor or start an escape sequence.
//
// Widths follow the Unicode data of ICU: control characters (below U+0020 and U+007F to U+009F)
// take no column, printable ASCII one, combining and enclosing marks, format characters (such as
// U+200B and U+200D) and conjoining Hangul vowels and finals none, East Asian Wide and Fullwidth
// characters two, everything else (ambiguous width included) one. Bytes that are no UTF-8 take one
// column each, as the replacement character a terminal shows for them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::text {

[[nodiscard]] std::size_t code_point_width(char32_t c) noexcept;
[[nodiscard]] std::size_t display_width(std::string_view utf8) noexcept;

// Calls `each(bytes, width)` for every character of the text in order (an invalid byte alone).
template <class Each>
void for_each_character(std::string_view utf8, Each each);

// Appends the text with every C0 and C1 control character, DEL, line and paragraph separator
// (U+2028, U+2029), bidirectional embedding, override and isolate (U+202A to U+202E, U+2066 to
// U+2069) and invalid byte replaced by U+FFFD, so a decoded request path or a description value
// written to a terminal or a Markdown page stays plain text in its written order.
void append_terminal_safe(std::string& out, std::string_view text);
[[nodiscard]] std::string terminal_safe(std::string_view text);

namespace detail {
// The length of the valid UTF-8 sequence at the start of `text` and its code point, or length 1
// and U+FFFD for an invalid byte. `text` must not be empty.
std::size_t next_character(std::string_view text, char32_t& code_point) noexcept;
}  // namespace detail

template <class Each>
void for_each_character(std::string_view utf8, Each each) {
  while (!utf8.empty()) {
    char32_t c = 0;
    const std::size_t length = detail::next_character(utf8, c);
    each(utf8.substr(0, length), code_point_width(c));
    utf8.remove_prefix(length);
  }
}

}  // namespace kestrova::text
