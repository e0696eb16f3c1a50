// How the statistics and the operation reports read one keyword coverage entry. Both count the same
// request-side keyword entries the same way (full, touched, untouched) and the same response-side
// entries; they differ in what makes a whole parameter covered, which each keeps to itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "coverage/keyword_map.h"

namespace kestrova::reports {

enum class RequestEntryRole : std::uint8_t {
  Ignored = 0,      // "/$ref" keywords, array elements, inner subschema entries
  Keyword = 1,      // counted in the keyword figures
  Example = 2,      // example data
  Root = 3,         // the target's root schema entry: whether any value was valid or invalid
  Untraceable = 4,  // a keyword the system cannot trace; listed, never counted
};

struct RequestEntryClass {
  RequestEntryRole role = RequestEntryRole::Ignored;
  bool full = false;     // Keyword: it has the outcomes it needs
  bool touched = false;  // Keyword: some outcome was booked
};

// An entry of a parameter's or request body's map.
[[nodiscard]] inline RequestEntryClass classify_request_entry(std::string_view key,
                                                              const coverage::CoverageEntry& entry) noexcept {
  using coverage::TargetStatus;
  switch (entry.status) {
    case TargetStatus::Keyword: {
      if (key == "/$ref") return {};
      const bool satisfied = entry.satisfied > 0;
      const bool violated = entry.violated > 0;
      const bool full = (satisfied && violated) ||
                        (satisfied && entry.needs == coverage::NeededSides::ValidOnly) ||
                        (violated && entry.needs == coverage::NeededSides::InvalidOnly);
      return {RequestEntryRole::Keyword, full, satisfied || violated};
    }
    case TargetStatus::ExampleData: return {RequestEntryRole::Example, false, entry.satisfied > 0};
    case TargetStatus::Subschema:
      return key.empty() ? RequestEntryClass{RequestEntryRole::Root, false, false} : RequestEntryClass{};
    case TargetStatus::NotMeasured: return {RequestEntryRole::Untraceable, false, false};
    default: return {};
  }
}

// Whether an entry of a response body's map counts: keyword entries other than the root and "/$ref".
[[nodiscard]] inline bool is_response_keyword(std::string_view key, const coverage::CoverageEntry& entry) noexcept {
  return entry.status == coverage::TargetStatus::Keyword && !key.empty() && key != "/$ref";
}

// The time a full keyword entry became full: its first time on the side it needs, or the later of
// the two when it needs both (a time that is not a number gives way to the other).
[[nodiscard]] inline double keyword_covered_time(const coverage::CoverageEntry& entry) noexcept {
  switch (entry.needs) {
    case coverage::NeededSides::ValidOnly: return entry.first_satisfied_at;
    case coverage::NeededSides::InvalidOnly: return entry.first_violated_at;
    default: break;
  }
  if (std::isnan(entry.first_satisfied_at)) return entry.first_violated_at;
  if (std::isnan(entry.first_violated_at)) return entry.first_satisfied_at;
  return std::max(entry.first_satisfied_at, entry.first_violated_at);
}

}  // namespace kestrova::reports
