#include "validator/canonical/schema_parts.h"

#include <utility>

#include "core/overloaded.h"
#include "validator/canonical/references.h"

namespace kestrova::validator::canonical {
namespace {

void rename_locations(PartEntry& entry, ValueId old_id, ValueId new_id) {
  for (PartEntry* current = &entry; current != nullptr; current = current->via.get()) {
    if (current->location == old_id) current->location = new_id;
  }
}

}  // namespace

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
    records.recorded_parts.erase(found);
    records.recorded_parts.insert_or_assign(new_id, std::move(parts));
  }
}

}  // namespace kestrova::validator::canonical
