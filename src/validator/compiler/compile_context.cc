/*
 * Supplies the working parts behind one schema build: the keys and hashes of its caches, option
 * lookups, derived compile contexts, and the compile of reference targets. A context is a small
 * value that is copied and adjusted for each step, while the caches, queue and vocabulary sets sit
 * in the SharedCompileState that it points to. References put aside wait in that state's deferred
 * queue, each with its own copy of the in-progress set, until compile_deferred_targets takes them
 * in order and fills their pending cells. The in-progress set is a treap whose nodes are shared
 * between copies, under a small map of recent changes that is folded in whenever a copy is made.
 */
#include "validator/compiler/compile_context.h"

#include <algorithm>
#include <functional>

#include "core/keyed_hash.h"
#include "validator/compiler/dispatch.h"
#include "validator/node/content_tables.h"
#include "validator/compiler/reference_locations.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/resource.h"

namespace kestrova::validator {

namespace {

using core::hash_mix;

}  // namespace

// Walks both stacks in step from the most recent URI. Stacks grown from a common one share its
// nodes, so the walk can stop at the first common node: with heads that differ as nodes but have
// equal texts, both followed by the same node, one text comparison settles the answer.
bool same_scope(const ScopeStack& a, const ScopeStack& b) noexcept {
  const referencing::ScopeNode* x = a.head();
  const referencing::ScopeNode* y = b.head();
  while (x != nullptr && y != nullptr) {
    if (x != y && x->uri()->text() != y->uri()->text()) return false;
    if (x == y) return true;  // the rest is shared
    x = x->next();
    y = y->next();
  }
  // At least one stack has run out here. If the other still has nodes, the depths differ and the
  // stacks are unequal; two empty stacks are equal.
  return x == nullptr && y == nullptr;
}

// Hashes the texts and not the node addresses, because same_scope treats separately built stacks
// with equal texts as equal, and equal keys must hash alike. The cost grows with the depth of the
// scope.
std::size_t scope_hash(const ScopeStack& scope) noexcept {
  std::size_t seed = 0;
  for (const referencing::ScopeNode* node = scope.head(); node != nullptr; node = node->next()) {
    seed = hash_mix(seed, std::hash<std::string_view>{}(node->uri()->text()));
  }
  return seed;
}

// Covers the two parts that TargetKey's equality compares, both by text. A field added to that
// equality may be left out here, but a field hashed here must also be compared there.
std::size_t TargetKeyHash::operator()(const TargetKey& key) const noexcept {
  return hash_mix(std::hash<std::string_view>{}(key.uri->text()), scope_hash(key.scope));
}

// The schema counts by address and the URIs by text, as in LocationKey's equality. Two equal
// schema objects at different places in a document are therefore different keys.
std::size_t LocationKeyHash::operator()(const LocationKey& key) const noexcept {
  std::size_t seed = std::hash<const void*>{}(key.schema);
  seed = hash_mix(seed, std::hash<std::string_view>{}(key.base->text()));
  seed = hash_mix(seed, std::hash<std::string_view>{}(key.location.text()));
  return hash_mix(seed, scope_hash(key.scope));
}

bool CompileConfig::supports_vocabulary(std::string_view uri) const {
  const auto& declared = options_->custom_vocabularies;
  // Testing for an empty set first spares the string copy that the lookup needs.
  return !declared.empty() && declared.contains(std::string(uri));
}

ContentCheck CompileConfig::media_type_check(std::string_view name) const {
  const std::string key(name);
  if (const auto found = options_->content_media_type_checks.find(key);
      found != options_->content_media_type_checks.end()) {
    // An entry without a value yields null and returns at once, so a check switched off in the
    // options does not fall through to the default table.
    return found->second.value_or(nullptr);
  }
  const auto& defaults = default_content_media_types();
  if (const auto found = defaults.find(key); found != defaults.end()) return found->second;
  return nullptr;
}

std::optional<ContentEncoding> CompileConfig::encoding_check(std::string_view name) const {
  const std::string key(name);
  if (const auto found = options_->content_encoding_checks.find(key);
      found != options_->content_encoding_checks.end()) {
    // Returned even when it holds nothing: an entry in the options hides the default of the same
    // name.
    return found->second;
  }
  const auto& defaults = default_content_encodings();
  if (const auto found = defaults.find(key); found != defaults.end()) return found->second;
  return std::nullopt;
}

std::optional<ContentConverter> CompileConfig::encoding_converter(
    std::string_view name) const {
  const auto entry = encoding_check(name);
  // A converter is handed out only together with a usable check, so an encoding that is switched
  // off, unknown or has a null check gives no converter either.
  if (!entry || entry->check == nullptr) return std::nullopt;
  return entry->convert;
}

const KeywordFactory* CompileConfig::custom_keyword(std::string_view name) const {
  if (options_->keywords.empty()) return nullptr;
  const auto found = options_->keywords.find(std::string(name));
  // The pointer is borrowed from the options, which keep ownership of the factory.
  return found == options_->keywords.end() ? nullptr : found->second.get();
}

SharedCompileState::SharedCompileState(std::size_t expected_objects) {
  // Growing the table later would leave each outgrown bucket array behind in the arena, since a
  // monotonic resource gives nothing back before it is destroyed. Reserving up front avoids that
  // waste.
  location_cache.reserve(expected_objects);
}

const VocabularySet* SharedCompileState::intern_vocabularies(const VocabularySet& vocabularies) {
  const auto same = [&vocabularies](const VocabularySet& kept) {
    // Equal sizes plus containment one way amount to equality for sets without duplicates. For
    // example, {a, b} against {a, c} passes the size test and fails when c is looked up.
    if (kept.known() != vocabularies.known() || kept.custom().size() != vocabularies.custom().size()) return false;
    return std::ranges::all_of(vocabularies.custom(),
                               [&kept](const text::OwnedUri& uri) { return kept.custom().contains(uri); });
  };
  // A build meets a handful of distinct sets (one per draft and meta-schema it reads).
  for (const VocabularySet& kept : vocabulary_sets_) {
    if (same(kept)) return &kept;
  }
  // A deque keeps its elements in place when it grows at the end, so the addresses already held by
  // contexts stay valid. A vector would break them.
  return &vocabulary_sets_.emplace_back(vocabularies);
}

void hold_weak_target(SharedCompileState& state, const SchemaNode& node) {
  // The body's address identifies the node, and only its first insertion adds to the list, so
  // repeated weak references to one target keep a single entry.
  if (state.weakly_held_bodies.insert(&node.body()).second) state.weakly_held.push_back(node);
}

void hold_borrowed_record(SharedCompileState& state, std::shared_ptr<const void> record) {
  // Set even when the record is already in the list, because the flag concerns the node being
  // compiled now and not the record.
  state.touched_incomplete = true;
  if (state.borrowed_record_cells.insert(record.get()).second) {
    state.borrowed_records.push_back(std::move(record));
  }
}

// Hashes the same four parts that RecordKey's equality compares. The draft is included because one
// schema object read under two drafts needs two records.
std::size_t RecordKeyHash::operator()(const RecordKey& key) const noexcept {
  std::size_t seed = std::hash<const void*>{}(key.schema);
  seed = hash_mix(seed, std::hash<std::string_view>{}(key.base->text()));
  seed = hash_mix(seed, static_cast<std::size_t>(key.draft));
  return hash_mix(seed, scope_hash(key.scope));
}

RecordKey record_key(const CompileContext& context, const json::Value& schema) {
  // The key stores the schema's address, so the JSON value must stay in place for as long as the
  // key is in use.
  return RecordKey{&schema, context.resolver().base_uri(), context.resolver().scopes(), context.draft()};
}

CompileContext CompileContext::child(std::string_view segment) const {
  CompileContext derived = *this;
  // Only the Location changes. The resource bases stay as they are, so they still mark where the
  // enclosing resource begins within the longer Location.
  derived.location_ = join_location(location_, segment);
  return derived;
}

CompileContext CompileContext::child(std::uint64_t index) const {
  CompileContext derived = *this;
  derived.location_ = join_location_index(location_, index);
  return derived;
}

core::Result<CompileContext, referencing::ReferenceError> CompileContext::subresource(
    const json::Value& subschema, Draft draft) const {
  auto resolver = referencing::resolver_in_subresource(resolver_, subschema, draft);
  if (!resolver) return core::fail(std::move(resolver.error()));
  CompileContext derived = *this;
  // With an unchanged draft the copied vocabulary pointer stays valid and no lookup is made.
  // Otherwise the set is found under the new base URI and interned, since a context holds only an
  // address.
  if (draft != draft_) {
    derived.vocabularies_ = shared_->intern_vocabularies(
        referencing::find_vocabularies(resolver_.registry(), *resolver->base_uri(), draft, subschema));
  }
  // Only a subschema with an identifier starts a new resource. At Location "/properties/a" both
  // bases become 13, so a keyword at "/properties/a/items" is afterwards written as "/items"
  // relative to this resource.
  if (referencing::resource_id(draft, subschema)) {
    derived.resource_base_ = location_.text().size();
    derived.absolute_base_ = derived.resource_base_;
  }
  // Moved last, because the vocabulary lookup above still reads the base URI from the new
  // resolver.
  derived.resolver_ = std::move(*resolver);
  derived.draft_ = draft;
  return derived;
}

AbsoluteLocation CompileContext::absolute_keyword_location(const Location& location) const {
  const referencing::SharedUri& base = *resolver_.base_uri();
  if (base.text().starts_with("json-schema:")) return {};
  const std::string_view text = location.text();
  // The clamp covers a Location shorter than the base, for which substr would throw; the fragment
  // part is then empty.
  return absolute_location_uri(base, text.substr(std::min(absolute_base_, text.size())));
}

LazyAbsoluteLocation CompileContext::lazy_absolute_location() const {
  const SharedUriRef& base = resolver_.base_uri();
  if (base->text().starts_with("json-schema:")) return {};
  // Passes on just the base handle and the prefix length, so no URI text is put together here. The
  // base must match the Location later given to it, which is why that Location has to come from
  // this context.
  return LazyAbsoluteLocation(base, absolute_base_);
}

core::Result<SchemaNode, BoxedCompileError> compile_subschema(const CompileContext& context,
                                                       const json::Value& subschema, Draft draft) {
  auto inner = context.subresource(subschema, draft);
  if (!inner) return core::fail(reference_compile_error(std::move(inner.error())));
  // The null target URI sets this apart from compile_reference_target: the node is compiled for
  // its place in the schema and is not recorded under a reference.
  auto compiled = compile_schema_node(*inner, subschema, nullptr);
  if (!compiled) return core::fail(std::move(compiled.error()));
  return std::move(compiled->node);
}

Draft subschema_draft(const CompileContext& context, const json::Value& subschema) {
  return referencing::draft_of_schema(context.draft(), subschema);
}

core::Ref<regex::BacktrackingRegex> compile_pattern_backtracking(const CompileContext& context,
                                                                 std::string_view pattern) {
  return context.shared().patterns.compile_pattern_backtracking(pattern,
                                                                context.config().pattern_options());
}

core::Ref<regex::AutomatonRegex> compile_pattern_automaton(const CompileContext& context,
                                                           std::string_view pattern) {
  return context.shared().patterns.compile_pattern_automaton(pattern,
                                                             context.config().pattern_options());
}

// ---- reference targets and the deferred queue ----

BoxedCompileError check_vocabularies(const CompileConfig& config, const VocabularySet& vocabularies) {
  // Stops at the first unsupported URI. Only the custom part of the set is looked at, so the known
  // vocabularies need no declaration in the options.
  for (const text::OwnedUri& uri : vocabularies.custom()) {
    if (config.supports_vocabulary(uri.text())) continue;
    std::string message = "Unknown vocabulary: '";
    message.append(uri.text());
    message.append("' is required by the meta-schema. Adjust configuration to declare support for it");
    return make_compile_error(ValidationErrorKind::custom("", std::move(message)),
                              json::Value::null(), empty_location());
  }
  // Null means that every custom vocabulary is supported, so callers can treat a non-null result
  // as the failure.
  return nullptr;
}

core::Result<CompileContext, BoxedCompileError> new_target_context(const CompileContext& parent,
                                                            Resolver resolver, Draft draft,
                                                            const VocabularySet& vocabularies,
                                                            Location location) {
  // Checked before the context exists, so a target that needs an undeclared vocabulary ends the
  // build before any of its keywords are compiled.
  if (BoxedCompileError error = check_vocabularies(parent.config(), vocabularies)) {
    return core::fail(std::move(error));
  }
  const std::size_t base = location.text().size();
  // The two bases differ on purpose. For a target at "/$defs/a" the resource base is 8, which
  // makes its "type" keyword "/type" relative to the target, while the absolute base of 0 keeps
  // "/$defs/a/type" in the absolute location.
  return CompileContext(parent.config(), std::move(resolver), vocabularies, location,
                        parent.root_location(), parent.root_document(), parent.shared(), base,
                        /*absolute_base=*/0, draft);
}

core::Result<CompiledNode, BoxedCompileError> compile_reference_target(const CompileContext& target_context,
                                                                const json::Value& contents,
                                                                const SharedUriRef& target_uri) {
  auto compiled = compile_schema_node(target_context, contents, &target_uri);
  if (!compiled) return core::fail(std::move(compiled.error()));
  return std::move(*compiled);
}

// Keeps its own stack, so deep nesting uses heap memory and not call frames. Objects that are not
// schemas count too: {"properties": {"a": {}}} gives 3, which is fine for a size hint.
std::uint64_t count_schema_objects(const json::Value& value) {
  std::uint64_t count = 0;
  std::vector<const json::Value*> stack{&value};
  while (!stack.empty()) {
    const json::Value* at = stack.back();
    stack.pop_back();
    if (const json::Object* object = at->if_object()) {
      ++count;
      for (const json::Member& member : *object) stack.push_back(&member.value);
    } else if (const json::Array* items = at->if_array()) {
      for (const json::Value& item : *items) stack.push_back(&item);
    }
  }
  return count;
}

// One entry of the treap. Keys in `left` sort below this node's key and keys in `right` above it,
// and no child has a higher priority than its parent. Every function below has to keep both
// orders, or find and the splits go wrong.
struct InProgressTargets::Node : core::RefCounted<Node> {
  Node(SharedUriRef uri_in, core::Ref<PendingNodeCell> cell_in, std::uint64_t priority_in,
       core::Ref<const Node> left_in, core::Ref<const Node> right_in)
      : uri(std::move(uri_in)),
        cell(std::move(cell_in)),
        priority(priority_in),
        left(std::move(left_in)),
        right(std::move(right_in)) {}

  [[nodiscard]] std::string_view key() const noexcept { return uri->text(); }

  SharedUriRef uri;
  core::Ref<PendingNodeCell> cell;
  std::uint64_t priority;
  core::Ref<const Node> left;
  core::Ref<const Node> right;
};

namespace {

using TreapNode = InProgressTargets::Node;
using TreapRef = core::Ref<const TreapNode>;

TreapRef treap_node(SharedUriRef uri, core::Ref<PendingNodeCell> cell, std::uint64_t priority, TreapRef left,
                    TreapRef right) {
  return core::make_ref<TreapNode>(std::move(uri), std::move(cell), priority, std::move(left), std::move(right));
}

// Makes a new node with the same entry and leaves `node` untouched, so other copies of the set
// that hold it see no change.
TreapRef with_children(const TreapNode& node, TreapRef left, TreapRef right) {
  return treap_node(node.uri, node.cell, node.priority, std::move(left), std::move(right));
}

// The nodes of `at` below and above `key` (which `at` does not hold), as two new treaps.
std::pair<TreapRef, TreapRef> split_treap(const TreapRef& at, std::string_view key) {
  // Only nodes on the path to `key` are copied; whole subtrees off it are shared. Splitting a root
  // c with children a and e at "d" copies c without its right child and copies e, giving {a, c}
  // and {e}.
  if (!at) return {};
  if (at->key() < key) {
    auto [low, high] = split_treap(at->right, key);
    return {with_children(*at, at->left, std::move(low)), std::move(high)};
  }
  auto [low, high] = split_treap(at->left, key);
  return {std::move(low), with_children(*at, std::move(high), at->right)};
}

// Every key of `low` is below every key of `high`.
TreapRef merge_treaps(const TreapRef& low, const TreapRef& high) {
  if (!low) return high;
  if (!high) return low;
  // The root with the higher priority stays on top, which keeps the heap order. With priorities 7
  // and 5, the root of `low` stays and `high` is merged into its right side, where the larger keys
  // belong.
  if (low->priority >= high->priority) return with_children(*low, low->left, merge_treaps(low->right, high));
  return with_children(*high, merge_treaps(low, high->left), high->right);
}

TreapRef treap_assign(const TreapRef& at, const SharedUriRef& uri, const core::Ref<PendingNodeCell>& cell,
                      std::uint64_t priority) {
  const std::string_view key = uri->text();
  if (!at) return treap_node(uri, cell, priority, {}, {});
  // The node keeps its URI handle and priority and only the cell is replaced, so the shape of the
  // treap does not change.
  if (at->key() == key) return treap_node(at->uri, cell, at->priority, at->left, at->right);
  // A key heaped above `at` is not below it (every node below has a priority at most at's).
  if (priority > at->priority) {
    // The new entry outranks this whole subtree and becomes its root, and the split shares out the
    // old nodes on its two sides. The split needs `key` to be absent, which the heap order
    // guarantees here.
    auto [low, high] = split_treap(at, key);
    return treap_node(uri, cell, priority, std::move(low), std::move(high));
  }
  if (key < at->key()) return with_children(*at, treap_assign(at->left, uri, cell, priority), at->right);
  return with_children(*at, at->left, treap_assign(at->right, uri, cell, priority));
}

// `at` without `key`; `at` itself when it does not hold it.
TreapRef treap_erase(const TreapRef& at, std::string_view key) {
  if (!at) return at;
  if (at->key() == key) return merge_treaps(at->left, at->right);
  if (key < at->key()) {
    TreapRef left = treap_erase(at->left, key);
    // An unchanged child pointer means that the key was not found, so the path is returned as it
    // is and nothing is copied.
    return left.get() == at->left.get() ? at : with_children(*at, std::move(left), at->right);
  }
  TreapRef right = treap_erase(at->right, key);
  return right.get() == at->right.get() ? at : with_children(*at, at->left, std::move(right));
}

// The forms below take the handle of a treap they may change: a node that handle alone holds (and
// so every node above it on the way down) belongs to no other copy of the set, and is changed in
// place instead of copied; from the first node some other copy holds too, they copy as the forms
// above. A chain of targets put aside one after another leaves the set it hands on held by the
// build alone, so folding in the targets it entered costs no copies of the way down to them.

// The node of `handle`, which holds it alone, for a change in place.
TreapNode& owned_node(const TreapRef& handle) { return const_cast<TreapNode&>(*handle); }

// Takes its handles by value so that callers can move them in. A handle that is copied in raises
// the count, and the node is then copied where it could have been changed in place.
TreapRef merge_owned(TreapRef low, TreapRef high) {
  if (!low) return high;
  if (!high) return low;
  if (low->priority >= high->priority) {
    if (!low->is_unique()) return merge_treaps(low, high);
    TreapNode& node = owned_node(low);
    node.right = merge_owned(std::move(node.right), std::move(high));
    return low;
  }
  if (!high->is_unique()) return merge_treaps(low, high);
  TreapNode& node = owned_node(high);
  node.left = merge_owned(std::move(low), std::move(node.left));
  return high;
}

TreapRef assign_owned(TreapRef at, const SharedUriRef& uri, const core::Ref<PendingNodeCell>& cell,
                      std::uint64_t priority) {
  // The copying form takes over for an empty place, for a node that another copy holds, and for an
  // entry that belongs above this node.
  if (!at || !at->is_unique() || priority > at->priority) return treap_assign(at, uri, cell, priority);
  TreapNode& node = owned_node(at);
  const std::string_view key = uri->text();
  if (node.key() == key) {
    node.cell = cell;
  } else if (key < node.key()) {
    node.left = assign_owned(std::move(node.left), uri, cell, priority);
  } else {
    node.right = assign_owned(std::move(node.right), uri, cell, priority);
  }
  return at;
}

TreapRef erase_owned(TreapRef at, std::string_view key) {
  if (!at) return at;
  // The count has to be tested from the root down. A node under a shared parent may have a count
  // of one and still be reachable from another copy of the set.
  if (!at->is_unique()) return treap_erase(at, key);
  TreapNode& node = owned_node(at);
  if (node.key() == key) return merge_owned(std::move(node.left), std::move(node.right));
  if (key < node.key()) {
    node.left = erase_owned(std::move(node.left), key);
  } else {
    node.right = erase_owned(std::move(node.right), key);
  }
  return at;
}

}  // namespace

InProgressTargets::InProgressTargets() noexcept = default;
InProgressTargets::~InProgressTargets() = default;
InProgressTargets::InProgressTargets(const InProgressTargets& other) {
  // Folding first leaves one treap for both sets to share, and the new set starts with an empty
  // recent map. Both now hold the root, so a later fold in either set copies the nodes it changes.
  other.fold();
  shared_ = other.shared_;
}
InProgressTargets& InProgressTargets::operator=(const InProgressTargets& other) {
  if (this != &other) {
    other.fold();
    shared_ = other.shared_;
    recent_.clear();
  }
  return *this;
}
// Moves carry the treap and the recent map over without a fold, so handing a set on costs no tree
// work.
InProgressTargets::InProgressTargets(InProgressTargets&&) noexcept = default;
InProgressTargets& InProgressTargets::operator=(InProgressTargets&&) noexcept = default;

// Recent entries are looked up first because they override the treap; a null cell there hides a
// target the treap still holds. The pointer leads into the set itself, so it must not be kept
// across a change or a copy, as copying folds and clears the recent map.
const core::Ref<PendingNodeCell>* InProgressTargets::find(std::string_view uri) const {
  if (const auto recent = recent_.find(uri); recent != recent_.end()) {
    return recent->second.cell ? &recent->second.cell : nullptr;
  }
  for (const Node* at = shared_.get(); at != nullptr;) {
    if (at->key() == uri) return &at->cell;
    at = uri < at->key() ? at->left.get() : at->right.get();
  }
  return nullptr;
}

void InProgressTargets::insert_or_assign(const SharedUriRef& uri, core::Ref<PendingNodeCell> cell) {
  // The key views the text of the handle its value holds, so an entry keeps the handle it was
  // made with.
  if (const auto found = recent_.find(uri->text()); found != recent_.end()) {
    found->second.cell = std::move(cell);
    return;
  }
  recent_.emplace(uri->text(), Recent{uri, std::move(cell)});
}

void InProgressTargets::erase(const SharedUriRef& uri) {
  const std::string_view text = uri->text();
  bool shared = false;
  for (const Node* at = shared_.get(); at != nullptr && !shared;) {
    shared = at->key() == text;
    at = text < at->key() ? at->left.get() : at->right.get();
  }
  // A null cell is recorded only when the treap has something to hide. A target entered and left
  // between two copies just drops out of the recent map and never reaches the treap.
  if (shared) {
    insert_or_assign(uri, core::Ref<PendingNodeCell>());
  } else if (const auto recent = recent_.find(text); recent != recent_.end()) {
    recent_.erase(recent);
  }
}

void InProgressTargets::fold() const {
  for (const auto& [text, recent] : recent_) {
    // The treap is moved in and assigned back at each step. Passing a plain copy would give the
    // root a second holder, and every entry would then copy its whole path.
    shared_ = recent.cell ? assign_owned(std::move(shared_), recent.uri, recent.cell,
                                         core::keyed_hash(text, core::process_hash_keys()))
                          : erase_owned(std::move(shared_), text);
  }
  // Cleared only after the loop, since the keys view text that the entries' own handles keep
  // alive.
  recent_.clear();
}

core::Result<std::vector<SchemaNode>, BoxedCompileError> compile_deferred_targets(
    const CompileContext& context) {
  SharedCompileState& state = context.shared();
  std::vector<SchemaNode> compiled;
  // The queue is tested afresh on every round because compiling one target may put further ones
  // aside. The first error ends the loop and the whole build step.
  while (!state.deferred_queue.empty()) {
    DeferredTarget entry = std::move(state.deferred_queue.front());
    state.deferred_queue.pop_front();
    state.pending_targets.erase(TargetKey{entry.target_uri, entry.scope});
    // Raised before the compile, so nodes stored during this round carry a higher number than
    // those from earlier rounds, which is how an incomplete cached node is recognised as stale.
    ++state.targets_taken;
    // Restores the targets that were under way when this one was put aside, so references inside
    // it see the same set as they would have at that point.
    state.in_progress_targets = std::move(entry.in_progress);

    VocabularySet vocabularies = referencing::find_vocabularies(
        entry.resolver.registry(), *entry.resolver.base_uri(), entry.draft, *entry.contents);
    auto target_context = new_target_context(context, entry.resolver, entry.draft,
                                             std::move(vocabularies), entry.location);
    if (!target_context) return core::fail(std::move(target_context.error()));

    auto node = compile_schema_node(*target_context, *entry.contents, &entry.target_uri);
    if (!node) return core::fail(std::move(node.error()));
    // A stale node is not added to the result: the cell gets a weak hold, and the build state's
    // list keeps the node alive in its place.
    if (node->stale_incomplete) {
      hold_weak_target(state, node->node);
      fill_pending_node(*entry.pending, node->node, /*weak=*/true);
    } else {
      // The cell is filled first, because the push on the next line moves the node away.
      fill_pending_node(*entry.pending, node->node, /*weak=*/false);
      compiled.push_back(std::move(node->node));
    }
    // Drops this target's set, so none of its entries count as in progress once the round is over.
    state.in_progress_targets = InProgressTargets();
  }
  return compiled;
}

}  // namespace kestrova::validator
