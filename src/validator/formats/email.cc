// E-mail addresses: our own parser of the RFC 5322 addr-spec with the RFC 5321 length limits and
// the RFC 6531 extension to UTF-8, and the format rules around it.
//
// Grammar accepted by parse_email_address (no comments, no folding white space, no obsolete forms):
//
//   address      = addr-spec / name-addr              ; name-addr only when display text is allowed
//   name-addr    = [phrase *SP] "<" addr-spec ">"
//   phrase       = word *(1*SP word)
//   word         = 1*(atext / ".") / quoted-string
//   addr-spec    = local-part "@" domain
//   local-part   = dot-atom / quoted-string           ; at most 64 bytes
//   domain       = dot-atom / domain-literal          ; at most 255 bytes
//   dot-atom     = 1*atext *("." 1*atext)
//   atext        = ALPHA / DIGIT / one of !#$%&'*+-/=?^_`{|}~ / any non-ASCII UTF-8 character
//   quoted-string = DQUOTE 1*(qtext / quoted-pair) DQUOTE  ; an empty one is refused
//   qtext        = SP / "!" / %x23-5B / %x5D-7E / any non-ASCII UTF-8 character
//   quoted-pair  = "\" (%x20-7E)
//   domain-literal = "[" *dtext "]", dtext = %x21-5A / %x5E-7E  ; only when literals are allowed
//
// The whole addr-spec is at most 254 bytes. `min_domain_parts` counts the dot-separated parts of a
// dot-atom domain; a domain literal is not counted. Malformed UTF-8 is refused.
//
// The format rules then judge the parts: "email" wants an ASCII local part and a hostname (the
// draft 7 rule) or an IPv4 / "IPv6:" literal as domain; "idn-email" takes any local part the parser
// accepts and an IDN hostname or literal as domain. A text with an empty quoted local part ("")
// is judged as the same text with "a" quoted instead.
#include "validator/formats/email.h"

#include <string>

#include "validator/formats/address.h"
#include "validator/formats/hostname.h"

namespace kestrova::validator::formats {
namespace {

constexpr std::size_t kMaxLocalPart = 64;
constexpr std::size_t kMaxDomain = 255;
constexpr std::size_t kMaxAddrSpec = 254;

[[nodiscard]] bool is_ascii_atext(unsigned char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '/': case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

// Steps over one well-formed non-ASCII UTF-8 character at `at`; false, not moving, when there is
// none.
[[nodiscard]] bool skip_utf8(std::string_view text, std::size_t& at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return false;
  }
  if (text.size() - at < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
      (length == 4 && (value < 0x10000 || value > 0x10FFFF))) {
    return false;
  }
  at += length;
  return true;
}

// One atext character (ASCII or UTF-8) at `at`; false, not moving, when there is none.
[[nodiscard]] bool read_atext(std::string_view text, std::size_t& at) noexcept {
  if (at >= text.size()) return false;
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    if (!is_ascii_atext(c)) return false;
    ++at;
    return true;
  }
  return skip_utf8(text, at);
}

[[nodiscard]] bool read_dot_atom(std::string_view text, std::size_t& at) noexcept {
  if (!read_atext(text, at)) return false;
  while (read_atext(text, at)) {
  }
  while (at < text.size() && text[at] == '.') {
    ++at;
    if (!read_atext(text, at)) return false;
    while (read_atext(text, at)) {
    }
  }
  return true;
}

[[nodiscard]] bool read_quoted_string(std::string_view text, std::size_t& at) noexcept {
  if (at >= text.size() || text[at] != '"') return false;
  const std::size_t start = ++at;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"') {
      if (at == start) return false;
      ++at;
      return true;
    }
    if (c == '\\') {
      if (at + 1 >= text.size()) return false;
      const auto escaped = static_cast<unsigned char>(text[at + 1]);
      if (escaped < 0x20 || escaped > 0x7E) return false;
      at += 2;
    } else if (c >= 0x80) {
      if (!skip_utf8(text, at)) return false;
    } else if (c >= 0x20 && c <= 0x7E) {
      ++at;
    } else {
      return false;
    }
  }
  return false;
}

[[nodiscard]] bool read_domain_literal(std::string_view text, std::size_t& at) noexcept {
  if (at >= text.size() || text[at] != '[') return false;
  ++at;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ']') {
      ++at;
      return true;
    }
    if (c < 0x21 || c > 0x7E || c == '[' || c == '\\') return false;
    ++at;
  }
  return false;
}

[[nodiscard]] std::optional<EmailAddressParts> parse_addr_spec(std::string_view text,
                                                               const EmailCheckOptions& options) {
  if (text.size() > kMaxAddrSpec) return std::nullopt;
  std::size_t at = 0;
  if (!(text.starts_with('"') ? read_quoted_string(text, at) : read_dot_atom(text, at))) {
    return std::nullopt;
  }
  const std::string_view local = text.substr(0, at);
  if (local.size() > kMaxLocalPart || at >= text.size() || text[at] != '@') return std::nullopt;
  const std::size_t domain_start = ++at;
  if (at < text.size() && text[at] == '[') {
    if (!options.domain_literal_allowed || !read_domain_literal(text, at)) return std::nullopt;
  } else {
    if (!read_dot_atom(text, at)) return std::nullopt;
    std::size_t parts = 1;
    for (char c : text.substr(domain_start, at - domain_start)) parts += c == '.' ? 1 : 0;
    if (parts < options.min_domain_parts) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const std::string_view domain = text.substr(domain_start);
  if (domain.size() > kMaxDomain) return std::nullopt;
  return EmailAddressParts{local, domain};
}

// The phrase before "<" of the display form (possibly empty), with the spaces around its words.
[[nodiscard]] bool is_display_phrase(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    if (text[at] == '"') {
      if (!read_quoted_string(text, at)) return false;
    } else {
      const std::size_t start = at;
      while (at < text.size()) {
        if (text[at] == '.') {
          ++at;
        } else if (!read_atext(text, at)) {
          break;
        }
      }
      if (at == start) return false;
    }
    if (at < text.size() && text[at] != ' ') return false;
  }
  return true;
}

[[nodiscard]] bool is_ascii(std::string_view text) noexcept {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

[[nodiscard]] bool starts_with_ipv6_tag(std::string_view inner) noexcept {
  if (inner.size() < 5) return false;
  constexpr std::string_view kTag = "ipv6:";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = inner[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTag[i]) return false;
  }
  return true;
}

[[nodiscard]] bool is_bracketed(std::string_view domain) noexcept {
  return domain.size() >= 2 && domain.front() == '[' && domain.back() == ']';
}

// `""@rest` judged as `"a"@rest`: the parser never meets an empty quoted string.
[[nodiscard]] std::optional<std::string> empty_quoted_substitute(std::string_view text) {
  if (!text.starts_with("\"\"@")) return std::nullopt;
  std::string substitute = "\"a\"@";
  substitute.append(text.substr(3));
  return substitute;
}

}  // namespace

std::optional<EmailAddressParts> parse_email_address(std::string_view text,
                                                     const EmailCheckOptions& options) {
  if (!text.empty() && text.back() == '>') {
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos || !options.display_text_allowed) return std::nullopt;
    if (!is_display_phrase(text.substr(0, open))) return std::nullopt;
    return parse_addr_spec(text.substr(open + 1, text.size() - open - 2), options);
  }
  return parse_addr_spec(text, options);
}

bool is_valid_email(std::string_view text, const std::optional<EmailCheckOptions>& options) {
  if (const std::optional<std::string> substitute = empty_quoted_substitute(text)) {
    return is_valid_email(*substitute, options);
  }
  const std::optional<EmailAddressParts> parts =
      parse_email_address(text, options.value_or(EmailCheckOptions{}));
  if (!parts || !is_ascii(parts->local_part)) return false;
  const std::string_view domain = parts->domain;
  if (is_bracketed(domain)) {
    const std::string_view inner = domain.substr(1, domain.size() - 2);
    if (starts_with_ipv6_tag(inner)) return is_valid_ipv6(inner.substr(5));
    return is_valid_ipv4(inner);
  }
  return is_valid_hostname(domain);
}

bool check_idn_email_domain(std::string_view domain) {
  if (!is_bracketed(domain)) return is_valid_idn_hostname(domain);
  const std::string_view inner = domain.substr(1, domain.size() - 2);
  if (starts_with_ipv6_tag(inner)) return is_valid_ipv6(inner.substr(5));
  return inner.size() <= 15 && is_valid_ipv4(inner);
}

bool is_valid_idn_email(std::string_view text, const std::optional<EmailCheckOptions>& options) {
  if (const std::optional<std::string> substitute = empty_quoted_substitute(text)) {
    return is_valid_idn_email(*substitute, options);
  }
  const EmailCheckOptions effective = options.value_or(EmailCheckOptions{});
  if (const std::optional<EmailAddressParts> parts = parse_email_address(text, effective)) {
    return check_idn_email_domain(parts->domain);
  }
  if (is_ascii(text)) return false;

  // Whatever non-ASCII characters the parser refused, the shape of the address must hold with
  // each of them standing for one letter; the domain is then judged from the original text.
  std::string substitute;
  substitute.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      substitute.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    substitute.push_back('a');
    std::size_t next = at;
    at = skip_utf8(text, next) ? next : at + 1;  // a stray byte stands for a character of its own
  }
  if (!parse_email_address(substitute, effective)) return false;
  const std::size_t last_at = text.rfind('@');
  if (last_at == std::string_view::npos) return false;
  return check_idn_email_domain(text.substr(last_at + 1));
}

}  // namespace kestrova::validator::formats
