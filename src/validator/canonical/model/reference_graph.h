// The reference graph of a canonical document: for the root (under the name "#") and every
// definition, the edges to the definitions its node refers to, split into strongly connected
// components. Negation reads it to find the definitions that would loop through combinators
// without entering an array or object; settling works component by component.
//
// Each edge list is sorted by target name (bytes, a prefix first), then unguarded before guarded,
// with no two equal (target, guarded) pairs; a target may appear twice, once of each kind. The
// component split never recurses, so a chain of any length is safe.
#pragma once

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/keyed_hash.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/references.h"

namespace kestrova::validator::canonical {

struct ReferenceGraphEntry {
  Text name;
  std::vector<ReferenceEdge> edges;
};

// Definition name -> its entry; the key views the entry's shared name.
using ReferenceGraph =
    std::unordered_map<std::string_view, ReferenceGraphEntry, core::KeyedTextHash, std::equal_to<>>;

// A list of definition names.
using ReferenceComponent = std::vector<Text>;

[[nodiscard]] ReferenceGraph build_reference_graph(const Schema& root,
                                                   const Definitions& definitions);
// Sets the edge list of `name` (replacing one already held) from the references of `node`.
void add_graph_node(ReferenceGraph& graph, Text name, const Schema& node);
// The strongly connected components, each after every component it reaches.
[[nodiscard]] std::vector<ReferenceComponent> reference_components(const ReferenceGraph& graph);
[[nodiscard]] bool component_is_cyclic(const ReferenceComponent& component,
                                       const ReferenceGraph& graph);
// The names (viewing `components`' texts) on a cycle, named by `marked`, or reaching such a name,
// given `components` as reference_components(graph) orders them: one pass, each component after
// every component it reaches.
[[nodiscard]] std::unordered_set<std::string_view> names_reaching(
    const std::vector<ReferenceComponent>& components, const ReferenceGraph& graph,
    const std::function<bool(std::string_view)>& marked);
// The graph of the component's names with only the edges inside the component (and, when
// `unguarded_only`, only the unguarded ones); every name of the component gets an entry.
[[nodiscard]] ReferenceGraph restrict_reference_graph(const ReferenceComponent& component,
                                                      const ReferenceGraph& graph,
                                                      bool unguarded_only);

}  // namespace kestrova::validator::canonical
