/*
 * Turns a message body into a JSON value by testing its media type in a fixed order and handing
 * the bytes to the JSON, multipart, form or XML reader. Text and octet streams become one string,
 * with invalid UTF-8 replaced. A type that matches no test, or a reader that fails, gives no
 * value.
 */
#include "openapi/record/bodies/body_decoding.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/ascii.h"
#include "json/reader.h"
#include "openapi/model/schema_probes.h"
#include "openapi/record/bodies/form_body.h"
#include "openapi/record/bodies/json_body.h"
#include "openapi/record/bodies/multipart_body.h"
#include "openapi/record/bodies/xml_body.h"
#include "text/encoding_utf8.h"

namespace kestrova::openapi {

namespace {

json::Value repaired_string(std::string_view body) {
  std::string text;
  text::append_utf8_with_replacement(text, body);
  return json::Value::string(std::move(text));
}

}  // namespace

std::optional<json::Value> decode_body(std::string_view body, const text::MediaType& media_type,
                                       const json::Value& schema, const PropertyDecodings& property_hints,
                                       const XmlHints& xml_hints) {
  // Tested before any reader runs; a body of exactly 33554432 bytes still passes.
  if (body.size() > kMaxTracedBodyBytes) return std::nullopt;
  const std::string_view type = media_type.type();
  const std::string_view subtype = media_type.subtype();
  if (text::is_json_media_type(type, subtype)) return decode_json_body(body, media_type);
  if (type == "multipart") {
    // A binary string schema takes the whole multipart body as one string, so no boundary is
    // needed here.
    if (is_binary_string_schema(schema)) return repaired_string(body);
    const std::optional<std::string_view> boundary = media_type.parameter("boundary");
    if (!boundary) return std::nullopt;
    return decode_multipart_body(body, *boundary, schema, property_hints);
  }
  if (type == "application" && subtype == "x-www-form-urlencoded") {
    return decode_form_body(body, schema, property_hints);
  }
  // Looks at the subtype alone, so it has to stand before the text test: a text type with an XML
  // subtype is parsed, not kept as a string.
  if (text::is_xml_subtype(subtype)) {
    auto value = parse_xml_body(xml_hints, body);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  if (type == "text" || (type == "application" && subtype == "octet-stream")) return repaired_string(body);
  return std::nullopt;
}

}  // namespace kestrova::openapi
