// The steps every coverage-map builder runs around its own pre-marking: the schema analysis (through
// its front door, analysis/map_analysis.h), the target walk, the finishing pass that lifts
// valid-side-only needs to the parents, and the ignored dialect of the root. Builders create the map, pre-mark entries in it, then call `finish_map`
// (or `finish_map_unwalked` for schemas they measure by their pre-marking alone).
#pragma once

#include <optional>
#include <string>

#include "coverage/analysis/map_analysis.h"
#include "coverage/keyword_map.h"
#include "coverage/target_collection.h"
#include "json/value.h"

namespace kestrova::coverage {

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
