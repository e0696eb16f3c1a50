#include "validator/canonical/algebra/union.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/coalesce.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/leaf_intersection.h"
#include "validator/canonical/algebra/object_union.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/order.h"
#include "validator/canonical/model/references.h"
#include "validator/numbers/equality.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::JsonType;


std::uint8_t canonical_mask(std::uint8_t mask) {
  return (mask & kNumberBit) != 0 ? static_cast<std::uint8_t>(mask & ~kIntegerBit) : mask;
}

// Nodes keyed by their structural hash, equal by identity or structure.
struct NodeHash {
  std::size_t operator()(const Schema& node) const noexcept { return node->hash(); }
};
struct NodeEqual {
  bool operator()(const Schema& a, const Schema& b) const { return schemas_equal(a, b); }
};
using NodeSet = std::unordered_set<Schema, NodeHash, NodeEqual>;

struct TypedValues {
  JsonType ty;
  std::vector<CanonicalJson> values;
};

// The working collections of one union.
struct UnionParts {
  std::uint8_t mask = 0;
  std::vector<CanonicalJson> values;
  std::vector<TypedValues> groups;
  std::vector<StringLeaf> strings;
  std::vector<IntegerLeaf> integers;
  std::vector<NumberLeaf> numbers;
  std::vector<ArrayLeaf> arrays;
  std::vector<ObjectLeaf> objects;
  std::vector<Schema> opaque;

  [[nodiscard]] bool has_leaves() const {
    return !strings.empty() || !integers.empty() || !numbers.empty() || !arrays.empty() ||
           !objects.empty();
  }
};

// The steps below compare each leaf with the other leaves, values and groups, and the opaque
// branches with one another: a union of many is paid for out of the step budget, one step for every
// kPairsPerStep pairs beyond the first kFreePairs (which every union of a schema as written stays
// within). False when the budget cannot pay: the union then answers True, wider and inexact.
constexpr std::uint64_t kFreePairs = 1 << 14;
constexpr std::uint64_t kPairsPerStep = 4;

bool pay_for_pairs(const UnionParts& parts, CanonicalContext& context) {
  const std::uint64_t leaves = parts.strings.size() + parts.integers.size() + parts.numbers.size() +
                               parts.arrays.size() + parts.objects.size();
  const std::uint64_t pairs = leaves * (leaves + parts.values.size() + parts.groups.size()) +
                              parts.opaque.size() * parts.opaque.size() / 16;
  if (pairs <= kFreePairs) return true;
  return context.spend_steps((pairs - kFreePairs) / kPairsPerStep + 1);
}

bool unconstrained(const IntegerLeaf& leaf) {
  return !leaf.bounds.minimum && !leaf.bounds.maximum && leaf.multiple_of.members.empty() &&
         leaf.not_multiple_of.members.empty();
}
bool unconstrained(const NumberLeaf& leaf) {
  return !leaf.minimum && !leaf.maximum && leaf.multiple_of.members.empty() &&
         leaf.not_multiple_of.members.empty() && !leaf.excludes_integers;
}
bool unconstrained(const StringLeaf& leaf) {
  return !leaf.lengths.minimum && !leaf.lengths.maximum && leaf.patterns.empty() &&
         leaf.excluded_patterns.empty() && leaf.formats.empty() && leaf.excluded_formats.empty() &&
         leaf.content_media_types.empty() && leaf.content_encodings.empty() &&
         leaf.excluded.empty();
}
bool unconstrained(const ArrayLeaf& leaf) {
  return !leaf.lengths.minimum && !leaf.lengths.maximum &&
         leaf.distinctness == Distinctness::Unconstrained && leaf.prefix.empty() && !leaf.items &&
         leaf.contains.empty();
}
bool unconstrained(const ObjectLeaf& leaf) {
  return !leaf.sizes.minimum && !leaf.sizes.maximum && leaf.required.empty() &&
         !leaf.property_names && leaf.properties.empty() && leaf.pattern_properties.empty() &&
         !leaf.additional && leaf.violations.empty();
}

// Removes the unconstrained leaves of one list; answers whether any was removed.
template <class Leaf>
bool drop_unconstrained(std::vector<Leaf>& leaves) {
  return std::erase_if(leaves, [](const Leaf& leaf) { return unconstrained(leaf); }) > 0;
}

// The leaves built into nodes, in the order numbers, strings, integers, arrays, objects.
void append_leaf_nodes(UnionParts& parts, std::vector<Schema>& out, CanonicalContext& context) {
  for (NumberLeaf& leaf : parts.numbers) {
    out.push_back(make_number_schema(std::move(leaf), context));
  }
  for (StringLeaf& leaf : parts.strings) {
    out.push_back(make_string_schema(std::move(leaf), context));
  }
  for (IntegerLeaf& leaf : parts.integers) {
    out.push_back(make_integer_schema(std::move(leaf), context));
  }
  for (ArrayLeaf& leaf : parts.arrays) out.push_back(make_array_schema(std::move(leaf), context));
  for (ObjectLeaf& leaf : parts.objects) out.push_back(make_object_schema(std::move(leaf), context));
}

// The same-type leaf lists coalesced (object leaves are left as they are).
void coalesce_leaf_lists(UnionParts& parts) {
  coalesce_string_leaves(parts.strings);
  coalesce_integer_leaves(parts.integers);
  coalesce_number_leaves(parts.numbers);
  coalesce_array_leaves(parts.arrays);
}

// The parts turned back into nodes, their leaves coalesced, and united again (after the mask
// gained bits).
// The union itself, for unite_all (which pays for it when it lies inside another) and for its own
// rewrites (which are the same union).
Schema unite_parts(std::vector<Schema> nodes, CanonicalContext& context);

Schema rebuild_union(UnionParts parts, CanonicalContext& context) {
  Interner& interner = context.interner;
  coalesce_leaf_lists(parts);
  std::vector<Schema> nodes;
  nodes.reserve(2 + parts.groups.size() + parts.strings.size() + parts.integers.size() +
                parts.numbers.size() + parts.arrays.size() + parts.objects.size() +
                parts.opaque.size());
  if (parts.mask != 0) nodes.push_back(make_multi_type(interner, parts.mask));
  if (!parts.values.empty()) {
    nodes.push_back(make_value_set_schema(interner, std::move(parts.values)));
  }
  for (TypedValues& group : parts.groups) {
    Schema body = make_value_set_schema(interner, std::move(group.values));
    if (body->is<Const>() || body->is<Enum>()) {
      nodes.push_back(make_typed_group(interner, group.ty, std::move(body)));
    }
  }
  append_leaf_nodes(parts, nodes, context);
  for (Schema& node : parts.opaque) nodes.push_back(std::move(node));
  return unite_parts(std::move(nodes), context);
}

// Moves the value into a one-value leaf of its type when leaves of that type are present, so that
// the coalescing can join it with them; false when the value must stay a value.
bool pin_value_into_leaves(UnionParts& parts, const CanonicalJson& value,
                           CanonicalContext& context) {
  const json::Value& json = value->value();
  if (json.is_number()) {
    const std::string_view text = json.as_number().text();
    if (!parts.integers.empty() && context.draft != Draft::Draft4) {
      if (std::optional<numbers::BigInteger> n = integer_from_number_text(text)) {
        parts.integers.push_back(IntegerLeaf{Bounds{*n, *n}, {}, {}});
        return true;
      }
    }
    if (!parts.numbers.empty()) {
      const json::Number limit = parse_canonical_number(text);
      NumberLeaf leaf{BoundNumber{limit, true}, BoundNumber{limit, true}, {}, {}, false};
      const Schema node = make_number_schema(leaf, context);
      const auto* single = node->as<Const>();
      if (single != nullptr && json_values_equal(single->value, value)) {
        parts.numbers.push_back(std::move(leaf));
        return true;
      }
    }
    return false;
  }
  const auto zero = numbers::BigInteger::from_u64(0);
  if (const std::string* string = json.if_string()) {
    if (!string->empty() || parts.strings.empty()) return false;
    StringLeaf leaf;
    leaf.lengths.maximum = zero;
    parts.strings.push_back(std::move(leaf));
    return true;
  }
  if (const json::Array* array = json.if_array()) {
    if (!array->empty() || parts.arrays.empty()) return false;
    ArrayLeaf leaf;
    leaf.lengths.maximum = zero;
    parts.arrays.push_back(std::move(leaf));
    return true;
  }
  if (const json::Object* object = json.if_object()) {
    if (!object->empty() || parts.objects.empty()) return false;
    ObjectLeaf leaf;
    leaf.sizes.maximum = zero;
    parts.objects.push_back(std::move(leaf));
    return true;
  }
  return false;
}

// Moves a Const answer's value into `values`; false for any other node.
bool take_const_value(const Schema& node, std::vector<CanonicalJson>& values) {
  const auto* single = node->as<Const>();
  if (single == nullptr) return false;
  values.push_back(single->value);
  return true;
}

// Whether the leaf surely admits the array of `elements`: lengths, distinctness, contains and every
// position, with nothing left undecided.
bool array_leaf_admits_surely(const ArrayLeaf& leaf, std::span<const CanonicalJson> elements,
                              const numbers::BigInteger& count, CanonicalContext& context) {
  if (!bounds_admit_count(leaf.lengths, count)) return false;
  if (!values_meet_distinctness(leaf.distinctness, elements)) return false;
  if (values_meet_contains(leaf.contains, elements, true, context) != Admission::Admitted) {
    return false;
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Schema& position = i < leaf.prefix.size() ? leaf.prefix[i] : leaf.items;
    if (position &&
        node_admits_value(position, elements[i], true, context) != Admission::Admitted) {
      return false;
    }
  }
  return true;
}

// Whether the value is needed next to the leaves: no leaf of its type admits it surely.
bool value_needed_in_union(const UnionParts& parts,
                           std::span<const CompiledStringPatterns> string_patterns,
                           const CanonicalJson& value, CanonicalContext& context) {
  const json::Value& json = value->value();
  if (json.is_number()) {
    for (const NumberLeaf& leaf : parts.numbers) {
      if (value_fits_number_leaf(leaf, value)) return false;
    }
    if (context.draft != Draft::Draft4) {
      for (const IntegerLeaf& leaf : parts.integers) {
        if (integer_leaf_admits(leaf, value)) return false;
      }
    }
    return true;
  }
  if (const std::string* text = json.if_string()) {
    for (std::size_t i = 0; i < parts.strings.size(); ++i) {
      if (value_fits_string_leaf(parts.strings[i], string_patterns[i], *text, true, context) ==
          Admission::Admitted) {
        return false;
      }
    }
    return true;
  }
  if (const json::Array* array = json.if_array()) {
    std::vector<CanonicalJson> elements;
    elements.reserve(array->size());
    for (const json::Value& element : *array) elements.push_back(to_canonical_json(element));
    const auto count = numbers::BigInteger::from_u64(elements.size());
    for (const ArrayLeaf& leaf : parts.arrays) {
      if (array_leaf_admits_surely(leaf, elements, count, context)) return false;
    }
    return true;
  }
  if (const json::Object* object = json.if_object()) {
    for (const ObjectLeaf& leaf : parts.objects) {
      if (object_leaf_admits_value(leaf, *object, context) == Admission::Admitted) return false;
    }
  }
  return true;
}

// The AllOf members lose the branches whose negation is a member; answers whether any changed.
bool drop_negated_conjuncts(std::vector<Schema>& result, CanonicalContext& context) {
  NodeSet negated;
  for (const Schema& node : result) {
    if (const auto* n = node->as<Not>()) negated.insert(n->body);
  }
  if (negated.empty()) return false;
  bool changed = false;
  for (Schema& node : result) {
    const auto* all = node->as<AllOf>();
    if (all == nullptr) continue;
    std::vector<Schema> kept;
    for (const Schema& branch : all->branches.elements()) {
      if (!negated.contains(branch)) kept.push_back(branch);
    }
    if (kept.empty() || kept.size() == all->branches.size()) continue;
    node = kept.size() == 1
               ? std::move(kept.front())
               : intern_schema(context.interner, AllOf{Branches<Schema>(std::move(kept))});
    changed = true;
  }
  return changed;
}

// `e` implies `f`, judged by a trial intersection that must stay exact.
bool implies(const Schema& e, const Schema& f, CanonicalContext& context) {
  const bool saved = context.inexact;
  context.inexact = false;
  const Schema meet = intersect(e, f, context);
  const bool exact = !context.inexact && context.intersection_budget > 0;
  context.inexact = saved;
  return exact && schemas_equal(meet, e);
}

std::span<const Schema> conjuncts(const Schema& node) {
  if (const auto* all = node->as<AllOf>()) return all->branches.elements();
  return {&node, 1};
}

// The object node of `leaf` with the property `name` set to `node`.
Schema with_property(const ObjectLeaf& leaf, const Text& name, Schema node,
                     CanonicalContext& context) {
  ObjectLeaf changed = leaf;
  (void)upsert_property(changed.properties, name, std::move(node));
  return make_object_schema(std::move(changed), context);
}

Schema intersect_list(std::span<const Schema> nodes, CanonicalContext& context) {
  Schema meet = shared_true(context.interner);
  for (const Schema& node : nodes) meet = intersect(std::move(meet), node, context);
  return meet;
}

}  // namespace

bool alternative_is_covered(std::span<const Schema> members, std::size_t f, std::size_t m,
                            const Text& name, const Schema& alternative,
                            CanonicalContext& context) {
  core::check_invariant(f < members.size(), "member index inside the union");
  std::vector<Schema> branches(conjuncts(members[f]).begin(), conjuncts(members[f]).end());
  core::check_invariant(m < branches.size(), "branch index inside the member");
  const auto* object = branches[m]->as<Object>();
  if (object == nullptr) return false;
  branches[m] = with_property(*object->leaf, name, alternative, context);
  const Schema meet = intersect_list(branches, context);
  const bool saved = context.inexact;
  context.inexact = false;
  bool covered = false;
  for (std::size_t j = 0; j < members.size() && !covered; ++j) {
    if (j != f) covered = schemas_equal(intersect(meet, members[j], context), meet);
  }
  covered = covered && !context.inexact && context.intersection_budget > 0;
  context.inexact = saved;
  return covered;
}

void prune_conjunction_alternatives(std::vector<Schema>& members, CanonicalContext& context) {
  for (std::size_t f = 0; f < members.size(); ++f) {
    const auto* all = members[f]->as<AllOf>();
    if (all == nullptr) continue;
    std::vector<Schema> branches = all->branches.to_vector();
    bool changed = false;
    for (std::size_t m = 0; m < branches.size(); ++m) {
      const auto* object = branches[m]->as<Object>();
      if (object == nullptr) continue;
      for (const PropertyEntry& entry : object->leaf->properties.entries()) {
        const auto* any = entry.schema->as<AnyOf>();
        if (any == nullptr) continue;
        std::vector<Schema> kept;
        for (const Schema& alternative : any->branches.elements()) {
          if (!alternative_is_covered(members, f, m, entry.key, alternative, context)) {
            kept.push_back(alternative);
          }
        }
        if (kept.size() == any->branches.size()) continue;
        Schema narrowed = unite_all(std::move(kept), context);
        branches[m] = with_property(*object->leaf, entry.key, std::move(narrowed), context);
        changed = true;
        break;
      }
    }
    if (changed) members[f] = intersect_list(branches, context);
  }
}

std::uint8_t value_type_bit(const CanonicalJson& value) {
  const json::Value& json = value->value();
  switch (json.kind()) {
    case json::Kind::Null: return kNullBit;
    case json::Kind::Bool: return kBooleanBit;
    case json::Kind::Number:
      return numbers::number_text_is_integral(json.number_text()) ? kIntegerBit : kNumberBit;
    case json::Kind::String: return kStringBit;
    case json::Kind::Array: return kArrayBit;
    case json::Kind::Object: return kObjectBit;
  }
  return 0;
}

std::vector<Schema> branches_from_list(std::vector<Schema> nodes) {
  if (nodes.size() > 1) {
    sort_schemas(nodes);
    const auto equal = [](const Schema& a, const Schema& b) { return schemas_equal(a, b); };
    nodes.erase(std::unique(nodes.begin(), nodes.end(), equal), nodes.end());
  }
  return nodes;
}

bool integer_group_needed(std::span<const NumberLeaf> numbers, JsonType ty,
                          std::span<const CanonicalJson> values) {
  if (ty != JsonType::Integer) return true;
  if (values.empty()) return false;
  if (numbers.empty()) return true;
  return !std::ranges::all_of(values, [&](const CanonicalJson& value) {
    return std::ranges::any_of(
        numbers, [&](const NumberLeaf& leaf) { return value_fits_number_leaf(leaf, value); });
  });
}

std::vector<CanonicalJson> values_outside_mask(std::span<const CanonicalJson> values,
                                               std::uint8_t mask) {
  std::vector<CanonicalJson> outside;
  for (const CanonicalJson& value : values) {
    const std::uint8_t bit = value_type_bit(value);
    if ((bit == kNullBit || bit == kBooleanBit) && (mask & bit) != 0) continue;
    outside.push_back(value);
  }
  return outside;
}

bool reaches_undefined_reference(const Schema& node, CanonicalContext& context) {
  if (const std::optional<bool> known = context.find_undefined_reference(node)) return *known;
  std::set<std::string, std::less<>> visited;
  std::vector<Schema> entered;
  std::vector<Schema> stack{node};
  std::vector<ReferenceEdge> edges;
  while (!stack.empty()) {
    const Schema current = std::move(stack.back());
    stack.pop_back();
    // Every reference under this node (itself included), in walk order; the walk keeps its own
    // stack, and each definition is entered once.
    edges.clear();
    visit_references(current, false, edges);
    for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
      const std::string_view name = it->target->view();
      if (visited.contains(name)) continue;
      Schema definition = lookup_definition(context, name);
      if (!definition) {
        context.remember_undefined_reference(node, true);
        return true;
      }
      visited.emplace(name);
      if (const std::optional<bool> known = context.find_undefined_reference(definition)) {
        if (*known) {
          context.remember_undefined_reference(node, true);
          return true;
        }
        continue;
      }
      entered.push_back(definition);
      stack.push_back(std::move(definition));
    }
  }
  // Nothing undefined is reachable from any definition the walk entered either.
  context.remember_undefined_reference(node, false);
  for (const Schema& definition : entered) context.remember_undefined_reference(definition, false);
  return false;
}

bool node_rejects_value(const Schema& node, const json::Value& value, CanonicalContext& context) {
  if (reaches_undefined_reference(node, context)) return false;
  return intersect(node, make_const_schema(context.interner, value), context)->is<False>();
}

bool has_negated_member(std::span<const Schema> members) {
  if (std::ranges::none_of(members, [](const Schema& m) { return m->is<Not>(); })) return false;
  NodeSet set(members.begin(), members.end());
  return std::ranges::any_of(members, [&](const Schema& member) {
    const auto* negated = member->as<Not>();
    return negated != nullptr && set.contains(negated->body);
  });
}

void drop_absorbed_conjunctions(std::vector<Schema>& members) {
  if (std::ranges::none_of(members, [](const Schema& m) { return m->is<AllOf>(); })) return;
  const NodeSet set(members.begin(), members.end());
  std::erase_if(members, [&](const Schema& member) {
    const auto* all = member->as<AllOf>();
    if (all == nullptr) return false;
    return std::ranges::any_of(all->branches.elements(),
                               [&](const Schema& branch) { return set.contains(branch); });
  });
}

void drop_subsumed_conjunctions(std::vector<Schema>& members, CanonicalContext& context) {
  if (std::ranges::none_of(members, [](const Schema& m) { return m->is<AllOf>(); })) return;
  std::size_t b = 0;
  while (b < members.size()) {
    const auto* all = members[b]->as<AllOf>();
    bool removed = false;
    if (all != nullptr) {
      const auto branches = all->branches.elements();
      for (std::size_t d = 0; d < members.size() && !removed; ++d) {
        if (d == b) continue;
        const bool covered = std::ranges::all_of(conjuncts(members[d]), [&](const Schema& f) {
          return std::ranges::any_of(branches, [&](const Schema& e) {
            return schemas_equal(e, f) || implies(e, f, context);
          });
        });
        if (covered) {
          members.erase(members.begin() + static_cast<std::ptrdiff_t>(b));
          removed = true;
        }
      }
    }
    if (!removed) ++b;
  }
}

namespace {

// The steps of unite_all, in the order it takes them.

// Sorts the members into the parts, flattening nested unions (the input list is the work stack):
// False members go, opaque members are kept once, typed groups of one type are joined. False when
// a member is True and so is the union.
bool collect_parts(std::vector<Schema> nodes, UnionParts& parts) {
  while (!nodes.empty()) {
    Schema node = std::move(nodes.back());
    nodes.pop_back();
    if (node->is<True>()) return false;
    if (node->is<False>()) continue;
    if (node->is<Raw>()) raise_raw_in_combinator();
    if (const auto* any = node->as<AnyOf>()) {
      for (const Schema& branch : any->branches.elements()) nodes.push_back(branch);
      continue;
    }
    if (node->is<Not>() || node->is<AllOf>() || node->is<OneOf>() || node->is<Reference>()) {
      if (std::ranges::none_of(parts.opaque,
                               [&](const Schema& kept) { return schemas_equal(kept, node); })) {
        parts.opaque.push_back(std::move(node));
      }
      continue;
    }
    if (const auto* group = node->as<TypedGroup>()) {
      std::vector<CanonicalJson> values = value_set_members(group->body->kind());
      auto entry = std::ranges::find(parts.groups, group->ty, &TypedValues::ty);
      if (entry == parts.groups.end()) {
        parts.groups.push_back({group->ty, std::move(values)});
      } else {
        entry->values.insert(entry->values.end(), values.begin(), values.end());
      }
      continue;
    }
    if (const auto* multi = node->as<MultiType>()) {
      parts.mask = canonical_mask(parts.mask | multi->mask.bits());
      continue;
    }
    if (const auto* single = node->as<Const>()) {
      parts.values.push_back(single->value);
      continue;
    }
    if (const auto* set = node->as<Enum>()) {
      for (const CanonicalJson& value : set->values.elements()) parts.values.push_back(value);
      continue;
    }
    SchemaKind kind = take_schema_kind(std::move(node));
    if (auto* string = std::get_if<String>(&kind)) {
      parts.strings.push_back(std::move(*string->leaf));
    } else if (auto* integer = std::get_if<Integer>(&kind)) {
      parts.integers.push_back(std::move(*integer->leaf));
    } else if (auto* number = std::get_if<Number>(&kind)) {
      parts.numbers.push_back(std::move(*number->leaf));
    } else if (auto* array = std::get_if<Array>(&kind)) {
      parts.arrays.push_back(std::move(*array->leaf));
    } else if (auto* object = std::get_if<Object>(&kind)) {
      parts.objects.push_back(std::move(*object->leaf));
    }
  }
  return true;
}

// The values, typed groups and leaves of the types the mask admits go (integers stay values beside
// a mask without "number" from draft 6 on).
void absorb_by_mask(UnionParts& parts, const CanonicalContext& context) {
  const std::uint8_t covered = widened_mask(parts.mask);
  std::erase_if(parts.values, [&](const CanonicalJson& value) {
    const std::uint8_t bit = value_type_bit(value);
    if ((covered & bit) == 0) return false;
    if (bit == kIntegerBit && (parts.mask & kNumberBit) == 0) return context.draft != Draft::Draft4;
    return true;
  });
  std::erase_if(parts.groups, [&](const TypedValues& group) {
    return (covered & static_cast<std::uint8_t>(group.ty)) != 0;
  });
  if ((parts.mask & kStringBit) != 0) parts.strings.clear();
  if ((covered & kIntegerBit) != 0) parts.integers.clear();
  if ((parts.mask & kNumberBit) != 0) parts.numbers.clear();
  if ((parts.mask & kArrayBit) != 0) parts.arrays.clear();
  if ((parts.mask & kObjectBit) != 0) parts.objects.clear();
}

// The values that can join leaves of their type move into one-value leaves.
void pin_values_into_leaves(UnionParts& parts, CanonicalContext& context) {
  if (!parts.has_leaves()) return;
  std::erase_if(parts.values, [&](const CanonicalJson& value) {
    return pin_value_into_leaves(parts, value, context);
  });
}

// The integer groups whose every value an integer leaf admits go.
void drop_integer_groups_in_leaves(UnionParts& parts) {
  coalesce_integer_leaves(parts.integers);
  if (parts.integers.empty()) return;
  std::erase_if(parts.groups, [&](const TypedValues& group) {
    if (group.ty != JsonType::Integer) return false;
    return std::ranges::all_of(group.values, [&](const CanonicalJson& value) {
      return std::ranges::any_of(parts.integers, [&](const IntegerLeaf& leaf) {
        return integer_leaf_admits(leaf, value);
      });
    });
  });
}

// The leaves coalesced, and the unconstrained ones dropped: answers the type bits they stood for.
std::uint8_t drop_unconstrained_leaves(UnionParts& parts) {
  coalesce_leaf_lists(parts);
  std::uint8_t gained = 0;
  if (drop_unconstrained(parts.integers)) gained |= kIntegerBit;
  if (drop_unconstrained(parts.numbers)) gained |= kNumberBit;
  if (drop_unconstrained(parts.strings)) gained |= kStringBit;
  if (drop_unconstrained(parts.arrays)) gained |= kArrayBit;
  if (drop_unconstrained(parts.objects)) gained |= kObjectBit;
  return gained;
}

// The integer leaves and integer groups that the number leaves cover go.
void drop_integers_under_numbers(UnionParts& parts, CanonicalContext& context) {
  if (parts.numbers.empty()) return;
  coalesce_number_leaves(parts.numbers);
  coalesce_integer_leaves(parts.integers);
  std::erase_if(parts.integers, [&](const IntegerLeaf& leaf) {
    return !no_number_leaf_covers(parts.numbers, leaf, context);
  });
  std::erase_if(parts.groups, [&](const TypedValues& group) {
    return !integer_group_needed(parts.numbers, group.ty, group.values);
  });
}

// The leaves that admit a single value become that value.
void single_value_leaves_to_values(UnionParts& parts, CanonicalContext& context) {
  coalesce_leaf_lists(parts);
  std::erase_if(parts.numbers, [&](const NumberLeaf& leaf) {
    if (!leaf.minimum || !leaf.maximum || !leaf.minimum->inclusive || !leaf.maximum->inclusive ||
        leaf.minimum->limit.text() != leaf.maximum->limit.text()) {
      return false;
    }
    return take_const_value(make_number_schema(leaf, context), parts.values);
  });
  std::erase_if(parts.integers, [&](const IntegerLeaf& leaf) {
    if (!leaf.bounds.minimum || !leaf.bounds.maximum ||
        !(*leaf.bounds.minimum == *leaf.bounds.maximum)) {
      return false;
    }
    return take_const_value(make_integer_schema(leaf, context), parts.values);
  });
  std::erase_if(parts.strings, [&](const StringLeaf& leaf) {
    if (!leaf.lengths.maximum || !leaf.lengths.maximum->is_zero()) return false;
    return take_const_value(make_string_schema(leaf, context), parts.values);
  });
  std::erase_if(parts.arrays, [&](const ArrayLeaf& leaf) {
    if (!leaf.lengths.maximum || !leaf.lengths.maximum->is_zero()) return false;
    return take_const_value(make_array_schema(leaf, context), parts.values);
  });
  std::erase_if(parts.objects, [&](const ObjectLeaf& leaf) {
    const Bounds sizes = effective_object_sizes(leaf);
    if (!sizes.maximum || !sizes.maximum->is_zero()) return false;
    return take_const_value(make_object_schema(leaf, context), parts.values);
  });
}

// The values that a leaf of their type surely admits go.
void drop_values_in_leaves(UnionParts& parts, CanonicalContext& context) {
  if (parts.values.empty() || !parts.has_leaves()) return;
  std::vector<CompiledStringPatterns> patterns;
  patterns.reserve(parts.strings.size());
  for (const StringLeaf& leaf : parts.strings) {
    patterns.push_back(compile_string_patterns(leaf, context));
  }
  std::erase_if(parts.values, [&](const CanonicalJson& value) {
    return !value_needed_in_union(parts, patterns, value, context);
  });
}

// The values as one value-set node, settled against the mask: values that complete a type (null,
// both booleans) join the mask, and a mask of null and boolean alone becomes values. Nothing when
// the mask gained bits, and the parts must be united again.
std::optional<Schema> settle_values_and_mask(UnionParts& parts, Interner& interner) {
  Schema values = make_value_set_schema(interner, parts.values);
  if (const auto* multi = values->as<MultiType>()) {
    parts.mask = canonical_mask(parts.mask | multi->mask.bits());
    parts.values.clear();
    return std::nullopt;
  }
  if (values->is<False>() || parts.mask == 0) return values;
  std::uint8_t joined = parts.mask;
  bool has_false = false;
  bool has_true = false;
  for (const CanonicalJson& value : parts.values) {
    const json::Value& json = value->value();
    if (json.is_null()) joined |= kNullBit;
    if (json.is_bool()) (json.as_bool() ? has_true : has_false) = true;
  }
  if (has_false && has_true) joined |= kBooleanBit;
  if (joined != parts.mask) {
    parts.values = values_outside_mask(parts.values, joined);
    parts.mask = canonical_mask(joined);
    return std::nullopt;
  }
  if (parts.mask <= (kNullBit | kBooleanBit)) {
    if ((parts.mask & kNullBit) != 0) {
      parts.values.push_back(to_canonical_json(json::Value::null()));
    }
    if ((parts.mask & kBooleanBit) != 0) {
      parts.values.push_back(to_canonical_json(json::Value::boolean(false)));
      parts.values.push_back(to_canonical_json(json::Value::boolean(true)));
    }
    parts.mask = 0;
    values = make_value_set_schema(interner, parts.values);
  }
  return values;
}

// The members of the union: the mask, the typed groups that add values beside `values`, the
// leaves, the opaque nodes and then the values.
std::vector<Schema> union_members(UnionParts& parts, Schema values, CanonicalContext& context) {
  Interner& interner = context.interner;
  std::vector<Schema> result;
  if (parts.mask != 0) result.push_back(make_multi_type(interner, parts.mask));
  const std::vector<CanonicalJson> value_list = values->is<False>() || parts.groups.empty()
                                                    ? std::vector<CanonicalJson>{}
                                                    : value_set_members(values->kind());
  for (TypedValues& group : parts.groups) {
    Schema body = make_value_set_schema(interner, std::move(group.values));
    if (!body->is<Const>() && !body->is<Enum>()) continue;
    const std::vector<CanonicalJson> members = value_set_members(body->kind());
    if (std::ranges::all_of(members, [&](const CanonicalJson& v) {
          return sorted_values_contain(value_list, v);
        })) {
      continue;
    }
    result.push_back(make_typed_group(interner, group.ty, std::move(body)));
  }
  append_leaf_nodes(parts, result, context);
  for (Schema& node : branches_from_list(std::move(parts.opaque))) {
    result.push_back(std::move(node));
  }
  if (!values->is<False>()) result.push_back(std::move(values));
  return result;
}

// The conjunctions that another member absorbs or subsumes go, and their alternatives that other
// members cover.
void simplify_conjunctions(std::vector<Schema>& members, CanonicalContext& context) {
  drop_absorbed_conjunctions(members);
  drop_subsumed_conjunctions(members, context);
  prune_conjunction_alternatives(members, context);
}

// The one node of the final members: False for none, the member itself for one, else their AnyOf.
Schema union_node(std::vector<Schema> members, Interner& interner) {
  remove_false_branches(members);
  members = branches_from_list(std::move(members));
  if (members.empty()) return shared_false(interner);
  if (members.size() == 1) return std::move(members.front());
  return intern_schema(interner, AnyOf{Branches<Schema>(std::move(members))});
}

// Marks a union under way for the unions inside it.
class UnionInProgress {
 public:
  explicit UnionInProgress(CanonicalContext& context) noexcept : context_(context) { ++context.unions_in_progress; }
  UnionInProgress(const UnionInProgress&) = delete;
  UnionInProgress& operator=(const UnionInProgress&) = delete;
  ~UnionInProgress() { --context_.unions_in_progress; }

 private:
  CanonicalContext& context_;
};

}  // namespace

// A union inside another one (the object step unites the property schemas of the leaves it merges,
// its proofs intersect, and their intersections unite again, as deep as the schemas' references
// lead) is a step of the outer one: it pays one unit of the step budget, and once the budget is
// spent it answers True, inexact, so that a spent budget ends the outer union too. The outermost
// union pays only for its pairs (pay_for_pairs).
Schema unite_all(std::vector<Schema> nodes, CanonicalContext& context) {
  if (context.unions_in_progress != 0 && nodes.size() > 1 && !context.spend_intersection()) {
    return shared_true(context.interner);
  }
  const UnionInProgress in_progress(context);
  return unite_parts(std::move(nodes), context);
}

namespace {

Schema unite_parts(std::vector<Schema> nodes, CanonicalContext& context) {
  Interner& interner = context.interner;
  UnionParts parts;
  if (!collect_parts(std::move(nodes), parts)) return shared_true(interner);
  if (widened_mask(parts.mask) == kAllTypes) return shared_true(interner);
  if (!pay_for_pairs(parts, context)) return shared_true(interner);
  absorb_by_mask(parts, context);
  pin_values_into_leaves(parts, context);
  drop_integer_groups_in_leaves(parts);
  unite_object_leaves(parts.objects, context);
  if (const std::uint8_t gained = drop_unconstrained_leaves(parts); gained != 0) {
    const std::uint8_t mask = canonical_mask(parts.mask | gained);
    if (mask != parts.mask) {
      parts.mask = mask;
      return rebuild_union(std::move(parts), context);
    }
  }
  drop_integers_under_numbers(parts, context);
  single_value_leaves_to_values(parts, context);
  drop_values_in_leaves(parts, context);
  std::optional<Schema> values = settle_values_and_mask(parts, interner);
  if (!values) return rebuild_union(std::move(parts), context);
  std::vector<Schema> members = union_members(parts, std::move(*values), context);
  // A conjunction that loses branches, or a member beside its negation, changes the union.
  if (drop_negated_conjuncts(members, context)) return unite_parts(std::move(members), context);
  if (has_negated_member(members)) return shared_true(interner);
  simplify_conjunctions(members, context);
  if (std::ranges::any_of(members, [](const Schema& n) { return n->is<AnyOf>() || n->is<True>(); })) {
    return unite_parts(std::move(members), context);
  }
  return union_node(std::move(members), interner);
}

}  // namespace

}  // namespace kestrova::validator::canonical
