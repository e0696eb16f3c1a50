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
//
// Within one load the walks of reference targets are shared (`SharedTargetWalks`, which the load's
// analysis state owns and hands to each walk of the load through its context): a component that
// many measured schemas reach is walked once, into an immutable list of the steps its walk takes
// (its entries as ids of the load's key table, the dialect records of its nodes, and its
// references, which are left open), and every later map that reaches an equal target replays that
// list into its own entries, id by id. What a step
// depends on beyond the target's own subtree is worked out again by each map while it replays:
// where its references lead (and whether that target was walked for this map already), the needs of
// a reference's entry, the analysis' unsatisfiable places and the dialect records already kept. So a
// map's entries, their order and their needs are exactly those of a walk of its own; its counts are
// its own as before.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/keyed_hash.h"
#include "coverage/analysis/map_analysis.h"
#include "coverage/keyword_map.h"
#include "coverage/schema_classifiers.h"
#include "json/value.h"

namespace kestrova::coverage {

class SharedTargetWalks;

// A set of schema nodes by address, with open addressing in one array: a walk over a chain of a
// hundred thousand targets adds each once and allocates a few times in all.
class NodeSet {
 public:
  // Whether `node` was absent (it is present from now on).
  bool insert(const json::Value* node);
  [[nodiscard]] std::size_t size() const noexcept { return count_; }

 private:
  void grow();
  std::vector<const json::Value*> slots_;  // nullptr when free; a power of two, at most 3/4 full
  std::size_t count_ = 0;
};

// Scratch state of one map build.
struct TargetWalkContext {
  std::vector<DialectRecord> dialect_records;  // at most one per pointer
  NodeSet walked_targets;
  // Resolved accepts-everything answers of the root's reference targets (AcceptsMemo).
  AcceptsMemo accepts_memo;
  VisitedSchemas scratch_visited;
  Draft document_draft = Draft::Draft202012;
  SharedTargetWalks* shared = nullptr;  // the load's shared walks, if any
};

// The shared target walks of one load (the load's analysis state owns them, map_steps.h), used by
// the walks whose context names them. Targets are told apart by their pointer, the draft they are
// walked under and their subtree as written (compact text), so targets that a builder changed (a
// request body's against a response's) never share a walk they do not have in common. The recorded
// walks keep their keys as ids of the load's key table, which the maps replaying them share. The
// lists live as long as this object, and are used on one thread at a time.
class SharedTargetWalks {
 public:
  explicit SharedTargetWalks(const SharedKeyTable& keys);
  ~SharedTargetWalks();
  SharedTargetWalks(const SharedTargetWalks&) = delete;
  SharedTargetWalks& operator=(const SharedTargetWalks&) = delete;

  // Target walks recorded, and replays of a recorded walk into a map (the first included).
  [[nodiscard]] std::size_t recorded() const noexcept;
  [[nodiscard]] std::size_t replayed() const noexcept;

  struct Lists;
  [[nodiscard]] Lists& lists() noexcept { return *lists_; }

 private:
  std::unique_ptr<Lists> lists_;
};

// Whether some object inside `value` (itself included) has a member named `name`: whether a walk
// looking for that keyword can find anything at all. Given the load's shared walks, each shared
// subtree (json::Value::share_subtree) is scanned once for the load.
[[nodiscard]] bool has_member_named(const json::Value& value, std::string_view name,
                                    SharedTargetWalks* walks = nullptr);

// A fresh walk context, sharing the walks of `walks` when given. Its draft is a placeholder (2020-12)
// that every builder overwrites with the draft of the schema it measures.
[[nodiscard]] TargetWalkContext new_builder_scratch(SharedTargetWalks* walks = nullptr);

// Inserts the targets of `node` (at `pointer` inside `root`, read under `draft`) and of everything
// it reaches into `map`.
void collect_coverage_targets(const json::Value& root, const json::Value& node, Draft draft,
                              const UnsatisfiablePointers& unsatisfiable, TargetWalkContext& context,
                              std::string_view pointer, KeywordCoverageMap& map);

}  // namespace kestrova::coverage
