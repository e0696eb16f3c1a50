// Measuring the targets whose value is a whole message text: one declared media type of an
// OpenAPI 3 request body, and an OpenAPI 3.2 querystring parameter. The text is decoded by its
// media type (body_decoding.h); the value is then traced and the target booked (target_reading.h).
#pragma once

#include <optional>

#include "http/recorded.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/target_reading.h"
#include "text/media_type.h"

namespace kestrova::openapi {

// Whether a request-body target takes a body of this Content-Type: its declared range covers the
// type and none of the more specific declared ranges inside it does.
[[nodiscard]] bool body_media_range_selected(const text::MediaType& content_type, const BodyMedia& media);

// The reading of a whole message text decoded by `media_type` with the target's hints (no value
// when it does not decode); nothing for a target without a body, schema or validator.
[[nodiscard]] std::optional<TargetReading> read_body_text(const RequestPartCoverage& target, std::string_view text,
                                                          const text::MediaType& media_type);

// A request-body media-type target: untouched without a body, a Content-Type that parses, or when
// another declared range takes the body; otherwise the body decoded (no value when it does not
// decode), to be traced and booked.
[[nodiscard]] std::optional<TargetReading> read_request_body(const RequestPartCoverage& target,
                                                             const http::Interaction& interaction);

// A querystring target: the raw query text (percent-decoded unless the media type is
// application/x-www-form-urlencoded), decoded by the declared media type, to be traced and booked.
// An absent or empty query leaves the target untouched.
[[nodiscard]] std::optional<TargetReading> read_querystring(const RequestPartCoverage& target,
                                                            const http::Interaction& interaction);

}  // namespace kestrova::openapi
