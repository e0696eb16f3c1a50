// IPv4 and IPv6 texts read by our own rules rather than the C library's address parser, whose
// corner cases differ between platforms (leading zeros in octets, short forms).
//
// IPv6 is read left to right in one pass: groups of one to four hexadecimal digits separated by
// ":", at most one "::" standing for one or more zero groups, and an optional trailing dotted quad
// that takes the place of two groups. The count of written groups decides the verdict at the end.
#include "validator/formats/address.h"

#include <cstddef>

#include "core/ascii.h"

namespace kestrova::validator::formats {
namespace {

// One octet at `at`: 1 to 3 digits, at most 255, no leading zero when longer than one digit.
[[nodiscard]] bool read_octet(std::string_view text, std::size_t& at) noexcept {
  const std::size_t start = at;
  int value = 0;
  while (at < text.size() && core::is_ascii_digit(text[at]) && at - start < 3) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  const std::size_t length = at - start;
  if (length == 0) return false;
  if (length > 1 && text[start] == '0') return false;
  return value <= 255;
}

}  // namespace

bool is_valid_ipv4(std::string_view text) noexcept {
  if (text.size() > 15) return false;
  std::size_t at = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    if (!read_octet(text, at)) return false;
  }
  return at == text.size();
}

bool is_valid_ipv6(std::string_view text) noexcept {
  if (text.empty()) return false;
  int groups = 0;  // 16-bit groups written; a dotted quad counts two
  bool compressed = false;
  std::size_t at = 0;

  if (text.starts_with("::")) {
    compressed = true;
    at = 2;
    if (at == text.size()) return true;
  } else if (text[0] == ':') {
    return false;
  }

  while (at < text.size()) {
    // A group or a dotted quad starts here.
    std::size_t end = at;
    while (end < text.size() && core::is_ascii_hex_digit(text[end])) ++end;
    if (end < text.size() && text[end] == '.') {
      // The dotted quad must end the text and stand where two groups fit.
      if (!is_valid_ipv4(text.substr(at))) return false;
      groups += 2;
      at = text.size();
      break;
    }
    const std::size_t length = end - at;
    if (length == 0 || length > 4) return false;
    ++groups;
    at = end;
    if (at == text.size()) break;
    if (text[at] != ':') return false;
    ++at;
    if (at < text.size() && text[at] == ':') {
      if (compressed) return false;
      compressed = true;
      ++at;
      if (at == text.size()) break;  // trailing "::"
    } else if (at == text.size()) {
      return false;  // a single trailing ":"
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

bool is_valid_uuid4(std::string_view text) noexcept {
  if (!is_valid_uuid(text) || text[14] != '4') return false;
  switch (text[19]) {
    case '8': case '9': case 'a': case 'b': case 'A': case 'B': return true;
    default: return false;
  }
}

bool is_valid_uuid(std::string_view text) noexcept {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!core::is_ascii_hex_digit(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace kestrova::validator::formats
