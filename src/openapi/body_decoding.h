// Reading a message body into one JSON value by its media type, and tracing that value.
//
// `parse_content_type` reads Content-Type header values (with one repair of white space before
// ';'); `decode_json_body` reads one JSON text in UTF-8, UTF-16 or UTF-32, told by a byte-order mark
// or the "charset" parameter; `decode_and_trace_body` picks the reading of a body by its media type
// (JSON, multipart, form, XML, text, octet stream) and traces the value it gives. Bodies come from
// outside: a body that its reading cannot decode is simply not traced, and no error leaves here.
// Every request and response body read for tracing passes decode_body, which reads none larger
// than kMaxTracedBodyBytes: such a body is booked as one that does not decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "openapi/coverage_records.h"
#include "openapi/value_coercion.h"
#include "openapi/xml_hints.h"
#include "text/media_type.h"

namespace kestrova::openapi {

// The deepest nesting a JSON body may have ("[]" nests one level).
inline constexpr std::size_t kMaxJsonBodyDepth = 128;

// The largest body decode_body reads: 32 MiB. A decoded value takes several times its text in
// memory (a JSON array of small numbers over 20 times), so larger bodies go untraced rather than
// take gigabytes.
inline constexpr std::size_t kMaxTracedBodyMiB = 32;
inline constexpr std::size_t kMaxTracedBodyBytes = kMaxTracedBodyMiB << 20;

// The options the form field or multipart part of one property is read with, from the target's
// property decodings (Typed, with the decoding's digit flag, explode, style and types); nothing when
// the decodings hold no entry for the name.
[[nodiscard]] std::optional<CoercionOptions> property_hint(const PropertyDecodings& decodings,
                                                           std::string_view name);

// What a body or querystring target hands to decode_and_trace_body. All borrowed.
struct BodyDecodingContext {
  const json::Value& schema;  // also the root its "$ref"s resolve in
  const PropertyDecodings& property_hints;
  const XmlHints& xml_hints;
  TargetCoverage& coverage;
  const validator::Validator& validator;
};

// A Content-Type value: trimmed of Unicode white space and parsed; when that fails, parsed once
// more with the white space before each ';' outside quoted strings removed. Nothing when both fail.
[[nodiscard]] std::optional<text::MediaType> parse_content_type(std::string_view text);

// The subtype is "xml" or ends with "+xml".
[[nodiscard]] bool is_xml_subtype(std::string_view subtype) noexcept;

// The body as exactly one JSON value. The encoding comes from a byte-order mark (UTF-8, UTF-32LE,
// UTF-32BE, UTF-16LE, UTF-16BE, tested in that order; the mark is dropped), else from a "charset"
// parameter naming UTF-16 or UTF-32 (UTF-16 and UTF-32 alone mean big-endian), else UTF-8. Nothing
// when the bytes are no text in that encoding or the text is not one JSON value.
[[nodiscard]] std::optional<json::Value> decode_json_body(std::string_view body, const text::MediaType& media_type);

// The value of a body by its media type, or nothing when there is no reading for it, its reading
// fails or the body is larger than kMaxTracedBodyBytes.
[[nodiscard]] std::optional<json::Value> decode_body(std::string_view body, const text::MediaType& media_type,
                                                     const json::Value& schema, const PropertyDecodings& property_hints,
                                                     const XmlHints& xml_hints);

// decode_body, then the value traced once into the context's coverage. Books nothing else.
void decode_and_trace_body(std::string_view body, const text::MediaType& media_type,
                           const BodyDecodingContext& context, double time);

}  // namespace kestrova::openapi
