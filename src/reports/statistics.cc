// One walk over the table fills every figure; the timelines are collected unsorted and normalised
// once at the end. The unmeasurable set is probed only when it is not empty.
#include "reports/statistics.h"

#include "openapi/model/operation_iteration.h"
#include "reports/entry_classes.h"

namespace kestrova::reports {

namespace {

using coverage::saturating_add;

// Counters go through saturating_add instead of ++, so an amount taken from the data can be added
// the same way as a single step.
void add(std::uint64_t& counter, std::uint64_t amount = 1) { counter = saturating_add(counter, amount); }

// A time of 0.0 means that no time is known, so no point is added. The callers count the item
// separately, which means a total can be higher than the number of points in its timeline.
void note_time(std::vector<TimelinePoint>& timeline, double time) {
  if (time != 0.0) timeline.push_back(TimelinePoint{time, 1});
}

// Walks the target's map once, feeding the keyword and example figures directly, while local
// tallies decide at the end how the target itself counts as one parameter.
void add_request_target(CoverageStatistics& s, const openapi::RequestPartCoverage& target) {
  add(s.parameters.total);
  const coverage::KeywordCoverageMap& map = target.coverage.map.get();
  // These two are per target, unlike s.keywords, which accumulates over the whole table.
  std::uint64_t counted = 0;
  std::uint64_t full = 0;
  bool valid_seen = false;
  bool invalid_seen = false;
  for (std::uint32_t index = 0; index < map.entry_count(); ++index) {
    const coverage::CoverageEntry& entry = map.entry(index);
    const RequestEntryClass c = classify_request_entry(map.key(index), entry);
    switch (c.role) {
      case RequestEntryRole::Keyword:
        add(s.keywords.total);
        ++counted;
        // Positive and negative are independent: a keyword that was both satisfied and violated
        // adds one to each.
        if (entry.satisfied > 0) add(s.keywords.positive);
        if (entry.violated > 0) add(s.keywords.negative);
        // Full and partial exclude each other, so total minus both leaves the keywords that were
        // not touched.
        if (c.full) {
          add(s.keywords.full);
          ++full;
          note_time(s.keywords.timeline, keyword_covered_time(entry));
        } else if (c.touched) {
          add(s.keywords.partial);
        }
        break;
      case RequestEntryRole::Example:
        add(s.examples.total);
        if (c.touched) {
          add(s.examples.seen);
          note_time(s.examples.timeline, entry.first_satisfied_at);
        }
        break;
      case RequestEntryRole::Root:
        // The flags are or-ed over the root entries, so a target adds at most one to positive and
        // one to negative, whatever its hit counts.
        valid_seen = valid_seen || entry.satisfied > 0;
        invalid_seen = invalid_seen || entry.violated > 0;
        break;
      default: break;
    }
  }
  // A whole target counts as reached by the outcomes of its root schema.
  if (valid_seen) add(s.parameters.positive);
  if (invalid_seen) add(s.parameters.negative);
  // With 5 keywords of which 3 are full, a reached target is partial. With no keywords, 0 == 0
  // makes it full as soon as its root has an outcome. A target with no root outcome appears only
  // in the total.
  if (valid_seen || invalid_seen) add(full == counted ? s.parameters.full : s.parameters.partial);
  if (full == counted) note_time(s.parameters.timeline, target.coverage.saturated_at);
}

void add_response(CoverageStatistics& s, const openapi::ResponseCoverage& response) {
  add(s.responses.total);
  openapi::add_elapsed(s.responses.elapsed_total_seconds, response.elapsed_total);
  // Seen counts responses, not hits: 40 hits on one response still add 1.
  if (response.hits > 0) {
    add(s.responses.seen);
    note_time(s.responses.timeline, response.first_hit_at);
  }
}

// Reached needs either outcome, so violated is a subset of it: an entry with satisfied 0 and
// violated 3 adds one to both. No times are noted here.
void add_response_keywords(CoverageStatistics& s, const openapi::ResponseCoverage& response) {
  for (const openapi::ResponseBodyCoverage& body : response.bodies) {
    const coverage::KeywordCoverageMap& map = body.coverage.map.get();
    for (std::uint32_t index = 0; index < map.entry_count(); ++index) {
      const coverage::CoverageEntry& entry = map.entry(index);
      if (!is_response_keyword(map.key(index), entry)) continue;
      add(s.response_keywords.total);
      if (entry.satisfied > 0 || entry.violated > 0) add(s.response_keywords.reached);
      if (entry.violated > 0) add(s.response_keywords.violated);
    }
  }
}

}  // namespace

std::string_view coverage_dimension_name(CoverageDimension dimension) noexcept {
  switch (dimension) {
    case CoverageDimension::Operations: return "operations";
    case CoverageDimension::Parameters: return "parameters";
    case CoverageDimension::Keywords: return "keywords";
    case CoverageDimension::Examples: return "examples";
    case CoverageDimension::Responses: return "responses";
    // Leaving the switch here gives the function a return on every path without a default label,
    // so a compiler can still warn about an unhandled enumerator.
    case CoverageDimension::ResponseKeywords: break;
  }
  return "response_keywords";
}

// What counts as covered differs by dimension: parameters and keywords must be full, partial ones
// adding nothing, while a response keyword only has to be reached.
CoveredTotal dimension_figures(const CoverageStatistics& s, CoverageDimension dimension) noexcept {
  switch (dimension) {
    case CoverageDimension::Operations: return {s.operations.seen, s.operations.total};
    case CoverageDimension::Parameters: return {s.parameters.full, s.parameters.total};
    case CoverageDimension::Keywords: return {s.keywords.full, s.keywords.total};
    case CoverageDimension::Examples: return {s.examples.seen, s.examples.total};
    case CoverageDimension::Responses: return {s.responses.seen, s.responses.total};
    case CoverageDimension::ResponseKeywords: break;
  }
  return {s.response_keywords.reached, s.response_keywords.total};
}

std::optional<double> dimension_percentage(CoveredTotal figures) noexcept {
  // An empty dimension has no percentage, which is distinct from 0 percent and avoids dividing by
  // zero. Otherwise 3 of 8 gives 300 / 8 = 37.5.
  if (figures.total == 0) return std::nullopt;
  return static_cast<double>(figures.covered) * 100.0 / static_cast<double>(figures.total);
}

std::vector<ThresholdResult> missed_thresholds(const CoverageStatistics& statistics, const ThresholdMinimums& minimums) {
  std::vector<ThresholdResult> missed;
  // The index is shared: minimums[i] belongs to kCoverageDimensions[i], so both must keep the same
  // order.
  for (std::size_t i = 0; i < std::size(kCoverageDimensions); ++i) {
    const CoverageDimension dimension = kCoverageDimensions[i];
    const std::optional<double> actual = dimension_percentage(dimension_figures(statistics, dimension));
    // A dimension with nothing to cover, or with no minimum set, cannot be missed.
    if (!actual || !minimums[i]) continue;
    // The comparison is strict and unrounded: at 37.5 percent a minimum of 37.5 is met and one of
    // 38 is missed.
    if (*minimums[i] > *actual) missed.push_back(ThresholdResult{dimension, actual, *minimums[i]});
  }
  return missed;
}

UnmeasurableOperations collect_unmeasurable_operations(const openapi::CoverageState& state) {
  // The only error diagnostics of kind unroutable are the collector's own, one per path item whose key
  // the router refused; reading those keys directly gives the same set without collecting every other
  // diagnostic of the state.
  UnmeasurableOperations set;
  for (const std::string& refused : state.unreadable_templates) {
    const auto index = openapi::find_path_item(state.operations, refused);
    if (!index) continue;
    const auto& [key_text, item] = state.operations.values_container()[*index];
    // The set is keyed by the table's own key, the text compute_statistics looks up, and not by
    // the refused template.
    const std::string_view key = key_text;
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      // An operation with recorded hits stays measurable even under a refused path.
      if (step->operation.hits == 0) set.emplace(key, step->method);
    }
  }
  return set;
}

CoverageStatistics compute_statistics(const openapi::OperationTable& table, const UnmeasurableOperations& unmeasurable) {
  CoverageStatistics s;
  for (const auto& [key, item] : table) {
    const std::string_view path = key;
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      const openapi::OperationCoverage& operation = step->operation;
      // This must come before any figure is added, so that a skipped operation leaves the totals
      // too: 10 operations with 2 in the set give a total of 8.
      if (!unmeasurable.empty() && unmeasurable.contains({path, step->method})) continue;
      for (const openapi::RequestPartCoverage& target : operation.targets) add_request_target(s, target);
      for (const openapi::ResponseCoverage& response : operation.responses) add_response(s, response);
      // The default response is stored apart from the list, so it needs its own call here and
      // again for the keywords below. Two listed responses and a default add 3 to the total.
      if (operation.has_default_response) add_response(s, operation.default_response);
      if (operation.hits > 0) {
        add(s.operations.seen);
        note_time(s.operations.timeline, operation.first_hit);
      }
      add(s.operations.total);
      for (const openapi::ResponseCoverage& response : operation.responses) add_response_keywords(s, response);
      if (operation.has_default_response) add_response_keywords(s, operation.default_response);
    }
  }
  // Points arrive in table order, not time order, so this has to wait until the walk is finished.
  normalize_timeline(s.operations.timeline);
  normalize_timeline(s.parameters.timeline);
  normalize_timeline(s.keywords.timeline);
  normalize_timeline(s.examples.timeline);
  normalize_timeline(s.responses.timeline);
  return s;
}

}  // namespace kestrova::reports
