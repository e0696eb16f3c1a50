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

void BM_WriteCompact(benchmark::State& state) {
  const auto value = *kestrova::json::read_json(pet_list(1000));
  for (auto _ : state) benchmark::DoNotOptimize(kestrova::json::to_compact(value));
}
BENCHMARK(BM_WriteCompact);

}  // namespace
