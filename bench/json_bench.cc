// Reading and writing the JSON bodies that recording meets: a small response object and a larger
// list of them.
#include <benchmark/benchmark.h>

#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace {

std::string pet(int i) {
  return "{\"id\":" + std::to_string(i) +
         ",\"name\":\"pet number " + std::to_string(i) +
         "\",\"tags\":[\"a\",\"b\"],\"price\":12.50,\"owner\":{\"id\":7,\"email\":\"a@example.com\"}}";
}

std::string pet_list(int n) {
  std::string text = "[";
  for (int i = 0; i < n; ++i) text += (i ? "," : "") + pet(i);
  return text + "]";
}

void BM_ReadSmallObject(benchmark::State& state) {
  const std::string text = pet(1);
  for (auto _ : state) benchmark::DoNotOptimize(kestrova::json::read_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSmallObject);

void BM_ReadList(benchmark::State& state) {
  const std::string text = pet_list(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kestrova::json::read_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadList)->Arg(100)->Arg(10000);

// The 100 KB response of bench/end_to_end_bench.py, byte for byte as Python's json.dumps writes it:
// 100 receipts of 9 line items, keys in the order the program gave them (not sorted). That script
// prints json.loads on the same bytes, for the ratio of the two.
std::string receipts_body() {
  std::string text = "[";
  for (int n = 0; n < 100; ++n) {
    if (n) text += ", ";
    text += "{\"id\": " + std::to_string(n) + ", \"status\": \"shipped\", \"items\": [";
    for (int i = 0; i < 9; ++i) {
      if (i) text += ", ";
      text += "{\"sku\": \"ABC-" + std::to_string(1000 + i) + "\", \"name\": \"Item number " + std::to_string(i) +
              "\", \"quantity\": " + std::to_string(i + 1) + ", \"price\": " + std::to_string(9 + i) +
              ".5, \"tags\": [\"blue\", \"large\"]}";
    }
    text += "], \"total\": " + std::to_string(123 + n) + ".5}";
  }
  return text + "]";
}

void BM_ReadReceiptsBody(benchmark::State& state) {
  const std::string text = receipts_body();
  for (auto _ : state) benchmark::DoNotOptimize(kestrova::json::read_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadReceiptsBody);

// The same through the validating reader alone, which read_json falls back on for what it does not
// take directly (and which gives every error).
void BM_ReadReceiptsBodyValidating(benchmark::State& state) {
  const std::string text = receipts_body();
  for (auto _ : state) benchmark::DoNotOptimize(kestrova::json::read_json_validating(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadReceiptsBodyValidating);

void BM_WriteCompact(benchmark::State& state) {
  const auto value = *kestrova::json::read_json(pet_list(1000));
  for (auto _ : state) benchmark::DoNotOptimize(kestrova::json::to_compact(value));
}
BENCHMARK(BM_WriteCompact);

}  // namespace
