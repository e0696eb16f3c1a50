// The object node builder: normalises one object leaf into its interned node. The steps run in a
// fixed order, each on the leaf the earlier ones left: `additionalProperties` true or false, the key
// constraint brought into the string domain (and the NameFails violations it contradicts), the
// violations the leaf itself contradicts or its required names already exhibit, `additional`
// removed where patterns or a finite key constraint leave it nothing to apply to, required names
// against their properties and the key constraint, entries that cannot apply, pattern schemas folded
// into declared names, bounds implied by the rest, and the final emptiness test.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/patterns.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::BigInteger;

bool same_node(const Schema& a, const Schema& b) {
  return a.get() == b.get() || schemas_equal(a, b);
}

std::vector<Text> map_keys(const PropertyMap& map) {
  std::vector<Text> keys;
  keys.reserve(map.size());
  for (const PropertyEntry& entry : map.entries()) keys.push_back(entry.key);
  return keys;
}

bool contains_name(std::span<const Text> names, std::string_view name) {
  return std::ranges::any_of(names, [&](const Text& t) { return t->view() == name; });
}

// Whether some key of `patterns` matches `name`.
bool some_pattern_matches(const PropertyMap& patterns, std::string_view name,
                          CanonicalContext& context) {
  return std::ranges::any_of(patterns.entries(), [&](const PropertyEntry& entry) {
    return expect_compiled_pattern(entry.key->view(), name, context);
  });
}

// Keeps the entries `keep` accepts, in order; the map ends in its smallest form.
template <class Keep>
void retain_entries(PropertyMap& map, Keep keep) {
  PropertyMap kept;
  for (const PropertyEntry& entry : map.entries()) {
    if (keep(entry)) insert_property_at(kept, kept.size(), entry.key, entry.schema);
  }
  map = std::move(kept);
}

std::strong_ordering compare_count(const BigInteger& a, std::size_t b) {
  return a.compare(BigInteger::from_u64(b));
}

// Step 1: `additionalProperties` false becomes a key constraint admitting the declared names and
// the names the patterns match.
void additional_false_into_key_constraint(ObjectLeaf& leaf, CanonicalContext& context) {
  Interner& interner = context.interner;
  std::vector<Schema> names;
  names.reserve(leaf.properties.size() + leaf.pattern_properties.size());
  for (const PropertyEntry& entry : leaf.properties.entries()) {
    names.push_back(make_const_schema(interner, json::Value::string(std::string(entry.key->view()))));
  }
  for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
    StringLeaf matching;
    if (!entry.key->view().empty()) matching.patterns.push_back(entry.key);
    names.push_back(make_string_schema(std::move(matching), context));
  }
  Schema allowed = unite_all(std::move(names), context);
  leaf.property_names = leaf.property_names
                            ? intersect(std::move(leaf.property_names), std::move(allowed), context)
                            : std::move(allowed);
}

// Step 2. False when a NameFails violation cannot hold under the key constraint.
bool settle_key_constraint(ObjectLeaf& leaf, CanonicalContext& context) {
  if (!within_string_domain(*leaf.property_names)) {
    leaf.property_names = intersect(std::move(leaf.property_names),
                                    make_multi_type(context.interner, kStringBit), context);
  }
  const Schema& constraint = leaf.property_names;
  if (constraint->is<False>()) {
    leaf.sizes.maximum = tighter_maximum(leaf.sizes.maximum, BigInteger::from_u64(0));
    leaf.property_names = {};
    return true;
  }
  if (const auto* multi = constraint->as<MultiType>(); multi && multi->mask.bits() == kStringBit) {
    leaf.property_names = {};
    return true;
  }
  if (!within_string_domain(*constraint)) {
    // The intersection ran out of budget (True) or kept another kind: drop the constraint.
    context.mark_inexact();
    leaf.property_names = {};
    return true;
  }
  const std::optional<std::vector<Text>> finite = finite_key_names(constraint);
  for (const ObjectViolation& violation : leaf.violations) {
    const auto* name_fails = std::get_if<NameFails>(&violation);
    if (name_fails == nullptr) continue;
    if (same_node(name_fails->schema, constraint)) return false;
    if (finite && std::ranges::all_of(*finite, [&](const Text& name) {
          return key_constraint_admits(name_fails->schema, name->view(), context) ==
                 Admission::Admitted;
        })) {
      return false;
    }
  }
  return true;
}

// Step 5: with no room for a property besides the required ones, a violation must be exhibited by
// a required name. False when one cannot be.
bool violations_fit_required(const ObjectLeaf& leaf, CanonicalContext& context) {
  for (const ObjectViolation& violation : leaf.violations) {
    if (const auto* name_fails = std::get_if<NameFails>(&violation)) {
      if (std::ranges::all_of(leaf.required, [&](const Text& r) {
            return key_constraint_admits(name_fails->schema, r->view(), context) ==
                   Admission::Admitted;
          })) {
        return false;
      }
    } else if (const auto* undeclared = std::get_if<UndeclaredValueFails>(&violation)) {
      if (leaf.required.empty()) return false;
      if (std::ranges::all_of(leaf.required, [&](const Text& r) {
            return contains_name(undeclared->names, r->view()) ||
                   std::ranges::any_of(undeclared->patterns, [&](const Text& p) {
                     return expect_compiled_pattern(p->view(), r->view(), context);
                   });
          })) {
        return false;
      }
    } else {
      const auto& pattern_fails = std::get<PatternValueFails>(violation);
      if (std::ranges::none_of(leaf.required, [&](const Text& r) {
            return expect_compiled_pattern(pattern_fails.pattern->view(), r->view(), context);
          })) {
        return false;
      }
    }
  }
  return true;
}

// Step 6: `additional` removed where nothing is left for it to apply to.
void drop_needless_additional(ObjectLeaf& leaf, CanonicalContext& context) {
  const PropertyMap& patterns = leaf.pattern_properties;
  if (std::ranges::any_of(patterns.entries(),
                          [](const PropertyEntry& e) { return e.key->view().empty(); })) {
    leaf.additional = {};
    return;
  }
  const Schema& constraint = leaf.property_names;
  const bool finite = constraint && (constraint->is<Const>() || constraint->is<Enum>());
  if (finite &&
      values_match_patterns(value_set_members(constraint->kind()), patterns, context)) {
    leaf.additional = {};
    return;
  }
  if (const auto* string = constraint ? constraint->as<String>() : nullptr) {
    if (std::ranges::any_of(string->leaf->patterns, [&](const Text& pattern) {
          return find_property(patterns, pattern->view()) != nullptr;
        })) {
      leaf.additional = {};
      return;
    }
  }
  if (!finite) return;
  core::check_invariant(static_cast<bool>(leaf.additional),
                        "the early return proved an `additionalProperties` present");
  Schema additional = std::move(leaf.additional);
  leaf.additional = {};
  const std::optional<std::vector<Text>> names = finite_key_names(constraint);
  for (const Text& name : *names) {
    if (some_pattern_matches(patterns, name->view(), context)) continue;
    const PropertySlot slot = search_property(leaf.properties, name->view());
    if (!slot.found) insert_property_at(leaf.properties, slot.index, name, additional);
  }
}

bool unconstrained(const ObjectLeaf& leaf) {
  return !leaf.sizes.minimum && !leaf.sizes.maximum && leaf.required.empty() &&
         !leaf.property_names && leaf.properties.empty() && leaf.pattern_properties.empty() &&
         !leaf.additional && leaf.violations.empty();
}

}  // namespace

Schema make_object_schema(ObjectLeaf leaf, CanonicalContext& context) {
  Interner& interner = context.interner;

  if (leaf.additional && leaf.additional->is<True>()) {
    leaf.additional = {};
  } else if (leaf.additional && leaf.additional->is<False>()) {
    leaf.additional = {};
    additional_false_into_key_constraint(leaf, context);
  }

  if (leaf.property_names && !settle_key_constraint(leaf, context)) return shared_false(interner);

  if (leaf.additional) {
    const std::vector<Text> names = map_keys(leaf.properties);
    const std::vector<Text> patterns = map_keys(leaf.pattern_properties);
    for (const ObjectViolation& violation : leaf.violations) {
      const auto* undeclared = std::get_if<UndeclaredValueFails>(&violation);
      if (undeclared != nullptr && same_node(undeclared->additional, leaf.additional) &&
          names_equal(undeclared->names, names) && names_equal(undeclared->patterns, patterns)) {
        return shared_false(interner);
      }
    }
  }

  // A NameFails violation that a required name exhibits already says nothing more.
  std::erase_if(leaf.violations, [&](const ObjectViolation& violation) {
    const auto* name_fails = std::get_if<NameFails>(&violation);
    return name_fails != nullptr && std::ranges::any_of(leaf.required, [&](const Text& r) {
             return key_constraint_admits(name_fails->schema, r->view(), context) ==
                    Admission::Rejected;
           });
  });

  if (const auto maximum = effective_object_sizes(leaf).maximum;
      maximum && compare_count(*maximum, leaf.required.size()) != std::strong_ordering::greater &&
      !violations_fit_required(leaf, context)) {
    return shared_false(interner);
  }

  if (leaf.additional) drop_needless_additional(leaf, context);

  if (unconstrained(leaf)) return make_multi_type(interner, kObjectBit);

  if (leaf.pattern_properties.empty()) {
    // Without patterns a required name's node is its declared one, else `additional`, else True.
    // The declared keys are sorted by bytes, and so are the required names as the builders keep
    // them: one merge pass finds them (a name out of that order is searched for).
    const auto entries = leaf.properties.entries();
    std::size_t at = 0;
    for (const Text& name : leaf.required) {
      const std::string_view key = name->view();
      while (at < entries.size() && entries[at].key.get() != name.get() && entries[at].key->view() < key) ++at;
      const Schema* declared = nullptr;
      if (at < entries.size() && (entries[at].key.get() == name.get() || entries[at].key->view() == key)) {
        declared = &entries[at].schema;
      } else if (at > 0 && entries[at - 1].key->view() >= key) {
        declared = find_property(leaf.properties, key);
      }
      const Schema& node = declared != nullptr ? *declared : leaf.additional;
      if (node && node->is<False>()) return shared_false(interner);
    }
  } else {
    for (const Text& name : leaf.required) {
      if (property_schema_for(leaf, name->view(), context)->is<False>()) {
        return shared_false(interner);
      }
    }
  }
  if (leaf.property_names) {
    for (const Text& name : leaf.required) {
      if (key_constraint_admits(leaf.property_names, name->view(), context) ==
          Admission::Rejected) {
        return shared_false(interner);
      }
    }
  }

  const std::optional<std::vector<Text>> finite = finite_key_names(leaf.property_names);
  retain_entries(leaf.properties, [&](const PropertyEntry& entry) {
    if (finite && !contains_name(*finite, entry.key->view())) return false;
    if (leaf.property_names && !finite &&
        key_constraint_admits(leaf.property_names, entry.key->view(), context) ==
            Admission::Rejected) {
      return false;
    }
    return leaf.additional || !entry.schema->is<True>();
  });
  if (!leaf.additional) {
    retain_entries(leaf.pattern_properties,
                   [](const PropertyEntry& entry) { return !entry.schema->is<True>(); });
  }

  if (!leaf.pattern_properties.empty()) {
    if (finite) {
      const PropertyMap patterns = std::exchange(leaf.pattern_properties, PropertyMap{});
      for (const Text& name : *finite) {
        fold_matching_patterns(leaf.properties, patterns, name, context);
      }
    } else {
      for (const Text& name : map_keys(leaf.properties)) {
        fold_matching_patterns(leaf.properties, leaf.pattern_properties, name, context);
      }
    }
  }

  if (leaf.sizes.maximum &&
      compare_count(*leaf.sizes.maximum, leaf.required.size()) == std::strong_ordering::equal) {
    retain_entries(leaf.properties, [&](const PropertyEntry& entry) {
      return contains_name(leaf.required, entry.key->view());
    });
  }

  const std::size_t implied_minimum =
      leaf.required.empty() && !leaf.violations.empty() ? 1 : leaf.required.size();
  if (leaf.sizes.minimum &&
      compare_count(*leaf.sizes.minimum, implied_minimum) != std::strong_ordering::greater) {
    leaf.sizes.minimum.reset();
  }

  const std::optional<BigInteger> names = admissible_name_count(leaf);
  if (names && leaf.sizes.maximum &&
      leaf.sizes.maximum->compare(*names) != std::strong_ordering::less) {
    leaf.sizes.maximum.reset();
  }

  if (leaf.sizes.minimum && leaf.sizes.maximum &&
      leaf.sizes.minimum->compare(*leaf.sizes.maximum) == std::strong_ordering::greater) {
    return shared_false(interner);
  }
  if (const std::optional<BigInteger> maximum = tighter_maximum(leaf.sizes.maximum, names)) {
    if (maximum->is_zero() && !leaf.violations.empty()) return shared_false(interner);
    if (compare_count(*maximum, leaf.required.size()) == std::strong_ordering::less) {
      return shared_false(interner);
    }
    if (leaf.sizes.minimum &&
        maximum->compare(*leaf.sizes.minimum) == std::strong_ordering::less) {
      return shared_false(interner);
    }
    if (maximum->is_zero()) return make_const_schema(interner, json::Value(json::Object{}));
  }
  return intern_schema(interner, Object{std::move(leaf)});
}

}  // namespace kestrova::validator::canonical
