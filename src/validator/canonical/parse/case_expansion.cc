/*
 * Turns a list of pending conditionals into flat lists of extra schemas by recursive splitting.
 * expand_conditionals takes the first pending entry and hands it to the split for its kind. That
 * split extends the parts, puts conditionals found inside a chosen branch ahead of the remaining
 * ones, and calls expand_conditionals again until nothing is pending. The splits share one `cases`
 * vector and one reference budget, and a decline or error in any of them ends the whole expansion.
 * Cases appended before that stay in the vector, so its content counts only when the outcome is
 * Expanded.
 */
#include "validator/canonical/parse/case_expansion.h"

#include <utility>

namespace kestrova::validator::canonical {
namespace {

using PendingList = std::vector<PendingConditional>;
using BranchAnswer = core::Result<std::optional<ConditionalBranch>, ReferenceError>;

json::Value object_with(std::string_view key, json::Value value) {
  json::Object object;
  object.insert_or_assign(key, std::move(value));
  return json::Value(std::move(object));
}

json::Value negation(json::Value schema) { return object_with("not", std::move(schema)); }

json::Value object_guard() { return object_with("type", json::Value::string("object")); }

// The "type" is needed because "required" alone passes non-objects. With it, the negated test
// covers both objects without the property and values that are not objects, so the test and its
// negation split the whole instance space.
json::Value presence_test(std::string_view property) {
  json::Array required;
  required.push_back(json::Value::string(std::string(property)));
  json::Object test;
  test.insert_or_assign("type", json::Value::string("object"));
  test.insert_or_assign("required", json::Value(std::move(required)));
  return json::Value(std::move(test));
}

void append_copies(const PendingList& from, PendingList& to) { to.insert(to.end(), from.begin(), from.end()); }

// Leaves moved-from entries behind in `from`, so it fits only the last case of a split; earlier
// cases take append_copies because the list is needed again.
void append_moved(PendingList& from, PendingList& to) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

bool stops(const ExpansionOutcome& outcome) { return !outcome || *outcome == ExpansionStatus::Declined; }

// The then-branch and else-branch of each member, collected once.
struct MemberBranches {
  ConditionalBranch then_branch;
  ConditionalBranch else_branch;
};

// Reads an optional branch into `out`: false when declined (or on an error, left in `error`).
bool read_branch(const std::optional<json::Value>& schema, const CanonicalContext& context, const Resolver& resolver,
                 GatheringState& gathering, ConditionalBranch& out, std::optional<ReferenceError>& error) {
  BranchAnswer branch = collect_branch(schema ? &*schema : nullptr, context, resolver, gathering);
  if (!branch) {
    error = std::move(branch.error());
    return false;
  }
  if (!*branch) return false;
  out = std::move(**branch);
  return true;
}

// Every discriminator conditional on the property of `first`, split together.
ExpansionOutcome expand_discriminator_group(CaseParts parts, IfThenElse first, PendingList remaining,
                                            CanonicalContext& context, const Resolver& resolver,
                                            GatheringState& gathering, std::vector<CaseParts>& cases) {
  // Copied, because the test's view borrows from `first`, which is moved into `members` and may
  // move again as that vector grows.
  const std::string property(discriminator_test(first.if_schema)->property);
  std::vector<IfThenElse> members;
  members.push_back(std::move(first));
  PendingList others;
  for (PendingConditional& entry : remaining) {
    auto* conditional = std::get_if<IfThenElse>(&entry);
    std::optional<DiscriminatorTest> test;
    if (conditional) test = discriminator_test(conditional->if_schema);
    if (test && test->property == property) {
      members.push_back(std::move(*conditional));
    } else {
      others.push_back(std::move(entry));
    }
  }
  remaining = std::move(others);

  std::vector<MemberBranches> branches(members.size());
  for (std::size_t j = 0; j < members.size(); ++j) {
    std::optional<ReferenceError> error;
    // The branches are gathered before the first case is built, so each schema spends reference
    // budget once however many cases reuse it, and a decline here adds no case of this group.
    if (!read_branch(members[j].then_schema, context, resolver, gathering, branches[j].then_branch, error) ||
        !read_branch(members[j].else_schema, context, resolver, gathering, branches[j].else_branch, error)) {
      if (error) return core::fail(std::move(*error));
      return ExpansionStatus::Declined;
    }
  }

  // The members' constants (stable now that the members stay put) and the distinct ones in order.
  std::vector<const json::Value*> constants;
  // With constants "a", "b", "a" the distinct list is "a", "b", so the group splits four ways: one
  // for each of the two, one for no match and one for non-objects. Splitting the three members one
  // by one could make eight.
  std::vector<const json::Value*> distinct;
  for (const IfThenElse& member : members) {
    const json::Value* constant = discriminator_test(member.if_schema)->value;
    constants.push_back(constant);
    bool seen = false;
    for (const json::Value* earlier : distinct) seen = seen || *earlier == *constant;
    if (!seen) distinct.push_back(constant);
  }

  for (const json::Value* constant : distinct) {
    CaseParts case_parts = parts;
    // A discriminator "if" also passes non-objects, so without the guard they would fall into a
    // constant's case and meet else-branches that do not apply to them.
    case_parts.push_back(object_guard());
    PendingList case_pending;
    for (std::size_t j = 0; j < members.size(); ++j) {
      // Members sharing the constant take their then-branch together. The others need no negated
      // "if" here: a property equal to this constant cannot equal theirs, so their else-branch
      // applies.
      if (*constants[j] == *constant) {
        case_parts.push_back(members[j].if_schema);
        add_branch_to_case(branches[j].then_branch, case_parts, case_pending);
      } else {
        add_branch_to_case(branches[j].else_branch, case_parts, case_pending);
      }
    }
    append_copies(remaining, case_pending);
    ExpansionOutcome outcome =
        expand_conditionals(std::move(case_parts), std::move(case_pending), context, resolver, gathering, cases);
    if (stops(outcome)) return outcome;
  }

  {
    // The property is absent or matches no constant.
    CaseParts case_parts = parts;
    PendingList case_pending;
    for (std::size_t j = 0; j < members.size(); ++j) {
      // No object guard is needed: a negated discriminator "if" already rejects non-objects,
      // because the "if" itself passes them.
      case_parts.push_back(negation(members[j].if_schema));
      add_branch_to_case(branches[j].else_branch, case_parts, case_pending);
    }
    append_copies(remaining, case_pending);
    ExpansionOutcome outcome =
        expand_conditionals(std::move(case_parts), std::move(case_pending), context, resolver, gathering, cases);
    if (stops(outcome)) return outcome;
  }

  // Non-objects pass every discriminator test.
  parts.push_back(negation(object_guard()));
  PendingList case_pending;
  for (const MemberBranches& member : branches) add_branch_to_case(member.then_branch, parts, case_pending);
  append_moved(remaining, case_pending);
  return expand_conditionals(std::move(parts), std::move(case_pending), context, resolver, gathering, cases);
}

// Splits an "if" that is not a discriminator into two cases: the "if" with the then-branch, then
// the negated "if" with the else-branch. An absent branch adds no part of its own. Each such
// conditional can double the count, so three independent ones give up to eight cases.
ExpansionOutcome expand_if_then_else(CaseParts parts, IfThenElse conditional, PendingList remaining,
                                     CanonicalContext& context, const Resolver& resolver, GatheringState& gathering,
                                     std::vector<CaseParts>& cases) {
  MemberBranches branches;
  std::optional<ReferenceError> error;
  if (!read_branch(conditional.then_schema, context, resolver, gathering, branches.then_branch, error) ||
      !read_branch(conditional.else_schema, context, resolver, gathering, branches.else_branch, error)) {
    if (error) return core::fail(std::move(*error));
    return ExpansionStatus::Declined;
  }
  {
    CaseParts case_parts = parts;
    case_parts.push_back(conditional.if_schema);
    PendingList case_pending;
    add_branch_to_case(branches.then_branch, case_parts, case_pending);
    append_copies(remaining, case_pending);
    ExpansionOutcome outcome =
        expand_conditionals(std::move(case_parts), std::move(case_pending), context, resolver, gathering, cases);
    if (stops(outcome)) return outcome;
  }
  // Without the negation, a value that passes the "if" could enter through this case and skip the
  // then-branch.
  parts.push_back(negation(std::move(conditional.if_schema)));
  PendingList case_pending;
  add_branch_to_case(branches.else_branch, parts, case_pending);
  append_moved(remaining, case_pending);
  return expand_conditionals(std::move(parts), std::move(case_pending), context, resolver, gathering, cases);
}

// Splits on whether the property is present. The first case covers its absence, including
// non-objects, and takes nothing from the dependent schema; the second adds the presence test, the
// schema and the conditionals inside it.
ExpansionOutcome expand_dependent_schema(CaseParts parts, DependentSchema dependent, PendingList remaining,
                                         CanonicalContext& context, const Resolver& resolver,
                                         GatheringState& gathering, std::vector<CaseParts>& cases) {
  {
    CaseParts case_parts = parts;
    case_parts.push_back(negation(presence_test(dependent.property)));
    ExpansionOutcome outcome = expand_conditionals(std::move(case_parts), remaining, context, resolver, gathering, cases);
    if (stops(outcome)) return outcome;
  }
  // Gathered only after the first case was fully expanded, so that expansion draws on the shared
  // reference budget first, and a decline here leaves its cases in `cases`.
  BranchAnswer branch = collect_branch(&dependent.schema, context, resolver, gathering);
  if (!branch) return core::fail(std::move(branch.error()));
  if (!*branch) return ExpansionStatus::Declined;
  parts.push_back(presence_test(dependent.property));
  PendingList case_pending;
  add_branch_to_case(**branch, parts, case_pending);
  append_moved(remaining, case_pending);
  return expand_conditionals(std::move(parts), std::move(case_pending), context, resolver, gathering, cases);
}

}  // namespace

// Accepts only the exact shape, since a further keyword or a second name would make the "if"
// depend on more than the constant. Anything else, such as a numeric "const", gives nothing and
// takes the two-way split. The result points into `if_schema`, which must stay alive and in place
// while it is used.
std::optional<DiscriminatorTest> discriminator_test(const json::Value& if_schema) {
  const json::Object* object = if_schema.if_object();
  if (object == nullptr || object->size() != 2) return std::nullopt;
  const json::Value* properties = object->find("properties");
  const json::Value* required = object->find("required");
  if (properties == nullptr || !properties->is_object() || properties->as_object().size() != 1) return std::nullopt;
  if (required == nullptr || !required->is_array() || required->as_array().size() != 1) return std::nullopt;
  const json::Member& entry = *properties->as_object().begin();
  const std::string* name = required->as_array().front().if_string();
  if (name == nullptr || *name != entry.key.view()) return std::nullopt;
  const json::Object* test = entry.value.if_object();
  if (test == nullptr || test->size() != 1) return std::nullopt;
  const json::Value* constant = test->find("const");
  if (constant == nullptr || !(constant->is_null() || constant->is_bool() || constant->is_string())) {
    return std::nullopt;
  }
  return DiscriminatorTest{entry.key.view(), constant};
}

core::Result<std::optional<ConditionalBranch>, ReferenceError> collect_branch(const json::Value* schema,
                                                                              const CanonicalContext& context,
                                                                              const Resolver& resolver,
                                                                              GatheringState& gathering) {
  if (schema == nullptr) return std::optional<ConditionalBranch>(ConditionalBranch{});
  // A boolean is kept as a part of its own, so a `false` branch makes its case reject every value.
  if (schema->is_bool()) return std::optional<ConditionalBranch>(ConditionalBranch{{}, *schema});
  if (!schema->is_object()) return std::optional<ConditionalBranch>();
  ConditionalBranch branch;
  ConditionalAnswer answer =
      collect_conditionals_in_subschema(*schema, context, resolver, gathering.scan, false, gathering.evaluated,
                                        gathering.independent, branch.pending);
  if (!answer) return core::fail(std::move(answer.error()));
  if (!*answer) return std::optional<ConditionalBranch>();
  // The whole schema is kept, with its conditionals still inside; the pending entries only fix
  // which way those go.
  branch.schema = *schema;
  return std::optional<ConditionalBranch>(std::move(branch));
}

void add_branch_to_case(const ConditionalBranch& branch, CaseParts& parts, std::vector<PendingConditional>& pending) {
  if (branch.schema) parts.push_back(*branch.schema);
  append_copies(branch.pending, pending);
}

ExpansionOutcome expand_conditionals(CaseParts parts, std::vector<PendingConditional> pending,
                                     CanonicalContext& context, const Resolver& resolver, GatheringState& gathering,
                                     std::vector<CaseParts>& cases) {
  if (pending.empty()) {
    // A finished case is accepted whatever its number of parts. With 127 cases stored the next
    // becomes the 128th; with 128 stored the next is declined, and only this exit sets
    // outgrew_cases.
    if (cases.size() < kMaxCases) {
      cases.push_back(std::move(parts));
      return ExpansionStatus::Expanded;
    }
    context.outgrew_cases = true;
    return ExpansionStatus::Declined;
  }
  // Checked only while something is pending: 64 parts still allow a split, 65 do not.
  if (parts.size() > kMaxCaseParts) return ExpansionStatus::Declined;

  // Moved out before the erase, which would destroy it; taking the front keeps the depth-first
  // order.
  PendingConditional first = std::move(pending.front());
  pending.erase(pending.begin());
  if (auto* dependent = std::get_if<DependentSchema>(&first)) {
    return expand_dependent_schema(std::move(parts), std::move(*dependent), std::move(pending), context, resolver,
                                   gathering, cases);
  }
  auto& conditional = std::get<IfThenElse>(first);
  if (discriminator_test(conditional.if_schema)) {
    return expand_discriminator_group(std::move(parts), std::move(conditional), std::move(pending), context, resolver,
                                      gathering, cases);
  }
  return expand_if_then_else(std::move(parts), std::move(conditional), std::move(pending), context, resolver,
                             gathering, cases);
}

std::vector<json::Value> build_case_objects(std::vector<CaseParts> cases, const json::Object& base,
                                            const json::Value* own_all_of,
                                            const std::vector<json::Value>& independent_parts) {
  std::vector<json::Value> objects;
  objects.reserve(cases.size());
  for (CaseParts& case_parts : cases) {
    json::Array all_of;
    if (own_all_of != nullptr && own_all_of->is_array()) all_of = own_all_of->as_array();
    all_of.insert(all_of.end(), independent_parts.begin(), independent_parts.end());
    all_of.insert(all_of.end(), std::make_move_iterator(case_parts.begin()), std::make_move_iterator(case_parts.end()));
    json::Object object = base;
    // Replaces any "allOf" in the copy of `base`, which is why the object's own elements were put
    // in the array first. Two own elements, one independent part and three case parts give an
    // array of six.
    object.insert_or_assign("allOf", json::Value(std::move(all_of)));
    objects.emplace_back(std::move(object));
  }
  return objects;
}

}  // namespace kestrova::validator::canonical
