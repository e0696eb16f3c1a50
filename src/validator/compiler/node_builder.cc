/*
 * Turns the compiled keywords of one schema object into a SchemaNode, taking each built-in's fixed
 * properties from the keyword table. Entries are ordered through an array of indexes, then moved
 * out one by one and given their locations. The count of value assertions, the "items" entry and
 * the kind gate are positions in that sorted order, so they can be found only after the sort.
 */
#include "validator/compiler/node_builder.h"

#include <algorithm>
#include <array>

#include "validator/compiler/keyword_table.h"
#include "validator/keywords/type.h"

namespace kestrova::validator {

namespace {

// Tests `custom` first, since a custom key's kind is just the default Ref.
bool is_value_assertion(const KeywordKey& key) noexcept {
  return !key.custom && keyword_row(key.kind).value_assertion;
}

}  // namespace

std::string_view keyword_name(KeywordKind kind) noexcept { return keyword_row(kind).name; }

std::uint8_t keyword_priority(const KeywordKey& key) noexcept {
  return key.custom ? kCustomKeywordPriority : keyword_row(key.kind).priority;
}

bool keyword_priority_less(const KeywordKey& a, const KeywordKey& b) noexcept {
  return keyword_priority(a) < keyword_priority(b);
}

SchemaNode build_schema_node(const CompileContext& context, std::vector<InputEntry> entries,
                             core::Ref<ArrayChecks> array_checks, Annotations annotations) {
  // Stable: custom keywords share one priority and keep the byte order of their names. The sort
  // moves indexes, not the entries.
  std::vector<std::uint32_t> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return keyword_priority_less(entries[a].key, entries[b].key);
  });

  std::uint64_t value_assertions = 0;
  if (array_checks && !order.empty()) {
    // The binary search works because value assertions have the lowest priorities and so form a
    // prefix. For type (1), minimum (10), minItems (22) and items (44) the count is 2.
    const auto end = std::partition_point(order.begin(), order.end(), [&](std::uint32_t i) {
      return is_value_assertion(entries[i].key);
    });
    value_assertions = static_cast<std::uint64_t>(end - order.begin());
  }

  const Location& node_location = context.location();
  std::vector<NodeEntry> built;
  built.reserve(entries.size());
  std::size_t array_entry = NodeBody::kNoEntry;
  for (const std::uint32_t index : order) {
    InputEntry& input = entries[index];
    // With fused array checks the "items" entry is the fused validator.
    if (array_checks && !input.key.custom && input.key.kind == KeywordKind::Items) array_entry = built.size();
    NodeEntry entry;
    if (!input.key.custom) {
      entry.location = join_location(node_location, keyword_name(input.key.kind));
      entry.is_valid_first = keyword_row(input.key.kind).is_valid_first;
    } else {
      entry.location = join_location(node_location, input.key.name);
    }
    entry.absolute = context.absolute_keyword_location(entry.location);
    // Leaves the input entry without its validator, which is harmless because `order` names each
    // index once.
    entry.validator = std::move(input.validator);
    built.push_back(std::move(entry));
  }
  // A "type" that one kind (or integers) decides becomes the node's kind gate for is_valid.
  NodeBody::KindGate gate;
  // The first validator that yields kind bits wins, and the gate records its position in `built`.
  // Entries without a validator cannot be asked and are passed over.
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (built[i].validator == nullptr) continue;
    if (const std::optional<std::uint8_t> kinds = keywords::kind_gate_bits(*built[i].validator)) {
      gate = NodeBody::KindGate{*kinds, i};
      break;
    }
  }
  return SchemaNode(NodeBody::keywords(std::move(built), std::move(annotations),
                                       std::move(array_checks), value_assertions, gate, array_entry),
                    node_location, context.absolute_keyword_location(node_location));
}

}  // namespace kestrova::validator
