// The steps every coverage-map builder runs around its own pre-marking: the schema analysis, the
// target walk, the finishing pass that lifts valid-side-only needs to the parents, and the ignored
// dialect of the root. Builders create the map, pre-mark entries in it, then call `finish_map`
// (or `finish_map_unwalked` for schemas they measure by their pre-marking alone).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "coverage/keyword_map.h"
#include "coverage/schema_analysis.h"
#include "coverage/target_collection.h"
#include "json/value.h"

namespace kestrova::coverage {

class PlainProofMemo;

// What a map keeps of the analysis of its schema: the outcome, the pointers of the unsatisfiable
// places and, when the root is one of them, the explanation.
struct SchemaAnalysis {
  AnalysisOutcome outcome;
  UnsatisfiablePointers unsatisfiable;
  std::optional<CauseExplanation> explanation;
};

// The analysis of `schema` under `draft` and the explanation of its unsatisfiable root. While an
// `AnalysisMemoScope` is open on the calling thread, each (draft, compact schema text) is analysed
// once and later calls share the answer.
[[nodiscard]] std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft);

// Opens the analysis memo of one load on the calling thread (scopes nest; the inner one is used).
// Given the description the load reads, its measured schemas are canonicalised together per draft
// (schema_analysis.h); a schema those calls answer for is analysed without the memo, every other one
// through it. A schema whose every place plainly admits a value is answered before all of that,
// with what the scope's proofs found in the load's shared subtrees. The description must outlive
// the scope.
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
  [[nodiscard]] std::size_t analyses() const noexcept { return analyses_; }
  [[nodiscard]] std::size_t reuses() const noexcept { return reuses_; }

 private:
  friend std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft);
  std::unordered_map<std::string, std::shared_ptr<const SchemaAnalysis>> memo_;
  const json::Value* description_ = nullptr;
  std::map<Draft, std::unique_ptr<DescriptionCanonicalisation>> combined_;
  double probe_seconds_ = 0;
  std::size_t mismatches_ = 0;
  std::size_t plain_ = 0;  // schemas answered by plainly_satisfiable
  std::unique_ptr<PlainProofMemo> plain_memo_;
  AnalysisMemoScope* outer_ = nullptr;
  std::size_t analyses_ = 0;
  std::size_t reuses_ = 0;
};

// Analysis, target walk (from the root, under `draft`), finishing pass and ignored dialect, on a map
// that holds the builder's pre-marked entries.
void finish_map(const json::Value& schema, Draft draft, KeywordCoverageMap& map);

// The same without analysis and walk, for schemas measured by their pre-marked entries alone: the
// outcome is that of an analysed schema, and the root's unknown dialect is recorded.
void finish_map_unwalked(const json::Value& schema, Draft draft, KeywordCoverageMap& map);

// The finishing pass: deepest entries first, a `Keyword` or `Subschema` entry that needs both sides
// needs only the valid side when every `Keyword` entry reporting to it (through its nearest ancestor
// entries) needs only the valid side. Statuses never change.
void lift_valid_only_needs(KeywordCoverageMap& map);

// The root's "$schema" when it names a known draft other than `draft`.
[[nodiscard]] std::optional<std::string> ignored_dialect(const json::Value& schema, Draft draft);

}  // namespace kestrova::coverage
