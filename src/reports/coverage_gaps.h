// What recorded traffic has not exercised yet, as two lists: the coverage gaps of every operation
// (operations, responses, parameters, keywords and examples never reached) and the parameter and
// request-body keywords that still lack an outcome they need. Both lists own their texts, so they
// outlive the caller's hold on the map's lock, and both come sorted (orderings.h).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "coverage/keyword_map.h"
#include "openapi/model/state.h"
#include "reports/orderings.h"

namespace kestrova::reports {

// The outcome a measured keyword entry of a parameter or request body still lacks; nothing when it
// has what it needs, or when the entry is no measured keyword (an element, example or subschema
// entry, the target's root entry, or exactly "/$ref").
[[nodiscard]] std::optional<UncoveredState> uncovered_state(std::string_view key,
                                                            const coverage::CoverageEntry& entry) noexcept;

// Every gap of the state, sorted by coverage_gap_key. Operations the statistics leave out (on a
// path the router refused, never hit) give none.
[[nodiscard]] std::vector<CoverageGap> collect_coverage_gaps(const openapi::CoverageState& state);

// Every measured keyword of a parameter or request body that lacks an outcome, sorted by
// compare_uncovered_keywords. Response bodies are not walked.
[[nodiscard]] std::vector<UncoveredKeyword> collect_uncovered_keywords(const openapi::CoverageState& state);

}  // namespace kestrova::reports
