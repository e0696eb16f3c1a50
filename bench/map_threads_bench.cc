// Threads recording into one map: 1, 2, 4 and 8 threads share one MapRecord and record the same
// interaction (a POST with a path parameter, a query parameter, a header and a JSON request body of
// about 1 KB, and a JSON response of about 10 KB) through record_into_map, the entry the Python
// methods use once detached from the interpreter. "interactions_per_second" is the rate of the
// whole group (real time); "scaling" is that rate over the one-thread rate of the same run;
// "cpu_us_per_interaction" the processor time the threads spent per interaction (on a machine with
// fewer free cores than threads the rate cannot scale, but contention would still show here). After
// each run every count is checked against one thread recording as many interactions: the sum of
// every keyword count and the operation's hits must be equal, or the benchmark fails.
// BM_RecordIntoSeparateMaps is the same with a map per thread: the machine's ceiling for one map on
// a machine that others share. BM_PrepareOnly compares the work outside the lock on one shared map
// and on separate maps (what threads pay for writing to the same cache lines). BM_LockHoldPerRecord
// splits one thread's recording into what it does outside the lock and what it holds the lock for.
#include <benchmark/benchmark.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/recorded.h"
#include "json/reader.h"
#include "map/map_recording.h"
#include "openapi/load/loader.h"

namespace {

using namespace kestrova;

constexpr std::string_view kDescription = R"({
  "openapi": "3.1.0",
  "info": {"title": "shop", "version": "1"},
  "servers": [{"url": "http://shop.test"}],
  "paths": {"/stores/{store}/orders": {"post": {
    "parameters": [
      {"name": "store", "in": "path", "required": true, "schema": {"type": "integer", "minimum": 1}},
      {"name": "currency", "in": "query", "schema": {"type": "string", "enum": ["EUR", "USD"]}},
      {"name": "X-Request-Id", "in": "header", "schema": {"type": "string", "minLength": 8}}],
    "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Order"}}}},
    "responses": {"201": {"description": "ok", "content": {"application/json": {"schema": {
      "type": "array", "items": {"$ref": "#/components/schemas/Order"}}}}}}}}},
  "components": {"schemas": {
    "Item": {"type": "object", "required": ["sku", "quantity"], "additionalProperties": false,
             "properties": {"sku": {"type": "string", "pattern": "^[A-Z]{3}-[0-9]{4}$"},
                            "name": {"type": "string", "maxLength": 80},
                            "quantity": {"type": "integer", "minimum": 1},
                            "price": {"type": "number", "exclusiveMinimum": 0},
                            "tags": {"type": "array", "items": {"type": "string"}, "uniqueItems": true}}},
    "Order": {"type": "object", "required": ["items"],
              "properties": {"customer": {"type": "string", "format": "email"},
                             "status": {"enum": ["accepted", "held", "shipped"]},
                             "items": {"type": "array", "items": {"$ref": "#/components/schemas/Item"}}}}}}
})";

std::string order(int items) {
  std::string text = R"({"customer": "ann@example.com", "status": "held", "items": [)";
  for (int i = 0; i < items; ++i) {
    if (i) text += ", ";
    text += R"({"sku": "ABC-)" + std::to_string(1000 + i) + R"(", "name": "Item number )" + std::to_string(i) +
            R"(", "quantity": )" + std::to_string(i + 1) + R"(, "price": 9.5, "tags": ["blue", "large"]})";
  }
  return text + "]}";
}

http::Interaction make_interaction() {
  http::HeaderMap headers;
  headers.insert("Content-Type", "application/json");
  headers.insert("X-Request-Id", "req-12345678");
  auto request = http::new_recorded_request(http::Method::Post, "http://shop.test/stores/12/orders?currency=EUR",
                                            std::move(headers), order(9));
  http::RecordedResponse response;
  response.status = 201;
  response.headers.insert("Content-Type", "application/json");
  std::string list = "[";
  for (int i = 0; i < 10; ++i) list += (i ? ", " : "") + order(9);
  response.body = list + "]";
  return http::Interaction{std::move(*request), std::move(response), 1.7e9};
}

std::unique_ptr<map::MapRecord> make_map() {
  auto record = std::make_unique<map::MapRecord>();
  record->state = openapi::load_description(*json::read_json(kDescription), std::nullopt, std::nullopt);
  return record;
}

// The operation's hits and the sum of every keyword count of every target of the map.
std::pair<std::uint64_t, std::uint64_t> totals(const map::MapRecord& record) {
  std::uint64_t hits = 0;
  std::uint64_t counts = 0;
  const auto add_map = [&counts](const coverage::KeywordMapHandle& handle) {
    const coverage::KeywordCoverageMap& map = handle.map.get();
    for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
      const coverage::CoverageEntry& entry = map.entry(i);
      counts += entry.satisfied + entry.violated + entry.not_applicable;
    }
  };
  for (const auto& [key, item] : record.state.operations) {
    for (const std::optional<openapi::OperationCoverage>& slot : item.slots) {
      if (!slot) continue;
      const openapi::OperationCoverage& operation = *slot;
      hits += operation.hits;
      for (const openapi::RequestPartCoverage& target : operation.targets) add_map(target.coverage);
      for (const openapi::ResponseCoverage& response : operation.responses) {
        for (const openapi::ResponseBodyCoverage& body : response.bodies) add_map(body.coverage);
      }
    }
  }
  return {hits, counts};
}

// The processor time the calling thread has used, in seconds.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr int kPerThread = 400;

// One group run: `threads` threads released at once, thread t running `work(t)` (its kPerThread
// interactions). Wall time from the release to the last join, and the processor time of all.
struct GroupRun {
  double seconds = 0;
  double cpu_seconds = 0;
};

template <class Work>
GroupRun run_group(int threads, Work&& work) {
  std::barrier start(threads + 1);
  std::vector<std::thread> group;
  std::vector<double> cpu(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    group.emplace_back([&, t] {
      start.arrive_and_wait();
      const double began = thread_cpu_seconds();
      work(t);
      cpu[static_cast<std::size_t>(t)] = thread_cpu_seconds() - began;
    });
  }
  const auto began = std::chrono::steady_clock::now();
  start.arrive_and_wait();
  for (std::thread& thread : group) thread.join();
  GroupRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (double spent : cpu) run.cpu_seconds += spent;
  return run;
}

// The one-thread rates of the two forms below, for their "scaling".
double one_thread_rate[2] = {0, 0};

// The threads record into one map, or (`separate`) each into a map of its own. After each run of
// one map every count is checked.
void record_in_group(benchmark::State& state, bool separate) {
  const int threads = static_cast<int>(state.range(0));
  const http::Interaction interaction = make_interaction();
  const std::vector<std::string> labels;
  double best = 0;
  double least_cpu = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<map::MapRecord>> records;
    for (int t = 0; t < (separate ? threads : 1); ++t) records.push_back(make_map());
    state.ResumeTiming();
    const GroupRun run = run_group(threads, [&](int t) {
      map::MapRecord& record = *records[separate ? static_cast<std::size_t>(t) : 0];
      for (int i = 0; i < kPerThread; ++i) map::record_into_map(record, interaction, labels);
    });
    state.PauseTiming();
    best = std::max(best, threads * kPerThread / run.seconds);
    least_cpu = std::min(least_cpu, run.cpu_seconds / (threads * kPerThread));
    // Every count exact: the same as one thread recording as many interactions.
    if (!separate) {
      auto serial = make_map();
      for (int i = 0; i < threads * kPerThread; ++i) map::record_into_map(*serial, interaction, labels);
      if (totals(*records[0]) != totals(*serial) || totals(*records[0]).first != std::uint64_t(threads) * kPerThread) {
        state.SkipWithError("counts differ from one thread's");
        break;
      }
    }
    records.clear();
    state.ResumeTiming();
  }
  if (threads == 1) one_thread_rate[separate] = best;
  state.counters["interactions_per_second"] = best;
  state.counters["cpu_us_per_interaction"] = least_cpu * 1e6;
  if (one_thread_rate[separate] > 0) state.counters["scaling"] = best / one_thread_rate[separate];
}
void BM_RecordIntoOneMap(benchmark::State& state) { record_in_group(state, false); }
BENCHMARK(BM_RecordIntoOneMap)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The machine's ceiling for the group above: the same threads and interactions, each thread
// recording into a map of its own (loaded from the same description), so nothing of a map is
// shared between threads. "scaling" is over this benchmark's own one-thread rate; on a machine
// whose other work leaves fewer free cores, this is the most BM_RecordIntoOneMap could reach.
void BM_RecordIntoSeparateMaps(benchmark::State& state) { record_in_group(state, true); }
BENCHMARK(BM_RecordIntoSeparateMaps)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Only what record_into_map does outside the lock (prepare_interaction), by 1 or 8 threads, on one
// shared map (second argument 1) or a map per thread (0): "cpu_us_per_prepare" is the processor
// time per interaction. Any excess of the shared form over the separate one at 8 threads is the
// cost of cache lines that threads write to in what loading built (reference counts, caches).
void BM_PrepareOnly(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool shared = state.range(1) != 0;
  const http::Interaction interaction = make_interaction();
  double least_cpu = std::numeric_limits<double>::infinity();
  std::vector<std::unique_ptr<map::MapRecord>> records;
  for (int t = 0; t < (shared ? 1 : threads); ++t) records.push_back(make_map());
  for (auto _ : state) {
    const GroupRun run = run_group(threads, [&](int t) {
      const map::MapRecord& record = *records[shared ? 0 : static_cast<std::size_t>(t)];
      for (int i = 0; i < kPerThread; ++i) {
        const openapi::PreparedInteraction prepared = openapi::prepare_interaction(record.state, interaction);
        benchmark::DoNotOptimize(prepared);
      }
    });
    least_cpu = std::min(least_cpu, run.cpu_seconds / (threads * kPerThread));
  }
  state.counters["cpu_us_per_prepare"] = least_cpu * 1e6;
}
BENCHMARK(BM_PrepareOnly)->Args({1, 1})->Args({8, 1})->Args({8, 0})->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// One thread, the same interaction: what recording it costs under the lock and outside it, in
// microseconds per interaction. "in_place_us" is record_interaction reading everything itself (the
// whole recording under one hold of the lock); "prepare_us" is prepare_interaction (no lock);
// "hold_us" is record_interaction booking the prepared interaction (the hold record_into_map takes).
// hold_us / (prepare_us + hold_us) bounds the share of the work that threads cannot overlap.
void BM_LockHoldPerRecord(benchmark::State& state) {
  const http::Interaction interaction = make_interaction();
  const std::vector<std::string> labels;
  auto in_place = make_map();
  auto booked = make_map();
  using Clock = std::chrono::steady_clock;
  double in_place_seconds = 0, prepare_seconds = 0, hold_seconds = 0;
  std::int64_t records = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    openapi::record_interaction(in_place->state, interaction, labels);
    const auto t1 = Clock::now();
    const openapi::PreparedInteraction prepared = openapi::prepare_interaction(booked->state, interaction);
    const auto t2 = Clock::now();
    openapi::record_interaction(booked->state, interaction, labels, &prepared);
    const auto t3 = Clock::now();
    in_place_seconds += std::chrono::duration<double>(t1 - t0).count();
    prepare_seconds += std::chrono::duration<double>(t2 - t1).count();
    hold_seconds += std::chrono::duration<double>(t3 - t2).count();
    ++records;
  }
  if (totals(*in_place) != totals(*booked)) state.SkipWithError("prepared counts differ from counts read in place");
  state.counters["in_place_us"] = in_place_seconds * 1e6 / static_cast<double>(records);
  state.counters["prepare_us"] = prepare_seconds * 1e6 / static_cast<double>(records);
  state.counters["hold_us"] = hold_seconds * 1e6 / static_cast<double>(records);
}
BENCHMARK(BM_LockHoldPerRecord)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
