#include "openapi/record/response_recording.h"

#include <cstdint>

#include "core/ascii.h"
#include "coverage/tracer.h"
#include "http/headers.h"
#include "openapi/record/bodies/body_decoding.h"

namespace kestrova::openapi {
namespace {

bool part_matches(std::string_view range, std::string_view received) {
  return range == "*" || core::ascii_equal_ignore_case(range, received);
}

void book_declared(ResponseCoverage& response, const ResponseInput& input) {
  if (response.hits == 0) response.first_hit_at = input.timestamp;
  response.elapsed_total += input.elapsed;
  if (response.hits != UINT32_MAX) ++response.hits;
  evaluate_response_body(response.bodies, input);
}

}  // namespace

ResponseBodyCoverage* select_response_body(std::span<ResponseBodyCoverage> bodies, const text::MediaType& received) {
  for (ResponseBodyCoverage& body : bodies) {
    for (const text::MediaType& range : body.media_types) {
      if (part_matches(range.type(), received.type()) && part_matches(range.subtype(), received.subtype())) {
        return &body;
      }
    }
  }
  return nullptr;
}

void evaluate_response_body(std::span<ResponseBodyCoverage> bodies, const ResponseInput& input) {
  if (bodies.empty() || !input.body || !input.content_type) return;
  const std::optional<text::MediaType> received = text::parse_content_type(*input.content_type);
  if (!received) return;
  ResponseBodyCoverage* target = select_response_body(bodies, *received);
  if (target == nullptr || !target->prepared_schema || !target->validator.validator) return;
  const bool saturated_before = target->coverage.map->saturated;
  std::optional<json::Value> value;
  const PreparedBody* prepared = nullptr;
  if (text::is_json_media_type(received->type(), received->subtype()) || text::is_xml_subtype(received->subtype())) {
    prepared = find_prepared_body(*input.body, *received, *target->validator.validator);
    static const PropertyDecodings kNoPropertyHints;
    if (prepared == nullptr) {
      value = decode_body(*input.body, *received, target->prepared_schema->value(), kNoPropertyHints, target->xml_hints);
    }
  } else if (!target->not_measured) {
    return;
  }
  if (prepared != nullptr) {
    if (prepared->value) {
      coverage::book_kept_trace(target->coverage, target->prepared_schema->value(), *prepared->value, prepared->trace,
                                input.timestamp);
    }
  } else if (value) {
    coverage::trace_value(target->coverage, target->prepared_schema->value(), *value, *target->validator.validator,
                          input.timestamp);
  }
  if (!saturated_before && target->coverage.map->saturated) target->coverage.saturated_at = input.timestamp;
  target->coverage.traced_count = coverage::saturating_add(target->coverage.traced_count, 1);
}

void book_response(OperationCoverage& operation, const ResponseInput& input) {
  // StatusPattern::matches reads the hundreds as the whole status / 100, so a status above 999
  // matches no declared pattern and falls to the default or the unexpected list.
  for (ResponseCoverage& response : operation.responses) {
    if (response.status.matches(input.status)) {
      book_declared(response, input);
      return;
    }
  }
  if (operation.has_default_response) {
    book_declared(operation.default_response, input);
    return;
  }
  for (UnexpectedResponse& unexpected : operation.unexpected_responses) {
    if (unexpected.status == input.status) {
      unexpected.elapsed_total += input.elapsed;
      if (unexpected.hits != UINT32_MAX) ++unexpected.hits;
      return;
    }
  }
  operation.unexpected_responses.push_back({input.status, input.timestamp, 1, input.elapsed});
}

ResponseInput response_input(const http::RecordedResponse& response, double timestamp) {
  ResponseInput input;
  if (response.body) input.body = *response.body;
  input.content_type = http::find_header_ignore_case(response.headers, "content-type");
  input.timestamp = timestamp;
  input.elapsed = response.elapsed;
  input.status = response.status;
  return input;
}

}  // namespace kestrova::openapi
