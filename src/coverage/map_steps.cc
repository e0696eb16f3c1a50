#include "coverage/map_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "coverage/plain_satisfiable.h"
#include "coverage/schema_analysis.h"
#include "coverage/unsatisfiable_causes.h"
#include "json/writer.h"
#include "validator/meta/meta_check.h"
#include "validator/referencing/draft.h"

namespace kestrova::coverage {
namespace {

thread_local AnalysisMemoScope* current_memo = nullptr;

// What KESTROVA_BENCH_ANALYSIS asks for (measurements only).
enum class BenchMode : std::uint8_t { Normal, Off, Alone, Check, Stats };

BenchMode bench_mode() {
  static const BenchMode mode = [] {
    const char* text = std::getenv("KESTROVA_BENCH_ANALYSIS");
    const std::string_view value = text != nullptr ? text : "";
    if (value == "off") return BenchMode::Off;
    if (value == "alone") return BenchMode::Alone;
    if (value == "check") return BenchMode::Check;
    if (value == "stats") return BenchMode::Stats;
    return BenchMode::Normal;
  }();
  return mode;
}

// What a map keeps of an analysis' answer, the unsatisfiable root explained.
SchemaAnalysis explained(AnalysisAnswer answer, const json::Value& schema, Draft draft, double* probe_seconds) {
  SchemaAnalysis result;
  if (auto* failure = std::get_if<AnalysisFailure>(&answer)) {
    result.outcome.failure = std::move(*failure);
    return result;
  }
  const UnsatisfiableMap& found = std::get<UnsatisfiableMap>(answer);
  for (const auto& [pointer, causes] : found) result.unsatisfiable.insert(pointer);
  if (const std::optional<UnsatisfiableNode> node = find_unsatisfiable_node(found, schema)) {
    const auto started = std::chrono::steady_clock::now();
    result.explanation = explain_unsatisfiable(*node, schema, draft);
    if (probe_seconds != nullptr) {
      *probe_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
  }
  return result;
}

SchemaAnalysis analyse_and_explain(const json::Value& schema, Draft draft, double* probe_seconds,
                                   MetaCheck meta_check = MetaCheck::Run) {
  return explained(analyse_schema(schema, draft, meta_check), schema, draft, probe_seconds);
}

bool same_analysis(const SchemaAnalysis& a, const SchemaAnalysis& b) {
  return a.outcome == b.outcome && a.unsatisfiable == b.unsatisfiable && a.explanation == b.explanation;
}

void report_difference(const char* what, const json::Value& schema) {
  std::string text = json::to_compact(schema);
  if (text.size() > 300) text.resize(300);
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
}

}  // namespace

AnalysisMemoScope::AnalysisMemoScope() : outer_(current_memo) { current_memo = this; }
AnalysisMemoScope::AnalysisMemoScope(const json::Value& description) : AnalysisMemoScope() {
  if (bench_mode() != BenchMode::Alone) description_ = &description;
}
AnalysisMemoScope::~AnalysisMemoScope() {
  current_memo = outer_;
  if (bench_mode() != BenchMode::Stats && bench_mode() != BenchMode::Check) return;
  std::size_t answered = 0;
  std::size_t calls = 0;
  for (const auto& [draft, combined] : combined_) {
    answered += combined->answered();
    calls += combined->calls();
  }
  std::fprintf(stderr,
               "analysis: analyses=%zu reuses=%zu plain=%zu plain_memo=%zu combined_calls=%zu combined_answers=%zu "
               "probe_s=%.4f mismatches=%zu\n",
               analyses_, reuses_, plain_, plain_memo_ != nullptr ? plain_memo_->answers() : 0, calls, answered,
               probe_seconds_, mismatches_);
}

std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft) {
  AnalysisMemoScope* memo = current_memo;
  if (bench_mode() == BenchMode::Off) return std::make_shared<const SchemaAnalysis>();
  // A schema whose every place plainly admits a value: the analysis would find nothing, once the
  // meta-schema check has passed (a failure is the analysis' own answer).
  if (memo != nullptr && memo->plain_memo_ == nullptr) memo->plain_memo_ = std::make_unique<PlainProofMemo>();
  if (draft != Draft::Unknown && plainly_satisfiable(schema, draft, memo != nullptr ? memo->plain_memo_.get() : nullptr) &&
      validator::meta::validate_against_meta_schema(draft, schema) == nullptr) {
    static const auto plain = std::make_shared<const SchemaAnalysis>();
    if (memo != nullptr) {
      ++memo->plain_;
      if (bench_mode() == BenchMode::Check && !same_analysis(*plain, analyse_and_explain(schema, draft, nullptr))) {
        ++memo->mismatches_;
        report_difference("plain analysis differs", schema);
      }
    }
    return plain;
  }
  if (memo == nullptr) return std::make_shared<const SchemaAnalysis>(analyse_and_explain(schema, draft, nullptr));
  // A schema the description's combined calls answer for is not memoised: its answer costs less
  // than the memo's key, the whole schema's text.
  std::shared_ptr<const SchemaAnalysis> analysis;
  MetaCheck meta_check = MetaCheck::Run;  // Skip: the combined analysis has checked the schema
  if (memo->description_ != nullptr && draft != Draft::Unknown) {
    auto& combined = memo->combined_[draft];
    if (combined == nullptr) combined = std::make_unique<DescriptionCanonicalisation>(*memo->description_, draft,
                                                              DescriptionCanonicalisation::Plain::LeaveOut);
    if (std::optional<AnalysisAnswer> answer = analyse_schema_combined(schema, draft, *combined)) {
      analysis = std::make_shared<const SchemaAnalysis>(explained(std::move(*answer), schema, draft, &memo->probe_seconds_));
      if (bench_mode() == BenchMode::Check && !same_analysis(*analysis, analyse_and_explain(schema, draft, nullptr))) {
        ++memo->mismatches_;
        report_difference("analysis differs", schema);
      }
      ++memo->analyses_;
      return analysis;
    }
    meta_check = MetaCheck::Skip;
  }
  std::string key(1, static_cast<char>(draft));
  json::append_compact(key, schema);
  if (auto found = memo->memo_.find(key); found != memo->memo_.end()) {
    ++memo->reuses_;
    return found->second;
  }
  analysis = std::make_shared<const SchemaAnalysis>(analyse_and_explain(schema, draft, &memo->probe_seconds_, meta_check));
  ++memo->analyses_;
  memo->memo_.emplace(std::move(key), analysis);
  return analysis;
}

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
