#include "validator/compiler/node_cache.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/internal_error.h"
#include "json/writer.h"
#include "validator/compiler/compile_context.h"
#include "validator/node/node_validator.h"

namespace kestrova::validator {

namespace {

// Notes what `member` of some object tells the facts of a document.
void note_member(DocumentFacts& facts, const json::Member& member) {
  const std::string_view key = member.key;
  if (key.empty() || (key.front() != '$' && key != "id")) return;
  if (key == "$ref") {
    if (const std::string* text = member.value.if_string(); text != nullptr && (text->empty() || text->front() != '#')) {
      facts.foreign_reference = true;
    }
  } else if (key == "id") {
    if (member.value.is_string()) facts.string_id = true;
  } else if (key == "$id" || key == "$anchor" || key == "$dynamicAnchor" || key == "$recursiveAnchor" ||
             key == "$schema" || key == "$dynamicRef" || key == "$recursiveRef") {
    if (!member.value.is_object() && !member.value.is_array()) facts.closes = true;
  }
}

void merge_facts(DocumentFacts& into, const DocumentFacts& from) {
  into.closes = into.closes || from.closes;
  into.string_id = into.string_id || from.string_id;
  into.foreign_reference = into.foreign_reference || from.foreign_reference;
  into.objects += from.objects;
}

bool build_shares(const CompileContext& context) {
  BuildNodeSharing& sharing = context.shared().sharing;
  if (sharing.cache == nullptr) return false;
  if (sharing.document == BuildNodeSharing::Document::Unchecked) {
    sharing.document = sharing.cache->document_facts(context.root_document()).shareable(context.draft())
                           ? BuildNodeSharing::Document::Shareable
                           : BuildNodeSharing::Document::Closed;
  }
  return sharing.document == BuildNodeSharing::Document::Shareable;
}

// How a value inside a subtree stands to the instance the subtree applies to.
enum class Reach : std::uint8_t {
  SameInstance,  // a schema applied to that instance
  Unknown,       // the value of some other member: every reference in it counts as same-instance
  Part,          // below a keyword that applies its schemas to a part of the instance
};

// Keywords whose schemas apply to the members, elements or names of the instance.
bool applies_to_parts(std::string_view key) {
  return key == "properties" || key == "patternProperties" || key == "additionalProperties" || key == "items" ||
         key == "additionalItems" || key == "prefixItems" || key == "contains" || key == "propertyNames";
}

// Keywords whose value is a schema, or a list of schemas, applied to the same instance.
bool applies_in_place(std::string_view key) {
  return key == "allOf" || key == "anyOf" || key == "oneOf" || key == "not" || key == "if" || key == "then" ||
         key == "else";
}

Reach member_reach(Reach reach, std::string_view key) {
  if (reach != Reach::SameInstance) return reach;
  if (applies_to_parts(key)) return Reach::Part;
  return applies_in_place(key) ? Reach::SameInstance : Reach::Unknown;
}

// One value of a subtree walk: how a compile reaches it and how deep it lies.
struct WalkStep {
  const json::Value* value;
  Reach reach;
  std::uint32_t depth;
};

// Pushes the arrays and objects below `at` onto `stack`, last to first so that they come off in
// document order, showing each member of an object to `on_member` first; answers whether one of
// them is an unevaluated keyword.
template <typename OnMember>
bool push_children(const WalkStep& at, std::vector<WalkStep>& stack, OnMember&& on_member) {
  bool unevaluated = false;
  if (const json::Object* object = at.value->if_object()) {
    for (auto member = object->end(); member != object->begin();) {
      --member;
      on_member(*member);
      if (member->key == "unevaluatedProperties" || member->key == "unevaluatedItems") unevaluated = true;
      if (member->value.is_object() || member->value.is_array()) {
        stack.push_back({&member->value, member_reach(at.reach, member->key), at.depth + 1});
      }
    }
  } else if (const json::Array* items = at.value->if_array()) {
    for (auto item = items->end(); item != items->begin();) {
      --item;
      if (item->is_object() || item->is_array()) stack.push_back({&*item, at.reach, at.depth + 1});
    }
  }
  return unevaluated;
}

// The target of the reference `text` under `resolver`'s base, when it resolves inside the
// document; nullptr otherwise. Remembered for the build per base, since only the base decides.
const json::Value* reference_target(BuildNodeSharing& sharing, const Resolver& resolver, std::string_view text) {
  const std::string_view base = resolver.base_uri()->text();
  if (sharing.lookups_base != base) {
    sharing.lookups.clear();
    sharing.lookups_base.assign(base);
  }
  const auto [found, inserted] = sharing.lookups.try_emplace(text, nullptr);
  if (inserted) {
    auto target = referencing::lookup_reference(resolver, text);
    // A reference into another resource would read a document the key does not cover.
    if (target && target->contents != nullptr &&
        referencing::same_uri_text(target->resolver.base_uri(), resolver.base_uri())) {
      found->second = target->contents;
    }
  }
  return found->second;
}

// The hash of `value`'s text and the targets of the "$ref"s inside it, resolved by `resolver`.
BuildNodeSharing::Subtree& subtree_of(BuildNodeSharing& sharing, const Resolver& resolver,
                                      const json::Value& value) {
  if (const auto found = sharing.subtrees.find(&value); found != sharing.subtrees.end()) {
    return found->second;
  }
  BuildNodeSharing::Subtree subtree(sharing.subtrees.get_allocator().resource());
  if (value.is_shared()) {
    // What follows from the text was worked out once for the cache; only the references are
    // resolved in this build's document.
    const CompiledNodeCache::SubtreeText& text = sharing.cache->shared_text(value);
    subtree.hash = text.hash;
    subtree.depth = text.depth;
    subtree.unevaluated = text.unevaluated;
    for (const CompiledNodeCache::SubtreeText::Reference& reference : text.references) {
      const json::Value* target = reference_target(sharing, resolver, reference.text);
      if (target == nullptr) {
        subtree.resolved = false;
        break;
      }
      subtree.references.push_back(target);
      if (reference.same_instance) subtree.same_instance.push_back(target);
    }
    subtree.number = static_cast<std::uint32_t>(sharing.subtrees.size());
    return sharing.subtrees.emplace(&value, std::move(subtree)).first->second;
  }
  sharing.buffer.clear();
  json::append_compact(sharing.buffer, value);
  subtree.hash = core::keyed_hash(sharing.buffer, core::process_hash_keys());
  std::vector<WalkStep> stack{{&value, Reach::SameInstance, 1}};
  while (!stack.empty() && subtree.resolved) {
    const WalkStep at = stack.back();
    stack.pop_back();
    subtree.depth = std::max(subtree.depth, at.depth);
    if (const json::Object* object = at.value->if_object()) {
      if (const json::Value* reference = object->find("$ref"); reference != nullptr && reference->is_string()) {
        if (const json::Value* target = reference_target(sharing, resolver, reference->as_string())) {
          subtree.references.push_back(target);
          if (at.reach != Reach::Part) subtree.same_instance.push_back(target);
        } else {
          subtree.resolved = false;
        }
      }
    }
    // Children come off in document order, and so do the references.
    if (push_children(at, stack, [](const json::Member&) {})) subtree.unevaluated = true;
  }
  subtree.number = static_cast<std::uint32_t>(sharing.subtrees.size());
  return sharing.subtrees.emplace(&value, std::move(subtree)).first->second;
}

void append_hash(std::string& out, std::uint64_t hash) {
  char bytes[sizeof(std::uint64_t)];
  std::memcpy(bytes, &hash, sizeof bytes);
  out.append(bytes, sizeof bytes);
}

// The breadth-first text of the strongly connected set `inside` from `root`: each subtree's hash,
// in the order the walk reaches them, and for each of its references, in the order they are met,
// the closure hash of a target outside the set or the breadth-first place of one inside it. With
// `place` filled, the text names every subtree of the set and every reference between them.
void component_text(const BuildNodeSharing& sharing, const std::unordered_set<const json::Value*>& inside,
                    const json::Value* root, std::string& text,
                    std::unordered_map<const json::Value*, std::size_t>& place,
                    std::vector<const json::Value*>& order) {
  text.clear();
  place.clear();
  order.assign(1, root);
  place.emplace(root, 0);
  for (std::size_t next = 0; next < order.size(); ++next) {
    const BuildNodeSharing::Subtree& subtree = sharing.subtrees.at(order[next]);
    append_hash(text, subtree.hash);
    for (const json::Value* target : subtree.references) {
      if (!inside.contains(target)) {
        text.push_back('m');
        append_hash(text, *sharing.subtrees.at(target).closure.hash);
        continue;
      }
      const auto [at, added] = place.try_emplace(target, order.size());
      if (added) order.push_back(target);
      text.push_back('i');
      append_hash(text, at->second);
    }
    text.push_back(static_cast<char>(subtree.references.size() & 0xff));
  }
}

// The closure of `member` from its set's text and its place in it.
BuildNodeSharing::Closure member_closure(std::uint64_t set_hash, std::size_t place, std::uint32_t depth) {
  std::string own;
  append_hash(own, set_hash);
  own.push_back('@');
  append_hash(own, place);
  return BuildNodeSharing::Closure{core::keyed_hash(own, core::process_hash_keys()), depth};
}

// Keeps `closure` as the settled closure of `subtree`.
void settle(BuildNodeSharing::Subtree& subtree, BuildNodeSharing::Closure closure) {
  subtree.closure = closure;
  subtree.settled = true;
}

// settle_component of a set of one subtree (on no cycle, or on one through itself alone): the
// same text and hash, without the walk's maps. A chain of references settles link by link here.
void settle_single(BuildNodeSharing& sharing, const json::Value* member, BuildNodeSharing::Subtree& subtree) {
  bool resolved = subtree.resolved;
  std::uint32_t depth = subtree.depth;
  std::string& text = sharing.buffer;
  text.clear();
  append_hash(text, subtree.hash);
  for (const json::Value* target : subtree.references) {
    if (target == member) {
      text.push_back('i');
      append_hash(text, 0);
      continue;
    }
    const BuildNodeSharing::Closure& reached = sharing.subtrees.at(target).closure;
    depth = std::max(depth, reached.depth);
    if (!reached.hash) {
      resolved = false;
      continue;
    }
    text.push_back('m');
    append_hash(text, *reached.hash);
  }
  text.push_back(static_cast<char>(subtree.references.size() & 0xff));
  if (!resolved) {
    settle(subtree, BuildNodeSharing::Closure{std::nullopt, depth});
    return;
  }
  settle(subtree, member_closure(core::keyed_hash(text, core::process_hash_keys()), 0, depth));
}

// At most this many members of a strongly connected set that share the least subtree hash are
// tried as the root of its text; past them the first one stands (which costs equal sets met from
// other entries their sharing, never a wrong one).
constexpr std::size_t kRootCandidates = 4;

// The closures of the subtrees of one strongly connected set `members` of the reference graph
// (a cycle of references, or one subtree on none), whose references leaving the set all have
// closures already. The set is written once, breadth first from a root that its texts choose (the
// member of least subtree hash, the least text among a few that tie), and each member's hash
// covers that text and the member's place in it: the text names every subtree and reference of the
// set, so two members with equal hashes reach equal subtrees in the same way. The set costs steps
// in its size, whichever member the build entered it by.
void settle_component(BuildNodeSharing& sharing, const std::vector<const json::Value*>& members) {
  bool resolved = true;
  std::uint32_t depth = 0;
  const std::unordered_set<const json::Value*> inside(members.begin(), members.end());
  for (const json::Value* member : members) {
    const BuildNodeSharing::Subtree& subtree = sharing.subtrees.at(member);
    resolved = resolved && subtree.resolved;
    depth = std::max(depth, subtree.depth);
    for (const json::Value* target : subtree.references) {
      if (inside.contains(target)) continue;
      const BuildNodeSharing::Closure& reached = sharing.subtrees.at(target).closure;
      resolved = resolved && reached.hash.has_value();
      depth = std::max(depth, reached.depth);
    }
  }
  if (!resolved) {
    for (const json::Value* member : members) settle(sharing.subtrees.at(member), BuildNodeSharing::Closure{std::nullopt, depth});
    return;
  }
  std::vector<const json::Value*> candidates;
  std::uint64_t least = 0;
  for (const json::Value* member : members) {
    const std::uint64_t hash = sharing.subtrees.at(member).hash;
    if (candidates.empty() || hash < least) {
      candidates.assign(1, member);
      least = hash;
    } else if (hash == least) {
      candidates.push_back(member);
    }
  }
  std::string text;
  std::unordered_map<const json::Value*, std::size_t> place;
  std::vector<const json::Value*> order;
  component_text(sharing, inside, candidates.front(), text, place, order);
  if (candidates.size() > 1 && candidates.size() <= kRootCandidates) {
    std::string other;
    std::unordered_map<const json::Value*, std::size_t> other_place;
    std::vector<const json::Value*> other_order;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      component_text(sharing, inside, candidates[i], other, other_place, other_order);
      if (other < text) {
        text.swap(other);
        place.swap(other_place);
      }
    }
  }
  const std::uint64_t set_hash = core::keyed_hash(text, core::process_hash_keys());
  for (const json::Value* member : members) {
    settle(sharing.subtrees.at(member), member_closure(set_hash, place.at(member), depth));
  }
}

// The closure of `contents`: the keyed hash of the subtrees a compile of it reads (its own and
// those its references reach) and the deepest of them. The reference graph below it is split into
// its strongly connected sets (an iterative Tarjan walk), settled from the last reached back, and
// every closure is kept for the build: a chain of n references costs n steps, not n^2.
const BuildNodeSharing::Closure& closure_of(BuildNodeSharing& sharing, const Resolver& resolver,
                                            const json::Value& contents) {
  using Subtree = BuildNodeSharing::Subtree;
  using Mark = BuildNodeSharing::Mark;
  Subtree& root = subtree_of(sharing, resolver, contents);
  if (root.settled) return root.closure;
  // The marks of this walk are those stamped with its number; every subtree an earlier walk
  // marked is settled.
  const std::uint32_t walk = ++sharing.walks;
  std::uint32_t entered = 0;
  struct Frame {
    const json::Value* value;
    Subtree* subtree;
    std::size_t edge = 0;
  };
  std::vector<Frame> stack;
  std::vector<Frame> frames;
  std::vector<const json::Value*> members;
  const auto enter = [&](const json::Value* value, Subtree& subtree) {
    if (sharing.marks.size() <= subtree.number) sharing.marks.resize(std::size_t{subtree.number} + 1);
    sharing.marks[subtree.number] = Mark{walk, entered, entered, true};
    ++entered;
    stack.push_back(Frame{value, &subtree});
    frames.push_back(Frame{value, &subtree});
  };
  enter(&contents, root);
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.edge < frame.subtree->references.size()) {
      const json::Value* target = frame.subtree->references[frame.edge++];
      Subtree& reached = subtree_of(sharing, resolver, *target);
      if (reached.settled) continue;
      if (reached.number < sharing.marks.size() && sharing.marks[reached.number].walk == walk) {
        const Mark& seen = sharing.marks[reached.number];
        if (seen.on_stack) {
          Mark& mark = sharing.marks[frame.subtree->number];
          mark.low = std::min(mark.low, seen.index);
        }
        continue;
      }
      enter(target, reached);
      continue;
    }
    const Frame done = frame;
    frames.pop_back();
    const Mark mark = sharing.marks[done.subtree->number];
    if (!frames.empty()) {
      Mark& parent = sharing.marks[frames.back().subtree->number];
      parent.low = std::min(parent.low, mark.low);
    }
    if (mark.low != mark.index) continue;
    if (stack.back().value == done.value) {
      // A set of one subtree: the links of a chain settle here.
      stack.pop_back();
      sharing.marks[done.subtree->number].on_stack = false;
      settle_single(sharing, done.value, *done.subtree);
      continue;
    }
    members.clear();
    const json::Value* member = nullptr;
    do {
      const Frame popped = stack.back();
      stack.pop_back();
      sharing.marks[popped.subtree->number].on_stack = false;
      member = popped.value;
      members.push_back(member);
    } while (member != done.value);
    settle_component(sharing, members);
  }
  return root.closure;
}

// The part of a key that names the target: base URI, target URI and scope, written into `name`.
// Room is made for the closure hash a key appends to it.
void write_target_name(std::string& name, const Resolver& resolver, const SharedUriRef& target_uri) {
  std::size_t size = resolver.base_uri()->text().size() + target_uri->text().size() + 2 + sizeof(std::uint64_t);
  for (const referencing::ScopeNode* node = resolver.scopes().head(); node != nullptr; node = node->next()) {
    size += node->uri()->text().size() + 1;
  }
  name.clear();
  name.reserve(size);
  name.append(resolver.base_uri()->text());
  name.push_back('\0');
  name.append(target_uri->text());
  for (const referencing::ScopeNode* node = resolver.scopes().head(); node != nullptr; node = node->next()) {
    name.push_back('\0');
    name.append(node->uri()->text());
  }
  name.push_back('\1');
}

std::string target_name(const Resolver& resolver, const SharedUriRef& target_uri) {
  std::string name;
  write_target_name(name, resolver, target_uri);
  return name;
}

// `name` completed by the closure hash of `contents`; none when the build does not share.
std::optional<std::string> sharing_key(const CompileContext& context, const Resolver& resolver,
                                       const json::Value& contents, std::string_view name) {
  if (!build_shares(context)) return std::nullopt;
  const std::optional<std::uint64_t> closure = closure_of(context.shared().sharing, resolver, contents).hash;
  if (!closure) return std::nullopt;
  std::string key;
  key.reserve(name.size() + sizeof(std::uint64_t));
  key.append(name);
  append_hash(key, *closure);
  return key;
}

// The one entry of a holder node: it keeps alive the bodies of its nodes (what the weak references
// among them need) or the records a build's nodes borrowed, and is never applied (a holder stands
// only in a Validator's node list and in cache entries), so every operation answers as an empty
// schema would.
class HeldNodes final : public KeywordValidator {
 public:
  explicit HeldNodes(std::vector<std::shared_ptr<const void>> held) noexcept : bodies_(std::move(held)) {}

  [[nodiscard]] std::size_t size() const noexcept { return bodies_.size(); }

  void iter_errors(const json::Value&, const LazyLocation&, const EvaluationPathNode*, ValidationContext&,
                   ErrorList&) const override {}
  bool is_valid(const json::Value&, ValidationContext&) const override { return true; }
  BoxedError validate(const json::Value&, const LazyLocation&, const EvaluationPathNode*,
                      ValidationContext&) const override {
    return nullptr;
  }
  EvaluationResult evaluate_entry(const json::Value&, const LazyLocation&, const Location&,
                                  const EvaluationPathNode*, ValidationContext&) const override {
    return {};
  }
  EvaluationResult evaluate(const json::Value&, const LazyLocation&, const EvaluationPathNode*,
                            ValidationContext&) const override {
    return {};
  }
  std::optional<ReferenceTarget> reference_target() const override { return std::nullopt; }
  const Location& keyword_location() const override { return location_; }
  bool applies_to(const json::Value&) const override { return false; }
  bool trace(const json::Value&, const LazyLocation&, TraceCallback, ValidationContext&) const override {
    return true;
  }

 private:
  std::vector<std::shared_ptr<const void>> bodies_;
  Location location_ = empty_location();
};

// Adds the bodies of `nodes` to `bodies`.
void add_bodies(std::vector<std::shared_ptr<const void>>& bodies, const std::vector<SchemaNode>& nodes) {
  for (const SchemaNode& node : nodes) bodies.push_back(node.shared_body());
}

// How many nodes the holder node `holder` (from holder_node) holds.
std::size_t held_count(const SchemaNode& holder) {
  return static_cast<const HeldNodes&>(*holder.body().entries().front().validator).size();
}

// What keeps alive the weak references of the groups this build took: none, their one node, or a
// node holding them all.
std::optional<SchemaNode> groups_taken(BuildNodeSharing& sharing) {
  if (sharing.groups.empty()) return std::nullopt;
  if (sharing.groups.size() == 1) return sharing.groups.front();
  if (!sharing.groups_holder || held_count(*sharing.groups_holder) != sharing.groups.size()) {
    std::vector<std::shared_ptr<const void>> bodies;
    bodies.reserve(sharing.groups.size());
    add_bodies(bodies, sharing.groups);
    sharing.groups_holder = holder_node(std::move(bodies));
  }
  return sharing.groups_holder;
}

// At most this many targets compile one inside another before the reference compile defers the
// rest (keywords/reference.cc), counted with room to spare.
constexpr std::uint32_t kTargetChain = 10;

// The subtrees known to the build that reach a cycle of references applied to the same instance,
// or an unevaluated keyword, as flags by the subtrees' numbers (BuildNodeSharing::Subtree::number).
// A same-instance reference to a subtree the build does not know counts as such a cycle. The
// reverse edges are laid out in two flat arrays, so the pass costs a few allocations whatever the
// number of subtrees.
std::vector<bool> reaching_same_instance_cycles(const BuildNodeSharing& sharing) {
  const std::size_t count = sharing.subtrees.size();
  const auto number_of = [&sharing](const json::Value* target) -> std::optional<std::uint32_t> {
    const auto found = sharing.subtrees.find(target);
    if (found == sharing.subtrees.end()) return std::nullopt;
    return found->second.number;
  };
  // The same-instance references and all references, each as an edge from its source to its target.
  struct Edge {
    std::uint32_t target;
    std::uint32_t source;
  };
  std::vector<Edge> same_edges;
  std::vector<Edge> all_edges;
  std::vector<std::uint32_t> open(count, 0);
  for (const auto& [value, subtree] : sharing.subtrees) {
    open[subtree.number] = static_cast<std::uint32_t>(subtree.same_instance.size());
    for (const json::Value* target : subtree.same_instance) {
      if (const auto number = number_of(target)) same_edges.push_back(Edge{*number, subtree.number});
    }
    for (const json::Value* target : subtree.references) {
      if (const auto number = number_of(target)) all_edges.push_back(Edge{*number, subtree.number});
    }
  }
  // Sources grouped by target (a counting sort): `starts[t]` to `starts[t + 1]` in `sources`.
  const auto group = [count](const std::vector<Edge>& edges, std::vector<std::uint32_t>& starts,
                             std::vector<std::uint32_t>& sources) {
    starts.assign(count + 1, 0);
    for (const Edge& edge : edges) ++starts[edge.target + 1];
    for (std::size_t i = 1; i <= count; ++i) starts[i] += starts[i - 1];
    sources.resize(edges.size());
    std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
    for (const Edge& edge : edges) sources[fill[edge.target]++] = edge.source;
  };
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> sources;
  // Peel off subtrees whose same-instance references all lead to peeled ones; what stays lies on
  // such a cycle or leads to one.
  group(same_edges, starts, sources);
  std::vector<std::uint32_t> queue;
  queue.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (open[i] == 0) queue.push_back(i);
  }
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::uint32_t peeled = queue[next];
    for (std::uint32_t at = starts[peeled]; at < starts[peeled + 1]; ++at) {
      if (--open[sources[at]] == 0) queue.push_back(sources[at]);
    }
  }
  group(all_edges, starts, sources);
  std::vector<bool> reaching(count, false);
  queue.clear();
  for (const auto& [value, subtree] : sharing.subtrees) {
    if (open[subtree.number] != 0 || subtree.unevaluated || !subtree.resolved) {
      reaching[subtree.number] = true;
      queue.push_back(subtree.number);
    }
  }
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::uint32_t reached = queue[next];
    for (std::uint32_t at = starts[reached]; at < starts[reached + 1]; ++at) {
      if (!reaching[sources[at]]) {
        reaching[sources[at]] = true;
        queue.push_back(sources[at]);
      }
    }
  }
  return reaching;
}

}  // namespace

SchemaNode holder_node(std::vector<std::shared_ptr<const void>> held) {
  std::vector<NodeEntry> entries;
  entries.push_back(NodeEntry{std::make_unique<HeldNodes>(std::move(held)), empty_location(), {}, {}, false});
  return SchemaNode(NodeBody::indexed(std::move(entries)), empty_location());
}

const CompiledNodeCache::SubtreeText& CompiledNodeCache::shared_text(const json::Value& subtree) {
  const void* address = subtree.container_address();
  if (const auto found = texts_.find(address); found != texts_.end()) return found->second;
  SubtreeText text;
  text.held = subtree;
  buffer_.clear();
  json::append_compact(buffer_, subtree);
  text.hash = core::keyed_hash(buffer_, core::process_hash_keys());
  // The walk of subtree_of, resolving nothing.
  std::vector<WalkStep> stack{{&subtree, Reach::SameInstance, 1}};
  while (!stack.empty()) {
    const WalkStep at = stack.back();
    stack.pop_back();
    text.depth = std::max(text.depth, at.depth);
    if (const json::Object* object = at.value->if_object()) {
      ++text.facts.objects;
      if (const json::Value* reference = object->find("$ref"); reference != nullptr && reference->is_string()) {
        text.references.push_back(SubtreeText::Reference{reference->as_string(), at.reach != Reach::Part});
      }
    }
    if (push_children(at, stack, [&](const json::Member& member) { note_member(text.facts, member); })) {
      text.unevaluated = true;
    }
  }
  return texts_.emplace(address, std::move(text)).first->second;
}

DocumentFacts CompiledNodeCache::document_facts(const json::Value& document) {
  DocumentFacts facts;
  std::vector<const json::Value*> stack{&document};
  while (!stack.empty()) {
    const json::Value* at = stack.back();
    stack.pop_back();
    if (at->is_shared()) {
      merge_facts(facts, shared_text(*at).facts);
    } else if (const json::Object* object = at->if_object()) {
      ++facts.objects;
      for (const json::Member& member : *object) {
        note_member(facts, member);
        if (member.value.is_object() || member.value.is_array()) stack.push_back(&member.value);
      }
    } else if (const json::Array* items = at->if_array()) {
      for (const json::Value& item : *items) {
        if (item.is_object() || item.is_array()) stack.push_back(&item);
      }
    }
  }
  return facts;
}

const CompiledNodeCache::Entry* CompiledNodeCache::find(std::string_view key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

void CompiledNodeCache::insert(std::string key, std::size_t name_size, Entry entry) {
  core::check_invariant(name_size <= key.size(), "A cache key starts with its target's name");
  const auto [at, added] = entries_.try_emplace(std::move(key), std::move(entry));
  // The name views the start of the key of the entry that brought it, which never moves.
  const std::string_view name = std::string_view(at->first).substr(0, name_size);
  if (added && !names_.contains(name)) names_.emplace(name);
}

bool CompiledNodeCache::holds_target(std::string_view name) const { return names_.contains(name); }

std::optional<SchemaNode> take_shared_target(const CompileContext& context,
                                             const referencing::Resolved& resolved,
                                             const SharedUriRef& target_uri) {
  SharedCompileState& state = context.shared();
  if (state.sharing.cache == nullptr || resolved.contents == nullptr) return std::nullopt;
  // Most targets that are never stored (those that reach what the key cannot cover) are named by
  // no entry: their names spare the hash of what they reach.
  std::string& name = state.sharing.name_buffer;
  write_target_name(name, resolved.resolver, target_uri);
  if (!state.sharing.cache->holds_target(name)) return std::nullopt;
  const std::optional<std::string> key = sharing_key(context, resolved.resolver, *resolved.contents, name);
  if (!key) return std::nullopt;
  const CompiledNodeCache::Entry* entry = state.sharing.cache->find(*key);
  if (entry == nullptr || state.node_depth + entry->nesting > kMaxSchemaNesting) return std::nullopt;
  state.sharing.cache->count_hit();
  state.sharing.nesting_peak = std::max(state.sharing.nesting_peak, state.node_depth + entry->nesting);
  if (entry->group) {
    std::vector<SchemaNode>& groups = state.sharing.groups;
    const NodeBody* body = &entry->group->body();
    if (std::ranges::none_of(groups, [body](const SchemaNode& group) { return &group.body() == body; })) {
      groups.push_back(*entry->group);
    }
  }
  state.seen_targets.emplace(target_uri->text());
  state.target_cache.insert_or_assign(TargetKey{target_uri, resolved.resolver.scopes()},
                                      CachedNode{entry->node, state.targets_taken, true});
  return entry->node;
}

void share_target(const CompileContext& target_context, const json::Value& contents,
                  const SharedUriRef& target_uri, const SchemaNode& node, std::uint32_t nesting) {
  BuildNodeSharing& sharing = target_context.shared().sharing;
  if (sharing.cache == nullptr || !sharing.fill) return;
  write_target_name(sharing.name_buffer, target_context.resolver(), target_uri);
  const std::size_t name_size = sharing.name_buffer.size();
  std::optional<std::string> key = sharing_key(target_context, target_context.resolver(), contents, sharing.name_buffer);
  if (!key) return;
  // A complete node may still reach the weak references of a group it took.
  sharing.cache->insert(std::move(*key), name_size, CompiledNodeCache::Entry{node, nesting, groups_taken(sharing)});
}

void hold_cyclic_target(const CompileContext& target_context, const json::Value& contents,
                        const SharedUriRef& target_uri, const SchemaNode& node) {
  BuildNodeSharing& sharing = target_context.shared().sharing;
  if (sharing.cache == nullptr || !sharing.fill) return;
  sharing.cyclic.push_back(BuildNodeSharing::CyclicTarget{&contents, target_context.resolver(), target_uri, node});
}

void finish_node_sharing(const CompileContext& root, const SchemaNode& root_node, std::vector<SchemaNode>& nodes) {
  BuildNodeSharing& sharing = root.shared().sharing;
  if (sharing.cache == nullptr) return;
  if (!sharing.cyclic.empty() && build_shares(root)) {
    struct Candidate {
      std::string key;
      std::size_t name_size;  // the key's first part, the target's name
      const BuildNodeSharing::CyclicTarget* target;
      std::uint32_t depth;
    };
    std::vector<Candidate> candidates;
    for (const BuildNodeSharing::CyclicTarget& target : sharing.cyclic) {
      const BuildNodeSharing::Closure& closure = closure_of(sharing, target.resolver, *target.contents);
      if (!closure.hash) continue;
      std::string key = target_name(target.resolver, target.uri);
      const std::size_t name_size = key.size();
      append_hash(key, *closure.hash);
      candidates.push_back(Candidate{std::move(key), name_size, &target, closure.depth});
    }
    // Every subtree the candidates reach is known now.
    const std::vector<bool> unsettled = reaching_same_instance_cycles(sharing);
    std::erase_if(candidates, [&](const Candidate& candidate) {
      const auto known = sharing.subtrees.find(candidate.target->contents);
      return (known != sharing.subtrees.end() && unsettled[known->second.number]) ||
             sharing.cache->find(candidate.key) != nullptr;
    });
    if (!candidates.empty()) {
      // What the build's Validator would hold, and the groups it took.
      std::vector<std::shared_ptr<const void>> held;
      held.reserve(1 + nodes.size() + candidates.size() + sharing.groups.size());
      held.push_back(root_node.shared_body());
      add_bodies(held, nodes);
      for (const Candidate& candidate : candidates) held.push_back(candidate.target->node.shared_body());
      add_bodies(held, sharing.groups);
      const SchemaNode group = holder_node(std::move(held));
      for (Candidate& candidate : candidates) {
        const std::uint32_t nesting = kTargetChain * (candidate.depth + 1);
        sharing.cache->insert(std::move(candidate.key), candidate.name_size,
                              CompiledNodeCache::Entry{candidate.target->node, nesting, group});
      }
    }
  }
  nodes.insert(nodes.end(), sharing.groups.begin(), sharing.groups.end());
}

}  // namespace kestrova::validator
