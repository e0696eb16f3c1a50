// Placeholders for the records of the keyword coverage maps, which are still to come. The loader
// only stores these and hands them on; nothing here measures anything.
//
// Stand-in until the keyword coverage maps exist: KeywordCoverageMap holds no entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::openapi {

// Stand-in until the keyword coverage maps exist: one entry's counters, as the maps will keep them.
struct CoverageEntry {
  std::uint64_t satisfied = 0;
  std::uint64_t violated = 0;
  std::uint64_t not_applicable = 0;
  double first_satisfied = 0.0;
  double first_violated = 0.0;
  std::uint8_t target_status = 0;
  std::uint8_t needed_sides = 0;
};

// Stand-in until the keyword coverage maps exist: always built empty here.
struct KeywordCoverageMap {
  std::vector<std::pair<std::string, CoverageEntry>> entries;
};

using SharedKeywordMap = std::shared_ptr<const KeywordCoverageMap>;

}  // namespace kestrova::openapi
