// Host parsing, following the WHATWG URL Standard's host parser.
//
// A bracketed host is an IPv6 address. For special schemes the host is percent-decoded, read as
// UTF-8 (invalid bytes become U+FFFD, which UTS 46 then refuses), mapped to ASCII and checked for
// forbidden code points; when its last label is a number it must be an IPv4 address in one of the
// legacy forms (decimal, octal with a leading 0, hexadecimal with 0x; one to four parts). Other
// schemes keep an opaque host, percent-encoded with the C0 control set.
//
// Only a domain with non-ASCII code points reaches ICU: an ASCII domain needs nothing from UTS 46
// but lower-casing, and recorded request URLs nearly always have one, so the common case costs one
// pass and no ICU call.
#include "text/url_host.h"

#include <unicode/bytestream.h>
#include <unicode/idna.h>

#include <array>
#include <memory>

#include "text/encoding_utf8.h"
#include "text/percent.h"

namespace kestrova::text {
namespace {

// Turns the host text of a URL into its serialised form and tells which kind it is. parse_host is
// the entry point: brackets lead to parse_ipv6 and append_ipv6, an opaque host is checked and
// encoded, and a special one is decoded, lower-cased or mapped, then split into domain or IPv4 by
// ends_in_a_number. The result goes onto the end of the caller's string, and a failure leaves that
// string's text as it was. serialized_special_host_kind tells, without building text, whether a
// host already has that final form. The only state shared between calls is the ICU instance in
// uts46.
bool is_forbidden_host_code_point(unsigned char c) noexcept {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Wider than the host set because a special host has already been percent-decoded: a '%' still
// present here is a literal one and is refused, whereas an opaque host may contain it.
bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// The value of one part, saturated above 2^32 (any such value fails the range checks anyway);
// nothing when the part is not a number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) noexcept {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  // The prefix picks the radix, so "0x10" is 16, "010" is 8 and a lone "0" stays decimal. A bare
  // "0x" leaves no digits and yields 0, not a failure.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Rejects digits too large for the radix, such as the 8 in "08" or the "a" in "1a".
    if (digit >= radix) return std::nullopt;
    // Once the value passes 32 bits it stops growing, so the product stays below 2^36 and cannot
    // wrap. The loop still runs on, because a later bad character must make the part no number at
    // all.
    if (value <= 0xFFFFFFFFull) value = value * radix + digit;
  }
  return value;
}

// Decides whether a host has to be an IPv4 address, looking only at the last label after dropping
// one trailing dot. "foo.0x1f" and "1.2.3.4." qualify, while "1.2.3.com" does not.
bool ends_in_a_number(std::string_view domain) noexcept {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && c >= '0' && c <= '9';
  // The digit test is needed beside the parser: "09" is not valid octal, yet it must count as a
  // number so that the host fails as a bad IPv4 address instead of passing as a domain.
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) noexcept {
  if (!text.empty() && text.back() == '.' && text.size() > 1) text.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Tested before the store below, which keeps a fifth part from being written past the array.
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part has 5 - count bytes to fill: below 2^32 when alone, below 2^24 after one part,
  // below 256 after three. Without this limit it would spill into the bytes of the earlier parts.
  // The shift is done in 64 bits because it can reach 32.
  if (last >= (1ull << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.append(std::to_string((address >> shift) & 0xFF));
    if (shift != 0) out.push_back('.');
  }
}

// ---- IPv6 ----

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks the text between the brackets, with `piece` as the next slot to fill and `compress` as the
// slot where the zeros of "::" end. Pieces after "::" are first stored directly behind it and
// moved to the end once their number is known. Empty text gives nothing, as it fills no piece and
// has no "::".
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) noexcept {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  // A leading colon is valid only as "::". Slot 0 is left zero and counted as filled, so "::1"
  // goes on at piece 1 with compress at 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    // A colon here is the second one of "::", since the first was consumed after the piece before
    // it. A second compression is refused because the split of zeros between the two would be
    // ambiguous.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    // A dot means the digits just read belong to an embedded IPv4 address. They are read again as
    // decimal, and the tail needs two free pieces, hence the limit of 6.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          const int number = at(p) - '0';
          // -1 marks a part without digits yet, which keeps it apart from a part that is 0. A
          // digit after a leading 0 is refused, so "01" fails here although parse_ipv4 would read
          // it as octal.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share one 16-bit piece: 192 then 0 gives 192 * 0x100 + 0 = 0xC000. The
        // piece index therefore advances after the second and the fourth part only.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The address must end with the IPv4 tail, whose pieces are already stored, so the store at
      // the foot of the outer loop has to be skipped.
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" fails, while "1::" passes because
      // another colon follows.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces stored after "::" to the end, last one first, swapping zeros into their
    // place. For "1::2" compress is 2 and piece is 3, so one swap carries the 2 from slot 2 to
    // slot 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Starting from a length of 1 and requiring strictly more leaves a single zero piece written
    // out and lets the first of equal runs win. With no such run best_start stays 8, which no
    // index reaches.
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('[');
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (i == best_start) {
      // After an earlier piece one colon is already written, so a single further one completes
      // "::"; only a run at the start needs both.
      out.append(i == 0 ? "::" : ":");
      ignore_zero = true;
      continue;
    }
    const unsigned piece = address[i];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 15;
      // Leading zeros are skipped, but the lowest digit is always written: 0x0db8 becomes "db8"
      // and 0 becomes "0".
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out.push_back(kHex[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---- domains ----

const icu::IDNA* uts46() {
  // Built on first use, with initialisation guarded by the language, and kept for later calls. A
  // failure is kept too, as a null pointer, so callers must test the result.
  static const std::unique_ptr<icu::IDNA> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::IDNA> idna(icu::IDNA::createUTS46Instance(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
            UIDNA_NONTRANSITIONAL_TO_UNICODE,
        status));
    if (U_FAILURE(status)) idna.reset();
    return idna;
  }();
  return instance.get();
}

}  // namespace

core::Result<std::string, UrlErrorKind> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string result;
  if (ascii) {
    result.assign(domain);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    const icu::IDNA* idna = uts46();
    if (idna == nullptr) return core::fail(UrlErrorKind::IdnaError);
    UErrorCode status = U_ZERO_ERROR;
    icu::IDNAInfo info;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(domain.size()) + 8);
    idna->nameToASCII_UTF8(icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())),
                           sink, info, status);
    // Hyphen placement and DNS lengths are not checked for URLs (CheckHyphens and VerifyDnsLength
    // are false); ICU reports them regardless, so they are masked here.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                       UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                       UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.getErrors() & ~kIgnored) != 0) {
      return core::fail(UrlErrorKind::IdnaError);
    }
  }
  // Catches an empty input and also a non-ASCII one that maps to nothing, which ICU would report
  // only as an empty label, an error masked above.
  if (result.empty()) return core::fail(UrlErrorKind::IdnaError);
  return result;
}

std::optional<HostKind> serialized_special_host_kind(std::string_view host) noexcept {
  if (host.empty()) return std::nullopt;
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    // Each of these bytes is either refused by parse_host or changed by it. A '%' is among them,
    // so no host that would need decoding gets past this loop.
    if (byte >= 0x80 || (byte >= 'A' && byte <= 'Z') || is_forbidden_domain_code_point(byte)) return std::nullopt;
  }
  if (!ends_in_a_number(host)) return HostKind::Domain;
  const auto address = parse_ipv4(host);
  if (!address) return std::nullopt;
  // The dotted-decimal form, compared without building it.
  std::string_view rest = host;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned part = (*address >> shift) & 0xFF;
    char digits[3];
    std::size_t count = 0;
    if (part >= 100) digits[count++] = static_cast<char>('0' + part / 100);
    // Tested on the whole part, not on the tens digit, so that 105 keeps its middle 0.
    if (part >= 10) digits[count++] = static_cast<char>('0' + part / 10 % 10);
    digits[count++] = static_cast<char>('0' + part % 10);
    if (!rest.starts_with(std::string_view(digits, count))) return std::nullopt;
    rest.remove_prefix(count);
    if (shift != 0) {
      if (!rest.starts_with('.')) return std::nullopt;
      rest.remove_prefix(1);
    }
  }
  if (!rest.empty()) return std::nullopt;
  return HostKind::Ipv4;
}

core::Result<HostKind, UrlErrorKind> parse_host(std::string_view input, bool is_opaque,
                                                std::string& out) {
  if (!input.empty() && input.front() == '[') {
    // The size test stops a lone "[" from counting as its own closing bracket and keeps the length
    // below from wrapping.
    if (input.size() < 2 || input.back() != ']') return core::fail(UrlErrorKind::InvalidIpv6Address);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return core::fail(UrlErrorKind::InvalidIpv6Address);
    append_ipv6(out, *address);
    return HostKind::Ipv6;
  }
  if (is_opaque) {
    // The whole input is checked before anything is appended, so a refusal leaves `out` untouched.
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
        return core::fail(UrlErrorKind::InvalidDomainCharacter);
      }
    }
    append_percent_encoded(out, input, EncodeSet::C0Control);
    return input.empty() ? HostKind::Empty : HostKind::Opaque;
  }

  std::string decoded_storage;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    const std::string bytes = percent_decode(input);
    append_utf8_with_replacement(decoded_storage, bytes);
    domain = decoded_storage;
  }
  // The ASCII domain is written straight into `out` and taken back if it turns out to be an
  // IPv4 address or to hold a forbidden code point.
  const std::size_t start = out.size();
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // An empty domain deliberately takes the other branch, where domain_to_ascii turns it into
  // IdnaError.
  if (ascii && !domain.empty()) {
    out.append(domain);
    for (std::size_t i = start; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
  } else {
    auto converted = domain_to_ascii(domain);
    if (!converted) return core::fail(converted.error());
    out.append(*converted);
  }
  // A view into `out`, valid only until `out` is changed. The checks and parse_ipv4 below must
  // finish with it before the resize.
  const std::string_view ascii_domain = std::string_view(out).substr(start);
  // Runs after decoding and mapping because either may bring in a forbidden character: "a%2Fb" has
  // become "a/b" by now and is refused.
  for (char c : ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      out.resize(start);
      return core::fail(UrlErrorKind::InvalidDomainCharacter);
    }
  }
  if (ends_in_a_number(ascii_domain)) {
    const auto address = parse_ipv4(ascii_domain);
    out.resize(start);
    if (!address) return core::fail(UrlErrorKind::InvalidIpv4Address);
    append_ipv4(out, *address);
    return HostKind::Ipv4;
  }
  return HostKind::Domain;
}

}  // namespace kestrova::text
