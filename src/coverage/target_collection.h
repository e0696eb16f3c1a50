// The target walk: which places of a schema become coverage targets of its keyword map, what each
// stands for and which outcomes it needs.
//
// How it works: the walk visits a schema node's members in key order and, for each member, first
// the subschemas it descends into (and the targets of references first reached there), then the
// member's own entry; the node's own `Subschema` entry comes after all of its members. That
// post-order is the order reports list targets in, so it is kept exactly. The walk runs on an
// explicit stack of tasks rather than by recursion, so neither deep nesting nor a long chain of
// references can exhaust the call stack; each reference target is walked once per map.
//
// Every insertion is insert-if-absent: entries that a builder marked before the walk keep their
// status, needs and place.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "coverage/keyword_map.h"
#include "coverage/schema_classifiers.h"
#include "json/value.h"

namespace kestrova::coverage {

// Scratch state of one map build.
struct TargetWalkContext {
  std::vector<DialectRecord> dialect_records;  // at most one per pointer
  std::unordered_set<const json::Value*> walked_targets;
  std::unordered_map<const json::Value*, bool> accepts_memo;
  VisitedSchemas scratch_visited;
  Draft document_draft = Draft::Draft202012;
};

// Pointers of subschemas that the schema analysis proved to match no instance.
using UnsatisfiablePointers = std::unordered_set<std::string>;

// A fresh walk context. Its draft is a placeholder (2020-12) that every builder overwrites with the
// draft of the schema it measures.
[[nodiscard]] TargetWalkContext new_builder_scratch();

// Inserts the targets of `node` (at `pointer` inside `root`, read under `draft`) and of everything
// it reaches into `map`.
void collect_coverage_targets(const json::Value& root, const json::Value& node, Draft draft,
                              const UnsatisfiablePointers& unsatisfiable, TargetWalkContext& context,
                              std::string_view pointer, KeywordCoverageMap& map);

}  // namespace kestrova::coverage
