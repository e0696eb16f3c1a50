// The parts of a schema object kept for explanations: an object's node is the intersection of one
// node per keyword group, and the parts are recorded by the object's identity when a later
// explanation may need to look inside them (the object holds a reference, or its parent asked).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"
#include "validator/canonical/parse/parse_records.h"

namespace kestrova::validator::canonical {

using RecordedParts = std::unordered_map<ValueId, SchemaParts, ValueIdHash>;
using ReferenceNames = std::unordered_map<std::string, ValueId, core::KeyedTextHash, std::equal_to<>>;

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
[[nodiscard]] std::vector<PartMember> expand_member(const PartMember& member, const RecordedParts& recorded_parts,
                                                  const ReferenceNames& reference_names);

// What one explanation probe may spend: a probe runs on an allowance of its own, and the context's
// step budget and inexact flag are put back afterwards, so explaining costs the parse nothing. A
// probe that runs out answers True, which never counts as excluding.
inline constexpr std::uint64_t kProbeAllowance = 10000;

// Whether `a` and `b` admit no value together, decided within `allowance` intersections.
[[nodiscard]] bool probe_excludes(const Schema& a, const Schema& b, CanonicalContext& context,
                                  std::uint64_t allowance = kProbeAllowance);

// Explains why the intersection of `parts` (the parts of the object `object`, whose members are
// `map`) is empty: the first part empty by itself, else the first pair of parts that exclude each
// other (narrowed to the parts of a branch or a referenced definition when two of those exclude),
// else every part that is not True, a branch or referenced definition whose parts were kept by
// those parts. Branch parts name the "allOf" element they came from.
[[nodiscard]] EmptyCause collect_all_of_parts(ValueId object, const json::Object& map, const SchemaParts& parts,
                                              CanonicalContext& context, const RecordedParts& recorded_parts,
                                              const ReferenceNames& reference_names);

// The node of a schema object: the intersection of its "type"/"enum"/"const" node and its parts in
// order. The first time the running node becomes False the reason is explained into the records;
// the parts are then recorded (see record_parts).
[[nodiscard]] Schema intersect_parts(ValueId object, const json::Object& map, Schema type_node, SchemaParts parts,
                                     bool keep_parts, CanonicalContext& context, ParseRecords& records);

// Moves the parts of the object parsed beside a reference (under `sibling`; none when its parse lay
// past the nesting limit) to the object itself, behind the reference's part, drops the sibling's parse cause and reference-holding entries, explains an empty `node` (the
// reference node intersected with the sibling's node) and records the parts under `object`.
void merge_sibling_parts(ParseRecords& records, ValueId object, const json::Object& map, ValueId sibling,
                         Schema reference_node, const Schema& node, bool keep_parts, CanonicalContext& context);

// Moves what was recorded under a temporary object's identity to the object it stands for: the
// locations of the pending explanation (vias included), the recorded parts and the reference-holding
// nodes.
void rename_parse_key(ParseRecords& records, ValueId old_id, ValueId new_id);

}  // namespace kestrova::validator::canonical
