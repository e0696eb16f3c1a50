// The steps every coverage-map builder runs around its own pre-marking: the schema analysis (through
// its front door, analysis/map_analysis.h), the target walk, the finishing pass that lifts
// valid-side-only needs to the parents, and the ignored dialect of the root. Builders create the
// map (with the load's key table: `LoadAnalysis::new_map`), pre-mark entries in it, then call
// `finish_map` (or `finish_map_unwalked` for schemas they measure by their pre-marking alone).
#pragma once

#include <optional>
#include <string>

#include "coverage/analysis/map_analysis.h"
#include "coverage/keyword_map.h"
#include "coverage/target_collection.h"
#include "json/value.h"

namespace kestrova::coverage {

// What the maps of one load share, made by the load and handed to every map builder: the key table
// of their entries, the shared target walks (target_collection.h) and the analysis memo with the
// load's budget (map_analysis.h). Nothing of it is global or bound to a thread; the load's thread
// alone uses it, and the maps built with it stay valid after it ends (they hold the key table).
class LoadAnalysis {
 public:
  // `description` (which must outlive the object): the description the load reads, whose measured
  // schemas are canonicalised together; none for maps built outside a load of a description.
  explicit LoadAnalysis(const json::Value* description = nullptr, AnalysisOptions options = {});
  LoadAnalysis(const LoadAnalysis&) = delete;
  LoadAnalysis& operator=(const LoadAnalysis&) = delete;

  // A new map whose keys go into the load's key table.
  [[nodiscard]] KeywordCoverageMap new_map(Draft draft) const { return KeywordCoverageMap(draft, keys_); }

  [[nodiscard]] const SharedKeyTable& keys() const noexcept { return keys_; }
  [[nodiscard]] SharedTargetWalks& walks() noexcept { return walks_; }
  [[nodiscard]] AnalysisMemo& memo() noexcept { return memo_; }
  [[nodiscard]] const SharedTargetWalks& walks() const noexcept { return walks_; }
  [[nodiscard]] const AnalysisMemo& memo() const noexcept { return memo_; }

 private:
  SharedKeyTable keys_;
  SharedTargetWalks walks_;
  AnalysisMemo memo_;
};

// Analysis, target walk (from the root, under `draft`), finishing pass and ignored dialect, on a map
// that holds the builder's pre-marked entries. With the load's state, the analysis goes through its
// memo and the walk shares its walks; without, the schema is analysed and walked on its own. The
// schema is analysed as the validator of `part` reads it (MeasuredPart, analysis/map_analysis.h).
void finish_map(const json::Value& schema, Draft draft, KeywordCoverageMap& map, LoadAnalysis* load = nullptr,
                MeasuredPart part = MeasuredPart::Body);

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
