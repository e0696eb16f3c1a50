// Memory of reading one JSON file into a Value: prints the text's bytes, the number of values, the
// peak resident memory (VmHWM) and the resident memory once read, both counted from before the
// text was loaded, so the text itself is part of them. Run one file per process (the peak is the
// process's); bench/json_memory_bench.py makes the cases and runs this once per case.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "process_status.h"
#include "json/value.h"

namespace {

using kestrova::bench::status_bytes;

std::size_t count_values(const kestrova::json::Value& root) {
  std::size_t count = 0;
  std::vector<const kestrova::json::Value*> pending{&root};
  while (!pending.empty()) {
    const kestrova::json::Value* value = pending.back();
    pending.pop_back();
    ++count;
    if (const auto* array = value->if_array()) {
      for (const auto& item : *array) pending.push_back(&item);
    } else if (const auto* object = value->if_object()) {
      for (const auto& member : *object) pending.push_back(&member.value);
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: json_memory FILE\n");
    return 2;
  }
  const long long start = status_bytes("VmRSS");
  std::string text;
  {
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = std::move(buffer).str();
  }
  auto value = kestrova::json::read_json(text);
  if (!value) {
    std::fprintf(stderr, "%s\n", value.error().message().c_str());
    return 1;
  }
  const long long peak = status_bytes("VmHWM") - start;
  const long long resident = status_bytes("VmRSS") - start;
  const std::size_t values = count_values(*value);
  const double bytes = static_cast<double>(text.size());
  std::printf(
      "{\"text_bytes\": %zu, \"values\": %zu, \"peak_bytes\": %lld, \"resident_bytes\": %lld, "
      "\"peak_ratio\": %.2f, \"resident_ratio\": %.2f, \"value_bytes_per_value\": %.1f}\n",
      text.size(), values, peak, resident, static_cast<double>(peak) / bytes,
      static_cast<double>(resident) / bytes,
      static_cast<double>(resident - static_cast<long long>(text.size())) / static_cast<double>(values));
  return 0;
}
