// How it works. The parser makes one left-to-right pass: it looks for a scheme (letters, digits,
// '+', '-', '.' before the first ':', starting with a letter), then "//" and an authority up to the
// next '/', '?' or '#', then the path, query and fragment, checking every byte against the
// component's character class as it goes. It records offsets only; nothing is copied.
//
// Resolution follows RFC 3986 section 5.2.2 literally and builds the target's text and offsets in
// one buffer. Before building, it checks whether the target is one of the inputs unchanged (a
// reference with a scheme and no dot segments; an empty reference) and then borrows that input.
// Normalisation scans first for anything to change and borrows the input when there is nothing.
//
// Limits: IPv6 literals are checked against the RFC 3986 grammar, not against zone identifiers
// (RFC 6874) or the WHATWG rules; hosts are not IDNA-mapped.
#include "text/uri.h"

#include <array>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/internal_error.h"

namespace kestrova::text {
namespace {

// Each class is its own bit, so a byte's class can be tested against a whole set of allowed
// classes with one AND. Six of the eight bits of the table's element type are in use, which leaves
// room for two more classes.
enum CharClass : std::uint8_t {
  kUnreserved = 1,  // ALPHA DIGIT - . _ ~
  kSubDelim = 2,    // ! $ & ' ( ) * + , ; =
  kColon = 4,
  kAt = 8,
  kSlash = 16,
  kQuestion = 32,
};

// Bytes that get no entry stay 0 and so match no mask, whatever is allowed. That covers '%', '#',
// '[', ']', space, control characters and everything from 0x80 up. The scanner depends on this:
// percent-encodings and non-ASCII characters reach their own branches only because the table
// lookup fails for them first.
constexpr std::array<std::uint8_t, 256> make_char_classes() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kUnreserved;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kUnreserved;
  for (int c = '0'; c <= '9'; ++c) table[c] = kUnreserved;
  for (char c : {'-', '.', '_', '~'}) table[static_cast<unsigned char>(c)] = kUnreserved;
  for (char c : {'!', '$', '&', '\'', '(', ')', '*', '+', ',', ';', '='}) {
    // The cast matters where char is signed, since a negative char would turn into a huge array
    // index. Every lookup in the table goes through the same cast.
    table[static_cast<unsigned char>(c)] = kSubDelim;
  }
  table[':'] = kColon;
  table['@'] = kAt;
  table['/'] = kSlash;
  table['?'] = kQuestion;
  return table;
}

constexpr std::array<std::uint8_t, 256> kCharClasses = make_char_classes();

// One mask per component. ':' is allowed in userinfo but not in a registered name, where it starts
// the port, and '?' is allowed inside a query but ends a path. '%' is in none of the masks because
// the scanner checks it together with its two digits.
constexpr std::uint8_t kUserinfoChars = kUnreserved | kSubDelim | kColon;
constexpr std::uint8_t kRegNameChars = kUnreserved | kSubDelim;
constexpr std::uint8_t kPathChars = kUnreserved | kSubDelim | kColon | kAt | kSlash;
constexpr std::uint8_t kQueryChars = kPathChars | kQuestion;

// ':' is not in the set, so a scan over these characters stops right at the end of a scheme. That
// the first character must be a letter is checked by scan_scheme, not here.
bool is_scheme_char(char c) { return core::is_ascii_alpha(c) || core::is_ascii_digit(c) || c == '+' || c == '-' || c == '.'; }
using core::to_ascii_lower;
using core::to_ascii_upper;

using ParseResult = core::Result<void, UriParseError>;

std::unexpected<UriParseError> parse_error(UriParseError::Kind kind, std::size_t index) {
  return std::unexpected(UriParseError{kind, index});
}

// Reads one UTF-8 sequence at `i`; gives its code point and length, or 0 for a malformed one.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& code_point) {
  // The lead byte fixes the length and gives the top bits, and each continuation byte adds six
  // more. For the bytes C3 A9 the value starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
  // `code_point` is written only on success, and `i` must lie inside the text.
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length;
  char32_t value;
  // Leads 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which makes
  // every two-byte sequence they start overlong. The check after the loop therefore has to look
  // only at lengths 3 and 4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to `length - 1` bytes past the lead without checking
  // the bounds again.
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if ((byte & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  code_point = value;
  return length;
}

// RFC 3987 ucschar.
bool is_ucschar(char32_t c) {
  // The gaps between these ranges are deliberate: surrogates and the private use area lie between
  // the first two, and the noncharacters U+FDD0 to U+FDEF between the second and third.
  if (c >= 0xA0 && c <= 0xD7FF) return true;
  if (c >= 0xF900 && c <= 0xFDCF) return true;
  if (c >= 0xFDF0 && c <= 0xFFEF) return true;
  if (c >= 0x10000 && c <= 0xEFFFD) {
    // Every plane from 1 to 14 except its last two code points; plane 14 starts at U+E1000.
    if ((c & 0xFFFF) >= 0xFFFE) return false;
    return c < 0xE0000 || c >= 0xE1000;
  }
  return false;
}

// RFC 3987 iprivate, allowed only in queries.
bool is_iprivate(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) ||
         (c >= 0x100000 && c <= 0x10FFFD);
}

// Checks stretches of one text against a character class. It works on offsets into the full text
// rather than on substrings, so an error index it reports is already relative to what the caller
// passed in.
struct Scanner {
  std::string_view text;
  UriSyntax syntax;

  // Checks [begin, end) against the character class; non-ASCII characters pass in IRI mode
  // when they are ucschar (or iprivate, where `allow_private`).
  ParseResult scan(std::size_t begin, std::size_t end, std::uint8_t allowed,
                   bool allow_private = false) const {
    std::size_t i = begin;
    while (i < end) {
      const char c = text[i];
      // The table is asked first, so '%' and bytes from 0x80 up come past this point only because
      // they have no class.
      if (kCharClasses[static_cast<unsigned char>(c)] & allowed) {
        ++i;
        continue;
      }
      if (c == '%') {
        // Measured against the end of the component, not of the text, so an encoding cannot borrow
        // digits from beyond a delimiter. The error index is that of the '%', not of the bad
        // digit.
        if (end - i < 3 || !core::is_ascii_hex_digit(text[i + 1]) || !core::is_ascii_hex_digit(text[i + 2])) {
          return parse_error(UriParseError::Kind::InvalidPercentEncoding, i);
        }
        i += 3;
        continue;
      }
      if (syntax == UriSyntax::Iri && static_cast<unsigned char>(c) >= 0x80) {
        char32_t code_point = 0;
        // The text is cut at `end` but not at the front, so `i` keeps its meaning while a sequence
        // that runs over the end of the component counts as malformed.
        const std::size_t length = decode_utf8(text.substr(0, end), i, code_point);
        if (length != 0 && (is_ucschar(code_point) || (allow_private && is_iprivate(code_point)))) {
          i += length;
          continue;
        }
      }
      return parse_error(UriParseError::Kind::UnexpectedCharacter, i);
    }
    return {};
  }
};

// dec-octet "." dec-octet "." dec-octet "." dec-octet, without leading zeros.
bool is_ipv4_address(std::string_view text) {
  // Each round reads one octet and then expects a '.', except after the fourth, which must end the
  // text. "1.2.3" fails at the missing third dot and "1.2.3.4.5" because text is left after the
  // fourth octet.
  int octets = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    int value = 0;
    while (i < text.size() && core::is_ascii_digit(text[i]) && i - start < 3) value = value * 10 + (text[i++] - '0');
    const std::size_t digits = i - start;
    // At most three digits were read, so the value cannot exceed 999 and does not overflow. A lone
    // "0" passes while "01" fails. A fourth digit, as in "1234", is left unread and fails one of
    // the next two checks.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    if (++octets == 4) return i == text.size();
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
}

// RFC 3986 IPv6address: eight groups of one to four hexadecimal digits, the last two of which may
// be an IPv4 address, with at most one "::" standing for one or more zero groups.
bool is_ipv6_address(std::string_view text) {
  // `groups` counts only the groups that are written out; those "::" stands for are accounted for
  // at the end. Each round of the loop reads one group and the separator behind it.
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (text.starts_with("::")) {
    compressed = true;
    i = 2;
    if (i == text.size()) return true;
  } else if (text.starts_with(":")) {
    return false;
  }
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && core::is_ascii_hex_digit(text[i]) && i - start < 4) ++i;
    if (i < text.size() && text[i] == '.') {
      // An embedded IPv4 address ends the text and counts as two groups.
      if (!is_ipv4_address(text.substr(start))) return false;
      groups += 2;
      i = text.size();
      break;
    }
    if (i == start) return false;
    ++groups;
    if (i == text.size()) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == text.size()) break;
    } else if (i == text.size()) {
      return false;  // a single trailing ':'
    }
  }
  // "::" has to stand for at least one group, so at most seven may be written beside it:
  // "1:2:3:4:5:6:7::" passes, while eight groups and a "::" fail. Without "::" exactly eight are
  // needed.
  return compressed ? groups <= 7 : groups == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ); gives the offset of the first bad byte
// relative to `text`, or npos when the text is well formed.
std::size_t check_ipvfuture(std::string_view text) {
  // Starts behind the 'v', which the caller has already seen. Where something is missing at the
  // end, the result is text.size(), which in the caller's text is the position of the closing ']'.
  std::size_t i = 1;
  while (i < text.size() && core::is_ascii_hex_digit(text[i])) ++i;
  if (i == 1 || i >= text.size() || text[i] != '.') return i;
  ++i;
  if (i == text.size()) return i;
  for (; i < text.size(); ++i) {
    if (!(kCharClasses[static_cast<unsigned char>(text[i])] & (kUnreserved | kSubDelim | kColon))) return i;
  }
  return std::string_view::npos;
}

// The length of the scheme that starts `text` (a letter, then letters, digits, '+', '-' or '.'),
// up to where the scan stopped; `text[length]` is then ':' when a scheme is there.
std::size_t scan_scheme(std::string_view text) noexcept {
  if (text.empty() || !core::is_ascii_alpha(text[0])) return 0;
  std::size_t j = 1;
  while (j < text.size() && is_scheme_char(text[j])) ++j;
  return j;
}

// Works through the components in text order, with `i` at the start of what has not been read yet.
// Each delimiter is located before the stretch in front of it is checked, and the first failure
// ends the parse. The offsets in the result refer to `text`, which the result borrows.
core::Result<UriReference, UriParseError> parse(std::string_view text, UriSyntax syntax,
                                                bool require_scheme) {
  const Scanner scanner{text, syntax};
  UriParts parts;
  const std::size_t n = text.size();
  std::size_t i = 0;

  if (n > 0 && core::is_ascii_alpha(text[0])) {
    const std::size_t j = scan_scheme(text);
    // Without a ':' behind them the letters are no scheme, and `i` stays 0 so that they are read
    // again as part of the path. When a scheme is required, "ab/c" fails at index 2, where the ':'
    // should have been.
    if (j < n && text[j] == ':') {
      parts.scheme = {0, j, true};
      i = j + 1;
    } else if (require_scheme) {
      return parse_error(UriParseError::Kind::UnexpectedCharacter, j);
    }
  } else if (require_scheme) {
    return parse_error(UriParseError::Kind::UnexpectedCharacter, 0);
  }

  if (text.substr(i, 2) == "//") {
    const std::size_t begin = i + 2;
    std::size_t end = text.find_first_of("/?#", begin);
    if (end == std::string_view::npos) end = n;
    parts.authority = {begin, end - begin, true};
    std::size_t host_begin = begin;
    const std::size_t at = text.substr(0, end).find('@', begin);
    if (at != std::string_view::npos) {
      if (auto ok = scanner.scan(begin, at, kUserinfoChars); !ok) return std::unexpected(ok.error());
      parts.userinfo = {begin, at - begin, true};
      host_begin = at + 1;
    }
    std::size_t host_end;
    // A bracketed literal has to be recognised before the search for a port, because the ':'
    // characters inside it would otherwise end the host early. The host span includes the
    // brackets.
    if (host_begin < end && text[host_begin] == '[') {
      const std::size_t close = text.substr(0, end).find(']', host_begin);
      if (close == std::string_view::npos) {
        return parse_error(UriParseError::Kind::UnexpectedCharacter, end);
      }
      const std::string_view literal = text.substr(host_begin + 1, close - host_begin - 1);
      if (!literal.empty() && (literal[0] == 'v' || literal[0] == 'V')) {
        if (const std::size_t bad = check_ipvfuture(literal); bad != std::string_view::npos) {
          return parse_error(UriParseError::Kind::UnexpectedCharacter, host_begin + 1 + bad);
        }
      } else if (!is_ipv6_address(literal)) {
        return parse_error(UriParseError::Kind::InvalidIpv6Address, host_begin + 1);
      }
      // Behind the ']' only the end of the authority or the ':' of a port may follow.
      host_end = close + 1;
      if (host_end < end && text[host_end] != ':') {
        return parse_error(UriParseError::Kind::UnexpectedCharacter, host_end);
      }
    } else {
      host_end = text.substr(0, end).find(':', host_begin);
      if (host_end == std::string_view::npos) host_end = end;
      if (auto ok = scanner.scan(host_begin, host_end, kRegNameChars); !ok) {
        return std::unexpected(ok.error());
      }
    }
    parts.host = {host_begin, host_end - host_begin, true};
    if (host_end < end) {
      for (std::size_t k = host_end + 1; k < end; ++k) {
        if (!core::is_ascii_digit(text[k])) return parse_error(UriParseError::Kind::UnexpectedCharacter, k);
      }
      parts.port = {host_end + 1, end - host_end - 1, true};
    }
    i = end;
  }

  std::size_t path_end = text.find_first_of("?#", i);
  if (path_end == std::string_view::npos) path_end = n;
  if (auto ok = scanner.scan(i, path_end, kPathChars); !ok) return std::unexpected(ok.error());
  if (!parts.scheme.present && !parts.authority.present) {
    // path-noscheme: a ':' in the first segment would read as the end of a scheme.
    const std::size_t slash = text.substr(0, path_end).find('/', i);
    const std::size_t colon = text.substr(0, slash == std::string_view::npos ? path_end : slash).find(':', i);
    if (colon != std::string_view::npos) return parse_error(UriParseError::Kind::UnexpectedCharacter, colon);
  }
  parts.path = {i, path_end - i, true};
  i = path_end;

  if (i < n && text[i] == '?') {
    std::size_t query_end = text.find('#', i + 1);
    if (query_end == std::string_view::npos) query_end = n;
    // The query is the one component scanned with private use characters allowed; this has an
    // effect only in IRI mode.
    if (auto ok = scanner.scan(i + 1, query_end, kQueryChars, true); !ok) return std::unexpected(ok.error());
    parts.query = {i + 1, query_end - i - 1, true};
    i = query_end;
  }
  if (i < n && text[i] == '#') {
    if (auto ok = scanner.scan(i + 1, n, kQueryChars); !ok) return std::unexpected(ok.error());
    parts.fragment = {i + 1, n - i - 1, true};
  }
  return UriReference(text, parts);
}

// Compares literally, so "%2E" is not a dot segment here. normalize_uri decodes such encodings
// before it removes dot segments.
bool is_dot_segment(std::string_view segment) { return segment == "." || segment == ".."; }

bool has_dot_segments(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (is_dot_segment(segment)) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Appends components to one buffer and records where each lands.
class UriBuilder {
 public:
  // The component methods must be called in the order they have in a URI, because each appends to
  // the end of the text and writes its own delimiter. Spans leave the delimiters out.
  void scheme(std::string_view value) {
    parts_.scheme = append(value);
    text_ += ':';
  }
  // Copies the authority with its inner offsets, shifted to the new text.
  void authority(const UriReference& from) {
    text_ += "//";
    // Taken after "//" is written, so it is the distance between the authority's old and new
    // start. If "//u@h:8" goes behind "http:", the authority moves from offset 2 to 7, the shift
    // is 5 and the host moves from 4 to 9.
    const std::size_t shift = text_.size() - from.parts().authority.offset;
    parts_.authority = append(*from.authority());
    parts_.userinfo = shifted(from.parts().userinfo, shift);
    parts_.host = shifted(from.parts().host, shift);
    parts_.port = shifted(from.parts().port, shift);
  }
  void path(std::string_view value) { parts_.path = append(value); }
  void query(std::optional<std::string_view> value) {
    if (!value) return;
    text_ += '?';
    parts_.query = append(*value);
  }
  void fragment(std::optional<std::string_view> value) {
    if (!value) return;
    text_ += '#';
    parts_.fragment = append(*value);
  }
  void reserve(std::size_t size) { text_.reserve(size); }
  [[nodiscard]] MaybeOwnedUri finish() && { return MaybeOwnedUri::own(std::move(text_), parts_); }
  [[nodiscard]] const UriParts& parts() const { return parts_; }

 private:
  // The offset is the size before the append. Spans hold offsets rather than pointers, so they
  // stay right when the string grows and moves.
  UriSpan append(std::string_view value) {
    UriSpan span{text_.size(), value.size(), true};
    text_ += value;
    return span;
  }
  static UriSpan shifted(UriSpan span, std::size_t shift) {
    if (span.present) span.offset += shift;
    return span;
  }

  std::string text_;
  UriParts parts_;
};

// RFC 3986 section 5.2.3.
std::string merge_paths(const UriReference& base, std::string_view reference_path) {
  // With an authority in front the path has to start with '/', and an empty base path has none to
  // give. Otherwise everything behind the last '/' of the base path is replaced: "/a/b" and "c"
  // give "/a/c".
  if (base.has_authority() && base.path().empty()) return "/" + std::string(reference_path);
  const std::string_view base_path = base.path();
  const std::size_t slash = base_path.rfind('/');
  std::string merged;
  if (slash != std::string_view::npos) merged = base_path.substr(0, slash + 1);
  merged += reference_path;
  return merged;
}

std::string dot_free(std::string_view path) {
  std::optional<std::string> removed = remove_dot_segments(path);
  return removed ? std::move(*removed) : std::string(path);
}

// Percent-encoding and case normalisation of one component into `out`.
void normalize_component(std::string_view value, bool lower_case, std::string& out) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '%' && i + 2 < value.size() && core::is_ascii_hex_digit(value[i + 1]) && core::is_ascii_hex_digit(value[i + 2])) {
      // "%7e" gives 7 * 16 + 14 = 126, which is '~' and unreserved, so it is written decoded.
      // "%3a" gives ':', which is not, so it stays encoded as "%3A". Its digits become upper case
      // even in a component that is otherwise put in lower case.
      const char decoded = static_cast<char>(core::hex_digit_value(value[i + 1]) * 16 + core::hex_digit_value(value[i + 2]));
      if (kCharClasses[static_cast<unsigned char>(decoded)] & kUnreserved) {
        out += lower_case ? to_ascii_lower(decoded) : decoded;
      } else {
        out += '%';
        out += to_ascii_upper(value[i + 1]);
        out += to_ascii_upper(value[i + 2]);
      }
      // Skips the digits so that each encoding is decoded once at most. "%2541" stays as it is:
      // "%25" is kept and "41" is then copied as plain text.
      i += 2;
      continue;
    }
    out += lower_case ? to_ascii_lower(c) : c;
  }
}

// Has to apply the same tests as normalize_component. If this returned false for a value the other
// function would change, normalize_uri would hand back its input without normalising it.
bool component_needs_normalizing(std::string_view value, bool lower_case) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '%' && i + 2 < value.size() && core::is_ascii_hex_digit(value[i + 1]) && core::is_ascii_hex_digit(value[i + 2])) {
      const char decoded = static_cast<char>(core::hex_digit_value(value[i + 1]) * 16 + core::hex_digit_value(value[i + 2]));
      if (kCharClasses[static_cast<unsigned char>(decoded)] & kUnreserved) return true;
      if (to_ascii_upper(value[i + 1]) != value[i + 1] || to_ascii_upper(value[i + 2]) != value[i + 2]) return true;
      i += 2;
      continue;
    }
    if (lower_case && c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

// Dot segments of a path that has no authority in front must not leave a path starting with "//",
// which would read as an authority; such a path keeps its dot segments.
bool may_remove_dot_segments(const UriReference& uri) { return uri.has_scheme(); }

}  // namespace

std::string_view UriReference::text_without_fragment() const noexcept {
  if (!parts_.fragment.present) return text_;
  // The span starts behind the '#', so one is subtracted to drop the '#' as well.
  return text_.substr(0, parts_.fragment.offset - 1);
}

UriReference UriReference::without_fragment() const noexcept {
  UriParts parts = parts_;
  // The fragment is the last component, so cutting it off leaves the other offsets valid.
  parts.fragment = UriSpan{};
  return UriReference(text_without_fragment(), parts);
}

std::string UriParseError::message() const {
  switch (kind) {
    case Kind::InvalidPercentEncoding:
      return fmt::format("invalid percent-encoded octet at index {}", index);
    case Kind::UnexpectedCharacter:
      return fmt::format("unexpected character at index {}", index);
    case Kind::InvalidIpv6Address:
      return fmt::format("invalid IPv6 address at index {}", index);
  }
  core::raise_internal_error("unknown URI parse error kind");
}

std::string_view message(UriResolveError error) noexcept {
  switch (error) {
    case UriResolveError::BaseHasFragment:
      return "base should not have fragment";
    case UriResolveError::RootlessBaseWithoutAuthority:
      return "when base has a rootless path and no authority, reference should either have scheme, "
             "be empty or start with '#'";
    case UriResolveError::PathUnderflow:
      return "underflow occurred in path resolution";
  }
  return "unknown URI resolution error";
}

void UriError::append_message(std::string& out) const {
  if (const auto* parse = std::get_if<Parse>(&failure)) {
    out += parse->is_reference ? "Invalid URI reference '" : "Invalid URI '";
    out += parse->uri;
    out += "': ";
    out += parse->error.message();
    return;
  }
  const auto& resolve = std::get<Resolve>(failure);
  out += "Failed to resolve '";
  out += resolve.uri;
  out += "' against '";
  out += resolve.base.text();
  out += "': ";
  // Qualified because the member function message() hides the free function of the same name
  // inside this struct.
  out += text::message(resolve.error);
}

std::string UriError::message() const {
  std::string out;
  append_message(out);
  return out;
}

std::string UriError::debug() const {
  // Both arrays are indexed by the enumerators' values, so their entries must keep the order of
  // UriParseError::Kind and UriResolveError. A new enumerator needs an entry here too.
  static constexpr std::string_view kParseKinds[] = {"InvalidPercentEncoding", "UnexpectedCharacter",
                                                     "InvalidIpv6Address"};
  static constexpr std::string_view kResolveKinds[] = {"BaseHasFragment", "RootlessBaseWithoutAuthority",
                                                       "PathUnderflow"};
  if (const auto* parse = std::get_if<Parse>(&failure)) {
    return fmt::format("Parse {{ uri: \"{}\", is_reference: {}, error: {} {{ index: {} }} }}", parse->uri,
                       parse->is_reference, kParseKinds[static_cast<int>(parse->error.kind)],
                       parse->error.index);
  }
  const auto& resolve = std::get<Resolve>(failure);
  return fmt::format("Resolve {{ uri: \"{}\", base: \"{}\", error: {} }}", resolve.uri, resolve.base.text(),
                     kResolveKinds[static_cast<int>(resolve.error)]);
}

core::Result<UriReference, UriParseError> parse_uri_reference(std::string_view text, UriSyntax syntax) {
  return parse(text, syntax, false);
}

core::Result<UriReference, UriParseError> parse_uri(std::string_view text, UriSyntax syntax) {
  return parse(text, syntax, true);
}

std::optional<std::string> remove_dot_segments(std::string_view path) {
  if (!has_dot_segments(path)) return std::nullopt;
  std::string output;
  output.reserve(path.size());
  std::string_view input = path;
  // Drops the last segment of the output together with its leading '/'. On an empty output it does
  // nothing, so ".." segments beyond the root are swallowed.
  const auto pop_last_segment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  // Each round shortens the input or leaves just "/", which the last branch then moves over. For
  // "/a/b/../c" the output grows to "/a/b", "/../c" turns into "/c" and pops "/b", and the result
  // is "/a/c".
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      // Leaves a "/" to be copied in the next round, so a path ending in a dot segment keeps its
      // trailing slash: "/a/." gives "/a/" and "/a/b/.." also gives "/a/".
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      pop_last_segment();
    } else if (input == "/..") {
      input = "/";
      pop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Takes one segment with its leading '/', if it has one, and stops before the next. The
      // search starts at 1 then so that it does not find that leading slash itself.
      std::size_t end = input.find('/', input.starts_with('/') ? 1 : 0);
      if (end == std::string_view::npos) end = input.size();
      output += input.substr(0, end);
      input.remove_prefix(end);
    }
  }
  return output;
}

core::Result<MaybeOwnedUri, UriResolveError> resolve_uri(const UriReference& base,
                                                         const UriReference& reference) {
  core::check_invariant(base.has_scheme(), "the base of a URI resolution has a scheme");
  if (base.has_fragment()) return core::fail(UriResolveError::BaseHasFragment);
  const std::string_view base_path = base.path();
  const bool opaque_base = !base.has_authority() && !base_path.empty() && base_path[0] != '/';
  // An opaque base such as "urn:a:b" has no hierarchy to resolve a path or query against. "#x" and
  // the empty reference still work because they keep the base path as it is.
  if (opaque_base && !reference.has_scheme() && !reference.text().empty() && reference.text()[0] != '#') {
    return core::fail(UriResolveError::RootlessBaseWithoutAuthority);
  }

  UriBuilder target;
  target.reserve(base.text().size() + reference.text().size());
  // Owns the text that `path` views when dot segments are removed, so it has to live until
  // target.path() has copied it.
  std::string path_storage;
  const UriReference* authority_source = nullptr;
  std::string_view path;
  std::optional<std::string_view> query;

  if (reference.has_scheme()) {
    if (!has_dot_segments(reference.path())) return MaybeOwnedUri::borrow(reference);
    target.scheme(*reference.scheme());
    if (reference.has_authority()) authority_source = &reference;
    path_storage = dot_free(reference.path());
    path = path_storage;
    query = reference.query();
  } else {
    target.scheme(*base.scheme());
    if (reference.has_authority()) {
      authority_source = &reference;
      path_storage = dot_free(reference.path());
      path = path_storage;
      query = reference.query();
    } else {
      if (base.has_authority()) authority_source = &base;
      if (reference.path().empty()) {
        // An empty reference means the base itself. The base has no fragment at this point, as
        // that was refused above, so it can be borrowed whole.
        if (!reference.has_query() && !reference.has_fragment()) return MaybeOwnedUri::borrow(base);
        path = base_path;
        query = reference.has_query() ? reference.query() : base.query();
      } else {
        path_storage = reference.path().starts_with('/') ? dot_free(reference.path())
                                                         : dot_free(merge_paths(base, reference.path()));
        path = path_storage;
        query = reference.query();
      }
    }
  }
  if (authority_source == nullptr && path.starts_with("//")) return core::fail(UriResolveError::PathUnderflow);
  if (authority_source != nullptr) target.authority(*authority_source);
  target.path(path);
  target.query(query);
  target.fragment(reference.fragment());
  return std::move(target).finish();
}

MaybeOwnedUri normalize_uri(const UriReference& uri) {
  const bool remove_dots = may_remove_dot_segments(uri) && has_dot_segments(uri.path());
  // From here on each component is examined only while nothing to change has been found. The port
  // is left out because the parser lets only digits through.
  bool changes = remove_dots;
  if (!changes && uri.scheme()) changes = component_needs_normalizing(*uri.scheme(), true);
  if (!changes && uri.userinfo()) changes = component_needs_normalizing(*uri.userinfo(), false);
  if (!changes && uri.host()) changes = component_needs_normalizing(*uri.host(), true);
  if (!changes) changes = component_needs_normalizing(uri.path(), false);
  if (!changes && uri.query()) changes = component_needs_normalizing(*uri.query(), false);
  if (!changes && uri.fragment()) changes = component_needs_normalizing(*uri.fragment(), false);
  if (!changes) return MaybeOwnedUri::borrow(uri);

  std::string text;
  text.reserve(uri.text().size());
  UriParts parts;
  const auto component = [&text](std::string_view value, bool lower_case) {
    UriSpan span{text.size(), 0, true};
    normalize_component(value, lower_case, text);
    // The size is known only after writing, since decoding an encoding makes the component
    // shorter.
    span.size = text.size() - span.offset;
    return span;
  };
  if (uri.scheme()) {
    parts.scheme = component(*uri.scheme(), true);
    text += ':';
  }
  if (uri.has_authority()) {
    text += "//";
    parts.authority.offset = text.size();
    parts.authority.present = true;
    if (uri.userinfo()) {
      parts.userinfo = component(*uri.userinfo(), false);
      text += '@';
    }
    // Relies on the parser setting a host span, possibly empty, for every reference that has an
    // authority.
    parts.host = component(*uri.host(), true);
    if (uri.port()) {
      text += ':';
      parts.port = component(*uri.port(), false);
    }
    parts.authority.size = text.size() - parts.authority.offset;
  }
  const std::size_t path_offset = text.size();
  normalize_component(uri.path(), false, text);
  // Dot segments go only after the encodings are decoded, because decoding can create them:
  // "/a/%2e%2e/b" first becomes "/a/../b" and then "/b".
  if (may_remove_dot_segments(uri)) {
    const std::string_view written = std::string_view(text).substr(path_offset);
    // The result is a string of its own, so the path can be cut out of `text` and replaced
    // although `written` was a view into it. `written` must not be used after that.
    if (std::optional<std::string> removed = remove_dot_segments(written)) {
      // Without an authority a path starting with "//" would read as one; keep the dots then.
      if (uri.has_authority() || !removed->starts_with("//")) {
        text.resize(path_offset);
        text += *removed;
      }
    }
  }
  parts.path = {path_offset, text.size() - path_offset, true};
  if (uri.query()) {
    text += '?';
    parts.query = component(*uri.query(), false);
  }
  if (uri.fragment()) {
    text += '#';
    parts.fragment = component(*uri.fragment(), false);
  }
  return MaybeOwnedUri::own(std::move(text), parts);
}

std::string recompose_uri(const UriReference& uri) {
  // RFC 3986 section 5.3.
  std::string out;
  if (uri.scheme()) {
    out += *uri.scheme();
    out += ':';
  }
  if (uri.authority()) {
    out += "//";
    if (uri.userinfo()) {
      out += *uri.userinfo();
      out += '@';
    }
    out += uri.host().value_or("");
    if (uri.port()) {
      out += ':';
      out += *uri.port();
    }
  }
  out += uri.path();
  if (uri.query()) {
    out += '?';
    out += *uri.query();
  }
  if (uri.fragment()) {
    out += '#';
    out += *uri.fragment();
  }
  return out;
}

bool has_uri_scheme(std::string_view text) noexcept {
  const std::size_t length = scan_scheme(text);
  // scan_scheme also gives a length when no ':' follows, as for "abc" or "a/b", so the byte it
  // stopped at has to be checked, and the bound before it.
  return length > 0 && length < text.size() && text[length] == ':';
}

}  // namespace kestrova::text
