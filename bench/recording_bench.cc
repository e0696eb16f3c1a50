// Recording as the recorders drive it: 1,000,000 interactions per iteration, each routed to one of
// 1,000 literal path keys with no parameters, no labels and no query, into one map. The counters:
// ns_per_interaction, the CPU time of one record_interaction call, and allocations_per_interaction,
// counted by this binary's operator new (the goal is 0).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "http/recorded.h"
#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"
#include "openapi/record/recording.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// GCC pairs these with the library's operator new and warns; both are this file's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using kestrova::openapi::CoverageState;

constexpr int kOperations = 1000;
constexpr int kInteractions = 1'000'000;

std::string literal_path(int i) {
  static const char* const kWords[] = {"customers", "invoices", "orders", "products", "shipments",
                                       "accounts",  "payments", "refunds", "webhooks", "events"};
  return "/v1/" + std::string(kWords[i % 10]) + "/" + std::to_string(i / 10) + "/summary";
}

double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void BM_RecordLiteralInteractions(benchmark::State& state) {
  CoverageState map = kestrova::openapi::new_coverage_state(kOperations, std::nullopt, std::nullopt);
  for (int i = 0; i < kOperations; ++i) {
    (void)kestrova::openapi::add_operation_slot(kestrova::openapi::insert_path_item(map, literal_path(i)),
                                                kestrova::http::Method::Get);
  }
  std::vector<kestrova::http::Interaction> interactions;
  for (int i = 0; i < kOperations; ++i) {
    auto request = kestrova::http::new_recorded_request(kestrova::http::Method::Get,
                                                        "http://api.test" + literal_path((i * 7919) % kOperations),
                                                        {}, std::nullopt);
    if (!request) std::abort();
    interactions.push_back({std::move(*request), std::nullopt, 1.0e9 + i});
  }
  const std::vector<std::string> no_labels;

  double cpu_ns = 0;
  std::uint64_t allocated = 0;
  for (auto _ : state) {
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    const double start = thread_cpu_ns();
    for (int i = 0; i < kInteractions; ++i) {
      kestrova::openapi::record_interaction(map, interactions[static_cast<std::size_t>(i % kOperations)], no_labels);
    }
    cpu_ns += thread_cpu_ns() - start;
    allocated += allocations.load(std::memory_order_relaxed) - before;
  }
  if (!map.unmatched.empty()) std::abort();
  const double recorded = static_cast<double>(state.iterations()) * kInteractions;
  state.counters["ns_per_interaction"] = cpu_ns / recorded;
  state.counters["allocations_per_interaction"] = static_cast<double>(allocated) / recorded;
  state.SetItemsProcessed(static_cast<std::int64_t>(recorded));
}
BENCHMARK(BM_RecordLiteralInteractions)->Unit(benchmark::kMillisecond);

}  // namespace
