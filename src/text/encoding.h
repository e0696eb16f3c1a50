// Character encodings of the WHATWG Encoding Standard: label lookup and decoding to UTF-8.
//
// UTF-8, UTF-16LE/BE, the single-byte encodings and x-user-defined are decoded here from the
// standard's own tables; the multi-byte legacy encodings (GBK, gb18030, Big5, EUC-JP, ISO-2022-JP,
// Shift_JIS, EUC-KR) go through ICU converters, whose mappings can differ from the standard's
// indexes in rare code points. The replacement encoding decodes nothing: any non-empty input fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kestrova::text {

// One value per encoding of the standard, in the standard's order.
enum class Encoding : std::uint8_t {
  Utf8,  // UTF-8
  Ibm866,  // IBM866
  Iso8859_2,  // ISO-8859-2
  Iso8859_3,  // ISO-8859-3
  Iso8859_4,  // ISO-8859-4
  Iso8859_5,  // ISO-8859-5
  Iso8859_6,  // ISO-8859-6
  Iso8859_7,  // ISO-8859-7
  Iso8859_8,  // ISO-8859-8
  Iso8859_8I,  // ISO-8859-8-I
  Iso8859_10,  // ISO-8859-10
  Iso8859_13,  // ISO-8859-13
  Iso8859_14,  // ISO-8859-14
  Iso8859_15,  // ISO-8859-15
  Iso8859_16,  // ISO-8859-16
  Koi8R,  // KOI8-R
  Koi8U,  // KOI8-U
  Macintosh,  // macintosh
  Windows874,  // windows-874
  Windows1250,  // windows-1250
  Windows1251,  // windows-1251
  Windows1252,  // windows-1252
  Windows1253,  // windows-1253
  Windows1254,  // windows-1254
  Windows1255,  // windows-1255
  Windows1256,  // windows-1256
  Windows1257,  // windows-1257
  Windows1258,  // windows-1258
  XMacCyrillic,  // x-mac-cyrillic
  Gbk,  // GBK
  Gb18030,  // gb18030
  Big5,  // Big5
  EucJp,  // EUC-JP
  Iso2022Jp,  // ISO-2022-JP
  ShiftJis,  // Shift_JIS
  EucKr,  // EUC-KR
  Replacement,  // replacement
  Utf16Be,  // UTF-16BE
  Utf16Le,  // UTF-16LE
  XUserDefined,  // x-user-defined
};

// The encoding's name as the standard writes it ("UTF-8", "windows-1252").
[[nodiscard]] std::string_view encoding_name(Encoding encoding) noexcept;

// The encoding a label names, after trimming ASCII white space and ignoring ASCII case
// (" Latin1 " names windows-1252); nothing for a label the standard does not know.
[[nodiscard]] std::optional<Encoding> find_encoding(std::string_view label) noexcept;

enum class OnMalformed : std::uint8_t {
  Replace,  // each malformed sequence becomes U+FFFD
  Fail,     // the first malformed sequence fails the decoding
};

struct DecodeOptions {
  // A leading byte-order mark for UTF-8, UTF-16BE or UTF-16LE chooses that encoding, whatever the
  // one given, and is dropped (the standard's "decode"). Without it the bytes are decoded as given
  // and a mark is kept as U+FEFF.
  bool sniff_bom = true;
  OnMalformed on_malformed = OnMalformed::Replace;
};

enum class DecodeErrorKind : std::uint8_t {
  Malformed,    // with OnMalformed::Fail: bytes that are no text in the encoding
  Replacement,  // the replacement encoding was given non-empty input
  Unavailable,  // the converter for the encoding could not be opened
};

struct DecodeError {
  DecodeErrorKind kind;
  Encoding encoding;

  // For example "malformed input for Shift_JIS".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// Decodes `bytes` in `encoding` to UTF-8 text.
[[nodiscard]] core::Result<std::string, DecodeError> decode(Encoding encoding, std::string_view bytes,
                                                            DecodeOptions options = {});

}  // namespace kestrova::text
