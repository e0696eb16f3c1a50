// RFC 4648 codecs: base64, base64url, base32, base32hex and base16.
//
// Decoding is strict: only the encoding's own alphabet (base16 in upper case only, as section 8
// writes it), no whitespace or line breaks, padding exactly as the encoder writes it (or, with
// `BasePadding::Absent`, none at all), and the unused bits of the last character zero (section 3.5),
// so every accepted text is the one encoding of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kestrova::text {

enum class BaseEncoding : std::uint8_t { Base64, Base64Url, Base32, Base32Hex, Base16 };

// Whether texts end in '=' padding. Base16 never pads; the option does not apply to it.
enum class BasePadding : std::uint8_t { Required, Absent };

struct BaseDecodeError {
  enum class Kind : std::uint8_t {
    InvalidCharacter,  // a byte outside the alphabet, or '=' before the end
    InvalidLength,     // the text cannot be a whole encoding (index = the text's length)
    InvalidPadding,    // missing, superfluous or unexpected '=' padding
    TrailingBits,      // the last character carries bits that encode nothing and are not zero
  };
  Kind kind = Kind::InvalidCharacter;
  std::size_t index = 0;

  [[nodiscard]] std::string message() const;
  friend bool operator==(const BaseDecodeError&, const BaseDecodeError&) = default;
};

// "base64", "base64url", "base32", "base32hex", "base16".
[[nodiscard]] std::string_view base_encoding_name(BaseEncoding encoding) noexcept;
// The encoding of one of those names (exact, case-sensitive), or std::nullopt.
[[nodiscard]] std::optional<BaseEncoding> base_encoding_from_name(std::string_view name) noexcept;

[[nodiscard]] std::string encode_base(BaseEncoding encoding, std::string_view bytes,
                                      BasePadding padding = BasePadding::Required);

// The decoded bytes, or where and why the text is no encoding of any.
[[nodiscard]] core::Result<std::string, BaseDecodeError> decode_base(
    BaseEncoding encoding, std::string_view text, BasePadding padding = BasePadding::Required);

// Whether decode_base would succeed; allocates nothing.
[[nodiscard]] bool is_valid_base(BaseEncoding encoding, std::string_view text,
                                 BasePadding padding = BasePadding::Required) noexcept;

}  // namespace kestrova::text
