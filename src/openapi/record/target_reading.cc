/*
 * Books the values of a reading into a keyword map, either tracing them on the spot or replaying
 * events traced earlier. Both routes run through book_target, so saturation time, traced count and
 * file type hit are handled alike and only the step per value differs. A kept reading has to be
 * booked with the schema it was traced with.
 */
#include "openapi/record/target_reading.h"

#include <cstddef>
#include <utility>

namespace kestrova::openapi {
namespace {

// The booking around the values: `trace` traces (or books the kept trace of) value i.
template <class Trace>
void book_target(coverage::KeywordMapHandle& coverage, const TargetReading& reading, double time, Trace&& trace) {
  // Taken before tracing so that the time is stored only by the booking that completes the map; a
  // map saturated earlier keeps its earlier time.
  const bool saturated_before = coverage.map->saturated;
  for (std::size_t i = 0; i < reading.values.size(); ++i) trace(i, reading.values[i]);
  if (!saturated_before && coverage.map->saturated) coverage.saturated_at = time;
  // Counts readings, not values: three candidates add one, and so does a reading without values.
  coverage.traced_count = coverage::saturating_add(coverage.traced_count, 1);
  // The type hit touches no saturation state, so booking it last changes nothing.
  if (reading.file_type_hit) {
    coverage::KeywordCoverageMap& map = coverage.map.writable();
    if (coverage.log_requested == 1) map.log_enabled = true;
    coverage::record_body_type_hit(map, time);
  }
}

}  // namespace

std::unique_ptr<KeptReading> keep_reading(TargetReading reading, const json::Value& schema,
                                          const validator::Validator& validator) {
  auto kept = std::make_unique<KeptReading>();
  // The reading goes to its final place first, and only then is it traced there.
  kept->reading = std::move(reading);
  kept->traces.reserve(kept->reading.values.size());
  for (const json::Value& value : kept->reading.values) {
    kept->traces.push_back(coverage::keep_trace(schema, value, validator));
  }
  return kept;
}

void trace_and_book(coverage::KeywordMapHandle& coverage, const json::Value& schema,
                    const validator::Validator& validator, const TargetReading& reading, double time) {
  book_target(coverage, reading, time, [&](std::size_t, const json::Value& value) {
    coverage::trace_value(coverage, schema, value, validator, time);
  });
}

void book_kept_reading(coverage::KeywordMapHandle& coverage, const json::Value& schema, const KeptReading& kept,
                       double time) {
  book_target(coverage, kept.reading, time, [&](std::size_t i, const json::Value& value) {
    // Traces and values are paired by index, so neither list may change between keeping and
    // booking.
    coverage::book_kept_trace(coverage, schema, value, kept.traces[i], time);
  });
}

void trace_and_book(RequestPartCoverage& target, const TargetReading& reading, double time) {
  trace_and_book(target.coverage, target.schema->value(), *target.validator.validator, reading, time);
}

void book_kept_reading(RequestPartCoverage& target, const KeptReading& kept, double time) {
  book_kept_reading(target.coverage, target.schema->value(), kept, time);
}

}  // namespace kestrova::openapi
