#include "coverage/counts_merge.h"

#include <bit>
#include <cmath>

namespace kestrova::coverage {
namespace {

constexpr std::uint64_t kSlotsPerEntry = 5;

double read_time(CountsSlotReader& reader) noexcept { return std::bit_cast<double>(reader.read_slot()); }

// When the entry got what it needs: the first time of its needed side, the later of both for
// entries that need both. NaN takes no part.
double covered_at(const CoverageEntry& entry) noexcept {
  switch (entry.needs) {
    case NeededSides::InvalidOnly: return entry.first_violated_at;
    case NeededSides::ValidOnly: return entry.first_satisfied_at;
    default: return std::fmax(entry.first_satisfied_at, entry.first_violated_at);
  }
}

// The handle's saturation time after a merge: 0 while the map is not saturated, else the latest
// time a keyword entry got covered (never below 0). Maps without keyword entries keep theirs.
void settle_saturation_time(KeywordMapHandle& handle, const KeywordCoverageMap& map) {
  bool has_keywords = false;
  double latest = 0.0;
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    const CoverageEntry& entry = map.entry(i);
    if (entry.status != TargetStatus::Keyword) continue;
    has_keywords = true;
    const double time = covered_at(entry);
    if (time > latest) latest = time;
  }
  if (!has_keywords) return;
  handle.saturated_at = map.saturated ? latest : 0.0;
}

}  // namespace

std::uint64_t CountsSlotReader::read_slot() noexcept {
  const std::uint64_t slot = next_slot++;
  if (cursor < pairs.size() && pairs[cursor].first == slot) return pairs[cursor++].second;
  return 0;
}

bool CountsSlotReader::has_pair_within(std::uint64_t span) const noexcept {
  if (cursor >= pairs.size()) return false;
  const std::uint64_t slot = pairs[cursor].first;
  return slot < next_slot || slot - next_slot < span;
}

void merge_first_time(double& kept, double time) noexcept {
  if (!std::isfinite(time) || time == 0.0) return;
  if (kept == 0.0 || kept > time) kept = time;
}

void merge_entry_counts(KeywordMapHandle& handle, CountsSlotReader& reader) {
  handle.traced_count = saturating_add(handle.traced_count, reader.read_slot());
  merge_first_time(handle.saturated_at, read_time(reader));

  const std::uint64_t span = kSlotsPerEntry * handle.map->entry_count();
  if (handle.map.is_shared() && !reader.has_pair_within(span)) {
    reader.skip_slots(span);
    return;
  }
  KeywordCoverageMap& map = handle.map.writable();
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    EntryCounts& entry = map.counts(i);
    entry.satisfied = saturating_add(entry.satisfied, reader.read_slot());
    entry.violated = saturating_add(entry.violated, reader.read_slot());
    entry.not_applicable = saturating_add(entry.not_applicable, reader.read_slot());
    merge_first_time(entry.first_satisfied_at, read_time(reader));
    merge_first_time(entry.first_violated_at, read_time(reader));
  }
  map.normalise_dependents();
  if (handle.traced_count == 0) return;
  map.recompute_saturation();
  settle_saturation_time(handle, map);
}

}  // namespace kestrova::coverage
