// Adding the counters that another process exported into the keyword maps of this one.
//
// The counts block lists every counter of the loaded description as a numbered slot, in a fixed
// walk order; only slots whose value is not zero travel, as (slot, value) pairs in ascending slot
// order. A handle takes 2 + 5 * (entry count) consecutive slots: its traced count, its saturation
// time, then per entry the satisfied, violated and not-applicable counts and the two first times
// (times travel as the bits of 64-bit floats). Counts add with saturation; a time replaces a zero
// or later one. A shared map that the record brings nothing for is left alone, without a copy.
//
// A dependent's satisfied count (a keyword marked satisfied through its parent node) is its own
// Satisfied outcomes plus one when its first came from a mark (KeywordCoverageMap::marked_first).
// The merged count is what one map recording both runs in time order holds: the own outcomes of
// both, plus one when the run that satisfied it first (the earlier first-satisfied time) began
// with a mark. So the block says which of its dependents' counts began with a mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "coverage/keyword_map.h"

namespace kestrova::coverage {

struct CountsSlotReader {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;  // (slot, value), ascending slots
  std::size_t cursor = 0;                                      // the next unread pair
  std::uint64_t next_slot = 0;

  // The value of the next slot: the pair under the cursor when it has that slot number, else 0.
  // A reader that ran out of pairs reads 0.
  [[nodiscard]] std::uint64_t read_slot() noexcept;
  // Whether some unread pair has a slot number below next_slot + span.
  [[nodiscard]] bool has_pair_within(std::uint64_t span) const noexcept;
  void skip_slots(std::uint64_t span) noexcept { next_slot += span; }
};

// A time as the counters keep it: a finite non-zero `time` replaces a zero or later `kept` one.
void merge_first_time(double& kept, double time) noexcept;

// Which of one handle's dependents began with a mark in the record.
struct RecordMarks {
  // The indices of the entries whose satisfied count in the record began with a mark, ascending.
  std::span<const std::uint32_t> marked_first;
  // The record does not say (a counts block of version 2): every dependent of the map is
  // normalised as such blocks always were, any count becoming 1.
  bool unknown = false;
};

// Adds one handle's slots into the handle and its map (dependents as above) and, once the handle
// was ever traced, recomputes its saturation and saturation time.
void merge_entry_counts(KeywordMapHandle& handle, CountsSlotReader& reader, RecordMarks marks = {});

}  // namespace kestrova::coverage
