/*
 * Decodes a JSON body in two steps: find its encoding, then give the JSON reader UTF-8 text.
 * UTF-16 and UTF-32 bodies are converted first, and a wrong length or a misplaced surrogate fails
 * the whole body before any JSON is read. A UTF-8 body goes to the reader without conversion.
 */
#include "openapi/record/bodies/json_body.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/ascii.h"
#include "json/reader.h"
#include "text/encoding_utf8.h"

namespace kestrova::openapi {
namespace {

enum class JsonEncoding : std::uint8_t { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

bool starts_with_bytes(std::string_view body, std::string_view mark) { return body.starts_with(mark); }

// The encoding of a JSON body and the length of its byte-order mark.
std::pair<JsonEncoding, std::size_t> json_body_encoding(std::string_view body, const text::MediaType& media_type) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(body, "\xEF\xBB\xBF"sv)) return {JsonEncoding::Utf8, 3};
  // This mark begins with the two bytes of the UTF-16LE mark, so it has to be tested before that
  // one.
  if (starts_with_bytes(body, "\xFF\xFE\x00\x00"sv)) return {JsonEncoding::Utf32Le, 4};
  if (starts_with_bytes(body, "\x00\x00\xFE\xFF"sv)) return {JsonEncoding::Utf32Be, 4};
  if (starts_with_bytes(body, "\xFF\xFE"sv)) return {JsonEncoding::Utf16Le, 2};
  if (starts_with_bytes(body, "\xFE\xFF"sv)) return {JsonEncoding::Utf16Be, 2};
  const std::optional<std::string_view> charset = media_type.parameter("charset");
  // A charset of 16 or more characters, like any name not listed below, is read as UTF-8 and not
  // refused.
  if (!charset || charset->size() >= 16) return {JsonEncoding::Utf8, 0};
  const auto is = [&](std::string_view name) { return core::ascii_equal_ignore_case(*charset, name); };
  if (is("utf-16") || is("utf-16be")) return {JsonEncoding::Utf16Be, 0};
  if (is("utf-16le")) return {JsonEncoding::Utf16Le, 0};
  if (is("utf-32") || is("utf-32be")) return {JsonEncoding::Utf32Be, 0};
  if (is("utf-32le")) return {JsonEncoding::Utf32Le, 0};
  return {JsonEncoding::Utf8, 0};
}

// Joins the bytes highest first, reading little-endian input from its far end: the bytes 3D D8
// give 0xD83D when `little` is set. The caller must make sure that at + width stays within the
// bytes.
std::uint32_t unit_at(std::string_view bytes, std::size_t at, std::size_t width, bool little) {
  std::uint32_t unit = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + (little ? width - 1 - i : i)]);
    unit = (unit << 8) | byte;
  }
  return unit;
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    const std::uint32_t unit = unit_at(bytes, at, 2, little);
    // A low surrogate is consumed together with its high one below, so one met here has no
    // partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 4 > bytes.size()) return std::nullopt;
      const std::uint32_t low = unit_at(bytes, at + 2, 2, little);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
      text::append_code_point(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
      // Passes the high half; the loop's own step then passes the low one.
      at += 2;
      continue;
    }
    text::append_code_point(out, static_cast<char32_t>(unit));
  }
  return out;
}

std::optional<std::string> utf32_to_utf8(std::string_view bytes, bool little) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    const std::uint32_t unit = unit_at(bytes, at, 4, little);
    // UTF-32 units are code points themselves, so surrogates are refused even in pairs.
    if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) return std::nullopt;
    text::append_code_point(out, static_cast<char32_t>(unit));
  }
  return out;
}

std::optional<json::Value> read_one_json_text(std::string_view text) {
  json::ReadOptions options;
  options.max_depth = kMaxJsonBodyDepth;
  auto value = json::read_json(text, options);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<json::Value> decode_json_body(std::string_view body, const text::MediaType& media_type) {
  const auto [encoding, mark] = json_body_encoding(body, media_type);
  body.remove_prefix(mark);
  switch (encoding) {
    case JsonEncoding::Utf8: return read_one_json_text(body);
    case JsonEncoding::Utf16Le:
    case JsonEncoding::Utf16Be: {
      const auto text = utf16_to_utf8(body, encoding == JsonEncoding::Utf16Le);
      return text ? read_one_json_text(*text) : std::nullopt;
    }
    case JsonEncoding::Utf32Le:
    case JsonEncoding::Utf32Be: {
      const auto text = utf32_to_utf8(body, encoding == JsonEncoding::Utf32Le);
      return text ? read_one_json_text(*text) : std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace kestrova::openapi
