#include "coverage/map_steps.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "coverage/schema_analysis.h"
#include "coverage/unsatisfiable_causes.h"
#include "json/writer.h"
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

thread_local AnalysisMemoScope* current_memo = nullptr;

SchemaAnalysis analyse_and_explain(const json::Value& schema, Draft draft) {
  SchemaAnalysis result;
  AnalysisAnswer answer = analyse_schema(schema, draft);
  if (auto* failure = std::get_if<AnalysisFailure>(&answer)) {
    result.outcome.failure = std::move(*failure);
    return result;
  }
  const UnsatisfiableMap& found = std::get<UnsatisfiableMap>(answer);
  for (const auto& [pointer, causes] : found) result.unsatisfiable.insert(pointer);
  if (const std::optional<UnsatisfiableNode> node = find_unsatisfiable_node(found, schema)) {
    result.explanation = explain_unsatisfiable(*node, schema, draft);
  }
  return result;
}

}  // namespace

AnalysisMemoScope::AnalysisMemoScope() : outer_(current_memo) { current_memo = this; }
AnalysisMemoScope::~AnalysisMemoScope() { current_memo = outer_; }

std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft) {
  AnalysisMemoScope* memo = current_memo;
  if (memo == nullptr) return std::make_shared<const SchemaAnalysis>(analyse_and_explain(schema, draft));
  std::string key(1, static_cast<char>(draft));
  json::append_compact(key, schema);
  if (auto found = memo->memo_.find(key); found != memo->memo_.end()) {
    ++memo->reuses_;
    return found->second;
  }
  auto analysis = std::make_shared<const SchemaAnalysis>(analyse_and_explain(schema, draft));
  ++memo->analyses_;
  memo->memo_.emplace(std::move(key), analysis);
  return analysis;
}

void lift_valid_only_needs(KeywordCoverageMap& map) {
  const std::uint32_t count = map.entry_count();
  // An entry's nearest ancestor is strictly shallower, and what an entry passes up is final once
  // every deeper entry has passed its own: so entries are taken deepest first, and within one
  // depth in any order (the flags combine with "or" and "and"). A counting sort by depth keeps
  // that linear; within a depth the entries stay in index order, which keeps siblings together
  // so that their common parent is looked up once.
  std::vector<std::uint32_t> depths(count);
  std::uint32_t deepest = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view pointer = map.key(i);
    depths[i] = static_cast<std::uint32_t>(std::count(pointer.begin(), pointer.end(), '/'));
    deepest = std::max(deepest, depths[i]);
  }
  std::vector<std::uint32_t> starts(static_cast<std::size_t>(deepest) + 2, 0);
  for (const std::uint32_t depth : depths) ++starts[deepest - depth + 1];
  for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t i = 0; i < count; ++i) order[starts[deepest - depths[i]]++] = i;

  std::vector<std::uint8_t> has_keyword(count, 0);
  std::vector<std::uint8_t> all_valid_only(count, 1);
  std::string_view last_parent;
  std::optional<std::uint32_t> last_ancestor;
  bool have_last = false;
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
    const std::string_view pointer = map.key(index);
    const std::size_t cut = pointer.rfind('/');
    if (cut == std::string_view::npos) continue;
    const std::string_view parent = pointer.substr(0, cut);
    if (!have_last || parent != last_parent) {
      last_ancestor = nearest_ancestor(map, pointer);
      last_parent = parent;
      have_last = true;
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

void finish_map(const json::Value& schema, Draft draft, KeywordCoverageMap& map) {
  const std::shared_ptr<const SchemaAnalysis> analysis = analyse_for_map(schema, draft);
  {
    TargetWalkContext context = new_builder_scratch();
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
