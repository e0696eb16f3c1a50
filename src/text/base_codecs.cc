// How it works. Every encoding is a bit stream cut into groups of 6, 5 or 4 bits, one character per
// group, with a block of characters that maps to whole bytes (4 characters for 3 bytes, 8 for 5,
// 2 for 1). Decoding shifts character values into an accumulator and emits a byte whenever 8 bits
// are there; the last block's length decides how many characters may stand before the padding and
// how many bits of the final character must be zero. One routine serves decoding and checking: it
// writes into the output only when it is given one.
#include "text/base_codecs.h"

#include <array>

#include <fmt/format.h>

namespace kestrova::text {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

struct Alphabet {
  std::string_view characters;
  unsigned bits;          // per character
  std::size_t block;      // characters per whole block
  std::array<std::uint8_t, 256> values;
};

constexpr Alphabet make_alphabet(std::string_view characters, unsigned bits, std::size_t block) {
  Alphabet alphabet{characters, bits, block, {}};
  alphabet.values.fill(kInvalid);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    alphabet.values[static_cast<unsigned char>(characters[i])] = static_cast<std::uint8_t>(i);
  }
  return alphabet;
}

constexpr Alphabet kAlphabets[] = {
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 6, 4),
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 6, 4),
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 5, 8),
    make_alphabet("0123456789ABCDEFGHIJKLMNOPQRSTUV", 5, 8),
    make_alphabet("0123456789ABCDEF", 4, 2),
};

const Alphabet& alphabet_of(BaseEncoding encoding) { return kAlphabets[static_cast<int>(encoding)]; }

// Whether a last block of `count` data characters (fewer than a whole block) can end an encoding:
// it must hold at least one whole byte and fewer spare bits than one character.
bool is_partial_block_length(const Alphabet& alphabet, std::size_t count) {
  const std::size_t bits = count * alphabet.bits;
  return count > 0 && bits >= 8 && bits % 8 < alphabet.bits;
}

std::unexpected<BaseDecodeError> decode_error(BaseDecodeError::Kind kind, std::size_t index) {
  return std::unexpected(BaseDecodeError{kind, index});
}

core::Result<void, BaseDecodeError> decode_into(BaseEncoding encoding, std::string_view text,
                                                BasePadding padding, std::string* out) {
  const Alphabet& alphabet = alphabet_of(encoding);
  const bool padded = padding == BasePadding::Required && encoding != BaseEncoding::Base16;

  // Where the data characters end: before the trailing '=' run.
  std::size_t data_end = text.size();
  while (data_end > 0 && text[data_end - 1] == '=') --data_end;
  const std::size_t padding_count = text.size() - data_end;
  if (!padded && padding_count > 0) return decode_error(BaseDecodeError::Kind::InvalidPadding, data_end);

  const std::size_t remainder = data_end % alphabet.block;
  if (remainder != 0 && !is_partial_block_length(alphabet, remainder)) {
    return decode_error(BaseDecodeError::Kind::InvalidLength, text.size());
  }
  if (padded) {
    if (text.size() % alphabet.block != 0) return decode_error(BaseDecodeError::Kind::InvalidLength, text.size());
    // The padding fills exactly the last block, so a whole last block has none.
    const std::size_t expected = remainder == 0 ? 0 : alphabet.block - remainder;
    if (padding_count != expected) return decode_error(BaseDecodeError::Kind::InvalidPadding, data_end);
  }

  if (out != nullptr) out->reserve(out->size() + data_end * alphabet.bits / 8);
  std::uint32_t accumulator = 0;
  unsigned held = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const std::uint8_t value = alphabet.values[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) return decode_error(BaseDecodeError::Kind::InvalidCharacter, i);
    accumulator = (accumulator << alphabet.bits) | value;
    held += alphabet.bits;
    if (held >= 8) {
      held -= 8;
      if (out != nullptr) out->push_back(static_cast<char>((accumulator >> held) & 0xFF));
    }
  }
  if (held > 0 && (accumulator & ((1u << held) - 1)) != 0) {
    return decode_error(BaseDecodeError::Kind::TrailingBits, data_end - 1);
  }
  return {};
}

}  // namespace

std::string BaseDecodeError::message() const {
  switch (kind) {
    case Kind::InvalidCharacter:
      return fmt::format("invalid character at index {}", index);
    case Kind::InvalidLength:
      return fmt::format("invalid length {}", index);
    case Kind::InvalidPadding:
      return fmt::format("invalid padding at index {}", index);
    case Kind::TrailingBits:
      return fmt::format("non-zero trailing bits at index {}", index);
  }
  return "invalid encoding";
}

std::string_view base_encoding_name(BaseEncoding encoding) noexcept {
  static constexpr std::string_view kNames[] = {"base64", "base64url", "base32", "base32hex", "base16"};
  return kNames[static_cast<int>(encoding)];
}

std::optional<BaseEncoding> base_encoding_from_name(std::string_view name) noexcept {
  for (BaseEncoding encoding : {BaseEncoding::Base64, BaseEncoding::Base64Url, BaseEncoding::Base32,
                                BaseEncoding::Base32Hex, BaseEncoding::Base16}) {
    if (base_encoding_name(encoding) == name) return encoding;
  }
  return std::nullopt;
}

std::string encode_base(BaseEncoding encoding, std::string_view bytes, BasePadding padding) {
  const Alphabet& alphabet = alphabet_of(encoding);
  std::string out;
  out.reserve((bytes.size() * 8 + alphabet.bits - 1) / alphabet.bits + alphabet.block);
  std::uint32_t accumulator = 0;
  unsigned held = 0;
  const std::uint32_t mask = (1u << alphabet.bits) - 1;
  for (char byte : bytes) {
    accumulator = (accumulator << 8) | static_cast<unsigned char>(byte);
    held += 8;
    while (held >= alphabet.bits) {
      held -= alphabet.bits;
      out.push_back(alphabet.characters[(accumulator >> held) & mask]);
    }
  }
  if (held > 0) out.push_back(alphabet.characters[(accumulator << (alphabet.bits - held)) & mask]);
  if (padding == BasePadding::Required) {
    while (out.size() % alphabet.block != 0) out.push_back('=');
  }
  return out;
}

core::Result<std::string, BaseDecodeError> decode_base(BaseEncoding encoding, std::string_view text,
                                                       BasePadding padding) {
  std::string out;
  if (auto ok = decode_into(encoding, text, padding, &out); !ok) return std::unexpected(ok.error());
  return out;
}

bool is_valid_base(BaseEncoding encoding, std::string_view text, BasePadding padding) noexcept {
  return decode_into(encoding, text, padding, nullptr).has_value();
}

}  // namespace kestrova::text
