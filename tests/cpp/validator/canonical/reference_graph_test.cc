// Reference walks, the reference graph and its components.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "validator/canonical/property_map.h"
#include "validator/canonical/reference_graph.h"

namespace kestrova::validator::canonical {
namespace {

class Graphs : public ::testing::Test {
 protected:
  CanonicalContext context =
      new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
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

std::string edges_text(const std::vector<ReferenceEdge>& edges) {
  std::string out;
  for (const ReferenceEdge& edge : edges) {
    out += std::string(edge.target->view()) + (edge.guarded ? "+ " : "- ");
  }
  return out;
}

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
  const Schema node = any_of({negated, items(ref("i")), items(property("p", ref("n"))), ref("n")});
  std::vector<ReferenceEdge> edges;
  visit_references(node, false, edges);
  // AnyOf operands are stored in the canonical order, so compare as a multiset of edges.
  std::vector<std::string> seen;
  for (const ReferenceEdge& edge : edges) seen.push_back(edges_text({edge}));
  std::ranges::sort(seen);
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
  EXPECT_FALSE(free_of_root_reference(property_names(ref("a"))));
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
  for (std::size_t i : {1U, 2U}) {
    const ReferenceComponent& component = components[i];
    EXPECT_TRUE(component_is_cyclic(component, graph));
    const ReferenceGraph inner = restrict_reference_graph(component, graph, false);
    const ReferenceGraph unguarded = restrict_reference_graph(component, inner, true);
    const bool on_unguarded_cycle = component_is_cyclic(component, unguarded);
    EXPECT_EQ(on_unguarded_cycle, i == 2) << component[0]->view();
  }
}

TEST_F(Graphs, EdgesSortedAndDeduplicated) {
  Definitions definitions;
  definitions["A"] = all_of({property("p", ref("D")), ref("D"), ref("C"), any_of({ref("D"), null_type()})});
  const ReferenceGraph graph = build_reference_graph(null_type(), definitions);
  EXPECT_EQ(edges_text(graph.at("A").edges), "C- D- D+ ");
  // An undefined target is a component of its own, not cyclic.
  const auto components = reference_components(graph);
  EXPECT_EQ(components_text(components), "[#][C][D][A]");
  EXPECT_FALSE(component_is_cyclic(components[1], graph));

  const ReferenceComponent pair{make_text("A"), make_text("D")};
  const ReferenceGraph restricted = restrict_reference_graph(pair, graph, true);
  EXPECT_EQ(edges_text(restricted.at("A").edges), "D- ");
  EXPECT_EQ(restricted.at("D").edges.size(), 0U);
}

// A long chain of definitions (and one long cycle) goes through the split without recursion.
TEST_F(Graphs, HundredThousandChain) {
  constexpr int kLength = 100'000;
  const auto name = [](int i) { return "d" + std::to_string(i); };
  Definitions chain;
  for (int i = 0; i < kLength; ++i) chain[name(i)] = i + 1 < kLength ? ref(name(i + 1)) : null_type();
  const ReferenceGraph graph = build_reference_graph(ref(name(0)), chain);
  const auto components = reference_components(graph);
  ASSERT_EQ(components.size(), static_cast<std::size_t>(kLength + 1));
  EXPECT_EQ(components.front()[0]->view(), name(kLength - 1));
  EXPECT_EQ(components.back()[0]->view(), "#");

  Definitions cycle;
  for (int i = 0; i < kLength; ++i) cycle[name(i)] = ref(name((i + 1) % kLength));
  const ReferenceGraph cyclic = build_reference_graph(ref(name(0)), cycle);
  const auto parts = reference_components(cyclic);
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_EQ(parts[0].size(), static_cast<std::size_t>(kLength));
  EXPECT_TRUE(component_is_cyclic(parts[0], cyclic));
}

}  // namespace
}  // namespace kestrova::validator::canonical
