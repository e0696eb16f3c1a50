// The "hostname" (both rules) and "idn-hostname" formats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::validator::formats {

// The DNS syntax rule alone (RFC 1123 labels): the "hostname" of drafts 4 and 6.
[[nodiscard]] bool is_valid_hostname_draft4(std::string_view text) noexcept;
// The DNS syntax rule, then every A-label ("xn--") decoded and judged as an internationalised
// label: the "hostname" of draft 7 and later, and the domain rule of "email".
[[nodiscard]] bool is_valid_hostname(std::string_view text);
// UTS 46 processing of the whole name, its ASCII form judged by is_valid_hostname and every label
// of its Unicode form by is_valid_idn_label.
[[nodiscard]] bool is_valid_idn_hostname(std::string_view text);
// The contextual and character rules for one Unicode label (UTF-8, possibly empty).
[[nodiscard]] bool is_valid_idn_label(std::string_view label);
[[nodiscard]] bool is_valid_idn_label(std::span<const char32_t> label);

// RFC 3492 decoding of the part of an A-label after "xn--"; none when it is malformed.
[[nodiscard]] std::optional<std::u32string> decode_punycode(std::string_view text);

// UTS 46 ToASCII as the "idn-hostname" format runs it (non-transitional, UseSTD3ASCIIRules,
// CheckHyphens, CheckBidi, CheckJoiners, VerifyDnsLength); none on any processing error.
[[nodiscard]] std::optional<std::string> idn_hostname_to_ascii(std::string_view text);

}  // namespace kestrova::validator::formats
