/*
 * Walks the recorded coverage of every operation and turns what is still unreached into two sorted
 * lists. The gap list starts from a base record with method and path, which is copied and refined
 * for the operation, its responses and then its parameters and bodies. The keyword list goes
 * straight to the targets' keyword maps. Both lists ask uncovered_state about each map entry they
 * take as a keyword, so they agree on which keywords are still open. The state is only read, and
 * sorting comes last, once the walk has collected everything.
 */
#include "reports/coverage_gaps.h"

#include <algorithm>

#include "openapi/model/operation_iteration.h"
#include "reports/statistics.h"
#include "validator/referencing/pointer.h"

namespace kestrova::reports {

namespace {

using coverage::NeededSides;
using coverage::TargetStatus;

// A request body is named by its media type: the one it was declared for (OpenAPI 3), or the one a
// Swagger 2.0 body parameter consumes rather than the parameter's name.
std::string_view target_name(const openapi::RequestPartCoverage& target) noexcept {
  if (target.location == openapi::ParameterLocation::Body && target.body) return target.body->media_type;
  return target.name;
}

// KeywordMiss is returned after the switch rather than inside it, so the function has a value to
// return on every path.
CoverageGapKind gap_kind(UncoveredState state) noexcept {
  switch (state) {
    case UncoveredState::NeedsInvalid: return CoverageGapKind::KeywordNeedsInvalid;
    case UncoveredState::NeedsValid: return CoverageGapKind::KeywordNeedsValid;
    case UncoveredState::Miss: break;
  }
  return CoverageGapKind::KeywordMiss;
}

// The map key of an example entry serves as a JSON pointer into the target's schema. The value
// found is copied, so the gap keeps it without pointing into the schema; without a schema, or when
// the pointer leads nowhere, the gap is still reported but has no example.
std::optional<json::Value> example_at(const openapi::RequestPartCoverage& target, std::string_view pointer) {
  if (!target.schema) return std::nullopt;
  const json::Value* found = validator::referencing::resolve_pointer(target.schema->value(), pointer);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// `operation_gap` supplies method and path. Its kind is irrelevant here, since each gap gets its
// own kind before it is added.
void target_gaps(std::vector<CoverageGap>& gaps, const CoverageGap& operation_gap,
                 const openapi::RequestPartCoverage& target) {
  CoverageGap base = operation_gap;
  base.location = target.location;
  base.parameter = target_name(target);
  // A target that was never traced gives one gap for the whole parameter or body. Returning here
  // keeps its keywords and examples from being listed one by one as well.
  if (target.coverage.traced_count == 0) {
    base.kind = CoverageGapKind::ParameterUncovered;
    gaps.push_back(std::move(base));
    return;
  }
  const coverage::KeywordCoverageMap& map = target.coverage.map.get();
  for (std::uint32_t index = 0; index < map.entry_count(); ++index) {
    const coverage::CoverageEntry& entry = map.entry(index);
    const std::string_view key = map.key(index);
    // Examples are settled before the keyword test, because uncovered_state answers nothing for
    // them and an unseen example would otherwise vanish from the list.
    if (entry.status == TargetStatus::ExampleData) {
      if (entry.satisfied > 0) continue;
      CoverageGap gap = base;
      gap.kind = CoverageGapKind::ExampleUnseen;
      gap.example = example_at(target, key);
      gaps.push_back(std::move(gap));
      continue;
    }
    const std::optional<UncoveredState> state = uncovered_state(key, entry);
    if (!state) continue;
    CoverageGap gap = base;
    gap.kind = gap_kind(*state);
    gap.schema_path = key;
    gap.needs = entry.needs;
    gaps.push_back(std::move(gap));
  }
}

void operation_gaps(std::vector<CoverageGap>& gaps, std::string_view path_key, http::Method method,
                    const openapi::OperationCoverage& operation) {
  CoverageGap base;
  base.method = method;
  base.path = path_key;
  // The base is copied, not moved, because it is used again below. There is no return either: an
  // operation never hit also lists its responses and parameters as gaps.
  if (operation.hits == 0) {
    base.kind = CoverageGapKind::OperationUnseen;
    gaps.push_back(base);
  }
  base.kind = CoverageGapKind::ResponseUncovered;
  for (const openapi::ResponseCoverage& response : operation.responses) {
    if (response.hits != 0) continue;
    CoverageGap gap = base;
    gap.status_code = openapi::status_pattern_text(response.status);
    gaps.push_back(std::move(gap));
  }
  // The default response is kept apart from `responses`, so it needs its own check; the flag tells
  // a declared default with no hits from one that does not exist.
  if (operation.has_default_response && operation.default_response.hits == 0) {
    CoverageGap gap = base;
    gap.status_code = "default";
    gaps.push_back(std::move(gap));
  }
  for (const openapi::RequestPartCoverage& target : operation.targets) target_gaps(gaps, base, target);
}

}  // namespace

// Compares the outcomes seen with the sides the entry needs. With satisfied 3 and violated 0, an
// entry that needs both sides gives NeedsInvalid, while a ValidOnly entry is done and gives
// nothing. With neither outcome seen the answer is Miss, whatever the entry needs.
std::optional<UncoveredState> uncovered_state(std::string_view key, const coverage::CoverageEntry& entry) noexcept {
  if (entry.status != TargetStatus::Keyword || key.empty() || key == "/$ref") return std::nullopt;
  const bool satisfied = entry.satisfied > 0;
  const bool violated = entry.violated > 0;
  if (satisfied && violated) return std::nullopt;
  if (satisfied) {
    if (entry.needs == NeededSides::ValidOnly) return std::nullopt;
    return UncoveredState::NeedsInvalid;
  }
  if (violated) {
    if (entry.needs == NeededSides::InvalidOnly) return std::nullopt;
    return UncoveredState::NeedsValid;
  }
  return UncoveredState::Miss;
}

std::vector<CoverageGap> collect_coverage_gaps(const openapi::CoverageState& state) {
  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(state);
  std::vector<CoverageGap> gaps;
  for (const auto& [path_key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      // The empty test comes first so that no lookup is made when there is nothing to leave out.
      if (!unmeasurable.empty() && unmeasurable.contains({std::string_view(path_key), step->method})) continue;
      operation_gaps(gaps, path_key, step->method, step->operation);
    }
  }
  // Gaps with equal keys stay in the order of the walk, so the same state gives the same list.
  std::stable_sort(gaps.begin(), gaps.end(), [](const CoverageGap& a, const CoverageGap& b) {
    return coverage_gap_key(a) < coverage_gap_key(b);
  });
  return gaps;
}

std::vector<UncoveredKeyword> collect_uncovered_keywords(const openapi::CoverageState& state) {
  std::vector<UncoveredKeyword> keywords;
  for (const auto& [path_key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      const std::string_view method = http::reported_method_name(static_cast<std::uint8_t>(step->method));
      // Unlike the gap list, this walk has no shortcut for a target that was never traced: its
      // keywords are examined one by one like those of any other.
      for (const openapi::RequestPartCoverage& target : step->operation.targets) {
        const coverage::KeywordCoverageMap& map = target.coverage.map.get();
        for (std::uint32_t index = 0; index < map.entry_count(); ++index) {
          const coverage::CoverageEntry& entry = map.entry(index);
          const std::string_view key = map.key(index);
          const std::optional<UncoveredState> uncovered = uncovered_state(key, entry);
          if (!uncovered) continue;
          keywords.push_back(UncoveredKeyword{method, path_key, std::string(target_name(target)), std::string(key), target.location,
                                              *uncovered, entry.needs});
        }
      }
    }
  }
  std::stable_sort(keywords.begin(), keywords.end(), compare_uncovered_keywords);
  return keywords;
}

}  // namespace kestrova::reports
