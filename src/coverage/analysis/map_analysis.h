// The front door of the schema analysis, for the coverage maps: what a map keeps of the analysis of
// its schema, and the per-load scope that shares analyses between the maps of one description.
//
// The life of an analysed schema, behind this door: the meta-schema check of its draft; then either
// the plain proof that every place admits a value (plain_satisfiable.h), or the canonicalisation —
// the description's measured schemas together per draft, or the schema alone (schema_analysis.h);
// the unsatisfiable places it finds, and the explanation of an unsatisfiable root
// (unsatisfiable_causes.h). The map keeps the answer (analysis_records.h), the reports read it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/keyed_hash.h"
#include "coverage/analysis/analysis_records.h"
#include "json/value.h"
#include "validator/referencing/draft.h"

namespace kestrova::coverage {

using Draft = validator::referencing::Draft;

// The JSON Pointers of the places of a schema that no value satisfies (looked up by any text,
// without a string made for it).
using UnsatisfiablePointers = std::unordered_set<std::string, core::KeyedTextHash, std::equal_to<>>;

// What a map keeps of the analysis of its schema: the outcome, the pointers of the unsatisfiable
// places and, when the root is one of them, the explanation.
struct SchemaAnalysis {
  AnalysisOutcome outcome;
  UnsatisfiablePointers unsatisfiable;
  std::optional<CauseExplanation> explanation;
};

// The analysis of `schema` under `draft` and the explanation of its unsatisfiable root. The schema is
// read as the loader's validator reads it: "nullable" (else "x-nullable") true adds "null" to its
// "type". While an `AnalysisMemoScope` is open on the calling thread, each (draft, compact schema
// text) is analysed once and later calls share the answer, and the scope's analyses share one
// budget (AnalysisBudget, schema_analysis.h); without a scope each analysis has a budget of its own.
// A broken invariant met inside the analysis (core::InternalError) fails no caller: it is the
// schema's gap, AnalysisUnsupported naming the internal error.
[[nodiscard]] std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft);

// Opens the analysis memo of one load on the calling thread (scopes nest; the inner one is used).
// Given the description the load reads, its measured schemas are canonicalised together per draft;
// a schema those calls answer for is analysed without the memo, every other one through it. A
// schema whose every place plainly admits a value is answered before all of that, with what the
// scope's proofs found in the load's shared subtrees. The description must outlive the scope.
//
// For measurements only, the environment variable KESTROVA_BENCH_ANALYSIS changes what a scope
// does: "off" skips the analysis (every schema is analysed with nothing unsatisfiable), "alone"
// canonicalises each schema on its own, "check" does both and writes every schema whose answers
// differ to stderr, and "stats" writes the scope's counts to stderr when it closes.
class AnalysisMemoScope {
 public:
  AnalysisMemoScope();
  explicit AnalysisMemoScope(const json::Value& description);
  ~AnalysisMemoScope();
  AnalysisMemoScope(const AnalysisMemoScope&) = delete;
  AnalysisMemoScope& operator=(const AnalysisMemoScope&) = delete;

  // Analyses run and answers shared since the scope opened.
  [[nodiscard]] std::size_t analyses() const noexcept;
  [[nodiscard]] std::size_t reuses() const noexcept;

  struct State;

 private:
  friend std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft);
  std::unique_ptr<State> state_;
  AnalysisMemoScope* outer_ = nullptr;
};

}  // namespace kestrova::coverage
