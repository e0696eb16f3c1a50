// One load of a description with the schema analysis in a given mode, for bench/loading_bench.py:
// prints the seconds of reading, parsing and loading it, the peak resident memory of the process in KiB (VmHWM, the read text
// and parsed document included) and the analysis' counts; with "check", each schema whose combined
// or plain answer differs from its own analysis on a line of its own. Modes: "normal" (what every
// user gets), "off" (no analysis), "alone" (each schema canonicalised on its own), "check". Run one
// load per process, so that the peak is the load's.
//
//     load_analysis MODE FILE
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/deep_stack.h"
#include "core/file_read.h"
#include "coverage/analysis/map_analysis.h"
#include "json/description_text.h"
#include "openapi/load/loader.h"
#include "process_status.h"

namespace {

using kestrova::coverage::AnalysisCounts;
using kestrova::coverage::AnalysisOptions;

std::optional<AnalysisOptions> options_for(std::string_view mode) {
  if (mode == "normal") return AnalysisOptions{};
  if (mode == "off") return AnalysisOptions{AnalysisOptions::Mode::Off, false};
  if (mode == "alone") return AnalysisOptions{AnalysisOptions::Mode::Alone, false};
  if (mode == "check") return AnalysisOptions{AnalysisOptions::Mode::Normal, true};
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<AnalysisOptions> options = argc == 3 ? options_for(argv[1]) : std::nullopt;
  if (!options) {
    std::fprintf(stderr, "usage: load_analysis normal|off|alone|check FILE\n");
    return 2;
  }
  const std::string path = argv[2];
  const auto started = std::chrono::steady_clock::now();
  auto text = kestrova::core::read_regular_file(path, kestrova::json::kMaxDescriptionBytes);
  if (!text) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), text.error().message.c_str());
    return 1;
  }
  auto document = kestrova::json::parse_specification_text(*text, kestrova::json::is_yaml_first(path));
  if (!document) {
    std::fprintf(stderr, "%s: not a description\n", path.c_str());
    return 1;
  }
  AnalysisCounts counts;
  double seconds = 0;
  kestrova::core::run_on_deep_stack([&] {
    const kestrova::openapi::CoverageState state =
        kestrova::openapi::load_description(*document, std::nullopt, path, *options, &counts);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  });
  std::printf("%.6f %lld\n", seconds, kestrova::bench::status_bytes("VmHWM") / 1024);
  std::printf("analyses=%zu reuses=%zu plain=%zu plain_memo=%zu combined_calls=%zu combined_answers=%zu "
              "probe_s=%.4f mismatches=%zu steps=%llu bytes=%llu\n",
              counts.analyses, counts.reuses, counts.plain, counts.plain_memo, counts.combined_calls,
              counts.combined_answers, counts.probe_seconds, counts.mismatches,
              static_cast<unsigned long long>(counts.steps), static_cast<unsigned long long>(counts.bytes));
  for (const std::string& schema : counts.differing) std::printf("differs: %s\n", schema.c_str());
  return 0;
}
