// The model walks the table once for the operation reports and sums the measurable ones; the label
// summaries need the statistics of the whole table, so they are computed only when labels exist.
#include "reports/report_model.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "coverage/keyword_map.h"
#include "openapi/model/operation_iteration.h"
#include "reports/product.h"
#include "reports/statistics.h"
#include "reports/unmatched_listing.h"

namespace kestrova::reports {
namespace {

using coverage::saturating_add;

// A sum that would overflow stays at the largest value instead of wrapping to a small one.
void add(std::uint64_t& sum, std::uint64_t amount) noexcept { sum = saturating_add(sum, amount); }

// The percent is left alone here and in the two functions below: percentages of different totals
// cannot be added.
void add_partial(PartialGroup& sum, const PartialGroup& group) noexcept {
  add(sum.covered, group.covered);
  add(sum.partial, group.partial);
  add(sum.total, group.total);
}
void add_count(CountGroup& sum, const CountGroup& group) noexcept {
  add(sum.covered, group.covered);
  add(sum.total, group.total);
}
void add_reach(ReachGroup& sum, const ReachGroup& group) noexcept {
  add(sum.reached, group.reached);
  add(sum.violated, group.violated);
  add(sum.total, group.total);
}

}  // namespace

std::string format_generated_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  // Rounds down, not toward zero, so the fraction is not negative before 1970 either: -0.25 s
  // becomes second -1 plus 750 000 000 ns, written 1969-12-31T23:59:59.75Z.
  auto seconds_part = floor<seconds>(since_epoch);
  const auto nanos = (since_epoch - seconds_part).count();  // 0 to 999 999 999
  const sys_days day = floor<days>(sys_seconds(seconds_part));
  const year_month_day date(day);
  const hh_mm_ss clock(sys_seconds(seconds_part) - day);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  if (nanos != 0) {
    // Padding to nine digits keeps the leading zeros: 5 000 000 ns gives "005000000", then "005";
    // unpadded it would read as half a second. The trimming loop ends because a nonzero count has
    // a nonzero digit.
    std::string fraction = fmt::format("{:09}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    text += '.';
    text += fraction;
  }
  text += 'Z';
  return text;
}

CoverageReport build_report_model(openapi::CoverageState& state) {
  CoverageReport report;
  report.schema_uri = kReportSchemaUri;
  report.version = kReportFormatVersion;
  report.kestrova_version = product_version();

  // The same set serves the overall sums and the label summaries below, so both work from one
  // choice of operations to leave out.
  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(state);
  CoverageSummary& summary = report.summary;
  for (const auto& [key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      // The reference is good only until the next emplace_back, which may move the vector's
      // elements, so it is used within this step alone.
      OperationReport& operation =
          report.operations.emplace_back(build_operation_report(http::method_name(step->method), key, step->operation));
      // The report is already in the list at this point, so an unmeasurable operation is still
      // shown and is missing from the sums only.
      if (!unmeasurable.empty() && unmeasurable.contains({std::string_view(key), step->method})) continue;
      add(summary.operations.total, 1);
      if (step->operation.hits > 0) add(summary.operations.covered, 1);
      add_partial(summary.parameters, operation.coverage.parameters);
      add_partial(summary.keywords, operation.coverage.keywords);
      add_count(summary.examples, operation.coverage.examples);
      add_count(summary.responses, operation.coverage.responses);
      add_reach(summary.response_keywords, operation.coverage.response_keywords);
    }
  }
  // Has to follow the loop, since it works on the finished sums.
  complete_summary(summary);

  if (state.location) report.schema_location = *state.location;
  report.generated_at = format_generated_at(std::chrono::system_clock::now());

  if (!state.labels.labels.empty()) {
    const CoverageStatistics statistics = compute_statistics(state.operations, unmeasurable);
    for (const auto& [name, bitmap] : state.labels.labels) {
      report.labels.push_back(label_coverage(name, bitmap, state, unmeasurable, statistics));
    }
    // The report promises labels ascending by name, so the order of the state's own container is
    // not relied on.
    std::stable_sort(report.labels.begin(), report.labels.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  report.diagnostics = collect_diagnostics(state);
  report.unmatched = list_unmatched_requests(state.unmatched);
  report.unmatched_overflow = state.unmatched.overflow();
  report.dropped_requests = state.dropped_requests;
  return report;
}

}  // namespace kestrova::reports
