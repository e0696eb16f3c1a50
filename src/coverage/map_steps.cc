#include "coverage/map_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "validator/referencing/draft.h"

namespace kestrova::coverage {

void lift_valid_only_needs(KeywordCoverageMap& map) {
  const std::uint32_t count = map.entry_count();
  if (count == 0) return;
  const KeyTable& table = *map.key_table();
  // An entry's nearest ancestor is strictly shallower, and what an entry passes up is final once
  // every deeper entry has passed its own: so entries are taken deepest first, and within one
  // depth in any order (the flags combine with "or" and "and"). A counting sort by depth keeps
  // that linear; within a depth the entries stay in index order, which keeps siblings together
  // so that their common parent is looked up once. Depths and parents come from the key table.
  std::vector<std::uint32_t> depths(count);
  std::uint32_t deepest = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    depths[i] = table.facts(map.key_id(i)).depth;
    deepest = std::max(deepest, depths[i]);
  }
  std::vector<std::uint32_t> starts(static_cast<std::size_t>(deepest) + 2, 0);
  for (const std::uint32_t depth : depths) ++starts[deepest - depth + 1];
  for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t i = 0; i < count; ++i) order[starts[deepest - depths[i]]++] = i;

  std::vector<std::uint8_t> has_keyword(count, 0);
  std::vector<std::uint8_t> all_valid_only(count, 1);
  std::uint32_t last_parent = kNoEntryId;
  std::optional<std::uint32_t> last_ancestor;
  for (const std::uint32_t index : order) {
    const TargetStatus status = map.status(index);
    if (has_keyword[index] && all_valid_only[index] && map.needs(index) == NeededSides::Both &&
        (status == TargetStatus::Keyword || status == TargetStatus::Subschema)) {
      map.adjust_needs(index, NeededSides::ValidOnly);
    }
    bool passed_keyword = has_keyword[index] != 0;
    bool passed_valid_only = all_valid_only[index] != 0;
    if (status == TargetStatus::Keyword) {
      passed_keyword = true;
      passed_valid_only = passed_valid_only && map.needs(index) == NeededSides::ValidOnly;
    }
    const std::uint32_t parent = table.facts(map.key_id(index)).parent;
    if (parent == kNoEntryId) continue;
    if (parent != last_parent) {
      // The nearest ancestor entry: the parent pointer's, else its parent's, up to the root's.
      last_ancestor.reset();
      for (std::uint32_t up = parent; up != kNoEntryId && !last_ancestor; up = table.facts(up).parent) {
        last_ancestor = map.index_of_id(up);
      }
      last_parent = parent;
    }
    if (last_ancestor) {
      has_keyword[*last_ancestor] = has_keyword[*last_ancestor] || passed_keyword;
      all_valid_only[*last_ancestor] = all_valid_only[*last_ancestor] && passed_valid_only;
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

LoadAnalysis::LoadAnalysis(const json::Value* description, AnalysisOptions options)
    : walks_(keys_), memo_(description, options) {}

void finish_map(const json::Value& schema, Draft draft, KeywordCoverageMap& map, LoadAnalysis* load,
                MeasuredPart part) {
  const std::shared_ptr<const SchemaAnalysis> analysis =
      analyse_for_map(schema, draft, load != nullptr ? &load->memo() : nullptr, part);
  {
    TargetWalkContext context = new_builder_scratch(load != nullptr ? &load->walks() : nullptr);
    context.document_draft = draft;
    collect_coverage_targets(schema, schema, draft, analysis->unsatisfiable, context, "", map);
    map.dialect_records = std::move(context.dialect_records);
  }
  map.unsatisfiable_causes = analysis->explanation;
  map.analysis_outcome = analysis->outcome;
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
