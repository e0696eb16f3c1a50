// What reading one target of a recorded interaction gives, and booking it.
//
// Reading a target (a parameter, a request body, a querystring, a response body) finds its value in
// the request or the response and turns it into the JSON values to trace; it reads only what
// loading built (the target's name, settings, schema and validator) and touches no count, so it
// needs no lock. A reader answers nothing when the target is to stay untouched.
//
// Booking traces the values into the target's keyword map and books the target once: one more
// traced interaction, and the time the map became saturated when this interaction completed it.
// The values can also be traced ahead, away from the map's lock (`keep_reading`), and booked later
// (`book_kept_reading`): the kept events are booked in the order validation reported them, so the
// counts are the ones tracing at booking time gives.
#pragma once

#include <memory>
#include <vector>

#include "coverage/keyword_map.h"
#include "coverage/tracer.h"
#include "json/value.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/values/styled_values.h"
#include "validator/compiler/driver.h"

namespace kestrova::openapi {

struct TargetReading {
  ValueCandidates values;      // traced in order; none: booked without a trace (a body that does not decode)
  bool file_type_hit = false;  // a Swagger formData file: its "type" entry is booked as well
};

// A reading traced ahead of its booking. It never moves once traced (the kept events point into
// its values), so it is held through a pointer.
struct KeptReading {
  TargetReading reading;
  std::vector<coverage::KeptTrace> traces;  // one per value
};

// Traces the reading's values through `validator`, keeping the events; `schema` is the document
// the target's map and validator were built from.
[[nodiscard]] std::unique_ptr<KeptReading> keep_reading(TargetReading reading, const json::Value& schema,
                                                        const validator::Validator& validator);

// Traces the reading's values into the handle's map and books the target.
void trace_and_book(coverage::KeywordMapHandle& coverage, const json::Value& schema,
                    const validator::Validator& validator, const TargetReading& reading, double time);

// Books a kept reading as trace_and_book would have booked the reading.
void book_kept_reading(coverage::KeywordMapHandle& coverage, const json::Value& schema, const KeptReading& kept,
                       double time);

// The same for a request target, traced through its own schema and validator (which it has: a
// reader answers nothing for a target without them).
void trace_and_book(RequestPartCoverage& target, const TargetReading& reading, double time);
void book_kept_reading(RequestPartCoverage& target, const KeptReading& kept, double time);

}  // namespace kestrova::openapi
