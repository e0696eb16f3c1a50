/*
 * Keeps the per-keyword parts of parsed schema objects so that an explanation can later open up a
 * node that was merged from them. record_parts files the parts under the object's identity, and
 * rename_parse_key moves them when that identity changes. expand_member later trades a candidate
 * for the recorded parts of the schema it stands for, looked up by its own location or through a
 * reference's name. The records are keyed by identity alone, so a rename has to reach both the
 * pending cause and the parts table.
 */
#include "validator/canonical/schema_parts.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/overloaded.h"
#include "validator/canonical/references.h"

namespace kestrova::validator::canonical {
namespace {

// Walks the whole `via` chain, because an entry reached through other members carries one location
// per step and any of them may hold the old identity.
void rename_locations(PartEntry& entry, ValueId old_id, ValueId new_id) {
  for (PartEntry* current = &entry; current != nullptr; current = current->via.get()) {
    if (current->location == old_id) current->location = new_id;
  }
}

// The location and parts recorded for what the member stands for, or nothing.
std::optional<std::pair<ValueId, const SchemaParts*>> find_member_parts(
    const PartMember& member, const std::unordered_map<ValueId, SchemaParts, ValueIdHash>& recorded_parts,
    const std::unordered_map<std::string, ValueId, core::KeyedTextHash, std::equal_to<>>& reference_names) {
  const KeywordGroup group = member.entry.group;
  // A whole schema is looked up by its own location first. When nothing is recorded there it falls
  // through to the reference test below, so a branch that is just a reference still opens to its
  // definition.
  if (group == KeywordGroup::WholeSchema) {
    if (const auto found = recorded_parts.find(member.entry.location); found != recorded_parts.end()) {
      return std::pair{member.entry.location, &found->second};
    }
  }
  if (group != KeywordGroup::WholeSchema && group != KeywordGroup::Reference) return std::nullopt;
  const auto* reference = member.node ? member.node->as<Reference>() : nullptr;
  if (reference == nullptr) return std::nullopt;
  const auto definition = reference_names.find(reference->name->view());
  if (definition == reference_names.end()) return std::nullopt;
  const auto found = recorded_parts.find(definition->second);
  if (found == recorded_parts.end()) return std::nullopt;
  return std::pair{definition->second, &found->second};
}

}  // namespace

std::vector<PartMember> expand_member(
    const PartMember& member, const std::unordered_map<ValueId, SchemaParts, ValueIdHash>& recorded_parts,
    const std::unordered_map<std::string, ValueId, core::KeyedTextHash, std::equal_to<>>& reference_names) {
  const auto expansion = find_member_parts(member, recorded_parts, reference_names);
  if (!expansion) return {member};
  std::vector<PartMember> members;
  const auto& [location, parts] = *expansion;
  for (const SchemaPart& part : *parts) {
    if (part.node && part.node->is<True>()) continue;
    // A part of the AllOf group keeps the member's own entry and only swaps the node. Any other
    // group gets a new entry at the expanded location, with the member's entry copied into `via`
    // so the path back survives.
    if (part.group == KeywordGroup::AllOf) {
      members.push_back({member.entry, part.node});
    } else {
      members.push_back({PartEntry(location, std::make_unique<PartEntry>(member.entry), part.group), part.node});
    }
  }
  return members;
}

void push_part(SchemaParts& parts, KeywordGroup group, Schema node) {
  parts.push_back(SchemaPart{group, std::move(node)});
}

void record_parts(ParseRecords& records, ValueId object, SchemaParts parts, const Schema& node, bool keep_parts) {
  const bool holds_reference = node && !node->is<False>() && contains_reference(node);
  if (holds_reference) records.reference_nodes.emplace_back(object, node);
  if (holds_reference || keep_parts) records.recorded_parts.insert_or_assign(object, std::move(parts));
}

void rename_parse_key(ParseRecords& records, ValueId old_id, ValueId new_id) {
  if (records.empty_cause) {
    std::visit(core::Overloaded{
                   [](FalseSchemaCause&) {},
                   [&](SingleCause& single) { rename_locations(single.entry, old_id, new_id); },
                   [&](EntriesCause& entries) {
                     for (PartEntry& entry : entries.entries) rename_locations(entry, old_id, new_id);
                   },
               },
               *records.empty_cause);
  }
  if (const auto found = records.recorded_parts.find(old_id); found != records.recorded_parts.end()) {
    SchemaParts parts = std::move(found->second);
    // The parts are moved out before the erase, which destroys the slot `found` points to. Parts
    // already recorded under the new identity are replaced.
    records.recorded_parts.erase(found);
    records.recorded_parts.insert_or_assign(new_id, std::move(parts));
  }
}

}  // namespace kestrova::validator::canonical
