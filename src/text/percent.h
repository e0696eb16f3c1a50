// Percent-encoding and -decoding as the WHATWG URL Standard defines them.
//
// An encode set says which bytes become "%XY": every byte of a non-ASCII code point always does, and
// each set adds ASCII bytes to the set before it (C0 control < fragment; C0 control < query <
// special-query; query < path < userinfo < component < application/x-www-form-urlencoded). Text is
// encoded byte by byte, so the input must already be UTF-8; decoding works on bytes and may give
// bytes that are not UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::text {

enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

// Whether `byte` is percent-encoded under `set`.
[[nodiscard]] bool in_encode_set(EncodeSet set, unsigned char byte) noexcept;

// Appends `text` to `out`, each byte of the set as "%XY" with upper-case hexadecimal digits.
// With `space_as_plus`, a space becomes '+' instead (form serialisation).
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set,
                            bool space_as_plus = false);
[[nodiscard]] std::string percent_encode(std::string_view text, EncodeSet set,
                                         bool space_as_plus = false);
// The length of the longest prefix of `text` without a byte of `set`: what append_percent_encoded
// copies unchanged before its first escape.
[[nodiscard]] std::size_t unescaped_prefix(std::string_view text, EncodeSet set) noexcept;

// A set of bytes chosen by the caller, for names that follow no set of the URL Standard (bytes 0x80
// and above are only in it when added).
class ByteSet {
 public:
  constexpr ByteSet() = default;

  [[nodiscard]] constexpr ByteSet with_range(unsigned char first, unsigned char last) const {
    ByteSet copy = *this;
    for (unsigned byte = first; byte <= last; ++byte) copy.bits_[byte >> 6] |= 1ull << (byte & 63);
    return copy;
  }
  [[nodiscard]] constexpr ByteSet with(std::string_view chars) const {
    ByteSet copy = *this;
    for (const char c : chars) copy = copy.with_range(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
    return copy;
  }
  [[nodiscard]] constexpr ByteSet complement() const {
    ByteSet copy;
    for (std::size_t i = 0; i < bits_.size(); ++i) copy.bits_[i] = ~bits_[i];
    return copy;
  }
  [[nodiscard]] constexpr bool contains(unsigned char byte) const noexcept {
    return ((bits_[byte >> 6] >> (byte & 63)) & 1) != 0;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

// Appends `text` to `out`, each byte of the caller's set as "%XY" with upper-case hexadecimal digits.
void append_percent_encoded(std::string& out, std::string_view text, const ByteSet& set);
[[nodiscard]] std::string percent_encode(std::string_view text, const ByteSet& set);

// Replaces every '%' followed by two hexadecimal digits (either case) by that byte; any other '%'
// stays as it is. The result holds bytes, not necessarily UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);
void append_percent_decoded(std::string& out, std::string_view text);
// percent_decode for texts that must stay UTF-8 (reference fragments, file names): nothing when the
// decoded bytes are not UTF-8.
[[nodiscard]] std::optional<std::string> percent_decode_utf8(std::string_view text);

// application/x-www-form-urlencoded: splits at '&' (empty fields skipped), each field at its first
// '=' into name and value, reads '+' as a space, decodes escapes, and replaces invalid UTF-8 by
// U+FFFD.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(
    std::string_view text);

// The steps of parse_form_urlencoded for callers that keep the pairs their own way. Calls
// `visit(name, value)` with the raw (undecoded) texts of each non-empty '&'-separated field, split
// at its first '=' (no '=': the value is empty).
template <class Visit>
void for_each_form_field(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view field = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (field.empty()) continue;
    const std::size_t eq = field.find('=');
    visit(field.substr(0, eq), eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1));
  }
}
// Replaces `out` by one decoded name or value: '+' read as a space, escapes decoded, invalid UTF-8
// replaced by U+FFFD. `scratch` holds the bytes between the steps, so a caller that reuses both
// texts decodes without allocating once they have grown.
void decode_form_component(std::string_view raw, std::string& out, std::string& scratch);
// The inverse: "name=value" pairs joined by '&', each side encoded with the form set and '+' for a
// space.
[[nodiscard]] std::string serialize_form_urlencoded(
    const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace kestrova::text
