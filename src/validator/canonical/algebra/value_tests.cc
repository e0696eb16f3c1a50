/*
 * Weighs one concrete JSON value against the constraints of the canonical form. Strings and
 * numbers are checked field by field against their leaf; a value to be held against a node goes
 * through node_admits_value, which intersects the node with the value's Const and reads the
 * remainder. The contains test and both object tests build on that answer, per element or member:
 * a decisive answer ends the work, an uncertain one is kept until the end. The shared
 * CanonicalContext carries the draft, the inexact flag and the memo of uncheckable keywords.
 */
#include "validator/canonical/algebra/value_tests.h"

#include <algorithm>
#include <string>

#include "core/code_points.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/references.h"
#include "validator/node/content_tables.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/multiple_of.h"

namespace kestrova::validator::canonical {
namespace {

// An empty list matches nothing, so a leaf without excluded patterns rejects no text through it,
// and an undeclared-value violation without patterns skips no member because of one.
bool any_matches(const std::vector<CompiledPattern>& patterns, std::string_view text) {
  for (const CompiledPattern& pattern : patterns) {
    if (pattern_matches(pattern, text)) return true;
  }
  return false;
}

// Calls `visit` with every child node of `node`, in the order of the reference walks.
template <class Visit>
void for_each_child(const SchemaData& node, Visit visit) {
  // Kinds not handled here, a Reference among them, yield no child. A caller that wants the target
  // of a reference has to look it up itself, as unevaluable_string_keywords does.
  if (const auto* group = node.as<TypedGroup>()) return visit(group->body);
  if (const auto* negated = node.as<Not>()) return visit(negated->body);
  if (const auto* array = node.as<Array>()) {
    for (const Schema& entry : array->leaf->prefix) visit(entry);
    // `items` may be null, as may `property_names` and `additional` below. The guards matter
    // because unevaluable_string_keywords dereferences whatever it is handed.
    if (array->leaf->items) visit(array->leaf->items);
    for (const ContainsFacet& facet : array->leaf->contains) visit(facet.schema);
    return;
  }
  if (const auto* object = node.as<Object>()) {
    const ObjectLeaf& leaf = *object->leaf;
    if (leaf.property_names) visit(leaf.property_names);
    for (const PropertyEntry& entry : leaf.properties.entries()) visit(entry.schema);
    for (const PropertyEntry& entry : leaf.pattern_properties.entries()) visit(entry.schema);
    if (leaf.additional) visit(leaf.additional);
    for (const ObjectViolation& violation : leaf.violations) {
      // A violation type with a `schema` member passes that, the remaining one its `additional`
      // node. The choice falls at compile time, so a new violation type with neither member does
      // not compile here.
      std::visit([&](const auto& v) {
        if constexpr (requires { v.schema; }) visit(v.schema);
        else visit(v.additional);
      }, violation);
    }
    return;
  }
  if (const auto* all = node.as<AllOf>()) {
    for (const Schema& branch : all->branches.elements()) visit(branch);
  } else if (const auto* any = node.as<AnyOf>()) {
    for (const Schema& branch : any->branches.elements()) visit(branch);
  } else if (const auto* one = node.as<OneOf>()) {
    for (const Schema& branch : one->branches) visit(branch);
  }
}

// Adds the format's name when the check cannot tell for the empty string.
void collect_unevaluable_format(const StringFormat& format,
                                std::set<std::string, std::less<>>& names,
                                CanonicalContext& context) {
  // Valid and Invalid both prove that the format has a check; only CannotTell leads to a name
  // being recorded.
  if (check_builtin_format(format, "", context) != FormatAnswer::CannotTell) return;
  if (const auto* builtin = std::get_if<BuiltinFormat>(&format)) {
    names.emplace(builtin_format_name(*builtin));
  } else {
    names.emplace(std::get<Text>(format)->view());
  }
}

}  // namespace

// The braces fill the struct in field order, required patterns first. value_fits_string_leaf takes
// the patterns from this result and everything else from the leaf, so the two must be passed as a
// pair.
CompiledStringPatterns compile_string_patterns(const StringLeaf& leaf, CanonicalContext& context) {
  return {compile_pattern_list(leaf.patterns, context),
          compile_pattern_list(leaf.excluded_patterns, context)};
}

Admission value_fits_string_leaf(const StringLeaf& leaf, const CompiledStringPatterns& patterns,
                                 std::string_view text, bool strict, CanonicalContext& context) {
  // Code points, not bytes: a single é, two bytes in UTF-8, has length 1 and meets a maximum
  // length of 1.
  const auto length = numbers::BigInteger::from_u64(core::code_point_count(text));
  if (!bounds_admit_count(leaf.lengths, length)) {
    return Admission::Rejected;
  }
  for (const CompiledPattern& pattern : patterns.required) {
    if (!pattern_matches(pattern, text)) return Admission::Rejected;
  }
  if (any_matches(patterns.excluded, text)) return Admission::Rejected;
  for (const Text& excluded : leaf.excluded) {
    if (excluded->view() == text) return Admission::Rejected;
  }
  // Doubt is only remembered, since a later check may still reject: an uncheckable format followed
  // by a failing media type gives Rejected, not Undecided.
  bool undecided = false;
  for (const StringFormat& format : leaf.formats) {
    switch (check_builtin_format(format, text, context)) {
      case FormatAnswer::Invalid: return Admission::Rejected;
      case FormatAnswer::Valid: break;
      case FormatAnswer::CannotTell: undecided = undecided || strict; break;
    }
  }
  for (const StringFormat& format : leaf.excluded_formats) {
    switch (check_builtin_format(format, text, context)) {
      case FormatAnswer::Valid: return Admission::Rejected;
      case FormatAnswer::Invalid: break;
      case FormatAnswer::CannotTell:
        // Taking an uncheckable format as valid, as the loop above does, here means that the text
        // has the excluded format. So the lenient answer is a rejection, and only strict leaves it
        // open.
        if (!strict) return Admission::Rejected;
        undecided = true;
        break;
    }
  }
  const ContentMediaTypeTable& media_types = default_content_media_types();
  for (const Text& name : leaf.content_media_types) {
    const auto found = media_types.find(std::string(name->view()));
    if (found == media_types.end()) {
      // A name missing from the table has no check to run. Strict leaves the answer open;
      // otherwise the name is passed over.
      undecided = undecided || strict;
    } else if (!found->second(text)) {
      return Admission::Rejected;
    }
  }
  const ContentEncodingTable& encodings = default_content_encodings();
  for (const Text& name : leaf.content_encodings) {
    const auto found = encodings.find(std::string(name->view()));
    if (found == encodings.end()) {
      undecided = undecided || strict;
    } else if (!found->second.check(text)) {
      return Admission::Rejected;
    }
  }
  return undecided ? Admission::Undecided : Admission::Admitted;
}

// Every required divisor must divide the number, while a single excluded one is enough to fail it.
// With required divisor 0.5 and excluded divisor 2, the value 2.5 passes and 4 fails at the
// excluded divisor. An absent bound admits everything on its side.
bool value_fits_number_leaf(const NumberLeaf& leaf, const CanonicalJson& value) {
  const json::Number* number = value->value().if_number();
  if (number == nullptr) return false;
  const std::string_view text = number->text();
  if (leaf.minimum && !compare_number_with_bound(*leaf.minimum, text, BoundSide::Minimum)) {
    return false;
  }
  if (leaf.maximum && !compare_number_with_bound(*leaf.maximum, text, BoundSide::Maximum)) {
    return false;
  }
  for (const BoundRational& divisor : leaf.multiple_of.members) {
    if (!numbers::number_text_is_multiple_of(divisor.limit.text(), text)) return false;
  }
  for (const BoundRational& divisor : leaf.not_multiple_of.members) {
    if (numbers::number_text_is_multiple_of(divisor.limit.text(), text)) return false;
  }
  // With `excludes_integers` set, 3 fails here even when bounds and divisors admit it, while 2.5
  // passes.
  return !(leaf.excludes_integers && numbers::number_text_is_integral(text));
}

}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {

// Compares each element with those before it and stops at the first equal pair; for 1, 2, 1 that
// is i = 2 and j = 0. A list of none or one has no pair, so it meets AllDistinct and fails
// SomeRepeated. The work grows with the square of the length.
bool values_meet_distinctness(Distinctness distinctness, std::span<const CanonicalJson> values) {
  if (distinctness == Distinctness::Unconstrained) return true;
  bool repeated = false;
  for (std::size_t i = 1; i < values.size() && !repeated; ++i) {
    for (std::size_t j = 0; j < i && !repeated; ++j) {
      repeated = json_values_equal(values[i], values[j]);
    }
  }
  return distinctness == Distinctness::AllDistinct ? !repeated : repeated;
}

// Keeps two counts per facet: `sure` for elements that match, `possible` for those and the ones
// that may. With a minimum of 2 and one admitted, one undecided and one surely rejected element,
// `sure` is 1 and `possible` is 2. That proves no failure, but `sure` is below the minimum, so the
// answer is Undecided unless another facet rejects.
Admission values_meet_contains(std::span<const ContainsFacet> facets,
                               std::span<const CanonicalJson> elements, bool strict,
                               CanonicalContext& context) {
  bool undecided = false;
  for (const ContainsFacet& facet : facets) {
    std::uint64_t sure = 0;
    std::uint64_t possible = 0;
    for (const CanonicalJson& element : elements) {
      switch (node_admits_value(facet.schema, element, strict, context)) {
        case Admission::Admitted: ++sure; ++possible; break;
        case Admission::Undecided: ++possible; break;
        case Admission::Rejected:
          // Under draft 4 a rejection by intersection is not final by itself: node_rejects_value
          // has to confirm it on the value, or the element still counts as possible.
          if (context.draft == Draft::Draft4 &&
              !node_rejects_value(facet.schema, element->value(), context)) {
            ++possible;
          }
          break;
      }
    }
    // An absent minimum means 1, so such a facet rejects an empty array. An explicit 0 is kept and
    // lets it through.
    const numbers::BigInteger minimum =
        facet.minimum ? *facet.minimum : numbers::BigInteger::from_u64(1);
    const auto below = [&](std::uint64_t count) {
      return numbers::BigInteger::from_u64(count).compare(minimum) == std::strong_ordering::less;
    };
    const auto above = [&](std::uint64_t count) {
      return facet.maximum && numbers::BigInteger::from_u64(count).compare(*facet.maximum) ==
                                  std::strong_ordering::greater;
    };
    // Failure is certain only if even the larger count is too small or even the smaller one too
    // large. Swapping the counts would turn doubt into rejection.
    if (below(possible) || above(sure)) return Admission::Rejected;
    if (below(sure) || above(possible)) undecided = true;
  }
  return undecided ? Admission::Undecided : Admission::Admitted;
}

Admission node_admits_value(const Schema& node, const CanonicalJson& value, bool strict,
                            CanonicalContext& context) {
  if (reaches_undefined_reference(node, context)) return Admission::Undecided;
  const Schema single = intern_schema(context.interner, Const{value});
  // The flag is cleared so that `raised` speaks of this trial alone. It is then set to either of
  // the two, so doubt noted earlier is not lost and doubt from this trial reaches the caller.
  const bool saved = context.inexact;
  context.inexact = false;
  const Schema answer = intersect(node, single, context);
  const bool raised = context.inexact;
  context.inexact = saved || raised;
  // Tested before the remainder is read, so that a False from an inexact trial is not taken as
  // proof of rejection.
  if (raised) return Admission::Undecided;
  const Schema meet = follow_references(answer, context);
  // Only False proves a rejection: an opaque remainder (a Not, OneOf or AllOf the intersection
  // could not settle) may still admit the value.
  if (meet->is<False>()) return Admission::Rejected;
  // Pointer identity is the cheap case; schemas_equal covers an equal node held elsewhere.
  const auto same = [&](const Schema& other) {
    return other.get() == single.get() || schemas_equal(other, single);
  };
  const auto* group = meet->as<TypedGroup>();
  if (!same(meet) && (group == nullptr || !same(group->body))) return Admission::Undecided;
  // A canonical number stands for each of its spellings (1, 1.0, 1e0). Under draft 4 only the
  // spelling without a fraction or an exponent is an integer, so an integer group over the value
  // keeps some of its spellings and drops the others.
  if (group != nullptr && group->ty == numbers::JsonType::Integer && context.draft == Draft::Draft4) {
    return Admission::Undecided;
  }
  // Comes after the False test on purpose: uncheckable keywords can weaken an admission to
  // Undecided, but a proven rejection stands.
  if (strict && !unevaluable_string_keywords(node, context)->empty()) return Admission::Undecided;
  return Admission::Admitted;
}

// `note` turns the answer round: a member the node rejects is the witness, so Rejected inside
// becomes Admitted outside. An undecided member does not stop the search, as a later one may still
// be a witness. An empty object runs no loop and gives Rejected.
Admission object_violation_witnessed(const ObjectViolation& violation,
                                     const json::Object& members, CanonicalContext& context) {
  bool undecided = false;
  const auto note = [&](Admission answer) {
    undecided = undecided || answer == Admission::Undecided;
    return answer == Admission::Rejected;
  };
  if (const auto* name_fails = std::get_if<NameFails>(&violation)) {
    for (const json::Member& member : members) {
      if (note(key_constraint_admits(name_fails->schema, member.key.view(), context))) {
        return Admission::Admitted;
      }
    }
  } else if (const auto* pattern_fails = std::get_if<PatternValueFails>(&violation)) {
    for (const json::Member& member : members) {
      if (!expect_compiled_pattern(pattern_fails->pattern->view(), member.key.view(), context)) {
        continue;
      }
      // Strict matters here: without it, a value under an uncheckable format could count as
      // admitted, and the violation would be reported as surely unwitnessed when that is not
      // known.
      if (note(node_admits_value(pattern_fails->schema, to_canonical_json(member.value), true,
                                 context))) {
        return Admission::Admitted;
      }
    }
  } else {
    const auto& undeclared = std::get<UndeclaredValueFails>(violation);
    const std::vector<CompiledPattern> patterns =
        compile_pattern_list(undeclared.patterns, context);
    for (const json::Member& member : members) {
      const std::string_view name = member.key.view();
      // A name that is listed or matches a pattern is outside this violation, whatever its value,
      // so it can neither witness it nor add doubt.
      if (std::ranges::any_of(undeclared.names,
                              [&](const Text& declared) { return declared->view() == name; }) ||
          any_matches(patterns, name)) {
        continue;
      }
      if (note(node_admits_value(undeclared.additional, to_canonical_json(member.value), true,
                                 context))) {
        return Admission::Admitted;
      }
    }
  }
  return undecided ? Admission::Undecided : Admission::Rejected;
}

Admission object_leaf_admits_value(const ObjectLeaf& leaf, const json::Object& members,
                                   CanonicalContext& context) {
  if (!bounds_admit_count(leaf.sizes, numbers::BigInteger::from_u64(members.size()))) {
    return Admission::Rejected;
  }
  for (const Text& name : leaf.required) {
    if (!members.contains(name->view())) return Admission::Rejected;
  }
  bool undecided = false;
  if (leaf.property_names) {
    for (const json::Member& member : members) {
      switch (key_constraint_admits(leaf.property_names, member.key.view(), context)) {
        case Admission::Rejected: return Admission::Rejected;
        case Admission::Undecided: undecided = true; break;
        case Admission::Admitted: break;
      }
    }
  }
  for (const ObjectViolation& violation : leaf.violations) {
    // Without members nothing can witness a violation, so one violation is enough to reject the
    // empty object.
    if (members.empty()) return Admission::Rejected;
    switch (object_violation_witnessed(violation, members, context)) {
      case Admission::Rejected: return Admission::Rejected;
      case Admission::Undecided: undecided = true; break;
      case Admission::Admitted: break;
    }
  }
  for (const json::Member& member : members) {
    const std::string_view name = member.key.view();
    std::vector<const PropertyEntry*> matching;
    for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
      if (expect_compiled_pattern(entry.key->view(), name, context)) matching.push_back(&entry);
    }
    const Schema* own = find_property(leaf.properties, name);
    // `additional` applies only when a member has neither a declared property nor a matching
    // pattern. With property a and pattern ^b, member a meets its own node, b1 the pattern's, and
    // c the additional one.
    if (own == nullptr && leaf.additional && matching.empty()) own = &leaf.additional;
    // No node constrains this member, so it passes and its value is not converted.
    if (own == nullptr && matching.empty()) continue;
    const CanonicalJson value = to_canonical_json(member.value);
    const auto test = [&](const Schema& node) {
      const Admission answer = node_admits_value(node, value, true, context);
      undecided = undecided || answer == Admission::Undecided;
      return answer == Admission::Rejected;
    };
    if (own != nullptr && test(*own)) return Admission::Rejected;
    // A declared property does not shield a member from the patterns: its own node and every
    // matching pattern's node must all admit it.
    for (const PropertyEntry* entry : matching) {
      if (test(entry->schema)) return Admission::Rejected;
    }
  }
  return undecided ? Admission::Undecided : Admission::Admitted;
}

// Walks with an explicit stack, so deep nesting costs heap and not call depth. A node without such
// keywords gives an empty set, not null; node_admits_value relies on that when it dereferences the
// result.
std::shared_ptr<const std::set<std::string, std::less<>>> unevaluable_string_keywords(
    const Schema& node, CanonicalContext& context) {
  if (const UnevaluableMemoEntry* hit = context.find_unevaluable(node)) return hit->names;
  auto names = std::make_shared<std::set<std::string, std::less<>>>();
  std::set<std::string, std::less<>> visited;
  std::vector<Schema> stack{node};
  const ContentMediaTypeTable& media_types = default_content_media_types();
  const ContentEncodingTable& encodings = default_content_encodings();
  while (!stack.empty()) {
    // Moved out before the pop: `current` keeps hold of the node while views into it are in use
    // and its children are pushed.
    const Schema current = std::move(stack.back());
    stack.pop_back();
    if (const auto* reference = current->as<Reference>()) {
      const std::string_view name = reference->name->view();
      // Each definition is expanded once per walk. Without this, definitions that refer to each
      // other would keep the loop running for ever.
      if (visited.contains(name)) continue;
      visited.emplace(name);
      if (Schema definition = lookup_definition(context, name)) {
        stack.push_back(std::move(definition));
      }
      continue;
    }
    if (const auto* string = current->as<String>()) {
      const StringLeaf& leaf = *string->leaf;
      for (const auto* list : {&leaf.formats, &leaf.excluded_formats}) {
        for (const StringFormat& format : *list) collect_unevaluable_format(format, *names, context);
      }
      for (const Text& name : leaf.content_media_types) {
        if (!media_types.contains(std::string(name->view()))) names->emplace(name->view());
      }
      for (const Text& name : leaf.content_encodings) {
        if (!encodings.contains(std::string(name->view()))) names->emplace(name->view());
      }
      continue;
    }
    for_each_child(*current, [&](const Schema& child) { stack.push_back(child); });
  }
  // Stored once the walk is complete, and only for the node asked about; nodes met on the way get
  // no entry from this walk.
  context.remember_unevaluable(node, names);
  return names;
}

}  // namespace kestrova::validator::canonical
