// The compile context: where a compile step stands in the schema (its Location), how references and
// identifiers resolve there (the Resolver), which draft and vocabularies govern the schema object at
// hand, the build's configuration, and the state shared by every step of one build.
//
// Keyword compile functions derive a child context per subschema they compile (by keyword, property
// name or index). A subschema that declares an identifier gets a subresource context: its own base
// URI and, when its "$schema" names another draft, that draft's vocabularies. The resource base
// length says how much of the Location belongs to enclosing resources, so that absolute keyword
// locations are written relative to the resource that holds the keyword.
//
// `SharedCompileState` is the state of one build. A build runs on one thread at a time, start to
// end, and the state lives on the stack of `build_validator` for exactly that long; contexts borrow
// it. A compile that nests deeper than its thread's stack allows goes on on a thread with a deep
// stack while the first one waits (compile_stack_is_low), so no two threads ever use the state at
// once, and it uses no locks and no atomic counts.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/deep_stack.h"
#include "core/keyed_hash.h"
#include "core/ref.h"
#include "core/result.h"
#include "json/value.h"
#include "validator/compiler/node_cache.h"
#include "validator/node/absolute_location.h"
#include "validator/node/compile_error.h"
#include "validator/node/error.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/location.h"
#include "validator/node/node_validator.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/resolver.h"
#include "validator/referencing/shared_uri.h"
#include "validator/referencing/vocabulary.h"
#include "validator/regex/pattern_cache.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator {

namespace objects {
struct PropertyCell;
}  // namespace objects
namespace keywords {
struct PendingItemsValidators;
}  // namespace keywords

using referencing::Draft;
using referencing::Resolver;
using referencing::ScopeStack;
using referencing::SharedUriRef;
using referencing::VocabularySet;

// The options as keyword compile functions see them.
class CompileConfig {
 public:
  explicit CompileConfig(const ValidationOptions& options) noexcept : options_(&options) {}

  [[nodiscard]] std::optional<bool> validate_formats() const noexcept {
    return options_->validate_formats;
  }
  [[nodiscard]] bool supports_vocabulary(std::string_view uri) const;
  [[nodiscard]] bool ignore_unknown_formats() const noexcept {
    return options_->ignore_unknown_formats;
  }
  // The options' entry for the name (which may switch the check off), else the default table's;
  // null or nothing when no check applies.
  [[nodiscard]] ContentCheck media_type_check(std::string_view name) const;
  [[nodiscard]] std::optional<ContentEncoding> encoding_check(std::string_view name) const;
  [[nodiscard]] std::optional<ContentConverter> encoding_converter(
      std::string_view name) const;
  [[nodiscard]] const KeywordFactory* custom_keyword(std::string_view name) const;
  [[nodiscard]] const std::unordered_map<std::string, core::Ref<const FormatChecker>>& custom_formats()
      const noexcept {
    return options_->formats;
  }
  [[nodiscard]] const regex::PatternOptions& pattern_options() const noexcept {
    return options_->pattern_options;
  }
  [[nodiscard]] const std::optional<EmailOptions>& email_options() const noexcept {
    return options_->email_options;
  }
  [[nodiscard]] bool has_custom_keywords() const noexcept { return !options_->keywords.empty(); }
  // False only in tests that compare the fused compile with the keyword-by-keyword one.
  [[nodiscard]] bool fuse_keywords() const noexcept { return options_->fuse_keywords; }
  [[nodiscard]] bool fuse_array_keywords() const noexcept {
    return options_->fuse_keywords && options_->fuse_array_keywords;
  }

 private:
  const ValidationOptions* options_;
};

// What a keyword compile function answers: a validator, nothing (a null box: the keyword does not
// apply in this form), or the compile error that ends the build.
using CompileResult = core::Result<BoxedValidator, BoxedCompileError>;

// The text of every URI on a scope stack, most recent first; equal stacks hold equal texts.
[[nodiscard]] bool same_scope(const ScopeStack& a, const ScopeStack& b) noexcept;
[[nodiscard]] std::size_t scope_hash(const ScopeStack& scope) noexcept;

// A reference target: its URI and the dynamic scope it was reached under.
struct TargetKey {
  SharedUriRef uri;
  ScopeStack scope;

  friend bool operator==(const TargetKey& a, const TargetKey& b) noexcept {
    return a.uri->text() == b.uri->text() && same_scope(a.scope, b.scope);
  }
};

struct TargetKeyHash {
  std::size_t operator()(const TargetKey& key) const noexcept;
};

// Where the location cache finds a compiled schema object.
struct LocationKey {
  SharedUriRef base;
  Location location;
  ScopeStack scope;
  const json::Value* schema = nullptr;

  friend bool operator==(const LocationKey& a, const LocationKey& b) noexcept {
    return a.schema == b.schema && referencing::same_uri_text(a.base, b.base) &&
           a.location == b.location && same_scope(a.scope, b.scope);
  }
};

struct LocationKeyHash {
  std::size_t operator()(const LocationKey& key) const noexcept;
};

struct CachedNode {
  SchemaNode node;
  std::uint64_t round = 0;  // targets_taken when it was stored
  bool complete = true;
  bool reentrant = false;  // a target that reached itself while it was being built
};

// The targets whose compile is under way, by target URI text, with the cells their nodes will fill.
// A target put aside keeps a copy (DeferredTarget), and a chain of targets put aside one after
// another keeps every target of the chain before it in progress: plain copies cost n^2 steps and
// memory for a chain of n. So the set is a persistent map (a treap over shared nodes, ordered by
// URI, heaped by the URI's keyed hash) under a small map of what the compile entered and left since
// the last copy: a copy folds that small map into a new treap (O(log n) per entry) and shares the
// rest; entering and leaving a target touch only the small map. A node never changes once two
// copies hold it; a fold changes in place the nodes that only its own set holds. Nodes and the
// small map hold the target's URI handle, never a copy of its text, so the nodes a fold copies
// along a path cost no text.
class InProgressTargets {
 public:
  InProgressTargets() noexcept;
  ~InProgressTargets();
  InProgressTargets(const InProgressTargets&);
  InProgressTargets& operator=(const InProgressTargets&);
  InProgressTargets(InProgressTargets&&) noexcept;
  InProgressTargets& operator=(InProgressTargets&&) noexcept;

  // The cell of the target `uri`, or nullptr when it is not in progress.
  [[nodiscard]] const core::Ref<PendingNodeCell>* find(std::string_view uri) const;
  void insert_or_assign(const SharedUriRef& uri, core::Ref<PendingNodeCell> cell);
  void erase(const SharedUriRef& uri);

  struct Node;  // defined beside the functions

 private:
  // Folds `recent_` into `shared_` (after which it is empty); a copy is taken from the result.
  void fold() const;

  mutable core::Ref<const Node> shared_;
  // Entered since the last fold, and left (a null cell) where the shared treap holds the target.
  // Keyed by the text of the handle the value holds.
  struct Recent {
    SharedUriRef uri;
    core::Ref<PendingNodeCell> cell;  // null: left
  };
  mutable std::unordered_map<std::string_view, Recent, core::KeyedTextHash, std::equal_to<>> recent_;
};

// A reference target put aside for the driver (see compile_deferred_targets).
struct DeferredTarget {
  const json::Value* contents = nullptr;
  Resolver resolver;
  Location location;
  SharedUriRef target_uri;
  ScopeStack scope;
  core::Ref<PendingNodeCell> pending;
  InProgressTargets in_progress;
  Draft draft = Draft::Draft202012;
};

// A resolved reference text: the target URI and the pointer its fragment holds.
struct ResolvedReference {
  SharedUriRef uri;
  Location fragment;
};

// Nested schema objects are compiled recursively, and so are the reference targets compiled in
// place. A target is compiled in place only while the nesting stays within 1,024 levels (deeper
// ones, and chains of more than eight, go through the driver's queue), and the readers bound the
// nesting of JSON at 1,024 levels (json::kDefaultMaxDepth), so a schema they accept nests at most
// a little over 2,048 levels of node compiles. This bound lies beyond that: every schema they
// accept compiles, and only a schema built some other way can fail on it, with a compile error
// that names it. The stack is not what bounds it: see compile_stack_is_low.
inline constexpr std::uint32_t kMaxSchemaNesting = 4096;

// The compile walks recurse a few frames per nesting level. Each one asks this at every level and,
// when fewer than kCompileStackReserve bytes of the thread's stack remain, goes on through
// core::answer_on_deep_stack: whatever the caller's stack, nesting up to kMaxSchemaNesting
// compiles.
inline constexpr std::size_t kCompileStackReserve = std::size_t{256} << 10;
[[nodiscard]] inline bool compile_stack_is_low() noexcept {
  return core::stack_space_below(kCompileStackReserve);
}
// A build that starts with less stack than this left runs on a deep stack from its start.
inline constexpr std::size_t kShallowBuildStack = std::size_t{1} << 20;

// What one unevaluated keyword's compile shares among the records it builds: the finished ones, by
// the schema object they describe, its resource and the dynamic scope they were built under (a
// record follows "$dynamicRef" and "$recursiveRef" through that scope, and reads the draft and
// vocabularies of its resource). Only within one keyword's compile: a record owns the records
// it shares, and such a tree is owned only by its keyword's node, which is still being compiled, so
// sharing inside it makes no cycle of owners; across keywords it could, through a reference filled
// after the record that would take it was built.
struct RecordKey {
  const json::Value* schema = nullptr;
  SharedUriRef base;
  ScopeStack scope;
  Draft draft = Draft::Draft202012;

  friend bool operator==(const RecordKey& a, const RecordKey& b) noexcept {
    return a.schema == b.schema && a.draft == b.draft &&
           referencing::same_uri_text(a.base, b.base) && same_scope(a.scope, b.scope);
  }
};

struct RecordKeyHash {
  std::size_t operator()(const RecordKey& key) const noexcept;
};

struct RecordSharing {
  std::uint32_t depth = 0;  // record compiles under way
  std::unordered_map<RecordKey, std::shared_ptr<const void>, RecordKeyHash> finished;
};

// Counts one record compile under way in `sharing`; the last one to end forgets what it shared.
class RecordSharingScope {
 public:
  explicit RecordSharingScope(RecordSharing& sharing) noexcept : sharing_(sharing) { ++sharing_.depth; }
  ~RecordSharingScope() {
    if (--sharing_.depth == 0) sharing_.finished.clear();
  }
  RecordSharingScope(const RecordSharingScope&) = delete;
  RecordSharingScope& operator=(const RecordSharingScope&) = delete;

 private:
  RecordSharing& sharing_;
};

class CompileContext;

// The key of the record of `schema` compiled under `context`.
[[nodiscard]] RecordKey record_key(const CompileContext& context, const json::Value& schema);

// The tables of one build are filled while it runs and freed together when it ends: their entries
// live in the state's arena, so that the end of a build of a million nodes frees a handful of blocks
// rather than a million pieces (what the entries hold is still released one by one).
struct SharedCompileState {
  explicit SharedCompileState(std::size_t expected_objects);
  SharedCompileState(const SharedCompileState&) = delete;
  SharedCompileState& operator=(const SharedCompileState&) = delete;

  std::pmr::monotonic_buffer_resource arena;  // first, so that it outlives the tables kept in it
  std::string uri_buffer;
  std::pmr::unordered_set<std::pmr::string, core::KeyedTextHash, std::equal_to<>> seen_targets{&arena};
  std::pmr::unordered_map<LocationKey, CachedNode, LocationKeyHash> location_cache{&arena};
  std::pmr::unordered_map<TargetKey, CachedNode, TargetKeyHash> target_cache{&arena};
  InProgressTargets in_progress_targets;
  // The cells of targets under way that a reference inside them reached (as a PendingNode).
  std::pmr::unordered_set<const PendingNodeCell*> reached_in_progress{&arena};
  std::pmr::unordered_map<TargetKey, core::Ref<PendingNodeCell>, TargetKeyHash> pending_targets{&arena};
  regex::PatternCache patterns;
  // Keyed by the identity of a base URI handle, then by reference text.
  struct ResolvedByBase {
    SharedUriRef base;  // keeps the identity key alive
    // In the arena too (made by resolve_reference_uri with it).
    std::pmr::unordered_map<std::pmr::string, ResolvedReference, core::KeyedTextHash, std::equal_to<>> references;
  };
  std::pmr::unordered_map<const void*, ResolvedByBase> resolved_references{&arena};
  // Keyed by the identity of a document root, then of a schema object inside it.
  std::pmr::unordered_map<const json::Value*, std::unordered_map<const json::Value*, Location>>
      resource_locations{&arena};
  std::uint32_t target_depth = 0;
  std::uint32_t node_depth = 0;  // nesting of node compiles, bounded by the dispatch
  std::deque<DeferredTarget> deferred_queue;
  std::uint64_t targets_taken = 0;
  bool touched_incomplete = false;
  // Evaluated-property records under construction, by schema object identity (see
  // objects/evaluated_properties.h).
  std::pmr::unordered_map<const json::Value*, std::shared_ptr<objects::PropertyCell>> pending_properties{&arena};
  // Whether a complete reference target's schema holds one reference keyword at most, by schema
  // object identity (see ReferenceValidator::kTakesSteps in keywords/reference.h).
  std::pmr::unordered_map<const json::Value*, bool> straight_targets{&arena};
  // Evaluated-item records under construction, by schema object identity (see
  // keywords/evaluated_items.h).
  std::unordered_map<const json::Value*, std::shared_ptr<keywords::PendingItemsValidators>>
      pending_items;
  // Every record of an unevaluated keyword that another record took while it was still under
  // construction (a reference back to a schema object whose record was being built), once each.
  // The one that takes it cannot own it (that would make a cycle through the record itself), and
  // its own owners do not always outlive it: the node compiles made while the record was being
  // built go into the location and target caches, and any node of the build may take them from
  // there, while the record itself may belong to a record or node the build then drops. So the
  // build holds them, and the Validator holds what the build held (see hold_borrowed_record).
  std::vector<std::shared_ptr<const void>> borrowed_records;
  std::pmr::unordered_set<const void*> borrowed_record_cells{&arena};
  // The records one unevaluated keyword's compile finished, each once per schema object, resource
  // and dynamic scope (see RecordSharing): a schema object reached again through other branches or
  // references shares them, so a keyword over n targets that each reach the next twice builds n
  // records, not 2^n. Emptied when the keyword's compile ends.
  RecordSharing shared_property_records;
  RecordSharing shared_item_records;
  // Targets shared with the other builds of the options' node cache.
  BuildNodeSharing sharing{&arena};
  // Every node some reference of the build holds weakly (a target met again while it was being
  // built, or taken from a cache while incomplete), once each. A node is not always held by the node
  // that compiled its reference: a compile made only for a record (the unevaluated keywords' walks)
  // is dropped, while the location cache may have handed its parts to the nodes that stay. The
  // Validator holds these, so no weak reference outlives its target.
  std::vector<SchemaNode> weakly_held;
  std::pmr::unordered_set<const NodeBody*> weakly_held_bodies{&arena};

  // The vocabulary sets of the build's contexts, each distinct set once: a context holds its set by
  // address, so deriving a child context (several per schema object) copies no set.
  [[nodiscard]] const VocabularySet* intern_vocabularies(const VocabularySet& vocabularies);

 private:
  std::deque<VocabularySet> vocabulary_sets_;
};

// Notes that some reference of the build holds `node` weakly (see SharedCompileState::weakly_held).
void hold_weak_target(SharedCompileState& state, const SchemaNode& node);

// Notes that a record took `record`, an unevaluated keyword's record still under construction (see
// SharedCompileState::borrowed_records). The node being compiled now holds a record that only the
// build's Validator keeps alive, so it is incomplete: it is never shared with another build on its
// own.
void hold_borrowed_record(SharedCompileState& state, std::shared_ptr<const void> record);

// A node that holds `held` and is never applied (it answers as the empty schema would): kept in a
// Validator's node list, or in a group of shared targets, only for what it holds.
[[nodiscard]] SchemaNode holder_node(std::vector<std::shared_ptr<const void>> held);

class CompileContext {
 public:
  CompileContext(CompileConfig config, Resolver resolver, const VocabularySet& vocabularies,
                 Location location, Location root_location, const json::Value& root_document,
                 SharedCompileState& shared, std::size_t resource_base, Draft draft)
      : CompileContext(config, std::move(resolver), vocabularies, std::move(location),
                       std::move(root_location), root_document, shared, resource_base,
                       resource_base, draft) {}
  // `absolute_base` differs from `resource_base` only in the context of a reference target: its
  // keywords are written relative to the target (resource base: the whole target Location) while
  // their absolute locations still name the target's place in its resource.
  CompileContext(CompileConfig config, Resolver resolver, const VocabularySet& vocabularies,
                 Location location, Location root_location, const json::Value& root_document,
                 SharedCompileState& shared, std::size_t resource_base, std::size_t absolute_base,
                 Draft draft)
      : config_(config),
        resolver_(std::move(resolver)),
        vocabularies_(shared.intern_vocabularies(vocabularies)),
        location_(std::move(location)),
        root_location_(std::move(root_location)),
        root_document_(&root_document),
        shared_(&shared),
        resource_base_(resource_base),
        absolute_base_(absolute_base),
        draft_(draft) {}

  [[nodiscard]] const CompileConfig& config() const noexcept { return config_; }
  [[nodiscard]] const Resolver& resolver() const noexcept { return resolver_; }
  [[nodiscard]] const VocabularySet& vocabularies() const noexcept { return *vocabularies_; }
  [[nodiscard]] const Location& location() const noexcept { return location_; }
  [[nodiscard]] const Location& root_location() const noexcept { return root_location_; }
  [[nodiscard]] const json::Value& root_document() const noexcept { return *root_document_; }
  [[nodiscard]] SharedCompileState& shared() const noexcept { return *shared_; }
  [[nodiscard]] std::size_t resource_base() const noexcept { return resource_base_; }
  [[nodiscard]] std::size_t absolute_base() const noexcept { return absolute_base_; }
  [[nodiscard]] Draft draft() const noexcept { return draft_; }

  [[nodiscard]] bool has_vocabulary(referencing::Vocabulary::Kind kind) const noexcept {
    return vocabularies_->contains(referencing::Vocabulary(kind));
  }

  // The context of a subschema under the member `segment` (escaped as a pointer token).
  [[nodiscard]] CompileContext child(std::string_view segment) const;
  // The context of a subschema at `index`.
  [[nodiscard]] CompileContext child(std::uint64_t index) const;

  // The context inside `subschema` (read under `draft`): its identifier's base URI, its draft's
  // vocabularies, and a resource base at this Location when it declares an identifier.
  [[nodiscard]] core::Result<CompileContext, referencing::ReferenceError> subresource(
      const json::Value& subschema, Draft draft) const;

  // The absolute keyword location of `location` (produced under this context): the base URI with
  // the part of the Location inside the current resource as fragment; none under "json-schema:".
  [[nodiscard]] AbsoluteLocation absolute_keyword_location(const Location& location) const;
  // The same for a Location produced under this context, made on first use.
  [[nodiscard]] LazyAbsoluteLocation lazy_absolute_location() const;

 private:
  CompileConfig config_;
  Resolver resolver_;
  const VocabularySet* vocabularies_;  // interned in the build's state
  Location location_;
  Location root_location_;
  const json::Value* root_document_;
  SharedCompileState* shared_;
  std::size_t resource_base_;
  std::size_t absolute_base_;
  Draft draft_;
};

// The derivations under their free-function names.
[[nodiscard]] inline CompileContext child_context(const CompileContext& context,
                                                  std::string_view segment) {
  return context.child(segment);
}
[[nodiscard]] inline CompileContext child_context_for_index(const CompileContext& context,
                                                            std::uint64_t index) {
  return context.child(index);
}
[[nodiscard]] inline core::Result<CompileContext, referencing::ReferenceError> subresource_context(
    const CompileContext& context, const json::Value& subschema, Draft draft) {
  return context.subresource(subschema, draft);
}
[[nodiscard]] inline AbsoluteLocation absolute_keyword_location(const CompileContext& context,
                                                                const Location& location) {
  return context.absolute_keyword_location(location);
}

// ---- The one way keywords recurse into the compile ----
// A keyword compiles a subschema with `compile_subschema` and a reference target with
// `compile_reference_target` (in the context `new_target_context` makes); both run the keyword
// dispatch (dispatch.h), which keyword files never include.

// Compiles `subschema` (read under `draft`) in the subresource context of `context`, which usually
// is a child context whose Location already names the subschema's place.
[[nodiscard]] core::Result<SchemaNode, BoxedCompileError> compile_subschema(const CompileContext& context,
                                                                     const json::Value& subschema,
                                                                     Draft draft);

// The context of a reference target at `location` inside the resource `resolver` stands in.
[[nodiscard]] core::Result<CompileContext, BoxedCompileError> new_target_context(
    const CompileContext& parent, Resolver resolver, Draft draft, const VocabularySet& vocabularies,
    Location location);

// A node compiled as a reference target. `stale_incomplete`: taken from the cache while incomplete
// and stored before the driver took the last deferred target, so the caller must hold it weakly.
// `reentrant`: a target that reached itself while it was built, so that applying it may apply it
// again on the same value; whoever holds it applies it under the recursion guard.
struct CompiledNode {
  SchemaNode node;
  bool stale_incomplete = false;
  bool reentrant = false;
};

// Compiles the target `contents` in `target_context` (see new_target_context), recording it under
// `target_uri` for the target cache and the pending cells of references met while it compiles.
[[nodiscard]] core::Result<CompiledNode, BoxedCompileError> compile_reference_target(
    const CompileContext& target_context, const json::Value& contents,
    const SharedUriRef& target_uri);

// Compiles the reference targets the reference compile put aside, until none is left.
[[nodiscard]] core::Result<std::vector<SchemaNode>, BoxedCompileError> compile_deferred_targets(
    const CompileContext& context);

// The first custom vocabulary of the set that the options do not support, as a compile error.
[[nodiscard]] BoxedCompileError check_vocabularies(const CompileConfig& config,
                                            const VocabularySet& vocabularies);

// The JSON objects inside `value` (itself included), the size hint of the location cache;
// iterative.
[[nodiscard]] std::uint64_t count_schema_objects(const json::Value& value);

// The draft of a subschema: the one its "$schema" names, else the context's.
[[nodiscard]] Draft subschema_draft(const CompileContext& context, const json::Value& subschema);

// The pattern compiled once per build by the engine the options choose; null when it does not
// translate or compile.
[[nodiscard]] core::Ref<regex::BacktrackingRegex> compile_pattern_backtracking(
    const CompileContext& context, std::string_view pattern);
[[nodiscard]] core::Ref<regex::AutomatonRegex> compile_pattern_automaton(
    const CompileContext& context, std::string_view pattern);

}  // namespace kestrova::validator
