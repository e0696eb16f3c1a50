// The meta-schema check of every schema of each shared API description: the general validator
// compiled from the draft's meta-schema (the check before the generated validators), the check
// entry as the loader calls it (generated validators for drafts 4, 6, 7 and 2020-12), and the
// entry's pre-scan for nested "$schema" keys alone. Draft 4 descriptions are Swagger 2.0 and OpenAPI
// 3.0; their schemas are also checked under drafts 6 and 7, which no shared description uses. 3.1
// and 3.2 ones are checked under 2020-12.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/description_corpus.h"
#include "validator/meta/meta_check.h"

namespace {

using namespace kestrova;
using validator::referencing::Draft;

struct Corpus {
  std::string name;
  Draft draft;
  std::shared_ptr<const json::Value> description;
  std::vector<const json::Value*> schemas;
};

std::vector<Corpus>& corpora() {
  static std::vector<Corpus> all = [] {
    std::vector<Corpus> found;
    const std::filesystem::path folder = std::filesystem::path(KESTROVA_DATA_DIR) / "descriptions";
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      auto description = testing::read_description(entry.path());
      if (!description) continue;
      const std::string version = testing::description_version(*description);
      if (version.empty()) continue;
      const Draft draft = version == "openapi 3.1" || version == "openapi 3.2"
          ? Draft::Draft202012 : Draft::Draft4;
      auto shared = std::make_shared<const json::Value>(std::move(*description));
      const std::string name = entry.path().filename().string();
      found.push_back({name, draft, shared, testing::description_schemas(*shared)});
      if (draft != Draft::Draft4) continue;
      for (const Draft later : {Draft::Draft6, Draft::Draft7}) {
        found.push_back({name, later, shared, found.back().schemas});
      }
    }
    return found;
  }();
  return all;
}

// The check before the generated validators: the booleans and {} pass, the rest goes through the
// general validator.
void BM_StandIn(benchmark::State& state, const Corpus* corpus) {
  const validator::Validator& general = validator::meta::general_meta_schema_validator(corpus->draft);
  for (auto _ : state) {
    std::size_t invalid = 0;
    for (const json::Value* schema : corpus->schemas) {
      if (schema->is_bool() || (schema->is_object() && schema->as_object().empty())) continue;
      invalid += general.validate(*schema) != nullptr;
    }
    benchmark::DoNotOptimize(invalid);
  }
  state.counters["schemas"] = static_cast<double>(corpus->schemas.size());
}

void BM_Entry(benchmark::State& state, const Corpus* corpus) {
  for (auto _ : state) {
    std::size_t invalid = 0;
    for (const json::Value* schema : corpus->schemas) {
      invalid += validator::meta::validate_against_meta_schema(corpus->draft, *schema) != nullptr;
    }
    benchmark::DoNotOptimize(invalid);
  }
  state.counters["schemas"] = static_cast<double>(corpus->schemas.size());
}

void BM_PreScan(benchmark::State& state, const Corpus* corpus) {
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const json::Value* schema : corpus->schemas) {
      hits += validator::meta::has_nested_schema_keyword(*schema);
    }
    benchmark::DoNotOptimize(hits);
  }
}

const bool registered = [] {
  for (const Corpus& corpus : corpora()) {
    const std::string draft(validator::referencing::draft_name(corpus.draft));
    benchmark::RegisterBenchmark(("BM_MetaCheck/" + corpus.name + "/" + draft + "/stand_in").c_str(),
                                 BM_StandIn, &corpus)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MetaCheck/" + corpus.name + "/" + draft + "/entry").c_str(),
                                 BM_Entry, &corpus)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MetaCheck/" + corpus.name + "/" + draft + "/pre_scan").c_str(),
                                 BM_PreScan, &corpus)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
