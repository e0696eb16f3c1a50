/*
 * Simplifies parsed nodes again now that the definitions are known, since a definition that is
 * False can make the nodes referring to it False as well. settling_applies and settling_order tell
 * whether a document qualifies and in which order its definitions go. settle_definitions updates
 * the definitions held by `second`, and run_settling then walks the document against them and
 * records causes for the nodes that settle to False. Work is charged to two contexts, and a result
 * obtained once either is spent is discarded.
 */
#include "validator/canonical/settling.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/internal_error.h"
#include "validator/canonical/equality.h"
#include "validator/canonical/intersection.h"
#include "validator/canonical/reference_graph.h"
#include "validator/canonical/references.h"
#include "validator/canonical/union.h"

namespace kestrova::validator::canonical {
namespace {

// Stand-in for the algebra's resettling of a node (with negation through the definitions): a
// Reference to a definition that is False becomes False, AllOf and AnyOf whose operands changed
// are intersected and united again, Not over True or False becomes False or True. Everything else,
// leaves with references inside included, stays as parsed, which is never narrower than exact.
Schema resettle_schema(const Schema& node, const Definitions& definitions, CanonicalContext& first,
                       CanonicalContext& second) {
  if (const auto* reference = node->as<Reference>()) {
    // A name without a definition, or one whose definition is anything but False, leaves the
    // reference as it is. The definition's content is never inlined here.
    const auto found = definitions.find(reference->name->view());
    if (found != definitions.end() && found->second && found->second->is<False>()) {
      return shared_false(first.interner);
    }
    return node;
  }
  const auto rebuilt = [&](std::span<const Schema> operands, bool& changed) {
    std::vector<Schema> out;
    out.reserve(operands.size());
    for (const Schema& operand : operands) {
      out.push_back(resettle_schema(operand, definitions, first, second));
      // Change is detected by pointer: an untouched operand comes back as the same node. When no
      // operand changed, the caller returns the original node and spends nothing on intersecting
      // or uniting.
      changed = changed || out.back().get() != operand.get();
    }
    return out;
  };
  if (const auto* all_of = node->as<AllOf>()) {
    bool changed = false;
    std::vector<Schema> operands = rebuilt(all_of->branches.elements(), changed);
    if (!changed) return node;
    // True is the neutral start for an intersection, so the result depends on the operands alone.
    // One operand that became False is enough to make the whole AllOf False.
    Schema running = shared_true(first.interner);
    for (Schema& operand : operands) running = intersect(std::move(running), std::move(operand), first);
    return running;
  }
  if (const auto* any_of = node->as<AnyOf>()) {
    bool changed = false;
    std::vector<Schema> operands = rebuilt(any_of->branches.elements(), changed);
    if (!changed) return node;
    return unite_all(std::move(operands), first);
  }
  if (const auto* negation = node->as<Not>()) {
    // Only a body that ends as True or False matters. If it merely got simpler, the original
    // negation is returned and the simplified body is dropped.
    const Schema body = resettle_schema(negation->body, definitions, first, second);
    if (body->is<False>()) return shared_true(first.interner);
    if (body->is<True>()) return shared_false(first.interner);
    return node;
  }
  return node;
}

}  // namespace

// Settling needs recorded object nodes and resources, and neither the root nor a definition may
// hold a root reference. One offending definition rules out the whole document.
bool settling_applies(const ParsedDocument& parsed) {
  if (parsed.object_nodes.empty() || !parsed.has_resources) return false;
  if (!free_of_root_reference(parsed.root)) return false;
  return std::ranges::all_of(parsed.definitions,
                             [](const auto& entry) { return free_of_root_reference(entry.second); });
}

std::optional<std::vector<std::string>> settling_order(const ParsedDocument& parsed, const Interner& interner) {
  // True stands in as the root because it holds no references, which leaves the definitions as the
  // only source of edges in the graph.
  const ReferenceGraph graph = build_reference_graph(shared_true(interner), parsed.definitions);
  std::vector<std::string> order;
  for (const ReferenceComponent& component : reference_components(graph)) {
    // A single cyclic component gives up the order for all definitions, since settling in sequence
    // needs each definition to be finished before another one reads it.
    if (component_is_cyclic(component, graph)) return std::nullopt;
    for (const Text& name : component) {
      // The graph can also name targets that have no definition. They are left out because
      // settle_definitions insists on finding each ordered name in the map.
      if (parsed.definitions.contains(name->view())) order.emplace_back(name->view());
    }
  }
  return order;
}

bool context_spent(const CanonicalContext& context) noexcept {
  return context.inexact || context.intersection_budget == 0;
}

// Resettles until a round changes nothing, for at most kSettleIterations rounds, as one round's
// result may open a further simplification. It also stops when a context is spent and returns what
// it has, so callers must test context_spent before they use the result.
Schema settle_node(Schema node, const Definitions& definitions, CanonicalContext& first, CanonicalContext& second) {
  Schema result;
  for (int iteration = 0; iteration < kSettleIterations; ++iteration) {
    result = resettle_schema(node, definitions, first, second);
    // The pointer comparison comes before schemas_equal, which is then needed only for a rebuilt
    // node.
    if (first.inexact || first.intersection_budget == 0 || second.inexact || result.get() == node.get() ||
        second.intersection_budget == 0 || schemas_equal(result, node)) {
      return result;
    }
    node = result;
  }
  return result;
}

// Returns false when a context ran out, with `second` put back on the definitions it came with.
// Partly settled definitions are therefore never left behind. On success `second` reads the
// settled map, or still the original one if nothing changed.
bool settle_definitions(const std::vector<std::string>& order, CanonicalContext& second, CanonicalContext& main) {
  core::check_invariant(second.definitions_handle != nullptr, "a settling run reads targets");
  const std::shared_ptr<const Definitions> before = second.definitions_handle;
  std::shared_ptr<Definitions> writable;  // this pass's own copy, made at the first change
  for (const std::string& name : order) {
    // Chosen anew for each name, so a definition settled earlier in the order is seen by the ones
    // after it.
    const Definitions& definitions = writable ? *writable : *before;
    const auto found = definitions.find(name);
    core::check_invariant(found != definitions.end(), "the order names the map's own keys");
    const Schema node = found->second;
    Schema settled = settle_node(node, definitions, second, main);
    if (context_spent(second) || context_spent(main)) {
      replace_context_scope(second, before, second.scope_names);
      return false;
    }
    if (settled.get() == node.get() || schemas_equal(settled, node)) continue;
    if (!writable) {
      // The copy leaves `before` untouched, which is what makes the restore above possible. Later
      // changes go into this same copy.
      writable = std::make_shared<Definitions>(*before);
    }
    writable->insert_or_assign(name, std::move(settled));
    // The settled definition is what the rest of the pass reads.
    replace_context_scope(second, writable, second.scope_names);
  }
  return true;
}

// Expects definitions that settle_definitions has already settled. The walk uses its own stack
// instead of recursion, so deep documents don't use up the call stack.
void run_settling(const json::Value& document, const NodeMap& nodes, CanonicalContext& second,
                  CanonicalContext& main, const RecordedParts& sides, const ReferenceNames& part_lookup,
                  SettleCauses& causes) {
  core::check_invariant(second.definitions_handle != nullptr, "a settling run reads targets");
  std::vector<const json::Value*> pending{&document};
  while (!pending.empty()) {
    const json::Value& value = *pending.back();
    pending.pop_back();
    if (value.is_array()) {
      const json::Array& array = value.as_array();
      // Pushed last to first so that they are popped in document order: for three elements, 2, 1
      // and 0 go in and 0 comes out first.
      for (std::size_t i = array.size(); i-- > 0;) pending.push_back(&array[i]);
      continue;
    }
    if (!value.is_object()) continue;
    const json::Object& object = value.as_object();
    // The members are queued before the node lookup, so an object that is skipped further down
    // still has its nested schemas visited.
    for (std::size_t i = object.size(); i-- > 0;) pending.push_back(&object.begin()[i].value);

    const ValueId id = value_id(value);
    const auto found = nodes.find(id);
    if (found == nodes.end()) continue;
    const Definitions& definitions = *second.definitions_handle;
    const Schema settled = settle_node(found->second, definitions, second, main);
    if (context_spent(second) || context_spent(main) || !settled->is<False>()) continue;
    const auto recorded = sides.find(id);
    // Each object whose node settles to False must have its parts in `sides`, because the cause is
    // built from them.
    core::check_invariant(recorded != sides.end(), "an unsettled node kept its sides");
    SchemaParts settled_sides;
    settled_sides.reserve(recorded->second.size());
    for (const SchemaPart& side : recorded->second) {
      Schema side_node = settle_node(side.node, definitions, second, main);
      // If the budget runs out partway through, this side falls back to its parsed node. The list
      // keeps one entry per recorded part, in the same order.
      if (context_spent(second) || context_spent(main)) side_node = side.node;
      settled_sides.push_back(SchemaPart{side.group, std::move(side_node)});
    }
    causes.insert_or_assign(id, collect_all_of_parts(id, object, settled_sides, second, sides, part_lookup));
  }
}

}  // namespace kestrova::validator::canonical
