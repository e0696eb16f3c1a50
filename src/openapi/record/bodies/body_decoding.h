// Reading a message body into one JSON value by its media type, and tracing that value.
//
// `decode_and_trace_body` picks the reading of a body by its media type (JSON in json_body.h,
// multipart, form, XML, text, octet stream) and traces the value it gives. Bodies come from
// outside: a body that its reading cannot decode is simply not traced, and no error leaves here.
// Every request and response body read for tracing passes decode_body, which reads none larger
// than kMaxTracedBodyBytes: such a body is booked as one that does not decode.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/tracer.h"
#include "json/shared_value.h"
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

// What a body or querystring target hands to decode_and_trace_body. All borrowed.
struct BodyDecodingContext {
  const json::Value& schema;  // also the root its "$ref"s resolve in
  const PropertyDecodings& property_hints;
  const XmlHints& xml_hints;
  TargetCoverage& coverage;
  const validator::Validator& validator;
};

// The value of a body by its media type, or nothing when there is no reading for it, its reading
// fails or the body is larger than kMaxTracedBodyBytes.
[[nodiscard]] std::optional<json::Value> decode_body(std::string_view body, const text::MediaType& media_type,
                                                     const json::Value& schema, const PropertyDecodings& property_hints,
                                                     const XmlHints& xml_hints);

// A JSON body decoded and traced ahead of its booking, away from the map's lock (recording.h): the
// bytes it was read from (the interaction's own), the media type and validator it was read and
// traced with, and what came of it. The value is held in place: the kept events point into it.
struct PreparedBody {
  std::string_view body;
  text::MediaType media_type;
  std::shared_ptr<const validator::Validator> validator;
  json::ValueRef schema;  // keeps the validator's locations alive with it
  std::unique_ptr<const json::Value> value;  // null: the body does not decode
  coverage::KeptTrace trace;
  bool ready = false;  // prepared to the end (a failure leaves the body to be read in place)
};

struct PreparedBodies {
  std::vector<PreparedBody> bodies;
};

// While one lives, record_interaction on this thread books the bodies it was given from their
// prepared forms instead of decoding and tracing them again.
class PreparedBodiesInUse {
 public:
  explicit PreparedBodiesInUse(const PreparedBodies* bodies) noexcept;
  ~PreparedBodiesInUse();
  PreparedBodiesInUse(const PreparedBodiesInUse&) = delete;
  PreparedBodiesInUse& operator=(const PreparedBodiesInUse&) = delete;

 private:
  const PreparedBodies* outer_;
};

// The prepared form of these bytes read as this media type and traced by this validator, or null.
[[nodiscard]] const PreparedBody* find_prepared_body(std::string_view body, const text::MediaType& media_type,
                                                     const validator::Validator& validator) noexcept;

// Decodes and traces one prepared body (the body, media type and validator filled in). A failure
// leaves it not ready: recording then reads the body in place and fails there as it always did.
void prepare_body(PreparedBody& prepared) noexcept;

// decode_body, then the value traced once into the context's coverage (from the prepared form when
// there is one). Books nothing else.
void decode_and_trace_body(std::string_view body, const text::MediaType& media_type,
                           const BodyDecodingContext& context, double time);

}  // namespace kestrova::openapi
