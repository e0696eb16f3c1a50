// The generated tables behind encoding.cc (encoding_tables.cc).
#pragma once

#include <span>
#include <string_view>

#include "text/encoding.h"

namespace kestrova::text::encoding_tables {

enum class Kind : std::uint8_t { Utf8, SingleByte, Icu, Replacement, Utf16Be, Utf16Le, XUserDefined };

struct EncodingEntry {
  std::string_view name;
  Kind kind;
  const char16_t* single_byte_index;  // 128 code points for bytes 0x80 to 0xFF, 0 for none
  const char* icu_name;               // the ICU converter for Kind::Icu
};

struct LabelEntry {
  std::string_view label;
  Encoding encoding;
};

[[nodiscard]] const EncodingEntry& entry(Encoding encoding) noexcept;
[[nodiscard]] std::span<const LabelEntry> labels() noexcept;

}  // namespace kestrova::text::encoding_tables
