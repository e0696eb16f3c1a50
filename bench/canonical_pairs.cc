// Intersections and unions of two schema documents parsed apart, for the algebra's cost on reference
// rings around and past the depth the parse reads in place (1,024 targets, two levels each): each
// document is a ring of object definitions, every member's "next" property the following member,
// with a bound of its own on "v" (a minimum on one side, a maximum on the other). Both documents
// are parsed into one context (their definitions side by side, as two parts of one description
// are), then their roots are intersected and united, each in a fresh copy of the parsed state.
// Prints, per pair and operation, the best time of ROUNDS, whether the answer is exact, the steps
// it spent and the kind of its node. Not a Google Benchmark binary: alternating runs against
// another build are its caller's (pinned, best of several).
//
//     canonical_pairs [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/deep_stack.h"
#include "json/reader.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/canonicalize/definition_parsing.h"
#include "validator/canonical/model/references.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resolver.h"

namespace {

using namespace kestrova;
using namespace kestrova::validator::canonical;
namespace referencing = kestrova::validator::referencing;

// A ring of `members` object definitions under "$defs", the root a reference to the first. A
// definition of the root document is known by its own name: the two sides name theirs apart.
std::string ring_text(std::size_t members, bool lower) {
  const std::string prefix = lower ? "a" : "b";
  std::string text = R"({"$ref":"#/$defs/)" + prefix + R"(0","$defs":{)";
  for (std::size_t i = 0; i < members; ++i) {
    if (i != 0) text += ',';
    text += "\"" + prefix + std::to_string(i) + R"(":{"type":"object","properties":{"next":{"$ref":"#/$defs/)" +
            prefix + std::to_string((i + 1) % members) + R"("},"v":{"type":"integer",)" +
            (lower ? "\"minimum\":" + std::to_string(i % 7) : "\"maximum\":" + std::to_string(10 + i % 5)) + "}}}";
  }
  return text + "}}";
}

struct Side {
  std::string uri;
  json::Value document;
  std::optional<referencing::Registry> registry;
  const json::Value* root = nullptr;
};

bool prepare(Side& side, const std::string& text) {
  auto parsed = json::read_json(text);
  if (!parsed) return false;
  side.document = std::move(*parsed);
  auto uri = referencing::absolute_uri(side.uri);
  if (!uri) return false;
  referencing::RegistryOptions options = referencing::new_registry_options();
  referencing::insert_resource(options.resources, *uri, side.document, referencing::Draft::Draft202012);
  auto registry = referencing::build_registry(std::move(options));
  if (!registry) return false;
  side.registry.emplace(std::move(*registry));
  const referencing::Resolver resolver(*side.registry, referencing::make_shared_uri(std::move(*uri)));
  side.root = referencing::lookup_reference(resolver, "#")->contents;
  return true;
}

struct Outcome {
  double seconds = 0;
  bool exact = false;
  std::uint64_t steps = 0;
  std::string kind;
  bool parsed = false;
};

// One round: both sides parsed into a fresh context, then the operation timed.
Outcome run_once(const Side& a, const Side& b, bool intersection) {
  Outcome out;
  CanonicalContext context =
      new_canonical_context(validator::regex::BacktrackingSettings{}, false, referencing::Draft::Draft202012);
  std::vector<Schema> roots;
  auto definitions = std::make_shared<Definitions>();
  for (const Side* side : {&a, &b}) {
    auto uri = referencing::absolute_uri(side->uri);
    DocumentParse parse = parse_all_definitions(*side->root, context, *side->registry,
                                                referencing::make_shared_uri(std::move(*uri)),
                                                SharedDocumentRecord{}, schema_object_parse());
    if (!parse || !*parse) return out;
    roots.push_back((*parse)->root);
    for (const auto& [name, node] : (*parse)->definitions) definitions->insert_or_assign(name, node);
    for (const auto& [name, node] : (*parse)->unreached) definitions->insert_or_assign(name, node);
  }
  out.parsed = true;
  replace_context_scope(context, definitions, {});
  context.inexact = false;
  const std::uint64_t budget = context.intersection_budget;
  const auto started = std::chrono::steady_clock::now();
  const Schema answer = intersection ? intersect(roots[0], roots[1], context) : unite_all({roots[0], roots[1]}, context);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  out.exact = !context.inexact && context.intersection_budget != 0;
  out.steps = budget - context.intersection_budget;
  out.kind = std::string(kind_name(answer->kind()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  constexpr std::pair<std::size_t, std::size_t> kPairs[] = {
      {75, 150}, {1020, 1020}, {1020, 1030}, {1025, 1030}, {1030, 1030}, {1500, 1030}, {1500, 1500}, {1800, 1025},
  };
  std::printf("%-12s %-12s %10s %6s %9s  %s\n", "rings", "operation", "best ms", "exact", "steps", "answer");
  int status = 0;
  core::run_on_deep_stack([&] {
    for (const auto& [first, second] : kPairs) {
      Side a{"http://bench.test/a.json"};
      Side b{"http://bench.test/b.json"};
      if (!prepare(a, ring_text(first, true)) || !prepare(b, ring_text(second, false))) {
        status = 1;
        return;
      }
      for (const bool intersection : {true, false}) {
        Outcome best;
        best.seconds = 1e300;
        for (int round = 0; round < rounds; ++round) {
          Outcome outcome = run_once(a, b, intersection);
          if (outcome.seconds < best.seconds) best = std::move(outcome);
        }
        const std::string rings = std::to_string(first) + "x" + std::to_string(second);
        if (!best.parsed) {
          std::printf("%-12s %-12s %10s\n", rings.c_str(), intersection ? "intersect" : "unite", "no parse");
          continue;
        }
        std::printf("%-12s %-12s %10.3f %6s %9llu  %s\n", rings.c_str(), intersection ? "intersect" : "unite",
                    best.seconds * 1e3, best.exact ? "yes" : "no", static_cast<unsigned long long>(best.steps),
                    best.kind.c_str());
        std::fflush(stdout);
      }
    }
  });
  return status;
}
