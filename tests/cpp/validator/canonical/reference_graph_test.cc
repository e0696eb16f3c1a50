// Reference walks, the reference graph and its components.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/model/reference_graph.h"

namespace kestrova::validator::canonical {
namespace {

// Checks how references are gathered from canonical schema nodes, turned into a graph of names and
// split into strongly connected components. The fixture's helpers intern small nodes, and each
// test gets a fresh context and interner from googletest. Most graph tests follow one path: a root
// node, which the graph lists as "#", and a definitions map go into build_reference_graph, and the
// result goes to reference_components. Components can then be tested for cycles, or the graph
// narrowed to one of them. Expected values are mostly compact strings, so names, order and guard
// flags are compared together.
class Graphs : public ::testing::Test {
 protected:
  CanonicalContext context =
      new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
  // Binds to a member of context, so it must stay declared after it: members are initialized in
  // declaration order.
  Interner& in = context.interner;

  Schema ref(std::string_view name) { return intern_schema(in, Reference{make_text(name)}); }
  Schema any_of(std::vector<Schema> nodes) {
    return intern_schema(in, AnyOf{Branches<Schema>(std::move(nodes))});
  }
  Schema all_of(std::vector<Schema> nodes) {
    return intern_schema(in, AllOf{Branches<Schema>(std::move(nodes))});
  }
  Schema null_type() { return intern_schema(in, MultiType{numbers::JsonTypeSet(0x01)}); }
  Schema items(Schema node) {
    ArrayLeaf leaf;
    leaf.items = std::move(node);
    return intern_schema(in, Array{std::move(leaf)});
  }
  Schema property(std::string_view key, Schema node) {
    ObjectLeaf leaf;
    leaf.properties = property_map_of_one(make_text(key), std::move(node));
    return intern_schema(in, Object{std::move(leaf)});
  }
  Schema property_names(Schema node) {
    ObjectLeaf leaf;
    leaf.property_names = std::move(node);
    return intern_schema(in, Object{std::move(leaf)});
  }
};

// Writes each edge as its target, then + for guarded or - for unguarded, then a space. The
// trailing space is part of every expected string.
std::string edges_text(const std::vector<ReferenceEdge>& edges) {
  std::string out;
  for (const ReferenceEdge& edge : edges) {
    out += std::string(edge.target->view()) + (edge.guarded ? "+ " : "- ");
  }
  return out;
}

// Keeps the order of components and of the members inside each, so a comparison also pins both
// orders.
std::string components_text(const std::vector<ReferenceComponent>& components) {
  std::string out;
  for (const ReferenceComponent& component : components) {
    out += "[";
    for (std::size_t i = 0; i < component.size(); ++i) {
      out += (i == 0 ? "" : ",") + std::string(component[i]->view());
    }
    out += "]";
  }
  return out;
}

TEST_F(Graphs, VisitOrderAndGuards) {
  const Schema negated = intern_schema(in, Not{ref("n")});
  // References under items or a property are guarded, while not and anyOf add no guard. This gives
  // i+ from the first items, n+ from the property inside the second, and n- twice, from the not
  // and from the bare reference.
  const Schema node = any_of({negated, items(ref("i")), items(property("p", ref("n"))), ref("n")});
  std::vector<ReferenceEdge> edges;
  visit_references(node, false, edges);
  // AnyOf operands are stored in the canonical order, so compare as a multiset of edges.
  std::vector<std::string> seen;
  for (const ReferenceEdge& edge : edges) seen.push_back(edges_text({edge}));
  std::ranges::sort(seen);
  // Both n- edges are expected, so the visit itself does not merge duplicates. In text order +
  // sorts before -.
  EXPECT_EQ(seen, (std::vector<std::string>{"i+ ", "n+ ", "n- ", "n- "}));

  std::vector<Text> names;
  collect_references(items(ref("x")), names);
  ASSERT_EQ(names.size(), 1U);
  EXPECT_EQ(names[0]->view(), "x");
  EXPECT_FALSE(contains_reference(items(null_type())));
  EXPECT_TRUE(contains_reference(intern_schema(in, Not{items(ref("x"))})));
}

TEST_F(Graphs, FreeOfRootReference) {
  EXPECT_FALSE(free_of_root_reference(items(ref("#"))));
  // The name "a" fails here but passes under a property below: a reference inside propertyNames
  // counts against the node even when it is not to the root.
  EXPECT_FALSE(free_of_root_reference(property_names(ref("a"))));
  // "#a" only begins like the root's name, so the whole name has to be compared.
  EXPECT_TRUE(free_of_root_reference(items(ref("#a"))));
  EXPECT_TRUE(free_of_root_reference(property("p", ref("a"))));
  EXPECT_FALSE(free_of_root_reference(property("p", all_of({ref("#"), null_type()}))));
}

TEST_F(Graphs, LookupThroughTheContext) {
  auto definitions = std::make_shared<Definitions>();
  (*definitions)["a"] = null_type();
  (*definitions)["b"] = null_type();
  EXPECT_FALSE(lookup_definition(context, "a"));
  replace_context_scope(context, definitions, {"b"});
  EXPECT_TRUE(lookup_definition(context, "a"));
  EXPECT_FALSE(lookup_definition(context, "b"));  // held back although defined
  EXPECT_FALSE(lookup_definition(context, "c"));
  EXPECT_TRUE(references_resolvable(context, ref("a")));
  // "c" has no definition, yet this nested oneOf is expected to be resolvable. The anyOf below is
  // not, although its "a" resolves alone.
  EXPECT_TRUE(references_resolvable(
      context, intern_schema(in, OneOf{{null_type(), intern_schema(in, OneOf{{ref("c"), ref("a")}})}})));
  EXPECT_FALSE(references_resolvable(context, any_of({ref("a"), ref("b")})));
}

TEST_F(Graphs, ComponentsInCompletionOrder) {
  Definitions definitions;
  definitions["A"] = ref("B");
  definitions["B"] = ref("A");
  definitions["C"] = null_type();
  const ReferenceGraph graph = build_reference_graph(ref("A"), definitions);
  const auto components = reference_components(graph);
  // From "#" the walk reaches A, then B, whose edge leads back to A. That cycle completes first
  // and lists its last-reached member first, then "#" completes, and C, reached by nobody, comes
  // last.
  EXPECT_EQ(components_text(components), "[B,A][#][C]");
  EXPECT_TRUE(component_is_cyclic(components[0], graph));
  EXPECT_FALSE(component_is_cyclic(components[1], graph));
  EXPECT_FALSE(component_is_cyclic(components[2], graph));
}

TEST_F(Graphs, SelfRecursionGuardedAndUnguarded) {
  Definitions definitions;
  definitions["A"] = items(ref("A"));
  definitions["B"] = any_of({ref("B"), null_type()});
  const ReferenceGraph graph = build_reference_graph(null_type(), definitions);
  const auto components = reference_components(graph);
  EXPECT_EQ(components_text(components), "[#][A][B]");
  // Index 0 is "#", which has no edges here because the root node is the null type.
  for (std::size_t i : {1U, 2U}) {
    const ReferenceComponent& component = components[i];
    EXPECT_TRUE(component_is_cyclic(component, graph));
    const ReferenceGraph inner = restrict_reference_graph(component, graph, false);
    // Passing true drops guarded edges. A loses its only edge, A+, and stops being cyclic, while B
    // keeps B- and still loops.
    const ReferenceGraph unguarded = restrict_reference_graph(component, inner, true);
    const bool on_unguarded_cycle = component_is_cyclic(component, unguarded);
    EXPECT_EQ(on_unguarded_cycle, i == 2) << component[0]->view();
  }
}

TEST_F(Graphs, EdgesSortedAndDeduplicated) {
  Definitions definitions;
  definitions["A"] = all_of({property("p", ref("D")), ref("D"), ref("C"), any_of({ref("D"), null_type()})});
  const ReferenceGraph graph = build_reference_graph(null_type(), definitions);
  // D is reached unguarded twice, which leaves one D-, and guarded once, which stays a separate
  // D+. For one target the unguarded edge comes first, unlike in text order.
  EXPECT_EQ(edges_text(graph.at("A").edges), "C- D- D+ ");
  // An undefined target is a component of its own, not cyclic.
  const auto components = reference_components(graph);
  EXPECT_EQ(components_text(components), "[#][C][D][A]");
  EXPECT_FALSE(component_is_cyclic(components[1], graph));

  const ReferenceComponent pair{make_text("A"), make_text("D")};
  const ReferenceGraph restricted = restrict_reference_graph(pair, graph, true);
  // C- goes because C is outside the pair, and D+ goes because it is guarded.
  EXPECT_EQ(edges_text(restricted.at("A").edges), "D- ");
  EXPECT_EQ(restricted.at("D").edges.size(), 0U);
}

// The components of random graphs (cycles, self references, targets without an entry, names that
// prefix others) agree, names and order, with a plain recursive walk over the entries by name.
TEST_F(Graphs, ComponentsAgreeWithARecursiveWalk) {
  // Tarjan's algorithm: a name's low value is the smallest index it is known to reach among names
  // still on the stack. It holds the graph by reference, so the graph must outlive it.
  struct Walk {
    const ReferenceGraph& graph;
    std::map<std::string, std::size_t> index, low;
    std::set<std::string> on_stack;
    std::vector<std::string> stack;
    std::string out;
    std::size_t counter = 0;
    void visit(const std::string& name) {
      index[name] = low[name] = counter++;
      stack.push_back(name);
      on_stack.insert(name);
      if (const auto found = graph.find(name); found != graph.end()) {
        for (const ReferenceEdge& edge : found->second.edges) {
          const std::string target(edge.target->view());
          // Tested with contains because operator[] would insert index 0 for an unseen name and
          // make it look visited.
          if (!index.contains(target)) {
            visit(target);
            low[name] = std::min(low[name], low[target]);
          } else if (on_stack.contains(target)) {
            // Only targets still on the stack count. One already popped belongs to a finished
            // component and must not lower this value.
            low[name] = std::min(low[name], index[target]);
          }
        }
      }
      // A low value below its own index means an earlier name shares the component, and that name
      // will pop this one.
      if (low[name] != index[name]) return;
      out += "[";
      for (bool first = true;; first = false) {
        const std::string member = stack.back();
        stack.pop_back();
        on_stack.erase(member);
        out += (first ? "" : ",") + member;
        if (member == name) break;
      }
      out += "]";
    }
  };
  const std::vector<std::string> names = {"a", "ab", "b", "b0", "c", "d", "e", "f", "g", "x"};
  // The fixed seed repeats the same graphs on each run, so a reported round number can be
  // reproduced.
  std::mt19937 random(69);
  for (int round = 0; round < 300; ++round) {
    Definitions definitions;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {  // "x" is only ever a target
      // About one name in four gets no definition but can still be drawn as a target.
      if (random() % 4 == 0) continue;
      std::vector<Schema> parts{null_type()};
      for (int edge = static_cast<int>(random() % 4); edge > 0; --edge) {
        const Schema target = ref(names[random() % names.size()]);
        parts.push_back(random() % 2 == 0 ? target : items(target));
      }
      definitions[names[i]] = parts.size() == 1 ? parts.front() : any_of(std::move(parts));
    }
    const ReferenceGraph graph = build_reference_graph(ref(names[random() % names.size()]), definitions);
    std::vector<std::string> roots;
    for (const auto& [key, entry] : graph) roots.emplace_back(key);
    // The walk has to start from names in sorted order, since the starting order decides the order
    // of the components.
    std::ranges::sort(roots);
    Walk walk{graph};
    for (const std::string& root : roots) {
      if (!walk.index.contains(root)) walk.visit(root);
    }
    EXPECT_EQ(components_text(reference_components(graph)), walk.out) << round;
  }
}

// A long chain of definitions (and one long cycle) goes through the split without recursion.
TEST_F(Graphs, HundredThousandChain) {
  constexpr int kLength = 100'000;
  const auto name = [](int i) { return "d" + std::to_string(i); };
  Definitions chain;
  for (int i = 0; i < kLength; ++i) chain[name(i)] = i + 1 < kLength ? ref(name(i + 1)) : null_type();
  const ReferenceGraph graph = build_reference_graph(ref(name(0)), chain);
  const auto components = reference_components(graph);
  // The chain's 100,000 names plus "#" are each a component of their own. The last name has no
  // edges and completes first, and "#" waits for all the others.
  ASSERT_EQ(components.size(), static_cast<std::size_t>(kLength + 1));
  EXPECT_EQ(components.front()[0]->view(), name(kLength - 1));
  EXPECT_EQ(components.back()[0]->view(), "#");

  Definitions cycle;
  // The modulo sends the last name back to d0, so all definitions form one component and "#" is
  // the second.
  for (int i = 0; i < kLength; ++i) cycle[name(i)] = ref(name((i + 1) % kLength));
  const ReferenceGraph cyclic = build_reference_graph(ref(name(0)), cycle);
  const auto parts = reference_components(cyclic);
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_EQ(parts[0].size(), static_cast<std::size_t>(kLength));
  EXPECT_TRUE(component_is_cyclic(parts[0], cyclic));
}

}  // namespace
}  // namespace kestrova::validator::canonical
