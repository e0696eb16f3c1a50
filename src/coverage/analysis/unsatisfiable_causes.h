// Why a schema admits no value: the deepest unsatisfiable node reachable from its root, and that
// node's causes as groups of keywords with short previews of their values.
//
// `find_unsatisfiable_node` starts at the root of the analysis' map and follows the causes down
// through local references, required properties, array items and whole subschemas (an "allOf"
// element that admits no value by itself). `explain_unsatisfiable` turns the
// node's cause sites into groups; a site that fails only because every branch of its "anyOf" or
// "oneOf" fails is explained branch by branch, each branch analysed again beside the site's other
// keywords in a probe document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/analysis/analysis_records.h"
#include "coverage/analysis/schema_analysis.h"
#include "json/value.h"

namespace kestrova::coverage {

// A key of the analysis' map and its causes, both borrowed from the map.
struct UnsatisfiableNode {
  std::string_view pointer;
  const CauseList* causes = nullptr;
};

// The deepest node reachable from the root entry of `map`, or none when the root is not a key.
[[nodiscard]] std::optional<UnsatisfiableNode> find_unsatisfiable_node(const UnsatisfiableMap& map,
                                                                       const json::Value& schema);

// The explanation of `node` in `schema`, analysed under `draft` and `settings` (which the probes use
// too, spending the budget it names).
[[nodiscard]] CauseExplanation explain_unsatisfiable(const UnsatisfiableNode& node, const json::Value& schema,
                                                     Draft draft, AnalysisSettings settings = {});

// One group: the object at `pointer` with a cause per keyword. A pointer that names nothing, or a
// keyword the object lacks, is a broken invariant.
[[nodiscard]] CauseGroup build_cause_group(std::string_view pointer, const std::vector<std::string>& keywords,
                                           const json::Value& schema);

// A value's compact text when it is at most 40 characters (Unicode scalar values), else "[...]",
// "{...}" or its first 37 characters and "...".
[[nodiscard]] std::string cause_preview(const json::Value& value);

}  // namespace kestrova::coverage
