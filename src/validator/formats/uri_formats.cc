// URI-family format checks.
//
// "uri" and "uri-reference" are decided by `scan_uri`, one pass with one table look-up per byte
// that follows the RFC 3986 grammar closely enough to decide every text except those whose
// authority holds a bracketed IP literal; those go to the RFC 3986 parser of the text library, as
// do "iri" and "iri-reference" (its IRI mode). The scan is stricter than the grammar in one way
// only: the port must be digits. The JSON pointer checks step over UTF-8 without decoding it.
#include "validator/formats/uri_formats.h"

#include <array>

#include "core/ascii.h"
#include "text/uri.h"

namespace kestrova::validator::formats {
namespace {

// One bit per byte class, so a scan tests membership with a single AND. A byte left at 0, such as
// "#", "[", a space or anything from 0x80 up, stops every scan.
constexpr std::uint8_t kUnreservedOrSub = 1;
constexpr std::uint8_t kColon = 2;
constexpr std::uint8_t kAt = 4;
constexpr std::uint8_t kSlash = 8;
constexpr std::uint8_t kQuestion = 16;
constexpr std::uint8_t kPercent = 32;

// The masks nest: a path adds "/" to the authority's bytes, a query adds "?" to the path's.
// kPercent is in none of them because scan_class handles "%" before it consults the table.
constexpr std::uint8_t kAuthorityMask = kUnreservedOrSub | kColon | kAt;
constexpr std::uint8_t kPathMask = kAuthorityMask | kSlash;
constexpr std::uint8_t kQueryMask = kPathMask | kQuestion;

constexpr std::array<std::uint8_t, 256> kUriClasses = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kUnreservedOrSub;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kUnreservedOrSub;
  for (int c = '0'; c <= '9'; ++c) table[c] = kUnreservedOrSub;
  // Going through string_view leaves out the literal's terminating NUL, which a loop over the bare
  // array would mark as an allowed byte.
  for (char c : std::string_view("-._~!$&'()*+,;=")) table[static_cast<unsigned char>(c)] = kUnreservedOrSub;
  table[':'] = kColon;
  table['@'] = kAt;
  table['/'] = kSlash;
  table['?'] = kQuestion;
  table['%'] = kPercent;
  return table;
}();

// Reads characters of `mask` and percent-encodings from `at`. False on a malformed "%".
[[nodiscard]] bool scan_class(std::string_view text, std::size_t& at, std::uint8_t mask) noexcept {
  while (at < text.size()) {
    const char c = text[at];
    if (c == '%') {
      // The length test comes first, so a text ending in "%4" is refused before the missing second
      // digit is read.
      if (text.size() - at < 3 || !core::is_ascii_hex_digit(text[at + 1]) || !core::is_ascii_hex_digit(text[at + 2])) return false;
      at += 3;
    } else if (kUriClasses[static_cast<unsigned char>(c)] & mask) {
      ++at;
    } else {
      // True means only that the scan stopped, not that the text is used up: the caller must look
      // at text[at].
      return true;
    }
  }
  return true;
}

// Host and port of an authority without a bracketed literal.
[[nodiscard]] bool authority_ok(std::string_view authority) noexcept {
  // The first "@" ends the user information. A second one stays in host_port, where the search
  // below finds and refuses it.
  const std::size_t at_sign = authority.find('@');
  const std::string_view host_port =
      at_sign == std::string_view::npos ? authority : authority.substr(at_sign + 1);
  const std::size_t mark = host_port.find_first_of(":@");
  if (mark == std::string_view::npos) return true;
  if (host_port[mark] == '@') return false;
  // For "u:p@host:80" the port is "80". An empty port ("host:") passes because the loop has
  // nothing to refuse, and "host:1:2" fails at its second colon.
  for (char c : host_port.substr(mark + 1)) {
    if (!core::is_ascii_digit(c)) return false;
  }
  return true;
}

[[nodiscard]] bool full_parse(std::string_view text, text::UriSyntax syntax, bool scheme_required) {
  return scheme_required ? text::parse_uri(text, syntax).has_value()
                         : text::parse_uri_reference(text, syntax).has_value();
}

[[nodiscard]] bool decide_uri(std::string_view text, bool scheme_required) {
  switch (scan_uri(text, scheme_required)) {
    case UriScan::Valid: return true;
    case UriScan::Invalid: return false;
    case UriScan::Undecided: return full_parse(text, text::UriSyntax::Uri, scheme_required);
  }
  return false;
}

// A character of an RFC 6570 literal (bytes from 0x80 up included); "%" is handled by the caller.
[[nodiscard]] constexpr bool is_template_literal(unsigned char c) noexcept {
  if (c <= 0x20 || c == 0x7F) return false;
  switch (c) {
    // "{" is not listed because the caller takes it as the start of an expression before asking; a
    // "}" that gets here closes nothing.
    case '"': case '<': case '>': case '\\': case '^': case '`': case '|': case '}':
      return false;
    default:
      return true;
  }
}

// Includes the operators RFC 6570 only reserves, such as "=" and "|", so "{=a}" passes: syntax is
// judged, not whether the template can be expanded.
[[nodiscard]] constexpr bool is_template_operator(char c) noexcept {
  switch (c) {
    case '!': case '#': case '&': case '+': case ',': case '.': case '/': case ';': case '=':
    case '?': case '@': case '|':
      return true;
    default:
      return false;
  }
}

// One variable character (letter, digit, "_" or a percent-encoding); false without advancing
// when there is none, and `malformed` set when a "%" lacks its two digits.
[[nodiscard]] bool read_varchar(std::string_view text, std::size_t& at, bool& malformed) noexcept {
  if (at >= text.size()) return false;
  const char c = text[at];
  if (core::is_ascii_alpha(c) || core::is_ascii_digit(c) || c == '_') {
    ++at;
    return true;
  }
  if (c == '%') {
    if (text.size() - at < 3 || !core::is_ascii_hex_digit(text[at + 1]) || !core::is_ascii_hex_digit(text[at + 2])) {
      malformed = true;
      return false;
    }
    at += 3;
    return true;
  }
  return false;
}

[[nodiscard]] bool read_varchars(std::string_view text, std::size_t& at) noexcept {
  bool malformed = false;
  if (!read_varchar(text, at, malformed)) return false;
  while (read_varchar(text, at, malformed)) {
  }
  // The loop ends in the same way at an ordinary terminator and at a broken "%"; only the flag
  // tells them apart, so "a%4" fails here although "a" was read.
  return !malformed;
}

}  // namespace

// Takes scheme, authority, path, query and fragment in that order, with `at` on the first byte not
// yet accepted, so each part begins where the previous one stopped.
UriScan scan_uri(std::string_view text, bool scheme_required) noexcept {
  std::size_t at = 0;
  bool has_scheme = false;
  if (!text.empty() && core::is_ascii_alpha(text[0])) {
    std::size_t end = 1;
    while (end < text.size() && (core::is_ascii_alpha(text[end]) || core::is_ascii_digit(text[end]) || text[end] == '+' ||
                                 text[end] == '-' || text[end] == '.')) {
      ++end;
    }
    // Without a ":" directly after the run there is no scheme and `at` stays 0, so "a/b:c" is read
    // again from its start as a relative path.
    if (end < text.size() && text[end] == ':') {
      has_scheme = true;
      at = end + 1;
    }
  }
  if (scheme_required && !has_scheme) return UriScan::Invalid;

  // `at` is never past the end ("a:" gives 2, the size), so substr cannot throw out of this
  // noexcept function.
  if (text.substr(at).starts_with("//")) {
    at += 2;
    const std::size_t start = at;
    if (!scan_class(text, at, kAuthorityMask)) return UriScan::Invalid;
    if (at < text.size() && (text[at] == '[' || text[at] == ']')) return UriScan::Undecided;
    if (!authority_ok(text.substr(start, at - start))) return UriScan::Invalid;
  } else if (!has_scheme) {
    // A relative reference may not have a colon in its first segment, where it would read as a
    // scheme: "1a:b" is refused, "./1a:b" passes. When no delimiter is found, the whole text is
    // that segment.
    const std::size_t end = text.find_first_of("#/?");
    if (text.substr(0, end).find(':') != std::string_view::npos) return UriScan::Invalid;
  }

  // After an authority the path is empty or starts with "/", since any other path byte would have
  // been taken by the authority scan.
  if (!scan_class(text, at, kPathMask)) return UriScan::Invalid;
  if (at < text.size() && text[at] == '?') {
    ++at;
    if (!scan_class(text, at, kQueryMask)) return UriScan::Invalid;
  }
  if (at < text.size() && text[at] == '#') {
    ++at;
    if (!scan_class(text, at, kQueryMask)) return UriScan::Invalid;
  }
  // Catches every byte that stopped a scan without opening the next part: "a#b#c" stops at 3 of 5
  // because "#" has no class.
  return at == text.size() ? UriScan::Valid : UriScan::Invalid;
}

bool is_valid_uri(std::string_view text) { return decide_uri(text, true); }
bool is_valid_uri_reference(std::string_view text) { return decide_uri(text, false); }
// IRIs skip the scan, whose table would refuse every non-ASCII byte.
bool is_valid_iri(std::string_view text) { return full_parse(text, text::UriSyntax::Iri, true); }
bool is_valid_iri_reference(std::string_view text) {
  return full_parse(text, text::UriSyntax::Iri, false);
}

// On failure `at` may already have moved, so a caller must give up rather than resume from it.
bool read_template_varspec(std::string_view text, std::size_t& at) noexcept {
  if (!read_varchars(text, at)) return false;
  while (at < text.size() && text[at] == '.') {
    ++at;
    if (!read_varchars(text, at)) return false;
  }
  // At most one modifier is taken: in "a*:3" the ":" is left for the caller, which refuses it.
  if (at < text.size() && text[at] == '*') {
    ++at;
  } else if (at < text.size() && text[at] == ':') {
    ++at;
    if (at >= text.size() || text[at] < '1' || text[at] > '9') return false;
    ++at;
    // The first digit is already read, so at most three more follow and the prefix length is 1 to
    // 9999. In "a:12345" the "5" is left over and refused by the caller.
    for (int digits = 1; digits < 4 && at < text.size() && core::is_ascii_digit(text[at]); ++digits) ++at;
  }
  return true;
}

bool is_valid_uri_template(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '%') {
      if (text.size() - at < 3 || !core::is_ascii_hex_digit(text[at + 1]) || !core::is_ascii_hex_digit(text[at + 2])) return false;
      at += 3;
    } else if (c == '{') {
      ++at;
      if (at >= text.size()) return false;
      // A leading "," counts as the operator, so "{,a}" passes, while "{,,a}" fails because no
      // name follows the operator.
      if (is_template_operator(text[at])) {
        ++at;
        if (at >= text.size()) return false;
      }
      while (true) {
        if (!read_template_varspec(text, at) || at >= text.size()) return false;
        if (text[at] == ',') {
          // Another variable must follow the comma, so "{a,}" is refused on the next turn, just as
          // "{}" is on the first.
          ++at;
          continue;
        }
        if (text[at] != '}') return false;
        ++at;
        break;
      }
    } else if (is_template_literal(static_cast<unsigned char>(c))) {
      ++at;
    } else {
      return false;
    }
  }
  return true;
}

bool is_valid_json_pointer(std::string_view text) noexcept {
  if (text.empty()) return true;
  if (text[0] != '/') return false;
  // Only "~" needs a look: empty tokens are allowed, so "//" is valid, and no byte of a multi-byte
  // UTF-8 character equals "~".
  for (std::size_t at = 1; at < text.size(); ++at) {
    if (text[at] == '~') {
      if (at + 1 >= text.size() || (text[at + 1] != '0' && text[at + 1] != '1')) return false;
      ++at;
    }
  }
  return true;
}

bool is_valid_relative_json_pointer(std::string_view text) noexcept {
  if (text.empty() || !core::is_ascii_digit(text[0])) return false;
  std::size_t at = 1;
  // A leading zero stands alone: "01" stops at the "1", which is neither "#" nor "/", and is
  // refused at the end.
  if (text[0] != '0') {
    while (at < text.size() && core::is_ascii_digit(text[at])) ++at;
  }
  if (at == text.size()) return true;
  if (text[at] == '#') return at + 1 == text.size();
  // The slash stays in the remainder because a non-empty pointer must begin with it: "1/a" passes
  // on "/a".
  if (text[at] == '/') return is_valid_json_pointer(text.substr(at));
  return false;
}

}  // namespace kestrova::validator::formats
