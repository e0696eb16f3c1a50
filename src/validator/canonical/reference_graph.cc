/*
 * Records which names each schema refers to, then groups names that reach one another into
 * strongly connected components. add_graph_node fills the entries, reference_components walks them
 * depth first, and the last two functions examine or narrow one component. Components come out
 * with referenced ones before those that refer to them. Map keys and visit tables hold views, so
 * the name handles they were taken from must stay alive.
 */
#include "validator/canonical/reference_graph.h"

#include <algorithm>
#include <unordered_set>

#include "core/internal_error.h"

namespace kestrova::validator::canonical {
namespace {

bool edge_less(const ReferenceEdge& a, const ReferenceEdge& b) {
  const std::string_view x = a.target->view();
  const std::string_view y = b.target->view();
  if (x != y) return x < y;
  return !a.guarded && b.guarded;
}

// Edges to one target that differ in `guarded` both survive, so dropping the guarded one later
// still leaves the other.
bool edge_equal(const ReferenceEdge& a, const ReferenceEdge& b) {
  return a.guarded == b.guarded && a.target->view() == b.target->view();
}

using NameIndex = std::unordered_map<std::string_view, std::size_t, core::KeyedTextHash,
                                     std::equal_to<>>;

std::size_t lookup(const NameIndex& map, std::string_view name) {
  const auto found = map.find(name);
  core::check_invariant(found != map.end(), "a visited name has an index and a low link");
  return found->second;
}

}  // namespace

void add_graph_node(ReferenceGraph& graph, Text name, const Schema& node) {
  std::vector<ReferenceEdge> edges;
  visit_references(node, false, edges);
  std::stable_sort(edges.begin(), edges.end(), edge_less);
  edges.erase(std::unique(edges.begin(), edges.end(), edge_equal), edges.end());
  const std::string_view key = name->view();
  // emplace would keep an existing entry, and its key views the old entry's name, so key and entry
  // are replaced together.
  graph.erase(key);
  ReferenceGraphEntry entry{std::move(name), std::move(edges)};
  const std::string_view stable_key = entry.name->view();
  graph.emplace(stable_key, std::move(entry));
}

ReferenceGraph build_reference_graph(const Schema& root, const Definitions& definitions) {
  ReferenceGraph graph;
  add_graph_node(graph, make_text("#"), root);
  for (const auto& [name, node] : definitions) add_graph_node(graph, make_text(name), node);
  return graph;
}

std::vector<ReferenceComponent> reference_components(const ReferenceGraph& graph) {
  std::vector<const ReferenceGraphEntry*> roots;
  roots.reserve(graph.size());
  for (const auto& [key, entry] : graph) roots.push_back(&entry);
  // Hash map order is unspecified; sorting the starting names keeps the component order
  // independent of it.
  std::sort(roots.begin(), roots.end(), [](const auto* a, const auto* b) {
    return a->name->view() < b->name->view();
  });

  // An explicit stack replaces recursion, so long reference chains do not deepen the call stack.
  struct Frame {
    Text name;
    const std::vector<ReferenceEdge>* edges;  // null: the name has no entry
    std::size_t position = 0;
  };
  std::size_t counter = 0;
  NameIndex index;
  NameIndex low;
  std::unordered_set<std::string_view, core::KeyedTextHash, std::equal_to<>> on_stack;
  std::vector<Text> component_stack;
  std::vector<Frame> work;
  std::vector<ReferenceComponent> result;

  const auto start = [&](const Text& name) {
    const std::string_view view = name->view();
    index[view] = counter;
    low[view] = counter;
    ++counter;
    component_stack.push_back(name);
    on_stack.insert(view);
    const auto found = graph.find(view);
    work.push_back({name, found == graph.end() ? nullptr : &found->second.edges, 0});
  };

  for (const ReferenceGraphEntry* root : roots) {
    if (index.contains(root->name->view())) continue;
    start(root->name);
    while (!work.empty()) {
      Frame& frame = work.back();
      if (frame.edges != nullptr && frame.position < frame.edges->size()) {
        // The position advances before any descent, so the scan resumes at the next edge once the
        // target is done.
        const ReferenceEdge& edge = (*frame.edges)[frame.position++];
        const std::string_view target = edge.target->view();
        if (!index.contains(target)) {
          start(edge.target);  // invalidates `frame`
        } else if (on_stack.contains(target)) {
          // Only a target still on the component stack lowers the low link; one in a finished
          // component cannot lead back here.
          const std::size_t target_index = lookup(index, target);
          std::size_t& own_low = low[frame.name->view()];
          own_low = std::min(own_low, target_index);
        }
        continue;
      }
      const Text name = frame.name;
      work.pop_back();
      const std::string_view view = name->view();
      const std::size_t own_low = lookup(low, view);
      // A low link equal to the index means nothing earlier was reached, so this name and all
      // above it on the stack form a component. With A to B, and B to A and C, the indexes are A
      // 0, B 1, C 2: C closes alone, B has low 0 and waits, then A pops B and itself.
      if (own_low == lookup(index, view)) {
        ReferenceComponent component;
        while (true) {
          core::check_invariant(!component_stack.empty(), "a component ends on the stack");
          Text member = std::move(component_stack.back());
          component_stack.pop_back();
          on_stack.erase(member->view());
          const bool last = member->view() == view;
          component.push_back(std::move(member));
          if (last) break;
        }
        result.push_back(std::move(component));
      }
      if (!work.empty()) {
        std::size_t& parent_low = low[work.back().name->view()];
        parent_low = std::min(parent_low, own_low);
      }
    }
  }
  return result;
}

// A single name is cyclic only through an edge to itself, guarded or not. Larger components are
// answered without reading the graph, so the component must have been computed from this same
// graph.
bool component_is_cyclic(const ReferenceComponent& component, const ReferenceGraph& graph) {
  if (component.size() > 1) return true;
  if (component.empty()) return false;
  const std::string_view name = component.front()->view();
  const auto found = graph.find(name);
  if (found == graph.end()) return false;
  return std::ranges::any_of(found->second.edges,
                             [&](const ReferenceEdge& edge) { return edge.target->view() == name; });
}

ReferenceGraph restrict_reference_graph(const ReferenceComponent& component,
                                        const ReferenceGraph& graph, bool unguarded_only) {
  std::unordered_set<std::string_view, core::KeyedTextHash, std::equal_to<>> members;
  for (const Text& name : component) members.insert(name->view());
  ReferenceGraph restricted;
  // Each member gets an entry, even with no edges left. Dropping guarded edges can split the
  // component, so components have to be computed anew on the result.
  for (const Text& name : component) {
    ReferenceGraphEntry entry{name, {}};
    if (const auto found = graph.find(name->view()); found != graph.end()) {
      for (const ReferenceEdge& edge : found->second.edges) {
        if (unguarded_only && edge.guarded) continue;
        if (members.contains(edge.target->view())) entry.edges.push_back(edge);
      }
    }
    const std::string_view key = entry.name->view();
    restricted.insert_or_assign(key, std::move(entry));
  }
  return restricted;
}

}  // namespace kestrova::validator::canonical
