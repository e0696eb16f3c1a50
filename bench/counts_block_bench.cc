// Merging at the end of a parallel run: 8 workers' counts blocks of a 1,000-operation description
// (500 path items with GET and POST, each operation with 2 parameter targets of 20 keyword entries,
// a "200" response with a body of 20 entries and a default response) added into the coordinator's
// map. Every worker touched every operation with different counts. One iteration merges all eight.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "map/counts_block.h"
#include "openapi/model/labels.h"
#include "openapi/model/operation_index.h"
#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"
#include "text/media_type.h"

namespace {

using kestrova::coverage::KeywordCoverageMap;
using kestrova::coverage::NeededSides;
using kestrova::coverage::TargetStatus;
using kestrova::openapi::CoverageState;

constexpr int kPathItems = 500;
constexpr int kEntries = 20;
constexpr int kWorkers = 8;

KeywordCoverageMap keyword_map(int seed, bool counted = true) {
  KeywordCoverageMap map;
  for (int i = 0; i < kEntries; ++i) {
    const std::string key = "/properties/p" + std::to_string(i) + "/type";
    map.insert_entry(key, TargetStatus::Keyword, NeededSides::Both);
    if (!counted) continue;
    auto& entry = map.counts(static_cast<std::uint32_t>(i));
    entry.satisfied = static_cast<std::uint64_t>((i + seed) % 3);
    entry.violated = static_cast<std::uint64_t>((i + seed) % 2);
    entry.first_satisfied_at = entry.satisfied != 0 ? 1000.0 + i + seed : 0.0;
    entry.first_violated_at = entry.violated != 0 ? 1000.5 + i + seed : 0.0;
  }
  return map;
}

// The description's map; with `worker` >= 0 also that worker's counts: of every operation, or with
// `split` only of the operations of every eighth path item (tests divided among the workers).
CoverageState state_of(int worker, bool split = false) {
  CoverageState state = kestrova::openapi::new_coverage_state(kPathItems, std::nullopt, std::nullopt);
  const kestrova::http::Method methods[] = {kestrova::http::Method::Get, kestrova::http::Method::Post};
  const int seed = worker < 0 ? 0 : worker;
  for (int p = 0; p < kPathItems; ++p) {
    auto& item = kestrova::openapi::insert_path_item(state, "/items" + std::to_string(p) + "/{id}");
    const bool touched = worker < 0 || !split || p % kWorkers == worker;
    for (auto method : methods) {
      auto* operation = kestrova::openapi::add_operation_slot(item, method);
      for (int t = 0; t < 2; ++t) {
        auto& target = operation->targets.emplace_back();
        target.name = "q" + std::to_string(t);
        target.coverage.map = kestrova::coverage::SharedKeywordMap(keyword_map(worker < 0 ? 100 : p + t + seed, touched));
      }
      auto& response = operation->responses.emplace_back();
      response.status = kestrova::openapi::StatusPattern::from_text("200");
      auto& body = response.bodies.emplace_back();
      body.media_type = *kestrova::text::parse_media_type("application/json");
      body.coverage.map = kestrova::coverage::SharedKeywordMap(keyword_map(worker < 0 ? 100 : p + seed, touched));
      operation->has_default_response = true;
      if (worker < 0 || !touched) {
        continue;  // the coordinator's own traffic: keyword counts only
      }
      operation->hits = static_cast<std::uint64_t>(1 + (p + seed) % 5);
      operation->first_hit = 1000.0 + p + seed;
      response.hits = static_cast<std::uint32_t>(operation->hits);
      response.elapsed_total = 0.01f * static_cast<float>(response.hits);
      response.first_hit_at = operation->first_hit;
      for (auto& t : operation->targets) t.coverage.traced_count = operation->hits;
      body.coverage.traced_count = operation->hits;
      if (p % 10 == seed) operation->unexpected_responses.push_back({500, 1000.0 + p, 1, 0.02f});
    }
  }
  kestrova::openapi::build_operation_index(state);
  if (worker >= 0) {
    const auto id = kestrova::openapi::intern_label(state.labels, "test_" + std::to_string(worker));
    auto& bitmap = (state.labels.labels.begin() + *id).value();
    for (std::uint32_t v = 0; v < 2000; v += 3) bitmap.add(v);
  }
  return state;
}

void merge_eight_workers(benchmark::State& bench, bool split) {
  std::vector<std::string> blocks;
  for (int w = 0; w < kWorkers; ++w) blocks.push_back(kestrova::map::export_counts_blob(state_of(w, split)));
  std::size_t bytes = 0;
  for (const auto& b : blocks) bytes += b.size();
  for (auto _ : bench) {
    bench.PauseTiming();
    CoverageState coordinator = state_of(-1);
    bench.ResumeTiming();
    for (const std::string& block : blocks) {
      if (kestrova::map::merge_counts_blob(coordinator, block)) bench.SkipWithError("block refused");
    }
    benchmark::DoNotOptimize(coordinator.dropped_requests);
    bench.PauseTiming();
    { CoverageState gone = std::move(coordinator); }
    bench.ResumeTiming();
  }
  bench.counters["block_bytes"] = static_cast<double>(bytes);
}
// Every worker touched every operation: the heaviest blocks.
void BM_MergeEightWorkers(benchmark::State& bench) { merge_eight_workers(bench, false); }
// Each worker ran its share of the tests: one eighth of the operations.
void BM_MergeEightWorkersSplit(benchmark::State& bench) { merge_eight_workers(bench, true); }
BENCHMARK(BM_MergeEightWorkersSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeEightWorkers)->Unit(benchmark::kMillisecond);

void BM_ExportOneWorker(benchmark::State& bench) {
  const CoverageState state = state_of(1);
  for (auto _ : bench) benchmark::DoNotOptimize(kestrova::map::export_counts_blob(state));
}
BENCHMARK(BM_ExportOneWorker)->Unit(benchmark::kMillisecond);

}  // namespace
