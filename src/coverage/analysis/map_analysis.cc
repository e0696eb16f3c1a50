#include "coverage/analysis/map_analysis.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/internal_error.h"
#include "coverage/analysis/description_canonicalisation.h"
#include "coverage/analysis/plain_satisfiable.h"
#include "coverage/analysis/schema_analysis.h"
#include "coverage/analysis/unsatisfiable_causes.h"
#include "json/writer.h"
#include "validator/meta/meta_check.h"

namespace kestrova::coverage {
namespace {

// What a map keeps of an analysis' answer, the unsatisfiable root explained.
SchemaAnalysis explained(AnalysisAnswer answer, const json::Value& schema, Draft draft, double* probe_seconds,
                         const AnalysisSettings& settings) {
  SchemaAnalysis result;
  if (auto* failure = std::get_if<AnalysisFailure>(&answer)) {
    result.outcome.failure = std::move(*failure);
    return result;
  }
  if (auto* partial = std::get_if<PartialAnswer>(&answer)) {
    result.outcome.failure = std::move(partial->unanalysed);
    UnsatisfiableMap found = std::move(partial->found);  // out of the variant before it changes
    answer = std::move(found);
  }
  const UnsatisfiableMap& found = std::get<UnsatisfiableMap>(answer);
  for (const auto& [pointer, causes] : found) result.unsatisfiable.insert(pointer);
  if (const std::optional<UnsatisfiableNode> node = find_unsatisfiable_node(found, schema)) {
    const auto started = std::chrono::steady_clock::now();
    result.explanation = explain_unsatisfiable(*node, schema, draft, settings);
    if (probe_seconds != nullptr) {
      *probe_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
  }
  return result;
}

// Schemas are read as the loader compiles them ("nullable" widens "type"); `budget` is the load's,
// or none for one of its own.
SchemaAnalysis analyse_and_explain(const json::Value& schema, Draft draft, double* probe_seconds,
                                   AnalysisBudget* budget, MetaCheck meta_check = MetaCheck::Run) {
  AnalysisBudget own;
  const AnalysisSettings settings{SchemaReading::OpenApi, budget != nullptr ? budget : &own};
  return explained(analyse_schema(schema, draft, meta_check, settings), schema, draft, probe_seconds, settings);
}

bool same_analysis(const SchemaAnalysis& a, const SchemaAnalysis& b) {
  return a.outcome == b.outcome && a.unsatisfiable == b.unsatisfiable && a.explanation == b.explanation;
}

// Keeps a schema whose answers differ (its compact text, cut).
void note_difference(AnalysisCounts& counts, const json::Value& schema) {
  std::string text = json::to_compact(schema);
  if (text.size() > 300) text.resize(300);
  ++counts.mismatches;
  counts.differing.push_back(std::move(text));
}

// The analysis of a schema that a broken invariant stopped: the gap names the internal error, and the
// load goes on with the other schemas.
std::shared_ptr<const SchemaAnalysis> internal_error_analysis(std::string_view what) {
  auto analysis = std::make_shared<SchemaAnalysis>();
  analysis->outcome.failure = AnalysisUnsupported{"an internal error (" + std::string(what) + ")"};
  return analysis;
}

}  // namespace

struct AnalysisMemo::State {
  std::unordered_map<std::string, std::shared_ptr<const SchemaAnalysis>> memo;
  const json::Value* description = nullptr;
  AnalysisOptions options;
  std::map<Draft, std::unique_ptr<DescriptionCanonicalisation>> combined;
  AnalysisCounts counts;
  std::unique_ptr<PlainProofMemo> plain_memo;
  AnalysisBudget budget;  // what the load's analyses may still spend
  [[nodiscard]] AnalysisSettings settings() noexcept { return AnalysisSettings{SchemaReading::OpenApi, &budget}; }
};

AnalysisMemo::AnalysisMemo(const json::Value* description, AnalysisOptions options)
    : state_(std::make_unique<State>()) {
  state_->options = options;
  if (options.mode != AnalysisOptions::Mode::Alone) state_->description = description;
}
AnalysisMemo::~AnalysisMemo() = default;

AnalysisCounts AnalysisMemo::counts() const {
  const State& s = *state_;
  AnalysisCounts out = s.counts;
  for (const auto& [draft, combined] : s.combined) {
    out.combined_answers += combined->answered();
    out.combined_calls += combined->calls();
  }
  out.plain_memo = s.plain_memo != nullptr ? s.plain_memo->answers() : 0;
  out.steps = AnalysisBudget::kLoadSteps - s.budget.steps;
  out.bytes = AnalysisBudget::kLoadBytes - s.budget.bytes;
  return out;
}

std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft, AnalysisMemo* load) try {
  AnalysisMemo::State* memo = load != nullptr ? &load->state() : nullptr;
  if (memo != nullptr && memo->options.mode == AnalysisOptions::Mode::Off) {
    return std::make_shared<const SchemaAnalysis>();
  }
  const bool check = memo != nullptr && memo->options.check;
  // A schema whose every place plainly admits a value: the analysis would find nothing, once the
  // meta-schema check has passed (a failure is the analysis' own answer).
  if (memo != nullptr && memo->plain_memo == nullptr) memo->plain_memo = std::make_unique<PlainProofMemo>();
  if (draft != Draft::Unknown && plainly_satisfiable(schema, draft, memo != nullptr ? memo->plain_memo.get() : nullptr) &&
      validator::meta::validate_against_meta_schema(draft, schema) == nullptr) {
    static const auto plain = std::make_shared<const SchemaAnalysis>();
    if (memo != nullptr) {
      ++memo->counts.plain;
      if (check && !same_analysis(*plain, analyse_and_explain(schema, draft, nullptr, nullptr))) {
        note_difference(memo->counts, schema);
      }
    }
    return plain;
  }
  if (memo == nullptr) {
    return std::make_shared<const SchemaAnalysis>(analyse_and_explain(schema, draft, nullptr, nullptr));
  }
  // A schema the description's combined calls answer for is not memoised: its answer costs less
  // than the memo's key, the whole schema's text.
  std::shared_ptr<const SchemaAnalysis> analysis;
  MetaCheck meta_check = MetaCheck::Run;  // Skip: the combined analysis has checked the schema
  if (memo->description != nullptr && draft != Draft::Unknown) {
    auto& combined = memo->combined[draft];
    if (combined == nullptr) {
      combined = std::make_unique<DescriptionCanonicalisation>(
          *memo->description, draft, DescriptionCanonicalisation::Plain::LeaveOut, memo->settings());
    }
    if (std::optional<AnalysisAnswer> answer = analyse_schema_combined(schema, draft, *combined)) {
      analysis = std::make_shared<const SchemaAnalysis>(
          explained(std::move(*answer), schema, draft, &memo->counts.probe_seconds, memo->settings()));
      if (check && !same_analysis(*analysis, analyse_and_explain(schema, draft, nullptr, nullptr))) {
        note_difference(memo->counts, schema);
      }
      ++memo->counts.analyses;
      return analysis;
    }
    meta_check = MetaCheck::Skip;
  }
  std::string key(1, static_cast<char>(draft));
  json::append_compact(key, schema);
  if (auto found = memo->memo.find(key); found != memo->memo.end()) {
    ++memo->counts.reuses;
    return found->second;
  }
  analysis = std::make_shared<const SchemaAnalysis>(
      analyse_and_explain(schema, draft, &memo->counts.probe_seconds, &memo->budget, meta_check));
  ++memo->counts.analyses;
  memo->memo.emplace(std::move(key), analysis);
  return analysis;
} catch (const core::InternalError& error) {
  return internal_error_analysis(error.what());
}

}  // namespace kestrova::coverage
