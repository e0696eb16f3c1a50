// UTF-8 validation and the WHATWG UTF-8 decoder's error handling, shared by the URL parser, the
// percent-decoding of form data and the encoding decoders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::text {

// Whether `bytes` is valid UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// The length of the valid UTF-8 prefix of `bytes`.
[[nodiscard]] std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;

// Appends `bytes` to `out`, each maximal subpart of an ill-formed sequence replaced by one U+FFFD
// (the WHATWG Encoding Standard's UTF-8 decoder, without BOM handling).
void append_utf8_with_replacement(std::string& out, std::string_view bytes);

// Appends the code point as UTF-8 (a surrogate or a value above U+10FFFF as U+FFFD).
void append_code_point(std::string& out, char32_t code_point);

// Whether the code point has the Unicode White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point) noexcept;

// `text` without the Unicode White_Space characters at its start and end (a view into `text`).
// Bytes that are not UTF-8 are never white space.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace kestrova::text
