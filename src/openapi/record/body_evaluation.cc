#include "openapi/record/body_evaluation.h"

#include <string>
#include <string_view>

#include "http/headers.h"
#include "openapi/record/bodies/body_decoding.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"

namespace kestrova::openapi {

namespace {

// Decodes and traces `text`, then books the target: one more traced interaction, and the time the
// map became saturated when this interaction completed it.
void decode_trace_and_book(RequestPartCoverage& target, std::string_view text, const text::MediaType& media_type,
                           double time) {
  if (!target.validator.validator || !target.schema || !target.body) return;
  const bool was_saturated = target.coverage.map->saturated;
  const BodyDecodingContext context{target.schema->value(), target.body->property_decodings, target.body->xml_hints,
                                    target.coverage, *target.validator.validator};
  decode_and_trace_body(text, media_type, context, time);
  if (!was_saturated && target.coverage.map->saturated) target.coverage.saturated_at = time;
  ++target.coverage.traced_count;
}

}  // namespace

bool body_media_range_selected(const text::MediaType& content_type, const BodyMedia& media) {
  if (!media.parsed_media_type || !text::media_range_matches(*media.parsed_media_type, content_type)) return false;
  for (const text::MediaType& sibling : media.overlaps) {
    if (text::media_range_matches(sibling, content_type)) return false;
  }
  return true;
}

void evaluate_request_body(RequestPartCoverage& target, const http::Interaction& interaction, double time) {
  if (!target.body || !interaction.request.body) return;
  const std::optional<std::string_view> header = http::find_header_ignore_case(interaction.request.headers, "content-type");
  if (!header) return;
  const std::optional<text::MediaType> content_type = text::parse_content_type(*header);
  if (!content_type || !body_media_range_selected(*content_type, *target.body)) return;
  decode_trace_and_book(target, *interaction.request.body, *content_type, time);
}

void evaluate_querystring(RequestPartCoverage& target, const http::Interaction& interaction, double time) {
  if (!target.body) return;
  const std::optional<std::string_view> query = interaction.request.url.query();
  if (!query || query->empty()) return;
  const auto media_type = text::parse_media_type(target.body->media_type);
  if (!media_type) return;
  if (media_type->type() == "application" && media_type->subtype() == "x-www-form-urlencoded") {
    decode_trace_and_book(target, *query, *media_type, time);
    return;
  }
  std::string decoded;
  text::append_utf8_with_replacement(decoded, text::percent_decode(*query));
  decode_trace_and_book(target, decoded, *media_type, time);
}

}  // namespace kestrova::openapi
