#include "text/terminal_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace kestrova::text {

namespace detail {
std::size_t next_character(std::string_view text, char32_t& code_point) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4));
  std::int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, at, length, c);
  if (c < 0) {
    code_point = 0xFFFD;
    return 1;
  }
  code_point = static_cast<char32_t>(c);
  return static_cast<std::size_t>(at);
}
}  // namespace detail

std::size_t code_point_width(char32_t c) noexcept {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 0;
  if (c < 0x7F) return 1;
  const auto u = static_cast<UChar32>(c);
  switch (u_charType(u)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR: return 0;
    default: break;
  }
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul vowels and finals join the syllable before them
  switch (u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH: return 2;
    default: return 1;
  }
}

std::size_t display_width(std::string_view utf8) noexcept {
  std::size_t width = 0;
  for_each_character(utf8, [&](std::string_view, std::size_t w) { width += w; });
  return width;
}

namespace {

// What a reader's display would act on instead of showing: the C0 and C1 controls and DEL; the line
// and paragraph separators, which break a line as a line feed does; and the bidirectional
// embeddings, overrides and isolates, which reorder the text after them (a path that reads one way
// and is another).
bool acts_on_display(char32_t c) noexcept {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

void append_terminal_safe(std::string& out, std::string_view text) {
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = detail::next_character(text, c);
    if (acts_on_display(c) || (c == 0xFFFD && length == 1)) {
      out += "\uFFFD";
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_terminal_safe(out, text);
  return out;
}

}  // namespace kestrova::text
