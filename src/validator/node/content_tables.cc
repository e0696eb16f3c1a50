/*
 * Provides the default lookup tables for content encodings and media types, and the error for
 * decoded bytes that are not UTF-8. An encoding entry pairs a check, which only says whether the
 * text is valid, with a conversion, which gives the decoded string, a not-decodable marker or a
 * UTF-8 error. Both functions are stamped out per encoding from one template, with base16 alone
 * retried in upper case.
 */
#include "validator/node/content_tables.h"

#include <optional>

#include "json/reader.h"
#include "text/base_codecs.h"
#include "text/encoding_utf8.h"

namespace kestrova::validator {

namespace {

using text::BaseEncoding;

std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The length of the ill-formed sequence at `bytes[at]` (1 to 3), or nothing when the bytes end
// inside a sequence that could still have been completed.
std::optional<std::uint8_t> bad_sequence_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t width = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so none of them
  // opens a sequence.
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    // E0 and F0 need a raised lower bound to shut out overlong forms; ED is capped to shut out
    // surrogates, and F4 to stay within U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  for (std::size_t i = 1; i < width; ++i) {
    if (at + i >= bytes.size()) return std::nullopt;
    const unsigned char next = byte(at + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    // The bytes before the wrong one form the bad sequence: E2 82 41 gives 2, while E2 82 at the
    // end of the input gives nothing.
    if (next < lo || next > hi) return static_cast<std::uint8_t>(i);
  }
  return static_cast<std::uint8_t>(width);
}

template <BaseEncoding Encoding>
bool check_base(std::string_view text) {
  if (text::is_valid_base(Encoding, text)) return true;
  if constexpr (Encoding == BaseEncoding::Base16) {
    // Lower-case or mixed digits pass too: 4a6B is tried again as 4A6B.
    return text::is_valid_base(Encoding, upper_ascii(text));
  }
  return false;
}

template <BaseEncoding Encoding>
ContentConversion convert_base(std::string_view text) {
  auto decoded = text::decode_base(Encoding, text);
  if constexpr (Encoding == BaseEncoding::Base16) {
    if (!decoded) decoded = text::decode_base(Encoding, upper_ascii(text));
  }
  if (!decoded) return NotDecodable{};
  if (text::is_valid_utf8(*decoded)) return std::move(*decoded);
  return utf8_error(std::move(*decoded));
}

bool check_json_document(std::string_view text) { return json::read_json(text).has_value(); }

}  // namespace

BoxedError utf8_error(std::string bytes) {
  const std::size_t prefix = text::valid_utf8_prefix(bytes);
  Utf8ErrorPayload payload;
  // Needs ill-formed bytes, so that prefix is a valid index, and must run before bytes is moved
  // into the payload.
  payload.sequence_length = bad_sequence_length(bytes, prefix);
  payload.valid_prefix = prefix;
  payload.bytes = std::move(bytes);
  return std::make_unique<ValidationError>(
      ValidationErrorKind::content_not_utf8(std::move(payload)), json::Value::null(),
      empty_location(), empty_location(), empty_location());
}

const ContentEncodingTable& default_content_encodings() {
  // Built once, on the first call, even if several threads arrive together; later calls share it.
  static const ContentEncodingTable table = [] {
    ContentEncodingTable made;
    made.emplace("base64", ContentEncoding{check_base<BaseEncoding::Base64>,
                                           convert_base<BaseEncoding::Base64>});
    made.emplace("base64url", ContentEncoding{check_base<BaseEncoding::Base64Url>,
                                              convert_base<BaseEncoding::Base64Url>});
    made.emplace("base32", ContentEncoding{check_base<BaseEncoding::Base32>,
                                           convert_base<BaseEncoding::Base32>});
    made.emplace("base32hex", ContentEncoding{check_base<BaseEncoding::Base32Hex>,
                                              convert_base<BaseEncoding::Base32Hex>});
    made.emplace("base16", ContentEncoding{check_base<BaseEncoding::Base16>,
                                           convert_base<BaseEncoding::Base16>});
    return made;
  }();
  return table;
}

const ContentMediaTypeTable& default_content_media_types() {
  static const ContentMediaTypeTable table = [] {
    ContentMediaTypeTable made;
    made.emplace("application/json", check_json_document);
    return made;
  }();
  return table;
}

}  // namespace kestrova::validator
