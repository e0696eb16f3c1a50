// Routing request paths as recording does: a table of 1,000 path keys filed the way a loaded
// description files them, and 1,000,000 request paths per iteration (one in twenty matches
// nothing). The counter ns_per_lookup is the CPU time of one lookup, captures included.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"

namespace {

using kestrova::openapi::CoverageState;
using kestrova::openapi::RouteCaptures;

constexpr int kResources = 100;
constexpr int kLookups = 1'000'000;

// Ten shapes per resource; the literal-only ones are 0, 4, 6 and 8.
const char* const kShapes[] = {
    "",      "/{id}",       "/{id}/items", "/{id}/items/{item_id}", "/search", "/{id}/actions/archive",
    "/count", "/{id}/owner", "/export/csv", "/{id}/items/{item_id}/history",
};

std::string resource(int r) {
  static const char* const kWords[] = {"customers", "invoices", "orders", "products", "shipments",
                                       "accounts",  "payments", "refunds", "webhooks", "events"};
  return std::string(kWords[r % 10]) + (r >= 10 ? std::to_string(r / 10) : "");
}

CoverageState route_table() {
  CoverageState state = kestrova::openapi::new_coverage_state(kResources * 10, "/api", std::nullopt);
  for (int r = 0; r < kResources; ++r) {
    for (const char* shape : kShapes) kestrova::openapi::insert_path_item(state, "/v1/" + resource(r) + shape);
  }
  return state;
}

// One buffer of paths, cut into views.
struct Paths {
  std::string buffer;
  std::vector<std::string_view> views;
};

Paths request_paths(bool literal_only) {
  Paths paths;
  std::vector<std::size_t> ends;
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < kLookups; ++i) {
    const std::uint64_t random = next();
    const int r = static_cast<int>(random % kResources);
    static const int kLiteral[] = {0, 4, 6, 8};
    const int shape = literal_only ? kLiteral[(random >> 8) % 4] : static_cast<int>((random >> 8) % 10);
    std::string path = "/api/v1/" + resource(r);
    if ((random >> 16) % 20 == 0) path += "x";  // one request in twenty matches nothing
    const std::string id = std::to_string((random >> 24) % 100000);
    for (const char* at = kShapes[shape]; *at != '\0'; ++at) {
      if (*at != '{') {
        path += *at;
        continue;
      }
      while (*at != '}') ++at;
      path += id;
    }
    paths.buffer += path;
    ends.push_back(paths.buffer.size());
  }
  std::size_t begin = 0;
  for (std::size_t end : ends) {
    paths.views.push_back(std::string_view(paths.buffer).substr(begin, end - begin));
    begin = end;
  }
  return paths;
}

// CPU time rather than wall time: the figure should not move with the load of a shared machine.
double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void route_all(benchmark::State& state, bool literal_only) {
  const CoverageState table = route_table();
  const Paths paths = request_paths(literal_only);
  RouteCaptures captures;
  std::size_t found = 0;
  double cpu_ns = 0;
  for (auto _ : state) {
    const double start = thread_cpu_ns();
    for (std::string_view path : paths.views) {
      if (table.path_router.lookup(path, &captures)) ++found;
      benchmark::DoNotOptimize(captures.size());
    }
    cpu_ns += thread_cpu_ns() - start;
  }
  benchmark::DoNotOptimize(found);
  const double lookups = static_cast<double>(state.iterations()) * kLookups;
  state.counters["ns_per_lookup"] = cpu_ns / lookups;
  state.SetItemsProcessed(static_cast<std::int64_t>(lookups));
}

void BM_RouteMixedPaths(benchmark::State& state) { route_all(state, false); }
BENCHMARK(BM_RouteMixedPaths)->Unit(benchmark::kMillisecond);

void BM_RouteLiteralPaths(benchmark::State& state) { route_all(state, true); }
BENCHMARK(BM_RouteLiteralPaths)->Unit(benchmark::kMillisecond);

}  // namespace
