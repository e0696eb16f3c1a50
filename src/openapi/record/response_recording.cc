/*
 * Counts a response on the one record its status selects and, for a declared or default response,
 * evaluates its body. book_response picks the record, book_declared updates its counters, and the
 * body then comes either from a reading kept earlier or from read_response_body, which changes no
 * counts. ResponseInput holds views, so the recorded response must outlive it.
 */
#include "openapi/record/response_recording.h"

#include <cstdint>

#include "core/ascii.h"
#include "http/headers.h"
#include "openapi/record/bodies/body_decoding.h"

namespace kestrova::openapi {
namespace {

bool part_matches(std::string_view range, std::string_view received) {
  return range == "*" || core::ascii_equal_ignore_case(range, received);
}

void book_declared(ResponseCoverage& response, const ResponseInput& input, const KeptResponseBody* kept) {
  // Must run before the increment, while zero hits still marks the first one.
  if (response.hits == 0) response.first_hit_at = input.timestamp;
  book_elapsed(response.elapsed_total, response.uncounted_elapsed, input.elapsed);
  // Stops at the maximum: wrapping to 0 would also make the next hit overwrite first_hit_at.
  if (response.hits != UINT32_MAX) ++response.hits;
  // A kept result without a body target is final too: the early return keeps the body from being
  // read again. Its index refers to this response's bodies, and read_response_body gives one only
  // for a target with a schema, so prepared_schema is dereferenced without a test.
  if (kept != nullptr) {
    if (kept->body) {
      ResponseBodyCoverage& target = response.bodies[*kept->body];
      book_kept_reading(target.coverage, target.prepared_schema->value(), *kept->kept, input.timestamp);
    }
    return;
  }
  if (std::optional<ResponseBodyReading> read = read_response_body(response.bodies, input)) {
    ResponseBodyCoverage& target = response.bodies[read->body];
    trace_and_book(target.coverage, target.prepared_schema->value(), *target.validator.validator, read->reading,
                   input.timestamp);
  }
}

}  // namespace

std::optional<std::size_t> select_response_body(std::span<const ResponseBodyCoverage> bodies,
                                                const text::MediaType& received) {
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    for (const text::MediaType& range : bodies[i].media_types) {
      if (part_matches(range.type(), received.type()) && part_matches(range.subtype(), received.subtype())) return i;
    }
  }
  return std::nullopt;
}

std::optional<ResponseBodyReading> read_response_body(std::span<const ResponseBodyCoverage> bodies,
                                                      const ResponseInput& input) {
  if (bodies.empty() || !input.body || !input.content_type) return std::nullopt;
  const std::optional<text::MediaType> received = text::parse_content_type(*input.content_type);
  if (!received) return std::nullopt;
  const std::optional<std::size_t> selected = select_response_body(bodies, *received);
  if (!selected) return std::nullopt;
  const ResponseBodyCoverage& target = bodies[*selected];
  // book_declared dereferences both pointers without a test, so a target lacking either must yield
  // no reading.
  if (!target.prepared_schema || !target.validator.validator) return std::nullopt;
  ResponseBodyReading read{*selected, {}};
  if (text::is_json_media_type(received->type(), received->subtype()) || text::is_xml_subtype(received->subtype())) {
    static const PropertyDecodings kNoPropertyHints;
    // A failed decoding leaves values empty, but the reading is still returned so that the target
    // is booked.
    if (std::optional<json::Value> value =
            decode_body(*input.body, *received, target.prepared_schema->value(), kNoPropertyHints, target.xml_hints)) {
      read.reading.values.push_back(std::move(*value));
    }
  } else if (!target.not_measured) {
    // For example, text/plain books nothing on a measured target, while a target marked
    // not_measured goes on with an empty reading.
    return std::nullopt;
  }
  return read;
}

void book_response(OperationCoverage& operation, const ResponseInput& input, const KeptResponseBody* kept) {
  // StatusPattern::matches reads the hundreds as the whole status / 100, so a status above 999
  // matches no declared pattern and falls to the default or the unexpected list.
  for (ResponseCoverage& response : operation.responses) {
    if (response.status.matches(input.status)) {
      book_declared(response, input, kept);
      return;
    }
  }
  if (operation.has_default_response) {
    book_declared(operation.default_response, input, kept);
    return;
  }
  // One entry is kept per status, so a repeat adds to the existing one; the body is not read, as
  // no target is declared for it.
  for (UnexpectedResponse& unexpected : operation.unexpected_responses) {
    if (unexpected.status == input.status) {
      book_elapsed(unexpected.elapsed_total, unexpected.uncounted_elapsed, input.elapsed);
      if (unexpected.hits != UINT32_MAX) ++unexpected.hits;
      return;
    }
  }
  UnexpectedResponse& added =
      operation.unexpected_responses.emplace_back(UnexpectedResponse{input.status, input.timestamp, 1});
  book_elapsed(added.elapsed_total, added.uncounted_elapsed, input.elapsed);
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
