// The parts of a schema object kept for explanations: an object's node is the intersection of one
// node per keyword group, and the parts are recorded by the object's identity when a later
// explanation may need to look inside them (the object holds a reference, or its parent asked).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "validator/canonical/parse_records.h"
#include "validator/canonical/schema.h"

namespace kestrova::validator::canonical {

void push_part(SchemaParts& parts, KeywordGroup group, Schema node);

// Keeps `parts` under `object` when `node` holds a reference (and is not False; the object is then
// also listed among the reference-holding nodes) or when `keep_parts` is set; drops them otherwise.
// Parts kept before under the same identity are replaced.
void record_parts(ParseRecords& records, ValueId object, SchemaParts parts, const Schema& node, bool keep_parts);

// One candidate of an explanation: where it stands and its node.
struct PartMember {
  PartEntry entry;
  Schema node;
};

// The members an explanation may look at in place of `member`: the parts recorded for the
// location it stands for (a whole "allOf" branch, or the definition a reference part names), each
// reached through the member, True parts left out; the member itself when nothing was recorded.
[[nodiscard]] std::vector<PartMember> expand_member(
    const PartMember& member, const std::unordered_map<ValueId, SchemaParts, ValueIdHash>& recorded_parts,
    const std::unordered_map<std::string, ValueId, core::KeyedTextHash, std::equal_to<>>& reference_names);

// Moves what was recorded under a temporary object's identity to the object it stands for: the
// locations of the pending explanation (vias included) and the recorded parts.
void rename_parse_key(ParseRecords& records, ValueId old_id, ValueId new_id);

}  // namespace kestrova::validator::canonical
