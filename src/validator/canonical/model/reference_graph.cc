/*
 * Builds a map from each name to its sorted outgoing edges and answers questions about cycles on
 * it. The component split is Tarjan's algorithm with an explicit work stack, and it emits a
 * component only after those it reaches. names_reaching depends on that order, because it decides
 * each component from the names already found. Map keys and name sets are views into shared texts,
 * so those texts must outlive them.
 */
#include "validator/canonical/model/reference_graph.h"

#include <algorithm>
#include <unordered_set>

#include "core/internal_error.h"

namespace kestrova::validator::canonical {
namespace {

// Putting the unguarded edge first on equal names makes equal (target, guarded) pairs neighbours,
// which std::unique needs to drop them all.
bool edge_less(const ReferenceEdge& a, const ReferenceEdge& b) {
  const std::string_view x = a.target->view();
  const std::string_view y = b.target->view();
  if (x != y) return x < y;
  return !a.guarded && b.guarded;
}

bool edge_equal(const ReferenceEdge& a, const ReferenceEdge& b) {
  return a.guarded == b.guarded && a.target->view() == b.target->view();
}

using NameIndex = std::unordered_map<std::string_view, std::size_t, core::KeyedTextHash,
                                     std::equal_to<>>;

}  // namespace

// The walk starts unguarded, so an edge is guarded only if an array or object lies between the
// node and the reference. A null node still gets an entry, with no edges.
void add_graph_node(ReferenceGraph& graph, Text name, const Schema& node) {
  std::vector<ReferenceEdge> edges;
  visit_references(node, false, edges);
  std::stable_sort(edges.begin(), edges.end(), edge_less);
  edges.erase(std::unique(edges.begin(), edges.end(), edge_equal), edges.end());
  const std::string_view key = name->view();
  // The old entry must go first: emplace would keep it, and its key views the old entry's own
  // name, which may be a different text object with the same bytes.
  graph.erase(key);
  ReferenceGraphEntry entry{std::move(name), std::move(edges)};
  // Taken from the entry because `name` has been moved from. The view points into the shared text,
  // so it stays valid when the entry moves into the map.
  const std::string_view stable_key = entry.name->view();
  graph.emplace(stable_key, std::move(entry));
}

ReferenceGraph build_reference_graph(const Schema& root, const Definitions& definitions) {
  ReferenceGraph graph;
  graph.reserve(definitions.size() + 1);
  add_graph_node(graph, make_text("#"), root);
  for (const auto& [name, node] : definitions) add_graph_node(graph, make_text(name), node);
  return graph;
}

std::vector<ReferenceComponent> reference_components(const ReferenceGraph& graph) {
  // Every name gets a number once (the entries in name order, then the targets without an entry as
  // the walk meets them), so the walk itself looks no name up but each edge's target, once.
  constexpr std::size_t kUnvisited = static_cast<std::size_t>(-1);
  struct Node {
    Text name;
    const std::vector<ReferenceEdge>* edges;  // null: the name has no entry
    std::size_t index = kUnvisited;
    // The smallest index known to be reachable within the open component; it equals `index` at the
    // end only for the node that was entered first in its component.
    std::size_t low = 0;
    bool on_stack = false;
  };
  std::vector<Node> nodes;
  nodes.reserve(graph.size());
  for (const auto& [key, entry] : graph) nodes.push_back(Node{entry.name, &entry.edges});
  // The map's iteration order is unspecified; sorting by name makes the numbering, and so the
  // order of the result, depend on the graph alone.
  std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.name->view() < b.name->view(); });
  const std::size_t roots = nodes.size();
  NameIndex numbers;
  numbers.reserve(roots);
  for (std::size_t i = 0; i < roots; ++i) numbers.emplace(nodes[i].name->view(), i);
  // The number offered is the position that push_back then fills. Growing `nodes` can move its
  // elements, so no reference into it may be held across this call; the keys view the texts and
  // are unaffected.
  const auto number_of = [&](const Text& name) {
    const auto [found, added] = numbers.try_emplace(name->view(), nodes.size());
    if (added) nodes.push_back(Node{name, nullptr});
    return found->second;
  };

  // `position` is the next edge to look at, which lets a node resume where it stopped once a
  // target is finished.
  struct Frame {
    std::size_t node;
    std::size_t position = 0;
  };
  std::size_t counter = 0;
  std::vector<std::size_t> component_stack;
  std::vector<Frame> work;
  std::vector<ReferenceComponent> result;

  const auto start = [&](std::size_t node) {
    nodes[node].index = counter;
    nodes[node].low = counter;
    ++counter;
    component_stack.push_back(node);
    nodes[node].on_stack = true;
    work.push_back({node, 0});
  };

  for (std::size_t root = 0; root < roots; ++root) {
    if (nodes[root].index != kUnvisited) continue;
    start(root);
    while (!work.empty()) {
      Frame& frame = work.back();
      const std::vector<ReferenceEdge>* edges = nodes[frame.node].edges;
      if (edges != nullptr && frame.position < edges->size()) {
        // The position advances before start() can push a frame, so the node does not meet the
        // same edge again on return.
        const ReferenceEdge& edge = (*edges)[frame.position++];
        const std::size_t target = number_of(edge.target);
        if (nodes[target].index == kUnvisited) {
          start(target);  // invalidates `frame`
        } else if (nodes[target].on_stack) {
          std::size_t& own_low = nodes[frame.node].low;
          own_low = std::min(own_low, nodes[target].index);
        }
        continue;
      }
      // Copied out because pop_back destroys the frame.
      const std::size_t node = frame.node;
      work.pop_back();
      const std::size_t own_low = nodes[node].low;
      // With # -> a, a -> b and b -> a, the indexes are 0, 1 and 2. b sees a on the stack and gets
      // low 1, so it stays; a ends with low 1 equal to its index and pops b and a as one
      // component; # follows alone.
      if (own_low == nodes[node].index) {
        ReferenceComponent component;
        while (true) {
          core::check_invariant(!component_stack.empty(), "a component ends on the stack");
          const std::size_t member = component_stack.back();
          component_stack.pop_back();
          nodes[member].on_stack = false;
          component.push_back(nodes[member].name);
          if (member == node) break;
        }
        result.push_back(std::move(component));
      }
      // Does what the return of a recursive call would do. A component just closed has a low above
      // the parent's index, so it changes nothing there.
      if (!work.empty()) {
        std::size_t& parent_low = nodes[work.back().node].low;
        parent_low = std::min(parent_low, own_low);
      }
    }
  }
  return result;
}

// Several names count as a cycle without a look at the graph; only a single name needs a self
// edge, guarded or not. Passing a restricted graph therefore changes the answer for single names
// only.
bool component_is_cyclic(const ReferenceComponent& component, const ReferenceGraph& graph) {
  if (component.size() > 1) return true;
  if (component.empty()) return false;
  const std::string_view name = component.front()->view();
  const auto found = graph.find(name);
  if (found == graph.end()) return false;
  return std::ranges::any_of(found->second.edges,
                             [&](const ReferenceEdge& edge) { return edge.target->view() == name; });
}

// With # -> a -> b and b marked, the components come as b, a, #: b is taken by the mark, a through
// its edge to b, and # through its edge to a.
std::unordered_set<std::string_view> names_reaching(const std::vector<ReferenceComponent>& components,
                                                    const ReferenceGraph& graph,
                                                    const std::function<bool(std::string_view)>& marked) {
  std::unordered_set<std::string_view> reaching;
  for (const ReferenceComponent& component : components) {
    bool reaches = component_is_cyclic(component, graph);
    for (const Text& name : component) {
      if (reaches) break;
      // Tested before the entry lookup, so a marked name without an entry counts too.
      if (marked(name->view())) {
        reaches = true;
        break;
      }
      const auto entry = graph.find(name->view());
      if (entry == graph.end()) continue;
      reaches = std::ranges::any_of(entry->second.edges,
                                    [&](const ReferenceEdge& edge) { return reaching.contains(edge.target->view()); });
    }
    if (!reaches) continue;
    // Members of one component reach each other, so one hit takes them all.
    for (const Text& name : component) reaching.insert(name->view());
  }
  return reaching;
}

// Edges are copied in their old order, so the lists stay sorted and free of duplicates, and the
// result can be split again by reference_components.
ReferenceGraph restrict_reference_graph(const ReferenceComponent& component,
                                        const ReferenceGraph& graph, bool unguarded_only) {
  std::unordered_set<std::string_view, core::KeyedTextHash, std::equal_to<>> members;
  for (const Text& name : component) members.insert(name->view());
  ReferenceGraph restricted;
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
