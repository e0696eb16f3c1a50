// Canonicalisation of every target schema of one API description (JSON; YAML is converted by the
// caller), in one process so that its peak memory is the run's. Usage:
//   canonical_description DESCRIPTION.json per-target|per-description
// per-target: one canonicalize call per schema (the members of "definitions" or
// "components"/"schemas" and every "schema" value), each read inside the description's registry;
// per-description: one call over a document whose root names every target by "$ref" (the reuse the
// driver's header describes). Prints one line of key=value figures: targets, seconds, peak and
// resident memory in MB (VmHWM, VmRSS, counted from before the description was read), the share of
// calls analysed, inexact, out of budget, settled, the causes found, and the intersections the calls
// spent with a digest of what each call spent (equal for two builds that spend budgets alike).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/deep_stack.h"
#include "json/reader.h"
#include "process_status.h"
#include "support/description_corpus.h"
#include "text/percent.h"
#include "validator/canonical/canonicalize/canonicalize.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resolver.h"

namespace {

using namespace kestrova;
using namespace kestrova::validator;
using namespace kestrova::validator::canonical;

constexpr std::string_view kUri = "http://bench.test/description.json";
// Bytes a pointer keeps in a URI fragment.
constexpr text::ByteSet kFragmentBytes =
    text::ByteSet().with_range('0', '9').with_range('A', 'Z').with_range('a', 'z').with("/~-._").complement();

using kestrova::bench::status_bytes;

// The JSON Pointer of every value of `root`, by address.
std::unordered_map<const json::Value*, std::string> pointers_of(const json::Value& root) {
  std::unordered_map<const json::Value*, std::string> out;
  std::vector<std::pair<const json::Value*, std::string>> pending{{&root, ""}};
  while (!pending.empty()) {
    auto [value, pointer] = std::move(pending.back());
    pending.pop_back();
    if (const auto* array = value->if_array()) {
      for (std::size_t i = 0; i < array->size(); ++i) pending.emplace_back(&(*array)[i], pointer + "/" + std::to_string(i));
    } else if (const auto* object = value->if_object()) {
      for (const json::Member& member : *object) {
        std::string child = pointer + "/";
        referencing::push_pointer_token(child, member.key.view());
        pending.emplace_back(&member.value, std::move(child));
      }
    }
    out.emplace(value, std::move(pointer));
  }
  return out;
}

struct Figures {
  std::size_t calls = 0, analysed = 0, inexact = 0, out_of_budget = 0, settled = 0, errors = 0, causes = 0;
  std::uint64_t covered_calls = 0;
  std::uint64_t intersections = 0;  // the budget units the calls spent, parse and settling
  std::uint64_t spending = 0;       // a digest of what each call spent, in call order
  void add(const CanonicalResult& result, const CanonicalStats& stats) {
    ++calls;
    covered_calls += stats.object_leaf_covered_calls;
    intersections += stats.parse_intersections + stats.settling_intersections;
    for (const std::uint64_t spent : {stats.parse_intersections, stats.settling_intersections}) {
      spending = (spending ^ spent) * 0x100000001b3ULL;
    }
    analysed += stats.analysed;
    inexact += stats.parse_inexact;
    out_of_budget += stats.parse_out_of_budget || stats.settling == CanonicalStats::Settling::Abandoned;
    settled += stats.settling == CanonicalStats::Settling::Done;
    if (result) {
      causes += result->size();
    } else if (++errors == 1) {
      std::fprintf(stderr, "first error: %s\n", result.error().message().c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: canonical_description DESCRIPTION.json per-target|per-description\n");
    return 2;
  }
  const bool per_target = std::strcmp(argv[2], "per-target") == 0;
  const long long base_peak = status_bytes("VmRSS");
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto read = json::read_json(text.str());
  if (!read) {
    std::fprintf(stderr, "not JSON: %s\n", argv[1]);
    return 1;
  }
  json::Value description = std::move(*read);
  const std::string version = testing::description_version(description);
  const Draft draft = version == "openapi 3.1" || version == "openapi 3.2" ? Draft::Draft202012 : Draft::Draft4;

  if (!per_target) {
    // The root names every target; the description's own members stay where they are.
    const auto pointers = pointers_of(description);
    json::Object properties;
    std::size_t index = 0;
    for (const json::Value* target : testing::description_schemas(description)) {
      json::Object reference;
      std::string fragment = "#";
      text::append_percent_encoded(fragment, pointers.at(target), kFragmentBytes);
      reference.insert_or_assign("$ref", json::Value::string(std::move(fragment)));
      properties.insert_or_assign("t" + std::to_string(index++), json::Value(std::move(reference)));
    }
    description.as_object().insert_or_assign("properties", json::Value(std::move(properties)));
  }

  const auto started = std::chrono::steady_clock::now();
  auto uri = referencing::absolute_uri(kUri);
  referencing::RegistryOptions registry_options = referencing::new_registry_options();
  referencing::insert_resource(registry_options.resources, *uri, description, draft);
  auto registry = referencing::build_registry(std::move(registry_options));
  if (!registry) {
    std::fprintf(stderr, "registry: %s\n", registry.error().message().c_str());
    return 1;
  }
  const referencing::Resolver resolver(*registry, referencing::make_shared_uri(std::move(*uri)));
  const json::Value& document = *referencing::lookup_reference(resolver, "#")->contents;

  CanonicalOptions options;
  options.resources = &*registry;
  options.base_uri = std::string(kUri);
  options.draft = draft;
  Figures figures;
  std::size_t targets = 0;
  if (per_target) {
    // On one deep stack for all the calls, as a load runs them: a call from a shallow stack would
    // make a thread of its own, and the run would time the threads.
    core::run_on_deep_stack([&] {
      for (const json::Value* target : testing::description_schemas(document)) {
        ++targets;
        options.document = target;
        CanonicalStats stats;
        figures.add(canonicalize_measured(options, schema_object_parse(), stats), stats);
      }
    });
  } else {
    targets = document.get("properties")->as_object().size();
    options.document = &document;
    CanonicalStats stats;
    figures.add(canonicalize_measured(options, schema_object_parse(), stats), stats);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto share = [&](std::size_t n) { return figures.calls ? 100.0 * static_cast<double>(n) / static_cast<double>(figures.calls) : 0.0; };
  std::printf("targets=%zu calls=%zu seconds=%.3f peak_mb=%.1f rss_mb=%.1f analysed=%.1f%% inexact=%.1f%% "
              "out_of_budget=%.1f%% settled=%.1f%% errors=%zu causes=%zu leaf_covered=%llu intersections=%llu "
              "spending=%016llx\n",
              targets, figures.calls, seconds, static_cast<double>(status_bytes("VmHWM") - base_peak) / 1e6,
              static_cast<double>(status_bytes("VmRSS") - base_peak) / 1e6, share(figures.analysed),
              share(figures.inexact), share(figures.out_of_budget), share(figures.settled), figures.errors,
              figures.causes, static_cast<unsigned long long>(figures.covered_calls),
              static_cast<unsigned long long>(figures.intersections), static_cast<unsigned long long>(figures.spending));
  return 0;
}
