// The reports' walks over a large table: 2,000 path items with 3 operations each, every operation
// with 3 parameter targets of 40 keyword entries and one response body of 40 entries, and one load
// diagnostic for every fourth path item (plus 500 under paths no item has). Each benchmark reports
// the CPU time of one whole call.
#include <benchmark/benchmark.h>

#include <string>

#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"
#include "reports/diagnostic_groups.h"
#include "reports/operation_reports.h"
#include "reports/statistics.h"
#include "text/media_type.h"

namespace {

using kestrova::coverage::KeywordCoverageMap;
using kestrova::coverage::NeededSides;
using kestrova::coverage::TargetStatus;
using kestrova::openapi::CoverageState;

// With 3 operations per item and 4 keyword maps per operation (3 targets and one body), the table
// holds 6,000 operations, 24,000 maps and 960,000 keyword entries, so a small change to either
// constant moves the build time and memory a lot.
constexpr int kPathItems = 2000;
constexpr int kEntries = 40;

// The seed shifts which entries count as satisfied or violated, so maps built with neighbouring
// seeds differ. With seed 0, entry 1 gets 1 and 1, entry 2 gets 2 and 0, and entry 6 gets 0 and 0.
// The root entry's counts are not set here.
KeywordCoverageMap keyword_map(int seed) {
  KeywordCoverageMap map;
  map.insert_entry("", TargetStatus::Subschema, NeededSides::Both);
  for (int i = 1; i < kEntries; ++i) {
    const std::string key = "/properties/p" + std::to_string(i) + "/type";
    map.insert_entry(key, i % 7 == 0 ? TargetStatus::ExampleData : TargetStatus::Keyword, NeededSides::Both);
    // Counts are addressed by position: i matches the key just inserted because the root entry
    // took position 0 and each key is new. Another insertion before or inside the loop would shift
    // them.
    auto& entry = map.counts(static_cast<std::uint32_t>(i));
    entry.satisfied = static_cast<std::uint64_t>((i + seed) % 3);
    entry.violated = static_cast<std::uint64_t>((i + seed) % 2);
    entry.first_satisfied_at = 1000.0 + i;
    entry.first_violated_at = 1000.5 + i;
  }
  return map;
}

// Built on the first call and then shared read-only by the benchmarks. The object is deliberately
// held through a pointer that is never deleted, so no time goes into tearing down the table at
// exit.
const CoverageState& large_state() {
  static const CoverageState* state = [] {
    auto* s = new CoverageState(kestrova::openapi::new_coverage_state(kPathItems, std::nullopt, std::nullopt));
    const kestrova::http::Method methods[] = {kestrova::http::Method::Get, kestrova::http::Method::Post,
                                              kestrova::http::Method::Delete};
    for (int p = 0; p < kPathItems; ++p) {
      // The paths spread over 50 first segments with 40 items under each, and p in the second
      // segment keeps them distinct: p = 123 gives /r23/items123/{id}.
      const std::string path = "/r" + std::to_string(p % 50) + "/items" + std::to_string(p) + "/{id}";
      auto& item = kestrova::openapi::insert_path_item(*s, path);
      for (int m = 0; m < 3; ++m) {
        auto* operation = kestrova::openapi::add_operation_slot(item, methods[m]);
        operation->hits = static_cast<std::uint64_t>(p % 3);
        operation->first_hit = 1000.0 + p;
        for (int t = 0; t < 3; ++t) {
          auto& target = operation->targets.emplace_back();
          target.name = "q" + std::to_string(t);
          // The seed p + t gives the three targets of one operation different counts.
          target.coverage.map = kestrova::coverage::SharedKeywordMap(keyword_map(p + t));
          target.coverage.traced_count = static_cast<std::uint64_t>(t);
        }
        auto& response = operation->responses.emplace_back();
        response.status = kestrova::openapi::StatusPattern::from_text("200");
        response.hits = static_cast<std::uint32_t>(p % 2);
        auto& body = response.bodies.emplace_back();
        body.media_type = *kestrova::text::parse_media_type("application/json");
        body.coverage.map = kestrova::coverage::SharedKeywordMap(keyword_map(p));
      }
      if (p % 4 == 0) {
        s->diagnostics.push_back({path, {std::nullopt, kestrova::openapi::MissingField{"responses"}},
                                  kestrova::http::Method::Get});
      }
    }
    // No item path starts with "/gone", so these 500 match no path item; with the 500 filed above,
    // half of the 1,000 diagnostics do.
    for (int i = 0; i < 500; ++i) {
      s->diagnostics.push_back({"/gone" + std::to_string(i), {std::nullopt, kestrova::openapi::MissingField{"x"}},
                                kestrova::http::Method::None});
    }
    return s;
  }();
  return *state;
}

void BM_CollectDiagnostics(benchmark::State& bench) {
  // Fetched before the loop so that building the table, if this is the first use, stays out of the
  // measured time.
  const CoverageState& state = large_state();
  for (auto _ : bench) benchmark::DoNotOptimize(kestrova::reports::collect_diagnostics(state));
}
BENCHMARK(BM_CollectDiagnostics)->Unit(benchmark::kMillisecond);

void BM_RenderDiagnostics(benchmark::State& bench) {
  // Collected once outside the loop, which leaves only the rendering to be timed.
  const auto diagnostics = kestrova::reports::collect_diagnostics(large_state());
  for (auto _ : bench) benchmark::DoNotOptimize(kestrova::reports::render_diagnostics(diagnostics));
}
BENCHMARK(BM_RenderDiagnostics)->Unit(benchmark::kMillisecond);

void BM_ComputeStatistics(benchmark::State& bench) {
  const CoverageState& state = large_state();
  for (auto _ : bench) {
    // The unmeasurable operations are collected anew in each iteration, so the figure covers that
    // walk as well as the statistics.
    benchmark::DoNotOptimize(
        kestrova::reports::compute_statistics(state.operations, kestrova::reports::collect_unmeasurable_operations(state)));
  }
}
BENCHMARK(BM_ComputeStatistics)->Unit(benchmark::kMillisecond);

void BM_BuildOperationReports(benchmark::State& bench) {
  const CoverageState& state = large_state();
  for (auto _ : bench) benchmark::DoNotOptimize(kestrova::reports::build_operation_reports(state));
}
BENCHMARK(BM_BuildOperationReports)->Unit(benchmark::kMillisecond);

}  // namespace
