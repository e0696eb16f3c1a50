// Test helper: a keyword coverage map listed entry by entry, for comparing against tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/keyword_map.h"

namespace kestrova::test_support {

// Each entry as "pointer status needs": K/E/D/S/N for the status, B/V/I for the needs ("-" for
// example data, whose needs mean nothing).
inline std::vector<std::string> listed(const coverage::KeywordCoverageMap& map) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    const coverage::CoverageEntry& entry = map.entry(i);
    static constexpr char kStatus[] = "KEDSN";
    static constexpr char kNeeds[] = "BVI";
    std::string text(map.key(i));
    text += ' ';
    text += kStatus[static_cast<int>(entry.status)];
    text += entry.status == coverage::TargetStatus::ExampleData ? '-' : kNeeds[static_cast<int>(entry.needs)];
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace kestrova::test_support
