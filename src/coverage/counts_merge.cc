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

// The time `ahead` slots after the reader's next one, without reading up to it: the first-satisfied
// time of an entry, two slots after its satisfied count, decides how a dependent's counts add.
double read_time_after(const CountsSlotReader& reader, std::uint64_t ahead) noexcept {
  const std::uint64_t slot = reader.next_slot + ahead;
  for (std::size_t at = reader.cursor; at < reader.pairs.size() && reader.pairs[at].first <= slot; ++at) {
    if (reader.pairs[at].first == slot) return std::bit_cast<double>(reader.pairs[at].second);
  }
  return 0.0;
}

bool is_time(double time) noexcept { return std::isfinite(time) && time != 0.0; }

// A dependent's counts, kept and recorded: the own outcomes of both add up, and the mark counts
// once, when the side that satisfied the entry first began with one (a tie in time: when either
// did).
void merge_dependent(KeywordCoverageMap& map, std::uint32_t index, EntryCounts& entry, std::uint64_t recorded,
                     double recorded_at, bool recorded_marked) {
  const bool kept_marked = entry.satisfied != 0 && map.is_marked_first(index);
  recorded_marked = recorded_marked && recorded != 0;
  bool marked = false;
  if (entry.satisfied == 0) {
    marked = recorded_marked;
  } else if (recorded == 0) {
    marked = kept_marked;
  } else {
    const double kept_at = entry.first_satisfied_at;
    const bool recorded_first = is_time(recorded_at) && (!is_time(kept_at) || recorded_at < kept_at);
    const bool kept_first = is_time(kept_at) && (!is_time(recorded_at) || kept_at < recorded_at);
    marked = recorded_first ? recorded_marked : kept_first ? kept_marked : (kept_marked || recorded_marked);
  }
  const std::uint64_t own = saturating_add(entry.satisfied - (kept_marked ? 1 : 0), recorded - (recorded_marked ? 1 : 0));
  entry.satisfied = saturating_add(own, marked ? 1 : 0);
  map.set_marked_first(index, marked);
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

void merge_entry_counts(KeywordMapHandle& handle, CountsSlotReader& reader, RecordMarks marks) {
  handle.traced_count = saturating_add(handle.traced_count, reader.read_slot());
  merge_first_time(handle.saturated_at, read_time(reader));

  const std::uint64_t span = kSlotsPerEntry * handle.map->entry_count();
  if (handle.map.is_shared() && !reader.has_pair_within(span)) {
    reader.skip_slots(span);
    return;
  }
  KeywordCoverageMap& map = handle.map.writable();
  std::vector<bool> dependent;
  if (!marks.unknown) {
    dependent.assign(map.entry_count(), false);
    for (const DependentLink& link : map.build_dependents_index()) dependent[link.dependent] = true;
  }
  std::size_t next_mark = 0;
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    EntryCounts& entry = map.counts(i);
    const std::uint64_t satisfied = reader.read_slot();
    const double satisfied_at = read_time_after(reader, 2);
    if (!marks.unknown && dependent[i]) {
      const bool record_marked = next_mark < marks.marked_first.size() && marks.marked_first[next_mark] == i;
      if (record_marked) ++next_mark;
      merge_dependent(map, i, entry, satisfied, satisfied_at, record_marked);
    } else {
      entry.satisfied = saturating_add(entry.satisfied, satisfied);
    }
    entry.violated = saturating_add(entry.violated, reader.read_slot());
    entry.not_applicable = saturating_add(entry.not_applicable, reader.read_slot());
    merge_first_time(entry.first_satisfied_at, read_time(reader));
    merge_first_time(entry.first_violated_at, read_time(reader));
  }
  if (marks.unknown) map.normalise_dependents();
  if (handle.traced_count == 0) return;
  map.recompute_saturation();
  settle_saturation_time(handle, map);
}

}  // namespace kestrova::coverage
