/*
 * Checks how a body is turned into a JSON value: first the parsing of the content type, then the
 * choice of text encoding for JSON, then the choice of decoder by media type. The tests run tables
 * of cases through small helpers, which parse a header value into a media type and flatten an
 * optional result into text. A body that can't be read is an expected result here, so the tables
 * mix good and refused input.
 */
#include "openapi/record/bodies/body_decoding.h"
#include "openapi/record/bodies/json_body.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using namespace std::string_literals;
using testing::parse;

// A header that does not parse is recorded as a failure, and an empty media type is returned so
// the remaining cases still run.
text::MediaType media(std::string_view text) {
  auto parsed = text::parse_content_type(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? std::move(*parsed) : text::MediaType();
}

// "(none)" is not valid JSON, so it can't be mistaken for a decoded value; a decoded string would
// show its quotes.
std::string json_of(const std::optional<json::Value>& value) {
  return value ? json::to_compact(*value) : "(none)";
}

TEST(ParseContentType, ReadsAndRepairsHeaderValues) {
  // The essence is expected in lower case, while a parameter value keeps its case: Charset=UTF-8
  // is found under "charset" and still reads "UTF-8". Text without a '/' gives no media type.
  struct Case {
    std::string_view text;
    const char* essence;       // nullptr: no media type
    const char* charset;       // nullptr: no charset parameter
  } cases[] = {
      {"Application/JSON; Charset=UTF-8", "application/json", "UTF-8"},
      {"  text/plain\t", "text/plain", nullptr},
      {"application/json ; charset=utf-16le", "application/json", "utf-16le"},
      {"text/plain\u00A0; charset=utf-8", "text/plain", "utf-8"},  // no-break space before ';'
      {"text/plain; title=\"a ; b\"", "text/plain", nullptr},
      {"text", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto parsed = text::parse_content_type(c.text);
    // Cases with a null essence end here or at the continue below, so the null pointer never
    // reaches the string comparison.
    ASSERT_EQ(parsed.has_value(), c.essence != nullptr) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->essence(), c.essence) << c.text;
    const auto charset = parsed->parameter("charset");
    EXPECT_EQ(charset.has_value(), c.charset != nullptr) << c.text;
    if (charset && c.charset) {
      EXPECT_EQ(*charset, c.charset) << c.text;
    }
  }
  // A quoted ';' is kept as it is while the white space before a real one goes.
  const auto quoted = text::parse_content_type("text/plain\u00A0; title=\"x \u00A0; y\"");
  ASSERT_TRUE(quoted.has_value());
  EXPECT_EQ(quoted->parameter("title"), "x \u00A0; y");
}

// "{"a":"é"}" in UTF-16 and UTF-32, each byte order.
std::string encode(std::u32string_view text, int width, bool little) {
  std::string out;
  const auto put = [&](std::uint32_t unit) {
    for (int i = 0; i < width; ++i) {
      // The loop writes the lowest byte first for little endian and the highest first for big
      // endian. With width 2, U+00E9 uses shifts 0 and 8 and gives E9 00, or shifts 8 and 0 and
      // gives 00 E9.
      const int shift = little ? 8 * i : 8 * (width - 1 - i);
      out.push_back(static_cast<char>((unit >> shift) & 0xFF));
    }
  };
  for (const char32_t c : text) {
    // Code points above FFFF need a surrogate pair in UTF-16. U+1F600 less 0x10000 is 0xF600; its
    // upper bits are 0x3D and its low ten bits 0x200, so the units are D83D and DE00.
    if (width == 2 && c > 0xFFFF) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

TEST(DecodeJsonBody, ChoosesTheEncodingByMarkThenCharset) {
  // The first character takes one UTF-16 unit and the second takes two, so the document covers
  // both paths.
  const std::u32string doc = U"{\"a\":\"\u00E9\U0001F600\"}";
  const std::string expected = "{\"a\":\"\u00E9\U0001F600\"}";
  struct Case {
    std::string name;
    // A std::string with the s suffix keeps zero bytes, which a plain literal would lose at the
    // first one. The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so a decoder
    // has to look for the longer one first. Without a mark, utf-16 and utf-32 read as big endian,
    // and iso-8859-1 is read as UTF-8.
    std::string body;
    std::string content_type;
    bool reads;
  } cases[] = {
      {"utf-8", "{\"a\":\"\u00E9\U0001F600\"}", "application/json", true},
      {"utf-8 mark", "\xEF\xBB\xBF{\"a\":\"\u00E9\U0001F600\"}", "application/json", true},
      {"utf-16le mark beats charset", "\xFF\xFE"s + encode(doc, 2, true), "application/json; charset=utf-8", true},
      {"utf-16be mark", "\xFE\xFF"s + encode(doc, 2, false), "application/json", true},
      {"utf-32le mark", "\xFF\xFE\x00\x00"s + encode(doc, 4, true), "application/json", true},
      {"utf-32be mark", "\x00\x00\xFE\xFF"s + encode(doc, 4, false), "application/json", true},
      {"charset utf-16", encode(doc, 2, false), "application/json; charset=UTF-16", true},
      {"charset utf-16le after repair", encode(doc, 2, true), "application/json ; charset=utf-16le", true},
      {"charset utf-32le", encode(doc, 4, true), "application/json; charset=utf-32LE", true},
      {"charset utf-32", encode(doc, 4, false), "application/json; charset=utf-32", true},
      {"charset latin1 reads utf-8", "{\"a\":\"\u00E9\U0001F600\"}", "application/json; charset=iso-8859-1", true},
      {"odd utf-16", "\xFF\xFE"s + encode(doc, 2, true) + "x", "application/json", false},
      {"lone surrogate", "\xFF\xFE"s + "{\0\"\0\x00\xD8\"\0}\0"s, "application/json", false},
      {"utf-32 not multiple of 4", "\xFF\xFE\x00\x00"s + encode(doc, 4, true) + "\0\0"s, "application/json", false},
      {"utf-32 above 10FFFF", "\x00\x00\xFE\xFF"s + "\x00\x11\x00\x00"s, "application/json", false},
      {"invalid utf-8", "\"\xC3\"", "application/json", false},
  };
  for (const Case& c : cases) {
    const auto value = decode_json_body(c.body, media(c.content_type));
    EXPECT_EQ(value.has_value(), c.reads) << c.name;
    if (value && c.reads) {
      // One expected text serves the whole table, so a byte order mark must not show up in the
      // value.
      EXPECT_EQ(json::to_compact(*value), expected) << c.name;
    }
  }
}

TEST(DecodeJsonBody, NeedsExactlyOneValueWithinTheDepthLimit) {
  const text::MediaType json_type = media("application/json");
  EXPECT_EQ(json_of(decode_json_body("{\"a\":1} x", json_type)), "(none)");
  // White space around the value is accepted, and the number keeps its written form 1.50 instead
  // of becoming 1.5.
  EXPECT_EQ(json_of(decode_json_body(" [1.50] \r\n", json_type)), "[1.50]");
  EXPECT_EQ(json_of(decode_json_body("", json_type)), "(none)");
  // Nesting of 128 arrays is the deepest accepted; 129 is refused although its brackets balance.
  const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  const std::string too_deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(decode_json_body(deep_ok, json_type).has_value());
  EXPECT_FALSE(decode_json_body(too_deep, json_type).has_value());
  // A parser that called itself once per bracket without a limit could exhaust the stack here, so
  // returning at all is part of the check.
  const std::string very_deep = std::string(1000000, '[');
  EXPECT_FALSE(decode_json_body(very_deep, json_type).has_value());
}

TEST(DecodeBody, PicksTheReadingByMediaType) {
  const json::Value schema = parse(R"({"type": "object"})");
  const json::Value binary = parse(R"({"type": "string", "format": "binary"})");
  // With both hint objects empty, the result depends on the media type and the schema alone.
  const PropertyDecodings no_hints;
  const XmlHints no_xml;
  const auto decode = [&](std::string_view body, std::string_view content_type, const json::Value& body_schema) {
    return json_of(decode_body(body, media(content_type), body_schema, no_hints, no_xml));
  };
  struct Case {
    std::string_view body;
    std::string_view content_type;
    // This matters for multipart without a boundary: a binary string schema keeps the raw body as
    // text, while the object schema gives no value. With boundary=B, "--B--" is just the closing
    // delimiter and yields an empty object.
    bool binary_schema;
    // Form values stay strings, so a=42 gives "42", whereas the XML text 1 gives a number. An
    // invalid byte in text/plain becomes U+FFFD, although the JSON reader refuses such input. The
    // +xml suffix makes image/svg+xml readable while image/png gives nothing.
    std::string_view value;
  } cases[] = {
      {"{\"a\":1}", "application/json", false, "{\"a\":1}"},
      {"{\"a\":1}", "text/json", false, "{\"a\":1}"},
      {"{\"a\":1}", "application/vnd.api+json", false, "{\"a\":1}"},
      {"{\"a\":1}", "application/jwt", false, "{\"a\":1}"},
      {"{\"a\":1} b", "application/json", false, "(none)"},
      {"<a>1</a>", "text/xml", false, "1"},
      {"<a>1</a>", "image/svg+xml", false, "1"},
      {"<a>1", "application/xml", false, "(none)"},
      {"a,b\n1,2", "text/csv", false, "\"a,b\\n1,2\""},
      {"x\xFFy", "text/plain", false, "\"x\xEF\xBF\xBDy\""},
      {"\x01\x02", "application/octet-stream", false, "\"\\u0001\\u0002\""},
      {"\x89PNG", "image/png", false, "(none)"},
      {"a=42&b=x", "application/x-www-form-urlencoded", false, "{\"a\":\"42\",\"b\":\"x\"}"},
      {"--B\r\n\r\nx", "multipart/form-data", true, "\"--B\\r\\n\\r\\nx\""},
      {"--B--", "multipart/form-data", false, "(none)"},
      {"--B--", "multipart/form-data; boundary=B", false, "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.body, c.content_type, c.binary_schema ? binary : schema), c.value)
        << c.content_type << " " << c.body;
  }
}

}  // namespace
}  // namespace kestrova::openapi
