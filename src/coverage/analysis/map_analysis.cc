#include "coverage/analysis/map_analysis.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Schemas are read as the loader compiles them ("nullable" widens "type"), under `reading`; `budget`
// is the load's, or none for one of its own.
SchemaAnalysis analyse_and_explain(const json::Value& schema, Draft draft, double* probe_seconds,
                                   AnalysisBudget* budget, SchemaReading reading,
                                   MetaCheck meta_check = MetaCheck::Run) {
  AnalysisBudget own;
  const AnalysisSettings settings{reading, budget != nullptr ? budget : &own};
  return explained(analyse_schema(schema, draft, meta_check, settings), schema, draft, probe_seconds, settings);
}

// Whether some schema object of `schema` (or any object in it: a listed value too) holds "nullable"
// or "x-nullable" false, where a parameter's reading differs from a body's.
bool holds_false_null_flag(const json::Value& schema) {
  std::vector<const json::Value*> pending{&schema};
  while (!pending.empty()) {
    const json::Value* value = pending.back();
    pending.pop_back();
    if (const json::Array* array = value->if_array()) {
      for (const json::Value& element : *array) pending.push_back(&element);
    } else if (const json::Object* object = value->if_object()) {
      for (const json::Member& member : *object) {
        if ((member.key.view() == "nullable" || member.key.view() == "x-nullable") && member.value.is_bool() &&
            !member.value.as_bool()) {
          return true;
        }
        pending.push_back(&member.value);
      }
    }
  }
  return false;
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

std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft, AnalysisMemo* load,
                                                      MeasuredPart part) try {
  AnalysisMemo::State* memo = load != nullptr ? &load->state() : nullptr;
  if (memo != nullptr && memo->options.mode == AnalysisOptions::Mode::Off) {
    return std::make_shared<const SchemaAnalysis>();
  }
  const bool check = memo != nullptr && memo->options.check;
  // A parameter's reading differs from a body's only where a null flag is false.
  const SchemaReading reading = part == MeasuredPart::Parameter && holds_false_null_flag(schema)
                                    ? SchemaReading::OpenApiParameter
                                    : SchemaReading::OpenApi;
  const bool own_reading = reading != SchemaReading::OpenApi;
  // A schema whose every place plainly admits a value: the analysis would find nothing, once the
  // meta-schema check has passed (a failure is the analysis' own answer).
  if (memo != nullptr && memo->plain_memo == nullptr) memo->plain_memo = std::make_unique<PlainProofMemo>();
  if (draft != Draft::Unknown && plainly_satisfiable(schema, draft, memo != nullptr ? memo->plain_memo.get() : nullptr) &&
      validator::meta::validate_against_meta_schema(draft, schema) == nullptr) {
    static const auto plain = std::make_shared<const SchemaAnalysis>();
    if (memo != nullptr) {
      ++memo->counts.plain;
      if (check && !same_analysis(*plain, analyse_and_explain(schema, draft, nullptr, nullptr, reading))) {
        note_difference(memo->counts, schema);
      }
    }
    return plain;
  }
  if (memo == nullptr) {
    return std::make_shared<const SchemaAnalysis>(analyse_and_explain(schema, draft, nullptr, nullptr, reading));
  }
  // A schema the description's combined calls answer for is not memoised: its answer costs less
  // than the memo's key, the whole schema's text.
  std::shared_ptr<const SchemaAnalysis> analysis;
  MetaCheck meta_check = MetaCheck::Run;  // Skip: the combined analysis has checked the schema
  if (memo->description != nullptr && draft != Draft::Unknown && !own_reading) {
    auto& combined = memo->combined[draft];
    if (combined == nullptr) {
      combined = std::make_unique<DescriptionCanonicalisation>(
          *memo->description, draft, DescriptionCanonicalisation::Plain::LeaveOut, memo->settings());
    }
    if (std::optional<AnalysisAnswer> answer = analyse_schema_combined(schema, draft, *combined)) {
      analysis = std::make_shared<const SchemaAnalysis>(
          explained(std::move(*answer), schema, draft, &memo->counts.probe_seconds, memo->settings()));
      if (check && !same_analysis(*analysis, analyse_and_explain(schema, draft, nullptr, nullptr, reading))) {
        note_difference(memo->counts, schema);
      }
      ++memo->counts.analyses;
      return analysis;
    }
    meta_check = MetaCheck::Skip;
  }
  std::string key(1, static_cast<char>(draft));
  if (own_reading) key.push_back('p');
  json::append_compact(key, schema);
  if (auto found = memo->memo.find(key); found != memo->memo.end()) {
    ++memo->counts.reuses;
    return found->second;
  }
  analysis = std::make_shared<const SchemaAnalysis>(
      analyse_and_explain(schema, draft, &memo->counts.probe_seconds, &memo->budget, reading, meta_check));
  ++memo->counts.analyses;
  memo->memo.emplace(std::move(key), analysis);
  return analysis;
} catch (const core::InternalError& error) {
  return internal_error_analysis(error.what());
}

}  // namespace kestrova::coverage
