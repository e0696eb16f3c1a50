/*
 * Turns the bitmap of ids recorded under one label into a coverage summary, with covered figures
 * from the bitmap and totals from the statistics of the whole description. label_coverage steps
 * through the operation values at the low end of the bitmap, and for each measurable operation
 * count_operation and count_target count what the label hit. Response-side keywords are counted
 * apart, by intersecting the label's bitmap with one that response_keyword_bits builds once and
 * keeps in the state. The percentages are filled in last, since they need the finished counts.
 */
#include "reports/label_coverage.h"

#include <cstdint>
#include <limits>

#include <roaring/roaring.hh>

#include "core/internal_error.h"
#include "openapi/model/operation_iteration.h"
#include "reports/entry_classes.h"

namespace kestrova::reports {
namespace {

using openapi::LabelBitmap;

constexpr std::uint64_t kMaxValue = std::numeric_limits<std::uint32_t>::max();

// The range test must come before the cast: 2^32 + 4 would otherwise wrap to 4 and read the bit of
// another id.
bool holds(const LabelBitmap& bitmap, std::uint64_t value) noexcept {
  return value <= kMaxValue && bitmap.contains(static_cast<std::uint32_t>(value));
}
bool hit(const LabelBitmap& bitmap, std::uint64_t id) noexcept { return holds(bitmap, 2 * id); }
bool violated(const LabelBitmap& bitmap, std::uint64_t id) noexcept { return holds(bitmap, 2 * id + 1); }

const LabelBitmap& response_keyword_bits(openapi::CoverageState& state) {
  // The cached bitmap is returned as it is, so operations added after the first call are not in it
  // unless the cache is reset.
  if (state.response_keyword_bits) return *state.response_keyword_bits;
  LabelBitmap bits;
  auto add_response = [&](const openapi::ResponseCoverage& response) {
    for (const openapi::ResponseBodyCoverage& body : response.bodies) {
      const std::uint64_t base = body.coverage.entry_id_base;
      if (base == openapi::kNoEntryId) continue;
      const coverage::KeywordCoverageMap& map = *body.coverage.map;
      for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
        if (!is_response_keyword(map.key(i), map.entry(i))) continue;
        const std::uint64_t value = 2 * (base + i);
        // Both values of an entry go in or neither does; the last id that fits is 2147483647,
        // whose odd value is the largest 32-bit number.
        if (value + 1 > kMaxValue) continue;
        bits.add(static_cast<std::uint32_t>(value));
        bits.add(static_cast<std::uint32_t>(value + 1));
      }
    }
  };
  for (auto entry = state.operations.begin(); entry != state.operations.end(); ++entry) {
    openapi::ConstOperationCursor cursor(entry->second);
    while (auto step = cursor.next_operation()) {
      for (const openapi::ResponseCoverage& response : step->operation.responses) add_response(response);
      if (step->operation.has_default_response) add_response(step->operation.default_response);
    }
  }
  return state.response_keyword_bits.emplace(std::move(bits));
}

struct LabelCounts {
  std::uint64_t operations = 0;
  std::uint64_t parameters = 0;
  std::uint64_t partial_parameters = 0;
  std::uint64_t keywords = 0;
  std::uint64_t partial_keywords = 0;
  std::uint64_t examples = 0;
  std::uint64_t responses = 0;
};

void count_target(const LabelBitmap& bitmap, const coverage::KeywordMapHandle& target, LabelCounts& counts) {
  const coverage::KeywordCoverageMap& map = *target.map;
  // The target owns the n ids from its base on: base 10 with 3 entries has the values 20 to 25.
  const std::uint64_t base = target.entry_id_base;
  const std::uint64_t n = map.entry_count();
  if (n == 0 || base == openapi::kNoEntryId) return;
  // One count over the target's range before any entry is looked at.
  if (roaring_bitmap_range_cardinality(&bitmap.bits().roaring, 2 * base, 2 * (base + n)) == 0) return;
  std::uint64_t counted = 0;
  std::uint64_t full = 0;
  std::uint64_t partial = 0;
  bool valid_seen = false;
  bool invalid_seen = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Works on a copy whose two counts are replaced by the label's bits. The classification then
    // judges the entry by this label's traffic, and the state's own counts stay as they are.
    coverage::CoverageEntry entry = map.entry(i);
    entry.satisfied = hit(bitmap, base + i) ? 1 : 0;
    entry.violated = violated(bitmap, base + i) ? 1 : 0;
    const RequestEntryClass c = classify_request_entry(map.key(i), entry);
    switch (c.role) {
      case RequestEntryRole::Keyword:
        ++counted;
        if (c.full) {
          ++full;
        } else if (c.touched) {
          ++partial;
        }
        break;
      case RequestEntryRole::Example:
        if (c.touched) ++counts.examples;
        break;
      case RequestEntryRole::Root:
        valid_seen = entry.satisfied != 0;
        invalid_seen = entry.violated != 0;
        break;
      default: break;
    }
  }
  counts.keywords += full;
  counts.partial_keywords += partial;
  // Without a hit on the root entry the target counts neither as covered nor as partial, though
  // its keyword figures have already been added.
  if (!valid_seen && !invalid_seen) return;
  // A target without keywords has 0 == 0 and counts as fully covered once its root was seen.
  if (full == counted) {
    ++counts.parameters;
  } else {
    ++counts.partial_parameters;
  }
}

void count_operation(const LabelBitmap& bitmap, const openapi::OperationCoverage& operation, LabelCounts& counts) {
  for (const openapi::RequestPartCoverage& target : operation.targets) count_target(bitmap, target.coverage, counts);
  for (const openapi::ResponseCoverage& response : operation.responses) {
    if (hit(bitmap, response.entry_id)) ++counts.responses;
  }
  if (operation.has_default_response && hit(bitmap, operation.default_response.entry_id)) ++counts.responses;
  if (hit(bitmap, operation.entry_id)) ++counts.operations;
}

}  // namespace

std::pair<std::string_view, CoverageSummary> label_coverage(std::string_view name, const LabelBitmap& bitmap,
                                                            openapi::CoverageState& state,
                                                            const UnmeasurableOperations& unmeasurable,
                                                            const CoverageStatistics& statistics) {
  const openapi::OperationIndex& index = state.operation_index;
  core::check_invariant(index.operations.size() <= kMaxValue, "operation count fits in u32");
  // Operation ids run from 0, so with 3 operations their values are 0 to 5. The iterator ascends,
  // and the first value at or above the limit ends the walk.
  const std::uint64_t limit = 2 * static_cast<std::uint64_t>(index.operations.size());

  LabelCounts counts;
  roaring_uint32_iterator_t it;
  roaring_init_iterator(&bitmap.bits().roaring, &it);
  while (it.has_value && it.current_value < limit) {
    // Both values of an operation lead to the same index: 6 and 7 give 3.
    const std::uint32_t k = it.current_value / 2;
    const openapi::IndexedOperation& indexed = index.operations[k];
    core::check_invariant(indexed.path_item < state.operations.size(), "operation ids point into the map");
    const auto item = state.operations.begin() + static_cast<std::ptrdiff_t>(indexed.path_item);
    if (unmeasurable.empty() || !unmeasurable.contains({item->first, indexed.method})) {
      const openapi::OperationCoverage* operation = operation_for_method(item->second, indexed.method);
      core::check_invariant(operation != nullptr, "operation ids point into the map");
      count_operation(bitmap, *operation, counts);
    }
    // Each operation once, even when both of its values are present.
    if (2 * static_cast<std::uint64_t>(k) + 2 >= limit) break;
    // Jumps past the odd value of this operation: after index 3 the search goes on from 8.
    roaring_move_uint32_iterator_equalorlarger(&it, 2 * k + 2);
  }

  const Roaring common = bitmap.bits() & response_keyword_bits(state).bits();
  std::uint64_t reached = 0;
  std::uint64_t violated_count = 0;
  for (const std::uint32_t value : common) {
    if ((value & 1) != 0) ++violated_count;
    // An entry is reached once, by its even value or by its odd value if the even one is missing.
    // The values 20, 21 and 25 give 2 reached and 2 violated.
    if ((value & 1) == 0 || !common.contains(value - 1)) ++reached;
  }

  CoverageSummary summary;
  summary.operations = {counts.operations, statistics.operations.total, std::nullopt};
  summary.parameters = {counts.parameters, counts.partial_parameters, statistics.parameters.total, std::nullopt};
  summary.keywords = {counts.keywords, counts.partial_keywords, statistics.keywords.total, std::nullopt};
  summary.examples = {counts.examples, statistics.examples.total, std::nullopt};
  summary.responses = {counts.responses, statistics.responses.total, std::nullopt};
  summary.response_keywords = {reached, violated_count, statistics.response_keywords.total, std::nullopt};
  complete_summary(summary);
  return {name, summary};
}

void complete_summary(CoverageSummary& summary) noexcept {
  complete_group(summary.operations);
  complete_group(summary.parameters);
  complete_group(summary.keywords);
  complete_group(summary.examples);
  complete_group(summary.responses);
  complete_group(summary.response_keywords);
}

}  // namespace kestrova::reports
