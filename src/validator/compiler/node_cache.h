// Compiled reference targets shared by the builds of one owner.
//
// A caller that builds many validators whose documents repeat the same definitions (the targets of
// one description load, each hydrated into a document of its own) hands every build one
// `CompiledNodeCache` through `ValidationOptions::node_cache`. A reference target whose compile
// came out complete (no cell left pending, nothing of a cycle still under construction: a strongly
// held, immutable node graph) is stored under its key, and a later build whose reference reaches
// an equal target takes that node instead of compiling it again.
//
// The key: the base URI the target resolves under, the target URI, the dynamic scope, and a keyed
// hash of everything the compile of the target reads from the document: the target's subtree and,
// transitively, the subtree of every "$ref" found in it, in the order they are met. A build shares
// only when its document declares no identifier, anchor, "$schema" or dynamic reference anywhere
// (so every reference is a pointer into the one document, resolved under the one base URI) and
// every "$ref" met resolves inside the document; otherwise it compiles as if there were no cache.
// The nesting a target took to compile is kept with it, so a build takes the node only where a
// compile of its own would have stayed within the nesting bound.
//
// Targets on a reference cycle never compile complete: their nodes refer to each other, and the
// references that close a cycle hold their target weakly. Once a build has finished, every node of
// it is final, and its cyclic targets are stored as one group: each under its own key, with a node
// that holds every node of the build (and of the groups it took) strongly, which a build that takes
// one of them keeps in its Validator. Where a build enters a cycle decides which of its references
// are the weak ones, and a weak reference applies its target under the recursion guard; the guard
// can only answer for a target met again on the same instance value, which takes a cycle of
// references that never moves into a part of the instance. A cyclic target is stored only when
// nothing it reaches lies on such a cycle (nor uses the unevaluated keywords, which apply
// subschemas to the same instance behind the references), so that every build sees the same
// answers whichever entry it came in by. Its nesting is a bound over any entry: the deepest subtree
// it reaches, once per target that may compile inside another before the rest is deferred.
//
// A document's shared subtrees (json/value.h: immutable, held by reference) are read once per
// cache: the hash of each one's text, the "$ref" texts in it and what it declares are kept under
// its address, with a reference that keeps it alive, so a build walks only its document's own part
// and resolves the kept reference texts in its own document. The same facts tell a build whether
// its document is self-contained, which spares the registry its walks (referencing/registry.h).
//
// A cache holds nodes compiled under one set of options: the caller keeps one per set (the
// options of every build that shares a cache must be equal). Its owner decides its life; nodes
// taken from it are owned by the validators that took them as well, so dropping the cache frees
// only what no validator holds. A cache is not locked: the builds that share it must run one at a
// time (the owner's builds run on its thread).
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/keyed_hash.h"
#include "json/value.h"
#include "validator/node/schema_node.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/resolver.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator {

class CompileContext;
struct SharedCompileState;

// What a build over a document reads of it before compiling, beside the targets' texts.
struct DocumentFacts {
  // Some member that makes a reference resolve other than as a pointer into the one document, or a
  // compile depend on the dynamic scope ("$id", "$anchor", "$dynamicAnchor", "$recursiveAnchor",
  // "$schema", "$dynamicRef", "$recursiveRef") has a value that is neither array nor object.
  bool closes = false;
  bool string_id = false;          // some "id" member has a string value (an identifier in draft 4)
  bool foreign_reference = false;  // some "$ref" string is not a fragment of the document ("#...")
  std::uint64_t objects = 0;       // objects in the value, itself included, wherever they stand

  // Whether a build under `draft` may share targets.
  [[nodiscard]] bool shareable(referencing::Draft draft) const noexcept {
    return !closes && !(string_id && draft == referencing::Draft::Draft4);
  }
  // Whether every reference in the document is a fragment of it, with nothing that identifies a
  // resource, declares an anchor or names a dialect, whatever the draft.
  [[nodiscard]] bool self_contained() const noexcept { return !closes && !string_id && !foreign_reference; }
};

class CompiledNodeCache {
 public:
  // What follows from the text of a shared subtree (json/value.h) alone: its owner never changes
  // and the entry holds it, so the subtree's address names it for as long as the cache lives.
  struct SubtreeText {
    json::Value held;  // a reference to the subtree
    std::uint64_t hash = 0;    // keyed hash of its compact text
    std::uint32_t depth = 0;   // nesting of objects and arrays, its own included
    bool unevaluated = false;  // some member names an unevaluated keyword
    struct Reference {
      std::string text;
      bool same_instance = false;  // not below a keyword that applies to a part of the instance
    };
    std::vector<Reference> references;  // every "$ref" string, in the order a pre-order walk meets them
    DocumentFacts facts;
  };
  // `subtree` holds a shared subtree by reference (is_shared()).
  [[nodiscard]] const SubtreeText& shared_text(const json::Value& subtree);
  // The facts of `document`: its shared subtrees from shared_text, the rest walked.
  [[nodiscard]] DocumentFacts document_facts(const json::Value& document);

  struct Entry {
    SchemaNode node;
    std::uint32_t nesting = 0;  // node compiles nested inside the target's, itself included
    // The node that keeps alive what the node's weak references reach: its cyclic group, or the
    // groups its compile took; none when it reaches no weak reference.
    std::optional<SchemaNode> group;
  };

  // `key` is the whole key; its first `name_size` bytes are its target part, the name (base URI,
  // target URI, scope).
  [[nodiscard]] const Entry* find(std::string_view key) const;
  void insert(std::string key, std::size_t name_size, Entry entry);
  // Whether some entry was stored for the target `name`, whatever it reached.
  [[nodiscard]] bool holds_target(std::string_view name) const;

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  // Targets taken from the cache instead of compiled, over every build that shared it.
  [[nodiscard]] std::uint64_t hits() const noexcept { return hits_; }
  void count_hit() noexcept { ++hits_; }

 private:
  std::unordered_map<std::string, Entry, core::KeyedTextHash, std::equal_to<>> entries_;
  // The target part of some entry's key, viewing that key.
  std::unordered_set<std::string_view, core::KeyedTextHash, std::equal_to<>> names_;
  std::uint64_t hits_ = 0;
  std::unordered_map<const void*, SubtreeText> texts_;  // by the address of the subtree's array or object
  std::string buffer_;
};

// What one build knows about sharing: the cache, whether it may store into it, and the memos of
// the document's subtrees (by identity; the document does not change during a build).
struct BuildNodeSharing {
  // `arena`: where the subtree and lookup tables keep their entries, and the subtrees their lists
  // (the build's state hands its own arena, so that they go with it in a few blocks).
  explicit BuildNodeSharing(std::pmr::memory_resource* arena = std::pmr::get_default_resource())
      : subtrees(arena), lookups(arena) {}

  CompiledNodeCache* cache = nullptr;
  bool fill = false;
  enum class Document : std::uint8_t { Unchecked, Shareable, Closed };
  Document document = Document::Unchecked;
  struct Closure {
    std::optional<std::uint64_t> hash;  // none when some reference does not resolve
    std::uint32_t depth = 0;            // the deepest subtree reached
  };
  struct Subtree {
    explicit Subtree(std::pmr::memory_resource* arena) : references(arena), same_instance(arena) {}

    std::uint64_t hash = 0;
    std::pmr::vector<const json::Value*> references;  // the subtrees its "$ref"s resolve to, in order
    // Those of them that may apply to the instance the subtree applies to (not below "properties",
    // "items" and the other keywords that move into a part of it).
    std::pmr::vector<const json::Value*> same_instance;
    std::uint32_t depth = 0;  // nesting of objects and arrays, the subtree's own included
    bool resolved = true;     // false when some "$ref" did not resolve
    bool unevaluated = false;  // some member names an unevaluated keyword
    bool settled = false;      // `closure` is known
    std::uint32_t number = 0;  // the subtrees known before it: 0, 1, 2... in the order they became known
    Closure closure;           // what a compile of the subtree reads, once settled
  };
  // Entries never move (a node-based map), so a Subtree's address names it for the build.
  std::pmr::unordered_map<const json::Value*, Subtree> subtrees;
  // Tarjan marks of the walk that settles closures, by subtree number; `walk` tells which walk set
  // them, so they are never cleared.
  struct Mark {
    std::uint32_t walk = 0;
    std::uint32_t index = 0;
    std::uint32_t low = 0;
    bool on_stack = false;
  };
  std::vector<Mark> marks;
  std::uint32_t walks = 0;
  // The targets of the reference texts met in shared subtrees, under the base `lookups_base`:
  // nullptr for a text that does not resolve in the document.
  std::string lookups_base;
  std::pmr::unordered_map<std::string_view, const json::Value*> lookups;
  std::string buffer;
  std::string name_buffer;  // the name of the target a reference looks for in the cache
  // The deepest node compile met so far, for the nesting kept with a stored target.
  std::uint32_t nesting_peak = 0;
  // Targets this build compiled on a cycle, stored as a group when the build has finished.
  struct CyclicTarget {
    const json::Value* contents = nullptr;
    referencing::Resolver resolver;
    referencing::SharedUriRef uri;
    SchemaNode node;
  };
  std::vector<CyclicTarget> cyclic;
  // The group nodes of the shared targets this build took, and one node holding them all.
  std::vector<SchemaNode> groups;
  std::optional<SchemaNode> groups_holder;
};

// The node a build may take for the reference target `contents`, resolved by `resolved` under
// `target_uri`; none when nothing equal is stored, when the build does not share, or when taking it
// would pass the nesting bound at the current depth. A node taken is entered into the build's own
// target cache as a complete target.
[[nodiscard]] std::optional<SchemaNode> take_shared_target(const CompileContext& context,
                                                           const referencing::Resolved& resolved,
                                                           const referencing::SharedUriRef& target_uri);

// Stores the complete node just compiled for the target `contents` in `target_context`, with the
// nesting its compile took, when the build fills the cache and the target can be shared.
void share_target(const CompileContext& target_context, const json::Value& contents,
                  const referencing::SharedUriRef& target_uri, const SchemaNode& node, std::uint32_t nesting);

// Notes the node just compiled for the target `contents` while some cycle through it was still
// under construction, for `finish_node_sharing`.
void hold_cyclic_target(const CompileContext& target_context, const json::Value& contents,
                        const referencing::SharedUriRef& target_uri, const SchemaNode& node);

// At the end of a build that compiled `root_node` in `root` and kept `nodes` for its Validator:
// stores the build's cyclic targets as one group (when it fills the cache), and adds to `nodes` the
// group nodes of the shared targets it took.
void finish_node_sharing(const CompileContext& root, const SchemaNode& root_node, std::vector<SchemaNode>& nodes);

}  // namespace kestrova::validator
