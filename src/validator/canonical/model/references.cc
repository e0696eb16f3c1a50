/*
 * Finds the references inside a schema node with an explicit stack, so deep nesting does not use
 * up the call stack. push_children alone knows which children each kind has and which of them lie
 * behind an array or object; the collecting and testing functions are thin callers of the walk
 * built on it. The remaining functions resolve names against the context's definitions, where a
 * name in the current scope set hides the definition.
 */
#include "validator/canonical/model/references.h"

#include <algorithm>
#include <utility>

#include "core/overloaded.h"

namespace kestrova::validator::canonical {
namespace {

// A node still to be visited, held by raw pointer: the root handle keeps the whole tree alive
// during a walk. `guarded` tells whether an array or object was entered on the way to it.
struct Pending {
  const SchemaData* node;
  bool guarded;
};

// Pushes the children of `node` so that they pop in walk order; answers the node's Reference name
// when it is one.
const Text* push_children(const SchemaData& node, bool guarded, std::vector<Pending>& stack) {
  // Marks where this node's children begin, so that only they are reversed below and entries
  // already waiting keep their places.
  const std::size_t first = stack.size();
  const auto push = [&](const Schema& child, bool child_guarded) {
    // Optional parts of a leaf may be null handles; they are dropped here, so the walk can
    // dereference what it pops.
    if (child) stack.push_back({child.get(), child_guarded});
  };
  const Text* reference = nullptr;
  // Array and object children are guarded whatever the incoming flag, while groups, negations and
  // combinators pass it on unchanged. Kinds that match no named case fall to the last handler and
  // count as childless, so a new kind with children needs its own case here.
  std::visit(core::Overloaded{
                 [&](const TypedGroup& group) { push(group.body, guarded); },
                 [&](const Not& negation) { push(negation.body, guarded); },
                 [&](const Array& array) {
                   for (const Schema& item : array.leaf->prefix) push(item, true);
                   push(array.leaf->items, true);
                   for (const ContainsFacet& facet : array.leaf->contains) push(facet.schema, true);
                 },
                 [&](const Object& object) {
                   const ObjectLeaf& leaf = *object.leaf;
                   push(leaf.property_names, true);
                   for (const PropertyEntry& entry : leaf.properties.entries()) {
                     push(entry.schema, true);
                   }
                   for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
                     push(entry.schema, true);
                   }
                   push(leaf.additional, true);
                   for (const ObjectViolation& violation : leaf.violations) {
                     std::visit(core::Overloaded{
                                    [&](const NameFails& v) { push(v.schema, true); },
                                    [&](const UndeclaredValueFails& v) { push(v.additional, true); },
                                    [&](const PatternValueFails& v) { push(v.schema, true); },
                                },
                                violation);
                   }
                 },
                 [&](const AllOf& all) {
                   for (const Schema& branch : all.branches.elements()) push(branch, guarded);
                 },
                 [&](const AnyOf& any) {
                   for (const Schema& branch : any.branches.elements()) push(branch, guarded);
                 },
                 [&](const OneOf& one) {
                   for (const Schema& branch : one.branches) push(branch, guarded);
                 },
                 [&](const Reference& ref) { reference = &ref.name; },
                 [](const auto&) {},
             },
             node.kind());
  // The stack pops from its end. For branches A and B the pushes give A, B and the reversal B, A,
  // so A and everything below it is walked before B.
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  return reference;
}

// Walks `node` in the shared order and calls `on_reference(name, guarded)` for each reference;
// the walk stops when it answers false.
template <class F>
bool walk_references(const SchemaData& root, bool guarded, F&& on_reference) {
  // Visited nodes are not remembered: a node shared by two parents is walked once for each, and
  // its references are reported each time.
  std::vector<Pending> stack{{&root, guarded}};
  while (!stack.empty()) {
    const Pending top = stack.back();
    stack.pop_back();
    if (const Text* name = push_children(*top.node, top.guarded, stack)) {
      if (!on_reference(*name, top.guarded)) return false;
    }
  }
  return true;
}

}  // namespace

// Appends to `out` in walk order without clearing it or removing duplicates; add_graph_node sorts
// and removes them afterwards.
void visit_references(const Schema& node, bool guarded, std::vector<ReferenceEdge>& out) {
  if (!node) return;
  walk_references(*node, guarded, [&](const Text& name, bool is_guarded) {
    out.push_back({name, is_guarded});
    return true;
  });
}

// The guarded flag is dropped, so a name reached both ways appears twice.
void collect_references(const Schema& node, std::vector<Text>& out) {
  std::vector<ReferenceEdge> scratch;
  visit_references(node, false, scratch);
  for (ReferenceEdge& edge : scratch) out.push_back(std::move(edge.target));
}

// The callback answers false at the first reference, which stops the walk; a walk that was cut
// short therefore means that one was found.
bool contains_reference(const Schema& node) {
  if (!node) return false;
  return !walk_references(*node, false, [](const Text&, bool) { return false; });
}

// Stricter than a search for "#" in two places: under an object's property_names and its
// violations, a reference to any name makes the answer false. Elsewhere only a reference named "#"
// does.
bool free_of_root_reference(const Schema& node) {
  if (!node) return true;
  std::vector<const SchemaData*> stack{node.get()};
  while (!stack.empty()) {
    const SchemaData* current = stack.back();
    stack.pop_back();
    if (const auto* object = current->as<Object>()) {
      const ObjectLeaf& leaf = *object->leaf;
      // contains_reference takes a null handle as having no reference, so an absent property_names
      // passes.
      if (contains_reference(leaf.property_names)) return false;
      for (const ObjectViolation& violation : leaf.violations) {
        const Schema& inner = std::visit(
            core::Overloaded{
                [](const NameFails& v) -> const Schema& { return v.schema; },
                [](const UndeclaredValueFails& v) -> const Schema& { return v.additional; },
                [](const PatternValueFails& v) -> const Schema& { return v.schema; },
            },
            violation);
        if (contains_reference(inner)) return false;
      }
      // These children are followed by this loop rather than by push_children, because the
      // object's other parts have already been judged by the stricter rule.
      const std::size_t first = stack.size();
      for (const PropertyEntry& entry : leaf.properties.entries()) stack.push_back(entry.schema.get());
      for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
        stack.push_back(entry.schema.get());
      }
      if (leaf.additional) stack.push_back(leaf.additional.get());
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
      continue;
    }
    // A fresh list, already in pop order, so copying it front to back keeps the walk order. The
    // guarded flag plays no part here.
    std::vector<Pending> children;
    if (const Text* name = push_children(*current, false, children)) {
      if ((*name)->view() == "#") return false;
    }
    for (auto it = children.begin(); it != children.end(); ++it) stack.push_back(it->node);
  }
  return true;
}

// An empty handle means that the name is in scope_names, that the context has no definitions, or
// that they lack the name; callers cannot tell these apart. The scope test comes first, so a
// scoped name is not resolved even when a definition exists.
Schema lookup_definition(const CanonicalContext& context, std::string_view name) {
  if (context.scope_names.contains(name)) return {};
  if (!context.definitions_handle) return {};
  const auto found = context.definitions_handle->find(name);
  return found == context.definitions_handle->end() ? Schema{} : found->second;
}

// Both parts are replaced together because lookup_definition reads both. forget_scope_walks runs
// last, once the new scope is in place.
void replace_context_scope(CanonicalContext& context, std::shared_ptr<const Definitions> definitions,
                           std::set<std::string, std::less<>> names) {
  context.definitions_handle = std::move(definitions);
  context.scope_names = std::move(names);
  context.forget_scope_walks();
}

// True as soon as one reference resolves, not when all of them do. Only the node itself and OneOf
// branches, nested to any depth, are searched; a reference under AllOf, AnyOf, Not, an array or an
// object is not seen.
bool references_resolvable(const CanonicalContext& context, const Schema& node) {
  std::vector<const SchemaData*> stack{node.get()};
  while (!stack.empty()) {
    const SchemaData* current = stack.back();
    stack.pop_back();
    // Null handles, the starting node included, are skipped here, so a null node answers false.
    if (current == nullptr) continue;
    if (const auto* ref = current->as<Reference>()) {
      if (lookup_definition(context, ref->name->view())) return true;
    } else if (const auto* one = current->as<OneOf>()) {
      for (const Schema& branch : one->branches) stack.push_back(branch.get());
    }
  }
  return false;
}

}  // namespace kestrova::validator::canonical
