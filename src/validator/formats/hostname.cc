// Hostname checks.
//
// The DNS syntax pass is one table look-up per byte and allocates nothing. The draft 7 rule adds a
// second pass over the labels: a label with "--" in its third and fourth bytes must be an A-label
// ("xn--", lower case), whose Punycode is decoded (RFC 3492, unsigned 32-bit arithmetic with every
// overflow refused) and judged by the label rules.
//
// The label rules are a subset of RFC 5892: the contextual rules of its Appendix A for MIDDLE DOT,
// GREEK LOWER NUMERAL SIGN, the Hebrew punctuation, ZERO WIDTH JOINER (after a virama only),
// KATAKANA MIDDLE DOT and the two Arabic-Indic digit ranges, the exceptions of its section 2.6,
// and otherwise letters, marks and decimal digits by General_Category (ICU). ZERO WIDTH NON-JOINER
// is allowed anywhere, without the joining-type context; script tests use code point ranges.
//
// "idn-hostname" runs UTS 46 ToASCII through ICU with the options named in hostname.h. ICU always
// checks hyphens and DNS lengths and reports them as errors, so every reported error refuses the
// name. The ICU instance is made once and is thread-safe for these const calls.
#include "validator/formats/hostname.h"

#include <unicode/bytestream.h>
#include <unicode/idna.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>

#include "core/internal_error.h"

namespace kestrova::validator::formats {
namespace {

constexpr std::array<bool, 256> kHostnameBytes = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  table['-'] = true;
  return table;
}();

[[nodiscard]] bool label_shape_ok(std::string_view label) noexcept {
  return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-';
}

constexpr std::array<char32_t, 50> kViramas = {
    0x094D,  0x09CD,  0x0A4D,  0x0ACD,  0x0B4D,  0x0BCD,  0x0C4D,  0x0CCD,  0x0D4D,  0x0DCA,
    0x0E3A,  0x0F84,  0x1039,  0x1714,  0x1734,  0x17D2,  0x1A60,  0x1B44,  0x1BAA,  0x1BF2,
    0x1BF3,  0x2D7F,  0xA806,  0xA8C4,  0xA953,  0xABED,  0x10A3F, 0x11046, 0x1107F, 0x110B9,
    0x11133, 0x111C0, 0x11235, 0x112EA, 0x1134D, 0x11442, 0x114C2, 0x115BF, 0x1163F, 0x116B6,
    0x1172B, 0x11839, 0x119E0, 0x11A34, 0x11A47, 0x11A99, 0x11C3F, 0x11D44, 0x11D45, 0x11D97};

[[nodiscard]] bool is_virama(char32_t c) noexcept {
  for (char32_t v : kViramas) {
    if (v == c) return true;
  }
  return false;
}

[[nodiscard]] bool is_mark(char32_t c) noexcept {
  const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  return category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK ||
         category == U_ENCLOSING_MARK;
}

[[nodiscard]] bool has_allowed_category(char32_t c) noexcept {
  switch (static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)))) {
    case U_LOWERCASE_LETTER:
    case U_UPPERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
      return true;
    default:
      return false;
  }
}

[[nodiscard]] std::u32string decode_utf8(std::string_view text, bool& ok) {
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  ok = true;
  while (at < length) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) {
      ok = false;
      return out;
    }
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

const icu::IDNA& uts46() {
  static const std::unique_ptr<icu::IDNA> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::IDNA> idna(icu::IDNA::createUTS46Instance(
        UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        status));
    core::check_invariant(U_SUCCESS(status) && idna != nullptr, "UTS 46 instance available");
    return idna;
  }();
  return *instance;
}

}  // namespace

bool is_valid_hostname_draft4(std::string_view text) noexcept {
  if (text.empty() || text.size() > 253 || text.back() == '.') return false;
  std::size_t label_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '.') {
      if (!label_shape_ok(text.substr(label_start, i - label_start))) return false;
      label_start = i + 1;
    } else if (!kHostnameBytes[byte]) {
      return false;
    }
  }
  return label_shape_ok(text.substr(label_start));
}

bool is_valid_hostname(std::string_view text) {
  if (!is_valid_hostname_draft4(text)) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view label = text.substr(start, end - start);
    if (label.size() > 3 && label[2] == '-' && label[3] == '-') {
      if (label[0] != 'x' || label[1] != 'n') return false;
      const std::optional<std::u32string> decoded = decode_punycode(label.substr(4));
      if (!decoded || !is_valid_idn_label(std::span<const char32_t>(*decoded))) return false;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::u32string> decode_punycode(std::string_view text) {
  constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;

  std::u32string output;
  std::size_t at = 0;
  const std::size_t delimiter = text.rfind('-');
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (std::size_t i = 0; i < delimiter; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0x80) return std::nullopt;
      output.push_back(byte);
    }
    at = delimiter + 1;
  }

  const auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    return k + (((kBase - kTmin + 1) * delta) / (delta + kSkew));
  };

  std::uint32_t n = kInitialN;
  std::uint32_t i = 0;
  std::uint32_t bias = kInitialBias;
  while (at < text.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (at >= text.size()) return std::nullopt;
      const char c = text[at++];
      std::uint32_t digit;
      if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return std::nullopt;
      }
      std::uint32_t product;
      if (__builtin_mul_overflow(digit, w, &product) || __builtin_add_overflow(i, product, &i)) {
        return std::nullopt;
      }
      const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t) break;
      if (__builtin_mul_overflow(w, kBase - t, &w)) return std::nullopt;
    }
    if (output.size() + 1 >= 0xFFFFFFFFu) return std::nullopt;
    const auto points = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (__builtin_add_overflow(n, i / points, &n)) return std::nullopt;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

bool is_valid_idn_label(std::string_view label) {
  bool ok = false;
  const std::u32string points = decode_utf8(label, ok);
  return ok && is_valid_idn_label(std::span<const char32_t>(points));
}

bool is_valid_idn_label(std::span<const char32_t> label) {
  if (label.empty()) return true;
  if (is_mark(label[0])) return false;

  bool arabic_indic = false;
  bool extended_arabic_indic = false;
  bool kana_or_han = false;
  bool katakana_middle_dot = false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    const char32_t before = i > 0 ? label[i - 1] : 0;
    const bool has_after = i + 1 < label.size();
    const char32_t after = has_after ? label[i + 1] : 0;
    if (c == 0x00B7) {
      if (i == 0 || before != 0x6C || !has_after || after != 0x6C) return false;
    } else if (c == 0x0375) {
      if (!has_after || after < 0x0370 || after > 0x03FF) return false;
    } else if (c == 0x05F3 || c == 0x05F4) {
      if (i == 0 || before < 0x0590 || before > 0x05FF) return false;
    } else if (c == 0x200D) {
      if (i == 0 || !is_virama(before)) return false;
    } else if (c == 0x30FB) {
      katakana_middle_dot = true;
    } else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF)) {
      kana_or_han = true;
    } else if (c >= 0x0660 && c <= 0x0669) {
      arabic_indic = true;
    } else if (c >= 0x06F0 && c <= 0x06F9) {
      extended_arabic_indic = true;
    } else if (c == 0x0640 || c == 0x07FA || c == 0x302E || c == 0x302F ||
               (c >= 0x3031 && c <= 0x3035) || c == 0x303B) {
      return false;
    } else if (c == 0x06FD || c == 0x06FE || c == 0x0F0B || c == 0x200C || c == 0x3007) {
      // Exceptions allowed whatever their category.
    } else if (c < 0x80) {
      // ASCII is judged by the DNS rule, not here.
    } else if (!has_allowed_category(c)) {
      return false;
    }
  }
  if (arabic_indic && extended_arabic_indic) return false;
  return !katakana_middle_dot || kana_or_han;
}

std::optional<std::string> idn_hostname_to_ascii(std::string_view text) {
  if (text.size() > 0x7FFFFFFF) return std::nullopt;
  std::string ascii;
  icu::StringByteSink<std::string> sink(&ascii, static_cast<int32_t>(text.size()) + 8);
  icu::IDNAInfo info;
  UErrorCode status = U_ZERO_ERROR;
  uts46().nameToASCII_UTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                           info, status);
  if (U_FAILURE(status) || info.hasErrors()) return std::nullopt;
  // VerifyDnsLength refuses the root label, which ICU lets through.
  if (!ascii.empty() && ascii.back() == '.') return std::nullopt;
  return ascii;
}

bool is_valid_idn_hostname(std::string_view text) {
  const std::optional<std::string> ascii = idn_hostname_to_ascii(text);
  if (!ascii || !is_valid_hostname(*ascii)) return false;

  bool plain = true;
  for (char c : *ascii) {
    if (!((c >= 'a' && c <= 'z') || c == '.')) {
      plain = false;
      break;
    }
  }
  std::string unicode;
  if (plain) {
    unicode = *ascii;
  } else {
    icu::StringByteSink<std::string> sink(&unicode, static_cast<int32_t>(ascii->size()) + 8);
    icu::IDNAInfo info;
    UErrorCode status = U_ZERO_ERROR;
    // Processing errors do not decide by themselves: the labels of the text produced do.
    uts46().nameToUnicodeUTF8(icu::StringPiece(ascii->data(), static_cast<int32_t>(ascii->size())),
                              sink, info, status);
    if (U_FAILURE(status)) return false;
  }

  std::size_t start = 0;
  while (start <= unicode.size()) {
    std::size_t end = unicode.find('.', start);
    if (end == std::string::npos) end = unicode.size();
    const std::string_view label = std::string_view(unicode).substr(start, end - start);
    if (label.empty() || !is_valid_idn_label(label)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace kestrova::validator::formats
