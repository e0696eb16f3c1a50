// The UTF-8 checks follow the WHATWG UTF-8 decoder: a lead byte fixes how many continuation bytes
// follow and, for E0, ED, F0 and F4, a narrower range for the first of them, which rules out overlong
// forms, surrogates and values above U+10FFFF without decoding the code point. An ill-formed
// sequence is replaced up to (not including) the first byte that breaks it, so that byte starts the
// next sequence.
#include "text/encoding_utf8.h"

#include "core/code_points.h"

namespace kestrova::text {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad_end` set to where the ill-formed
// subpart ends.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad_end) noexcept {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return 1;
  std::size_t needed;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    bad_end = i + 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < needed; ++k, ++j) {
    if (j >= s.size()) {
      bad_end = j;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(s[j]);
    if (byte < lower || byte > upper) {
      bad_end = j;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad_end = 0;
    const std::size_t length = sequence_length(bytes, i, bad_end);
    if (length == 0) return i;
    i += length;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  return valid_utf8_prefix(bytes) == bytes.size();
}

void append_utf8_with_replacement(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t good = valid_utf8_prefix(bytes.substr(i));
    out.append(bytes.substr(i, good));
    i += good;
    if (i >= bytes.size()) break;
    std::size_t bad_end = i + 1;
    (void)sequence_length(bytes, i, bad_end);
    out.append("\xEF\xBF\xBD");
    i = bad_end;
  }
}

void append_code_point(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  core::append_utf8(out, cp);
}

bool is_unicode_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

namespace {

// The white-space character of one or more bytes that starts at `i`, as its byte length; 0 when
// none starts there. The white-space characters are one to three bytes long.
std::size_t white_space_at(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return is_unicode_white_space(lead) ? 1 : 0;
  if ((lead & 0xE0) == 0xC0 && i + 1 < text.size() && (byte(i + 1) & 0xC0) == 0x80) {
    const char32_t cp = (char32_t{lead} & 0x1F) << 6 | (byte(i + 1) & 0x3F);
    return cp >= 0x80 && is_unicode_white_space(cp) ? 2 : 0;
  }
  if ((lead & 0xF0) == 0xE0 && i + 2 < text.size() && (byte(i + 1) & 0xC0) == 0x80 &&
      (byte(i + 2) & 0xC0) == 0x80) {
    const char32_t cp = (char32_t{lead} & 0x0F) << 12 | (char32_t{byte(i + 1)} & 0x3F) << 6 | (byte(i + 2) & 0x3F);
    return cp >= 0x800 && is_unicode_white_space(cp) ? 3 : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = white_space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character (at most three bytes back for white space).
    std::size_t start = end - 1;
    while (start > begin && end - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = white_space_at(text, start);
    if (length == 0 || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kestrova::text
