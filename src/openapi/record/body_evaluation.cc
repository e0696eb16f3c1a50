/*
 * Turns the text of a request body or of a query into at most one JSON value for a coverage
 * target. Both readers settle on a media type first, then share one decoding step that takes the
 * schema and the target's hints. An empty optional leaves the target untouched, while a reading
 * without values means the text was present but did not decode.
 */
#include "openapi/record/body_evaluation.h"

#include <string>
#include <string_view>

#include "http/headers.h"
#include "json/value.h"
#include "openapi/record/bodies/body_decoding.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"

namespace kestrova::openapi {

std::optional<TargetReading> read_body_text(const RequestPartCoverage& target, std::string_view text,
                                            const text::MediaType& media_type) {
  if (!target.validator.validator || !target.schema || !target.body) return std::nullopt;
  TargetReading reading;
  if (std::optional<json::Value> value = decode_body(text, media_type, target.schema->value(),
                                                     target.body->property_decodings, target.body->xml_hints)) {
    reading.values.push_back(std::move(*value));
  }
  return reading;
}

bool body_media_range_selected(const text::MediaType& content_type, const BodyMedia& media) {
  if (!media.parsed_media_type || !text::media_range_matches(*media.parsed_media_type, content_type)) return false;
  for (const text::MediaType& sibling : media.overlaps) {
    if (text::media_range_matches(sibling, content_type)) return false;
  }
  return true;
}

std::optional<TargetReading> read_request_body(const RequestPartCoverage& target, const http::Interaction& interaction) {
  if (!target.body || !interaction.request.body) return std::nullopt;
  const std::optional<std::string_view> header = http::find_header_ignore_case(interaction.request.headers, "content-type");
  if (!header) return std::nullopt;
  const std::optional<text::MediaType> content_type = text::parse_content_type(*header);
  if (!content_type || !body_media_range_selected(*content_type, *target.body)) return std::nullopt;
  return read_body_text(target, *interaction.request.body, *content_type);
}

std::optional<TargetReading> read_querystring(const RequestPartCoverage& target, const http::Interaction& interaction) {
  if (!target.body) return std::nullopt;
  const std::optional<std::string_view> query = interaction.request.url.query();
  if (!query || query->empty()) return std::nullopt;
  const auto media_type = text::parse_media_type(target.body->media_type);
  if (!media_type) return std::nullopt;
  // Form text keeps its escapes: decoding a=1%262 here would give a=1&2, whose & could no longer
  // be told from a separator.
  if (media_type->type() == "application" && media_type->subtype() == "x-www-form-urlencoded") {
    return read_body_text(target, *query, *media_type);
  }
  std::string decoded;
  text::append_utf8_with_replacement(decoded, text::percent_decode(*query));
  return read_body_text(target, decoded, *media_type);
}

}  // namespace kestrova::openapi
