// Percent-encoding and -decoding as the WHATWG URL Standard defines them.
//
// An encode set says which bytes become "%XY": every byte of a non-ASCII code point always does, and
// each set adds ASCII bytes to the set before it (C0 control < fragment; C0 control < query <
// special-query; query < path < userinfo < component < application/x-www-form-urlencoded). Text is
// encoded byte by byte, so the input must already be UTF-8; decoding works on bytes and may give
// bytes that are not UTF-8.
#pragma once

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
// The inverse: "name=value" pairs joined by '&', each side encoded with the form set and '+' for a
// space.
[[nodiscard]] std::string serialize_form_urlencoded(
    const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace kestrova::text
