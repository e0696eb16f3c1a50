#include "coverage/map_steps.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

#include "validator/referencing/draft.h"

namespace kestrova::coverage {
namespace {

// The nearest ancestor entry of `pointer`: its prefixes cut at '/', longest first, the root last.
std::optional<std::uint32_t> nearest_ancestor(const KeywordCoverageMap& map, std::string_view pointer) {
  std::size_t cut = pointer.rfind('/');
  while (cut != std::string_view::npos) {
    const std::string_view prefix = pointer.substr(0, cut);
    if (auto found = map.find_entry(prefix)) return found;
    if (prefix.empty()) return std::nullopt;
    cut = prefix.rfind('/');
  }
  return std::nullopt;
}

}  // namespace

SchemaAnalysis analyse_schema(const json::Value&, Draft) { return SchemaAnalysis{}; }

void lift_valid_only_needs(KeywordCoverageMap& map) {
  const std::uint32_t count = map.entry_count();
  struct SortKey {
    std::size_t depth;
    std::size_t length;
  };
  std::vector<SortKey> keys(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view pointer = map.key(i);
    keys[i] = {static_cast<std::size_t>(std::count(pointer.begin(), pointer.end(), '/')), pointer.size()};
  }
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0U);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (keys[a].depth != keys[b].depth) return keys[a].depth > keys[b].depth;
    if (keys[a].length != keys[b].length) return keys[a].length > keys[b].length;
    return a < b;
  });
  std::vector<std::uint8_t> has_keyword(count, 0);
  std::vector<std::uint8_t> all_valid_only(count, 1);
  for (const std::uint32_t index : order) {
    const CoverageEntry& entry = map.entry(index);
    if (has_keyword[index] && all_valid_only[index] && entry.needs == NeededSides::Both &&
        (entry.status == TargetStatus::Keyword || entry.status == TargetStatus::Subschema)) {
      map.adjust_needs(index, NeededSides::ValidOnly);
    }
    bool passed_keyword = has_keyword[index] != 0;
    bool passed_valid_only = all_valid_only[index] != 0;
    if (entry.status == TargetStatus::Keyword) {
      passed_keyword = true;
      passed_valid_only = passed_valid_only && map.entry(index).needs == NeededSides::ValidOnly;
    }
    if (auto ancestor = nearest_ancestor(map, map.key(index))) {
      has_keyword[*ancestor] = has_keyword[*ancestor] || passed_keyword;
      all_valid_only[*ancestor] = all_valid_only[*ancestor] && passed_valid_only;
    }
  }
}

std::optional<std::string> ignored_dialect(const json::Value& schema, Draft draft) {
  const json::Value* uri = schema.get("$schema");
  if (uri == nullptr || !uri->is_string()) return std::nullopt;
  const Draft named = validator::referencing::draft_for_dialect_uri(uri->as_string());
  if (named == Draft::Unknown || named == draft) return std::nullopt;
  return uri->as_string();
}

void finish_map(const json::Value& schema, Draft draft, KeywordCoverageMap& map) {
  SchemaAnalysis analysis = analyse_schema(schema, draft);
  {
    TargetWalkContext context = new_builder_scratch();
    context.document_draft = draft;
    collect_coverage_targets(schema, schema, draft, analysis.unsatisfiable, context, "", map);
    map.dialect_records = std::move(context.dialect_records);
  }
  map.unsatisfiable_causes = std::move(analysis.explanation);
  map.analysis_outcome = analysis.outcome;
  lift_valid_only_needs(map);
  map.declared_dialect = ignored_dialect(schema, draft);
  map.draft = draft;
}

void finish_map_unwalked(const json::Value& schema, Draft draft, KeywordCoverageMap& map) {
  map.dialect_records.clear();
  if (auto record = detect_node_dialect(schema, draft, "")) map.dialect_records.push_back(std::move(*record));
  map.unsatisfiable_causes.reset();
  map.analysis_outcome = AnalysisOutcome{};
  lift_valid_only_needs(map);
  map.declared_dialect = ignored_dialect(schema, draft);
  map.draft = draft;
}

}  // namespace kestrova::coverage
