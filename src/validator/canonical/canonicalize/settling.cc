#include "validator/canonical/canonicalize/settling.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/internal_error.h"
#include "validator/canonical/algebra/resettle.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/reference_graph.h"
#include "validator/canonical/model/references.h"

namespace kestrova::validator::canonical {

bool settling_applies(const ParsedDocument& parsed) {
  if (parsed.object_nodes.empty() || !parsed.has_resources) return false;
  if (!free_of_root_reference(parsed.root)) return false;
  return std::ranges::all_of(parsed.definitions,
                             [](const auto& entry) { return free_of_root_reference(entry.second); });
}

namespace {

std::optional<std::vector<std::string>> order_of(const Definitions& definitions, const Interner& interner) {
  const ReferenceGraph graph = build_reference_graph(shared_true(interner), definitions);
  std::vector<std::string> order;
  for (const ReferenceComponent& component : reference_components(graph)) {
    if (component_is_cyclic(component, graph)) return std::nullopt;
    for (const Text& name : component) {
      if (definitions.contains(name->view())) order.emplace_back(name->view());
    }
  }
  return order;
}

}  // namespace

std::optional<std::vector<std::string>> settling_order(const ParsedDocument& parsed, const Interner& interner) {
  return order_of(parsed.definitions, interner);
}

bool add_unreached_definitions(ParsedDocument& parsed, const Interner& interner, std::vector<std::string>& order) {
  if (parsed.unreached.empty()) return false;
  Definitions all = parsed.definitions;
  for (const auto& [name, node] : parsed.unreached) all.try_emplace(name, node);
  // The components come each after every component it reaches, so one pass finds the names on a
  // cycle, holding a reference to the root, or reaching either: those stay out. The reached
  // definitions are never among them (their graph is free of both, and reaches nothing else), so
  // what joins is closed under its references and free of cycles, and is settled in order as the
  // reached ones are. This is sound by construction: every definition's node is exact for its name
  // whether the root reaches it or not, so knowing one more only lets a reference be read as what
  // it stands for; a definition left out stays unknown to settling, as any name missing from the
  // map, and a reference to it an opaque set that no intersection takes as empty.
  const ReferenceGraph graph = build_reference_graph(shared_true(interner), all);
  const std::vector<ReferenceComponent> components = reference_components(graph);
  const std::unordered_set<std::string_view> left_out = names_reaching(components, graph, [&](std::string_view name) {
    const auto unreached = parsed.unreached.find(name);
    return unreached != parsed.unreached.end() && !free_of_root_reference(unreached->second);
  });
  if (std::ranges::any_of(parsed.definitions, [&](const auto& entry) { return left_out.contains(entry.first); })) {
    return false;
  }
  std::vector<std::string> extended;
  bool added = false;
  for (const ReferenceComponent& component : components) {
    for (const Text& name : component) {
      if (left_out.contains(name->view()) || !all.contains(name->view())) continue;
      extended.emplace_back(name->view());
      added = added || !parsed.definitions.contains(name->view());
    }
  }
  if (!added) return false;
  std::erase_if(all, [&](const auto& entry) { return left_out.contains(entry.first); });
  parsed.definitions = std::move(all);
  order = std::move(extended);
  return true;
}

bool context_spent(const CanonicalContext& context) noexcept {
  return context.inexact || context.intersection_budget == 0;
}

Schema settle_node(Schema node, const Definitions& definitions, CanonicalContext& first, CanonicalContext& second) {
  Schema result;
  for (int iteration = 0; iteration < kSettleIterations; ++iteration) {
    result = resettle_schema(node, definitions, first, second);
    if (first.inexact || first.intersection_budget == 0 || second.inexact || result.get() == node.get() ||
        second.intersection_budget == 0 || schemas_equal(result, node)) {
      return result;
    }
    node = result;
  }
  return result;
}

bool settle_definitions(const std::vector<std::string>& order, CanonicalContext& second, CanonicalContext& main) {
  core::check_invariant(second.definitions_handle != nullptr, "a settling run reads targets");
  const std::shared_ptr<const Definitions> before = second.definitions_handle;
  std::shared_ptr<Definitions> writable;  // this pass's own copy, made at the first change
  for (const std::string& name : order) {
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
      writable = std::make_shared<Definitions>(*before);
    }
    writable->insert_or_assign(name, std::move(settled));
    // The settled definition is what the rest of the pass reads.
    replace_context_scope(second, writable, second.scope_names);
  }
  return true;
}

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
      for (std::size_t i = array.size(); i-- > 0;) pending.push_back(&array[i]);
      continue;
    }
    if (!value.is_object()) continue;
    const json::Object& object = value.as_object();
    for (std::size_t i = object.size(); i-- > 0;) pending.push_back(&object.begin()[i].value);

    const ValueId id = value_id(value);
    const auto found = nodes.find(id);
    if (found == nodes.end()) continue;
    const Definitions& definitions = *second.definitions_handle;
    const Schema settled = settle_node(found->second, definitions, second, main);
    if (context_spent(second) || context_spent(main) || !settled->is<False>()) continue;
    const auto recorded = sides.find(id);
    core::check_invariant(recorded != sides.end(), "an unsettled node kept its sides");
    SchemaParts settled_sides;
    settled_sides.reserve(recorded->second.size());
    for (const SchemaPart& side : recorded->second) {
      Schema side_node = settle_node(side.node, definitions, second, main);
      if (context_spent(second) || context_spent(main)) side_node = side.node;
      settled_sides.push_back(SchemaPart{side.group, std::move(side_node)});
    }
    causes.insert_or_assign(id, collect_all_of_parts(id, object, settled_sides, second, sides, part_lookup));
  }
}

}  // namespace kestrova::validator::canonical
