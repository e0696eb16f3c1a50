#include "validator/canonical/parse/schema_parts.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/internal_error.h"
#include "core/overloaded.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/references.h"

namespace kestrova::validator::canonical {
namespace {

void rename_locations(PartEntry& entry, ValueId old_id, ValueId new_id) {
  for (PartEntry* current = &entry; current != nullptr; current = current->via.get()) {
    if (current->location == old_id) current->location = new_id;
  }
}

// The location and parts recorded for what the member stands for, or nothing.
std::optional<std::pair<ValueId, const SchemaParts*>> find_member_parts(
    const PartMember& member, const RecordedParts& recorded_parts, const ReferenceNames& reference_names) {
  const KeywordGroup group = member.entry.group;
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
    const PartMember& member, const RecordedParts& recorded_parts, const ReferenceNames& reference_names) {
  const auto expansion = find_member_parts(member, recorded_parts, reference_names);
  if (!expansion) return {member};
  std::vector<PartMember> members;
  const auto& [location, parts] = *expansion;
  for (const SchemaPart& part : *parts) {
    if (part.node && part.node->is<True>()) continue;
    if (part.group == KeywordGroup::AllOf) {
      members.push_back({member.entry, part.node});
    } else {
      members.push_back({PartEntry(location, std::make_unique<PartEntry>(member.entry), part.group), part.node});
    }
  }
  return members;
}

bool probe_excludes(const Schema& a, const Schema& b, CanonicalContext& context, std::uint64_t allowance) {
  struct Restore {
    CanonicalContext& context;
    std::uint64_t budget = context.intersection_budget;
    bool inexact = context.inexact;
    ~Restore() {
      context.intersection_budget = budget;
      context.inexact = inexact;
    }
  } restore{context};
  context.intersection_budget = allowance;
  context.inexact = false;
  const Schema both = intersect(a, b, context);
  return both->is<False>();
}

EmptyCause collect_all_of_parts(ValueId object, const json::Object& map, const SchemaParts& parts,
                                CanonicalContext& context, const RecordedParts& recorded_parts,
                                const ReferenceNames& reference_names) {
  const json::Value* all_of = map.find("allOf");
  const json::Array* branches = all_of != nullptr && all_of->is_array() ? &all_of->as_array() : nullptr;
  std::size_t branch_index = 0;
  std::vector<PartMember> candidates;
  for (const SchemaPart& part : parts) {
    PartEntry entry(object, nullptr, part.group);
    if (part.group == KeywordGroup::AllOf) {
      core::check_invariant(branches != nullptr, "a branch part comes from `allOf`");
      core::check_invariant(branch_index < branches->size(), "more branch parts than `allOf` elements");
      entry = PartEntry(value_id((*branches)[branch_index]), nullptr, KeywordGroup::WholeSchema);
      ++branch_index;
    }
    if (part.node->is<True>()) continue;
    if (part.node->is<False>()) return SingleCause{std::move(entry)};
    candidates.push_back({std::move(entry), part.node});
  }
  for (std::size_t j = candidates.size(); j-- > 1;) {
    for (std::size_t k = 0; k < j; ++k) {
      if (!probe_excludes(candidates[k].node, candidates[j].node, context)) continue;
      const auto outer = expand_member(candidates[k], recorded_parts, reference_names);
      const auto inner = expand_member(candidates[j], recorded_parts, reference_names);
      for (const PartMember& x : outer) {
        for (const PartMember& y : inner) {
          if (probe_excludes(x.node, y.node, context)) return EntriesCause{{x.entry, y.entry}};
        }
      }
      return EntriesCause{{std::move(candidates[k].entry), std::move(candidates[j].entry)}};
    }
  }
  // Only all parts together exclude every value: each candidate is expanded as a pair's are, so a
  // branch or reference whose parts were kept is named by its own keywords rather than as a whole.
  EntriesCause all;
  all.entries.reserve(candidates.size());
  for (PartMember& candidate : candidates) {
    for (PartMember& member : expand_member(candidate, recorded_parts, reference_names)) {
      all.entries.push_back(std::move(member.entry));
    }
  }
  return all;
}

namespace {

// Whether `node` admits only values `whole` admits, seen in their forms alone: `node` (or a branch
// of it, when it is an "allOf") is `whole` or one of its "anyOf" branches.
bool plainly_within(const Schema& node, const Schema& whole) {
  const auto within = [&whole](const Schema& conjunct) {
    if (schemas_equal(conjunct, whole)) return true;
    if (const auto* any = whole->as<AnyOf>()) {
      return std::ranges::any_of(any->branches.elements(),
                                 [&conjunct](const Schema& branch) { return schemas_equal(conjunct, branch); });
    }
    return false;
  };
  if (within(node)) return true;
  if (const auto* all = node->as<AllOf>()) return std::ranges::any_of(all->branches.elements(), within);
  return false;
}

// The entry that names `parts[index]` of the object `object` (an "allOf" part names its branch).
PartEntry part_entry(ValueId object, const json::Object& map, const SchemaParts& parts, std::size_t index) {
  if (parts[index].group != KeywordGroup::AllOf) return PartEntry(object, nullptr, parts[index].group);
  std::size_t branch = 0;
  for (std::size_t i = 0; i < index; ++i) branch += parts[i].group == KeywordGroup::AllOf ? 1 : 0;
  const json::Value* all_of = map.find("allOf");
  core::check_invariant(all_of != nullptr && all_of->is_array() && branch < all_of->as_array().size(),
                        "a branch part comes from `allOf`");
  return PartEntry(value_id(all_of->as_array()[branch]), nullptr, KeywordGroup::WholeSchema);
}

// A part and a negation beside it whose body plainly holds the part: the pair's entries, or none.
// Whether the negation's own node shows the contradiction depends on how exactly the definitions it
// meets were known when it was taken, which its body's form does not.
std::optional<EntriesCause> part_within_negation(ValueId object, const json::Object& map, const SchemaParts& parts) {
  for (std::size_t n = 0; n < parts.size(); ++n) {
    if (!parts[n].negated_body) continue;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (p == n || !parts[p].node || !plainly_within(parts[p].node, parts[n].negated_body)) continue;
      std::vector<PartEntry> entries;
      entries.push_back(part_entry(object, map, parts, std::min(p, n)));
      entries.push_back(part_entry(object, map, parts, std::max(p, n)));
      return EntriesCause{std::move(entries)};
    }
  }
  return std::nullopt;
}

// Whether `branch` admits only values `body` admits: their intersection gives `branch` back.
bool exactly_inside(const Schema& branch, const Schema& body, CanonicalContext& context) {
  const Schema both = intersect(branch, body, context);
  return both == branch || schemas_equal(both, branch);
}

// The node of an object with a negation among its parts, rebuilt without the "anyOf" branches of
// the other parts' intersection that lie inside the negated body: such a branch meets the
// negation in no value. The negation's own node says as much when it came out exact; when it met
// a definition on a reference cycle still being parsed it may stay opaque, and then only this
// shows it, so that the answer does not hang on where the parse started. Sound by construction:
// a branch is left out only when the exact intersection with the body gives the branch back, that
// is when every value of the branch satisfies the body and so fails the negation. The work runs on
// a probe's allowance and is kept only when it came out exact (a probe that runs out answers True,
// one that met a pair of recursive definitions again may answer inexactly): the context's inexact
// flag is put back, and the steps spent are paid. None when no branch is left out.
std::optional<Schema> without_branches_inside_negations(const SchemaParts& parts, CanonicalContext& context) {
  if (std::ranges::none_of(parts, [](const SchemaPart& part) { return part.negated_body && part.node; })) {
    return std::nullopt;
  }
  const std::uint64_t budget = context.intersection_budget;
  const bool inexact = context.inexact;
  const std::uint64_t allowance = std::min(kProbeAllowance, budget);
  context.intersection_budget = allowance;
  context.inexact = false;
  std::optional<Schema> refined;
  for (std::size_t n = 0; n < parts.size() && !refined; ++n) {
    if (!parts[n].negated_body || !parts[n].node) continue;
    Schema others = shared_true(context.interner);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i != n && parts[i].node) others = intersect(std::move(others), parts[i].node, context);
    }
    if (context.inexact || context.intersection_budget == 0 || others->is<False>()) break;
    const auto* any = others->as<AnyOf>();
    const std::span<const Schema> branches = any != nullptr ? any->branches.elements() : std::span(&others, 1);
    std::vector<Schema> outside;
    for (const Schema& branch : branches) {
      if (!exactly_inside(branch, parts[n].negated_body, context)) outside.push_back(branch);
    }
    if (outside.size() == branches.size()) continue;
    refined = outside.empty() ? shared_false(context.interner)
                              : intersect(unite_all(std::move(outside), context), parts[n].node, context);
  }
  const bool exact = !context.inexact && context.intersection_budget != 0;
  context.intersection_budget = budget - (allowance - context.intersection_budget);
  context.inexact = inexact;
  return exact ? refined : std::nullopt;
}

}  // namespace

Schema intersect_parts(ValueId object, const json::Object& map, Schema type_node, SchemaParts parts,
                       bool keep_parts, CanonicalContext& context, ParseRecords& records) {
  SchemaParts kept;
  kept.reserve(parts.size() + 1);
  bool explained = false;
  if (type_node->is<False>()) {
    records.empty_cause = SingleCause{PartEntry(object, nullptr, KeywordGroup::TypeAndValues)};
    explained = true;
  } else if (std::optional<EntriesCause> contradiction = part_within_negation(object, map, parts)) {
    records.empty_cause = std::move(*contradiction);
    push_part(kept, KeywordGroup::TypeAndValues, std::move(type_node));
    for (SchemaPart& part : parts) kept.push_back(std::move(part));
    Schema empty = shared_false(context.interner);
    record_parts(records, object, std::move(kept), empty, keep_parts);
    return empty;
  }
  Schema running = type_node;
  push_part(kept, KeywordGroup::TypeAndValues, std::move(type_node));
  for (SchemaPart& part : parts) {
    running = intersect(std::move(running), part.node, context);
    kept.push_back(std::move(part));
    if (!explained && running->is<False>()) {
      records.empty_cause =
          collect_all_of_parts(object, map, kept, context, records.recorded_parts, records.reference_names);
      explained = true;
    }
  }
  if (!running->is<False>()) {
    if (std::optional<Schema> refined = without_branches_inside_negations(kept, context)) {
      running = std::move(*refined);
      if (!explained && running->is<False>()) {
        records.empty_cause =
            collect_all_of_parts(object, map, kept, context, records.recorded_parts, records.reference_names);
        explained = true;
      }
    }
  }
  record_parts(records, object, std::move(kept), running, keep_parts);
  return running;
}

void merge_sibling_parts(ParseRecords& records, ValueId object, const json::Object& map, ValueId sibling,
                         Schema reference_node, const Schema& node, bool keep_parts, CanonicalContext& context) {
  records.causes.erase(sibling);
  // The sibling is a temporary: nothing may keep its identity once it is gone.
  std::erase_if(records.reference_nodes, [&](const auto& entry) { return entry.first == sibling; });
  // A sibling past the nesting limit was not read and kept no parts: its node stands for a set that
  // excludes nothing, so the reference's part alone stands for the object.
  SchemaParts sibling_parts;
  if (const auto found = records.recorded_parts.find(sibling); found != records.recorded_parts.end()) {
    sibling_parts = std::move(found->second);
    records.recorded_parts.erase(found);
  }
  SchemaParts merged;
  merged.reserve(sibling_parts.size() + 1);
  push_part(merged, KeywordGroup::Reference, std::move(reference_node));
  for (SchemaPart& part : sibling_parts) merged.push_back(std::move(part));
  if (node->is<False>()) {
    records.empty_cause =
        collect_all_of_parts(object, map, merged, context, records.recorded_parts, records.reference_names);
  }
  record_parts(records, object, std::move(merged), node, keep_parts);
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
  for (auto& [object, node] : records.reference_nodes) {
    if (object == old_id) object = new_id;
  }
  if (const auto found = records.recorded_parts.find(old_id); found != records.recorded_parts.end()) {
    SchemaParts parts = std::move(found->second);
    records.recorded_parts.erase(found);
    records.recorded_parts.insert_or_assign(new_id, std::move(parts));
  }
}

}  // namespace kestrova::validator::canonical
