// Decoders of the WHATWG Encoding Standard.
//
// The byte-order mark is sniffed first (it overrides the given encoding, as the standard's "decode"
// says). UTF-8 is validated and copied in one piece when it is well formed; otherwise each maximal
// ill-formed subpart becomes U+FFFD. UTF-16 pairs surrogates and replaces lone ones. Single-byte
// encodings map bytes 0x80 and above through the standard's index; ASCII bytes are themselves.
// Multi-byte legacy encodings use an ICU converter opened per call (converters hold state and are
// not shared across threads) with a callback that substitutes U+FFFD or stops at the first error.
#include "text/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "text/encoding_tables.h"
#include "text/encoding_utf8.h"

namespace kestrova::text {
namespace {

using encoding_tables::Kind;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_ascii_whitespace(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Carries the encoding that was really decoded, which after mark sniffing in decode() can differ
// from the one the caller passed.
core::Result<std::string, DecodeError> malformed(Encoding encoding) {
  return core::fail(DecodeError{DecodeErrorKind::Malformed, encoding});
}

// The length of the valid prefix picks the path: equal to the input size means one plain copy,
// anything shorter means an ill-formed sequence, which either fails or sends the whole input
// through replacement from its start.
core::Result<std::string, DecodeError> decode_utf8(std::string_view bytes, OnMalformed on_malformed) {
  const std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  if (on_malformed == OnMalformed::Fail) return malformed(Encoding::Utf8);
  std::string out;
  // One bad byte can become the three bytes of U+FFFD, a growth of two, so the 8 spare bytes cover
  // four such bytes before the string has to grow.
  out.reserve(bytes.size() + 8);
  append_utf8_with_replacement(out, bytes);
  return out;
}

core::Result<std::string, DecodeError> decode_utf16(std::string_view bytes, bool big_endian,
                                                    OnMalformed on_malformed, Encoding encoding) {
  std::string out;
  // A two-byte unit gives at most three UTF-8 bytes and a four-byte surrogate pair gives four, so
  // 10 input bytes need at most 15.
  out.reserve(bytes.size() * 3 / 2);
  // Reads bytes i and i + 1, so callers check i + 1 < bytes.size() first. The bytes 20 AC give
  // 0x20AC in big-endian order and 0xAC20 in little-endian order.
  auto unit_at = [&](std::size_t i) -> char16_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char16_t unit = unit_at(i);
    i += 2;
    if (unit < 0xD800 || unit > 0xDFFF) {
      append_code_point(out, unit);
      continue;
    }
    // Here i already points past the lead, so the trail is only peeked at; i moves on once it
    // proves to be a real trail.
    if (unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char16_t trail = unit_at(i);
      if (trail >= 0xDC00 && trail <= 0xDFFF) {
        i += 2;
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        append_code_point(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                   (static_cast<char32_t>(trail) - 0xDC00));
        continue;
      }
    }
    // A lone surrogate; the unit after a lead that is not a trail is read again on its own, and a
    // lead followed only by an odd byte is one error, not two.
    if (on_malformed == OnMalformed::Fail) return malformed(encoding);
    out.append(kReplacementCharacter);
    // For the big-endian bytes D8 00 41, the lead leaves i at 2 with no full unit after it;
    // returning here skips the odd-byte check below, which would add a second U+FFFD.
    if (unit <= 0xDBFF && i + 1 >= bytes.size()) return out;
  }
  if (i < bytes.size()) {  // an odd byte at the end
    if (on_malformed == OnMalformed::Fail) return malformed(encoding);
    out.append(kReplacementCharacter);
  }
  return out;
}

core::Result<std::string, DecodeError> decode_single_byte(std::string_view bytes,
                                                          const char16_t* index,
                                                          OnMalformed on_malformed,
                                                          Encoding encoding) {
  std::string out;
  // A starting guess, not a bound: code points from U+0800 up, such as U+20AC, take three bytes,
  // and the string then grows.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
      continue;
    }
    // Byte 0x80 reads entry 0 and 0xFF entry 127, so the table must hold 128 units. Going through
    // unsigned char matters, since a negative char would give an offset outside it.
    const char16_t code_point = index[byte - 0x80];
    if (code_point == 0) {
      if (on_malformed == OnMalformed::Fail) return malformed(encoding);
      out.append(kReplacementCharacter);
    } else {
      append_code_point(out, code_point);
    }
  }
  return out;
}

// Takes no OnMalformed because no byte can fail: ASCII stays itself and 0x80 to 0xFF map onto
// U+F780 to U+F7FF, each three bytes in UTF-8.
core::Result<std::string, DecodeError> decode_x_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    append_code_point(out, byte < 0x80 ? byte : 0xF780 + byte - 0x80);
  }
  return out;
}

// Shared between decode_with_icu and the callback, which ICU hands only an untyped pointer: the
// mode goes in, and whether an ill-formed sequence was met comes out.
struct IcuCallbackState {
  OnMalformed on_malformed;
  bool saw_malformed = false;
};

// ICU calls this with the error already set in *error. Leaving it set ends the conversion;
// clearing it and writing a substitute lets the conversion go on after the bad bytes.
void substitute_or_stop(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                        UConverterCallbackReason reason, UErrorCode* error) {
  // This return must stay ahead of any use of context: ucnv_close also calls the callback, and in
  // decode_with_icu the state is destroyed before the converter closes.
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to do
  auto* state = static_cast<IcuCallbackState*>(const_cast<void*>(context));
  state->saw_malformed = true;
  if (state->on_malformed == OnMalformed::Fail) return;  // keep the error: conversion stops
  *error = U_ZERO_ERROR;
  static constexpr UChar kReplacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

core::Result<std::string, DecodeError> decode_with_icu(std::string_view bytes, const char* name,
                                                       OnMalformed on_malformed, Encoding encoding) {
  UErrorCode status = U_ZERO_ERROR;
  // The deleter closes the converter on each return path below, including the failed ones.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name, &status),
                                                               &ucnv_close);
  if (U_FAILURE(status) || !converter) {
    return core::fail(DecodeError{DecodeErrorKind::Unavailable, encoding});
  }
  IcuCallbackState state{on_malformed};
  ucnv_setToUCallBack(converter.get(), substitute_or_stop, &state, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return core::fail(DecodeError{DecodeErrorKind::Unavailable, encoding});
  // The constructor runs the whole conversion, so state.saw_malformed is meaningful only after
  // this statement.
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(),
                                status);
  if (state.saw_malformed && on_malformed == OnMalformed::Fail) return malformed(encoding);
  // Other conversion failures are reported as Malformed too, even in Replace mode; Unavailable is
  // kept for a converter that could not be set up.
  if (U_FAILURE(status)) return malformed(encoding);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string_view encoding_name(Encoding encoding) noexcept {
  return encoding_tables::entry(encoding).name;
}

std::optional<Encoding> find_encoding(std::string_view label) noexcept {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  // The longest label has 19 characters; anything longer names nothing.
  char lowered[32];
  // The size check must come before the copy below, which writes into the fixed buffer without
  // checking. The buffer keeps the lookup free of allocation.
  if (label.empty() || label.size() > sizeof lowered) return std::nullopt;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lowered, label.size());
  const auto table = encoding_tables::labels();
  // Binary search relies on the labels being in lower case and sorted by byte. It finds the first
  // label not less than the key, which may be a different one, hence the equality test afterwards.
  const auto it = std::lower_bound(
      table.begin(), table.end(), key,
      [](const encoding_tables::LabelEntry& entry, std::string_view k) { return entry.label < k; });
  if (it == table.end() || it->label != key) return std::nullopt;
  return it->encoding;
}

std::string DecodeError::message() const {
  const std::string_view name = encoding_name(encoding);
  switch (kind) {
    case DecodeErrorKind::Malformed: return fmt::format("malformed input for {}", name);
    case DecodeErrorKind::Replacement:
      return fmt::format("the {} encoding decodes no input", name);
    case DecodeErrorKind::Unavailable: return fmt::format("no converter for {}", name);
  }
  return fmt::format("cannot decode {}", name);
}

core::Result<std::string, DecodeError> decode(Encoding encoding, std::string_view bytes,
                                              DecodeOptions options) {
  // Sniffing has to precede the table lookup because it may replace the encoding. The bytes EF BB
  // BF 41 given as Replacement therefore decode to "A" instead of failing.
  if (options.sniff_bom) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
      encoding = Encoding::Utf8;
      bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFE\xFF")) {
      encoding = Encoding::Utf16Be;
      bytes.remove_prefix(2);
    } else if (bytes.starts_with("\xFF\xFE")) {
      encoding = Encoding::Utf16Le;
      bytes.remove_prefix(2);
    }
  }
  const auto& entry = encoding_tables::entry(encoding);
  switch (entry.kind) {
    case Kind::Utf8: return decode_utf8(bytes, options.on_malformed);
    case Kind::Utf16Be: return decode_utf16(bytes, true, options.on_malformed, encoding);
    case Kind::Utf16Le: return decode_utf16(bytes, false, options.on_malformed, encoding);
    case Kind::SingleByte:
      return decode_single_byte(bytes, entry.single_byte_index, options.on_malformed, encoding);
    case Kind::XUserDefined: return decode_x_user_defined(bytes);
    case Kind::Replacement:
      if (bytes.empty()) return std::string();
      return core::fail(DecodeError{DecodeErrorKind::Replacement, encoding});
    case Kind::Icu: return decode_with_icu(bytes, entry.icu_name, options.on_malformed, encoding);
  }
  // Reached only if the entry's kind is none of the enumerators.
  return malformed(encoding);
}

}  // namespace kestrova::text
