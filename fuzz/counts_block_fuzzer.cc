// Merges arbitrary bytes as a counts block into a map loaded from a small description that has
// recorded some of everything (hits, keyword counts, unexpected responses, error messages, labels,
// unmatched requests, entries noted as not evaluated, dependents whose counts began with a mark,
// elapsed times left out, for the map and per response, elapsed sums near the largest float). A
// refused block must leave the map exactly as it was (its export unchanged); an accepted one must
// leave a map whose elapsed sums are finite and not below 0, with no response having more times left
// out than hits, and whose own export merges back into it, and into a freshly recorded map: every
// block a map exports is one a map takes.
//
// An input whose first byte is 0 edits the map's own block instead: the rest of the input is read
// as (position, byte) pairs written over it, so the fuzzer starts from well-formed blocks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>

#include "json/description_text.h"
#include "map/counts_block.h"
#include "openapi/load/loader.h"
#include "openapi/model/labels.h"
#include "openapi/model/operation_index.h"
#include "openapi/model/operation_iteration.h"

namespace {

using namespace kestrova;

void check(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "counts_block_fuzzer: check failed at line %u\n", static_cast<unsigned>(where.line()));
  std::abort();
}

constexpr std::string_view kDescription = R"({
  "openapi": "3.1.0",
  "info": {"title": "t", "version": "1"},
  "paths": {
    "/pets": {
      "get": {
        "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1}}],
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {"type": "array"}}}},
                      "default": {"description": "other"}}
      },
      "post": {
        "requestBody": {"content": {"application/json": {"schema": {
          "type": "object", "required": ["name"], "properties": {"name": {}}, "additionalProperties": true}}}},
        "responses": {"201": {"description": "made"}}
      }
    },
    "/pets/{id}": {
      "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "string", "maxLength": 4}}],
      "delete": {"responses": {"204": {"description": "gone"}}}
    }
  }
})";

openapi::CoverageState recorded_state() {
  auto document = json::parse_specification_text(kDescription, false);
  check(document.has_value());
  openapi::CoverageState state = openapi::load_description(*document, std::nullopt, std::nullopt);
  double time = 1700000000.0;
  bool marked = false;
  for (auto entry = state.operations.begin(); entry != state.operations.end(); ++entry) {
    openapi::OperationCursor cursor(entry.value());
    while (auto step = cursor.next_operation()) {
      openapi::OperationCoverage& operation = step->operation;
      operation.hits = 3;
      operation.first_hit = time;
      time += 1.5;
      for (openapi::ResponseCoverage& response : operation.responses) {
        response.hits = 2;
        // One sum near the largest float, which the merge of the map's own block must saturate.
        response.elapsed_total = response.bodies.empty() ? 0.25f : 3.0e38f;
        response.uncounted_elapsed = response.bodies.empty() ? 1 : 0;
        response.first_hit_at = time;
      }
      operation.unexpected_responses.push_back({418, time, 1, 0.5f});
      operation.unexpected_responses.push_back({503, time + 0.5, 2, 0.25f, 1});
      operation.errors.emplace("boom");
      for (openapi::RequestPartCoverage& target : operation.targets) {
        target.coverage.traced_count = 1;
        if (target.coverage.map->entry_count() > 0) {
          coverage::EntryCounts& counts = target.coverage.map.writable().counts(0);
          counts.satisfied = 4;
          counts.first_satisfied_at = time;
          // A pattern match given up: the block lists the entries noted so.
          target.coverage.map.writable().book_not_evaluated(0);
          // A satisfied root marks its dependents: the block lists those whose counts began so.
          coverage::KeywordCoverageMap& map = target.coverage.map.writable();
          if (const auto root = map.find_entry("")) {
            map.book_satisfied(*root, time);
            map.mark_dependents(*root, time);
            marked = marked || !map.marked_first.empty();
          }
        }
      }
    }
  }
  check(marked);
  openapi::build_operation_index(state);
  for (std::string_view name : {"test_a", "test_b"}) {
    const auto id = openapi::intern_label(state.labels, name);
    check(id.has_value());
    auto& bitmap = (state.labels.labels.begin() + *id).value();
    bitmap.add(0);
    bitmap.add(3);
    if (state.operation_index.id_bound > 7) bitmap.add(7);
  }
  state.unmatched.log(http::Method::Get, "example.com", "/nothing", openapi::UnmatchedReason::NoMatchingPath, 2,
                      time, true);
  state.unmatched.log(http::Method::Patch, "example.com", "/pets", openapi::UnmatchedReason::MethodNotDocumented, 1,
                      0.0, true);
  state.dropped_requests = 5;
  state.uncounted_elapsed = 2;
  return state;
}

// Whether every elapsed sum of the map is finite and not below 0, and no response has more times left
// out than it has hits: what the averages of the reports are made of.
bool times_sound(openapi::CoverageState& state) {
  const auto sound = [](float sum, std::uint32_t hits, std::uint32_t uncounted) {
    return std::isfinite(sum) && sum >= 0.0f && uncounted <= hits;
  };
  for (auto entry = state.operations.begin(); entry != state.operations.end(); ++entry) {
    openapi::OperationCursor cursor(entry.value());
    while (auto step = cursor.next_operation()) {
      const openapi::OperationCoverage& operation = step->operation;
      for (const openapi::ResponseCoverage& response : operation.responses) {
        if (!sound(response.elapsed_total, response.hits, response.uncounted_elapsed)) return false;
      }
      const openapi::ResponseCoverage& fallback = operation.default_response;
      if (!sound(fallback.elapsed_total, fallback.hits, fallback.uncounted_elapsed)) return false;
      for (const openapi::UnexpectedResponse& response : operation.unexpected_responses) {
        if (!sound(response.elapsed_total, response.hits, response.uncounted_elapsed)) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The map is loaded again only after a block was accepted: a refused one must not have changed it.
  static openapi::CoverageState* state = new openapi::CoverageState(recorded_state());
  static std::string before = map::export_counts_blob(*state);
  static const std::uint64_t slot_total = map::counter_slot_total(*state);

  std::string block(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] == 0) {
    block = before;
    for (std::size_t i = 1; i + 2 < size; i += 3) {
      const std::size_t position = (std::size_t{data[i]} << 8 | data[i + 1]) % (block.size() + 1);
      if (position == block.size()) {
        block.push_back(static_cast<char>(data[i + 2]));
      } else {
        block[position] = static_cast<char>(data[i + 2]);
      }
    }
  }

  const auto refusal = map::merge_counts_blob(*state, block);
  const std::string after = map::export_counts_blob(*state);
  if (refusal) {
    check(after == before);
    return 0;
  }
  check(map::counter_slot_total(*state) == slot_total);
  check(times_sound(*state));
  check(!map::merge_counts_blob(*state, after).has_value());
  openapi::CoverageState fresh = recorded_state();
  check(!map::merge_counts_blob(fresh, map::export_counts_blob(*state)).has_value());
  *state = recorded_state();
  before = map::export_counts_blob(*state);
  return 0;
}
