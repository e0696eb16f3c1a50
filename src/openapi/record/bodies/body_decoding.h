// Reading a message body into one JSON value by its media type.
//
// `decode_body` picks the reading of a body by its media type (JSON in json_body.h, multipart,
// form, XML, text, octet stream). Bodies come from outside: a body that its reading cannot decode
// gives no value (and is not traced), and no error leaves here.
// Every request and response body read for tracing passes decode_body, which reads none larger
// than kMaxTracedBodyBytes, nor a JSON or XML body nested deeper than kMaxJsonBodyDepth
// (json_body.h) or kMaxXmlDepth (xml_body.h), 128 levels each: such a body is booked as one that
// does not decode.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/xml_hints.h"
#include "openapi/record/values/value_coercion.h"
#include "text/media_type.h"

namespace kestrova::openapi {

// The largest body decode_body reads: 32 MiB. A decoded value takes several times its text in
// memory (a JSON array of small numbers over 20 times), so larger bodies go untraced rather than
// take gigabytes.
inline constexpr std::size_t kMaxTracedBodyMiB = 32;
inline constexpr std::size_t kMaxTracedBodyBytes = kMaxTracedBodyMiB << 20;

// The value of a body by its media type, or nothing when there is no reading for it, its reading
// fails or the body is larger than kMaxTracedBodyBytes.
[[nodiscard]] std::optional<json::Value> decode_body(std::string_view body, const text::MediaType& media_type,
                                                     const json::Value& schema, const PropertyDecodings& property_hints,
                                                     const XmlHints& xml_hints);

}  // namespace kestrova::openapi
