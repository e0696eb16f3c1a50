/*
 * Ranks canonical schema nodes by structure, giving a strong ordering that depends on content; a
 * shared address is just a shortcut to "equal". A comparison enters through compare_schemas,
 * settles on the node kinds first, and for two nodes of one kind goes to that kind's
 * field-by-field comparison. The first field that differs decides, so the sequence of the tests in
 * each function is itself part of the order. Child schemas lead back into compare_nodes, so the
 * recursion follows the nesting of the schemas. Nothing is kept between calls.
 */
#include "validator/canonical/model/order.h"

#include <algorithm>

namespace kestrova::validator::canonical {

namespace {

using std::strong_ordering;

// Declared ahead because the list, facet and leaf helpers below recurse into child schemas before
// the definition can appear.
strong_ordering compare_nodes(const Schema& a, const Schema& b);

strong_ordering compare_optional_nodes(const Schema& a, const Schema& b) {
  // An absent schema sorts before a present one, since false orders before true. Past this line
  // both are present or both absent, so testing a alone is enough.
  if (static_cast<bool>(a) != static_cast<bool>(b)) return static_cast<bool>(a) <=> static_cast<bool>(b);
  return a ? compare_nodes(a, b) : strong_ordering::equal;
}

strong_ordering compare_text(const Text& a, const Text& b) {
  // Shared text is settled without reading characters, and two null handles count as equal. One
  // null handle against a real one would be dereferenced on the next line, so callers must not
  // pass that pair.
  if (a.get() == b.get()) return strong_ordering::equal;
  return a->view() <=> b->view();
}

// Lexicographic order: the first unequal pair decides, and length counts only when the shorter
// list is a prefix of the longer. So [1, 3] comes after [1, 2, 9] because 3 > 2 at index 1, while
// [1, 2] comes before [1, 2, 9]. Elements are paired by position, so the same elements in another
// sequence are a different list.
template <class T, class Compare>
strong_ordering compare_lists(std::span<const T> a, std::span<const T> b, Compare compare) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const strong_ordering order = compare(a[i], b[i]); order != 0) return order;
  }
  return a.size() <=> b.size();
}

strong_ordering compare_texts(std::span<const Text> a, std::span<const Text> b) {
  return compare_lists(a, b, compare_text);
}

strong_ordering compare_node_lists(std::span<const Schema> a, std::span<const Schema> b) {
  return compare_lists(a, b, compare_nodes);
}

strong_ordering compare_rationals(const std::vector<BoundRational>& a,
                                  const std::vector<BoundRational>& b) {
  return compare_lists(std::span<const BoundRational>(a), std::span<const BoundRational>(b),
                       compare_bound_rationals);
}

// An absent limit comes first at either end of a range. A missing maximum therefore sorts before a
// maximum of 5 although it admits more numbers; the result says nothing about which range is
// wider.
strong_ordering compare_optional_number_bounds(const std::optional<BoundNumber>& a,
                                               const std::optional<BoundNumber>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
  return a ? compare_number_texts(*a, *b) : strong_ordering::equal;
}

strong_ordering compare_facets(const ContainsFacet& a, const ContainsFacet& b) {
  if (const auto order = compare_nodes(a.schema, b.schema); order != 0) return order;
  if (const auto order = compare_optional_big_integers(a.minimum, b.minimum); order != 0) {
    return order;
  }
  return compare_optional_big_integers(a.maximum, b.maximum);
}

// A field added to StringLeaf needs its own test here, or two leaves differing only in that field
// compare as equal.
strong_ordering compare_string_leaves(const StringLeaf& a, const StringLeaf& b) {
  const auto formats = [](const std::vector<StringFormat>& x, const std::vector<StringFormat>& y) {
    return compare_lists(std::span<const StringFormat>(x), std::span<const StringFormat>(y),
                         compare_formats);
  };
  if (auto o = compare_cardinality_bounds(a.lengths, b.lengths); o != 0) return o;
  if (auto o = compare_texts(a.patterns, b.patterns); o != 0) return o;
  if (auto o = compare_texts(a.excluded_patterns, b.excluded_patterns); o != 0) return o;
  if (auto o = formats(a.formats, b.formats); o != 0) return o;
  if (auto o = formats(a.excluded_formats, b.excluded_formats); o != 0) return o;
  if (auto o = compare_texts(a.content_media_types, b.content_media_types); o != 0) return o;
  if (auto o = compare_texts(a.content_encodings, b.content_encodings); o != 0) return o;
  return compare_texts(a.excluded, b.excluded);
}

strong_ordering compare_integer_leaves(const IntegerLeaf& a, const IntegerLeaf& b) {
  if (auto o = compare_optional_big_integers(a.bounds.minimum, b.bounds.minimum); o != 0) return o;
  if (auto o = compare_optional_big_integers(a.bounds.maximum, b.bounds.maximum); o != 0) return o;
  // Reading the folded list makes equivalent spellings equal: divisors written as 2 and 3 fold to
  // 6, the same as a single 6, so the two leaves tie here.
  if (auto o = compare_rationals(a.multiple_of.folded, b.multiple_of.folded); o != 0) return o;
  // Excluded divisors have no folded form; their members are already sorted and reduced, so they
  // can be compared directly.
  return compare_rationals(a.not_multiple_of.members, b.not_multiple_of.members);
}

strong_ordering compare_number_leaves(const NumberLeaf& a, const NumberLeaf& b) {
  if (auto o = compare_optional_number_bounds(a.minimum, b.minimum); o != 0) return o;
  if (auto o = compare_optional_number_bounds(a.maximum, b.maximum); o != 0) return o;
  if (auto o = compare_rationals(a.multiple_of.folded, b.multiple_of.folded); o != 0) return o;
  if (auto o = compare_rationals(a.not_multiple_of.members, b.not_multiple_of.members); o != 0) {
    return o;
  }
  // Leaves alike in all the tests above are split by this flag, with false before true.
  return a.excludes_integers <=> b.excludes_integers;
}

strong_ordering compare_array_leaves(const ArrayLeaf& a, const ArrayLeaf& b) {
  if (auto o = compare_cardinality_bounds(a.lengths, b.lengths); o != 0) return o;
  if (auto o = a.distinctness <=> b.distinctness; o != 0) return o;
  if (auto o = compare_node_lists(a.prefix, b.prefix); o != 0) return o;
  if (auto o = compare_optional_nodes(a.items, b.items); o != 0) return o;
  return compare_lists(std::span<const ContainsFacet>(a.contains),
                       std::span<const ContainsFacet>(b.contains), compare_facets);
}

// Kept apart from the size bounds so that the full object order and the one that ignores sizes
// share the same field tests and cannot drift apart.
strong_ordering compare_object_fields(const ObjectLeaf& a, const ObjectLeaf& b) {
  if (auto o = compare_texts(a.required, b.required); o != 0) return o;
  if (auto o = compare_optional_nodes(a.property_names, b.property_names); o != 0) return o;
  if (auto o = compare_property_maps(a.properties, b.properties); o != 0) return o;
  if (auto o = compare_property_maps(a.pattern_properties, b.pattern_properties); o != 0) return o;
  if (auto o = compare_optional_nodes(a.additional, b.additional); o != 0) return o;
  return compare_lists(std::span<const ObjectViolation>(a.violations),
                       std::span<const ObjectViolation>(b.violations), compare_object_violations);
}

strong_ordering compare_object_leaves(const ObjectLeaf& a, const ObjectLeaf& b) {
  if (auto o = compare_cardinality_bounds(a.sizes, b.sizes); o != 0) return o;
  return compare_object_fields(a, b);
}

strong_ordering compare_values(std::span<const CanonicalJson> a, std::span<const CanonicalJson> b) {
  return compare_lists(a, b, [](const CanonicalJson& x, const CanonicalJson& y) {
    return compare_canonical_json(x, y);
  });
}

// Two different pointers must both be non-null, as they are dereferenced at once. The pointers are
// borrowed, so the callers' Schema handles have to outlive the call.
strong_ordering compare_data(const SchemaData* a, const SchemaData* b) {
  // TypedGroup and Not continue with their bodies in this loop instead of a nested call.
  while (true) {
    // Tested again on each round, so two distinct wrappers around one shared body stop here
    // without walking it.
    if (a == b) return strong_ordering::equal;
    const SchemaKind& x = a->kind();
    const SchemaKind& y = b->kind();
    // Across kinds, the position of the alternative in SchemaKind decides, so reordering that
    // variant changes the order of schemas. Past this line both nodes hold the same alternative,
    // which is why the std::get calls on y below cannot throw.
    if (x.index() != y.index()) return x.index() <=> y.index();
    if (const auto* group = std::get_if<TypedGroup>(&x)) {
      const auto& other = std::get<TypedGroup>(y);
      if (auto o = static_cast<std::uint8_t>(group->ty) <=> static_cast<std::uint8_t>(other.ty);
          o != 0) {
        return o;
      }
      // Both group and other refer into the nodes rather than to the local pointers, so moving a
      // on first leaves other.body readable.
      a = group->body.get();
      b = other.body.get();
      continue;
    }
    if (const auto* negation = std::get_if<Not>(&x)) {
      a = negation->body.get();
      b = std::get<Not>(y).body.get();
      continue;
    }
    // Only x is visited; the matching alternative of y is fetched by the same type, relying on the
    // index test above.
    return std::visit(
        [&]<class K>(const K& l) -> strong_ordering {
          const K& r = std::get<K>(y);
          if constexpr (std::is_same_v<K, MultiType>) {
            // Masks are ordered by their bits as a value, not by how many are set: 0b011 (3) comes
            // before 0b100 (4).
            return l.mask.bits() <=> r.mask.bits();
          } else if constexpr (std::is_same_v<K, String>) {
            return compare_string_leaves(*l.leaf, *r.leaf);
          } else if constexpr (std::is_same_v<K, Integer>) {
            return compare_integer_leaves(*l.leaf, *r.leaf);
          } else if constexpr (std::is_same_v<K, Number>) {
            return compare_number_leaves(*l.leaf, *r.leaf);
          } else if constexpr (std::is_same_v<K, Array>) {
            return compare_array_leaves(*l.leaf, *r.leaf);
          } else if constexpr (std::is_same_v<K, Object>) {
            return compare_object_leaves(*l.leaf, *r.leaf);
          } else if constexpr (std::is_same_v<K, Const>) {
            return compare_canonical_json(l.value, r.value);
          } else if constexpr (std::is_same_v<K, Enum>) {
            return compare_values(l.values.elements(), r.values.elements());
          } else if constexpr (std::is_same_v<K, AllOf> || std::is_same_v<K, AnyOf>) {
            // Branches are compared in stored sequence, so two nodes with the same branches
            // arranged differently are unequal here.
            return compare_node_lists(l.branches.elements(), r.branches.elements());
          } else if constexpr (std::is_same_v<K, OneOf>) {
            return compare_node_lists(l.branches, r.branches);
          } else if constexpr (std::is_same_v<K, Reference>) {
            // A reference is compared by its name and its target is not followed, so a schema that
            // refers back to itself cannot make the comparison run forever.
            return compare_text(l.name, r.name);
          } else if constexpr (std::is_same_v<K, Raw>) {
            return compare_canonical_json(l.json.value, r.json.value);
          } else {
            // A kind newly added to SchemaKind without a branch above would also land here, and
            // any two nodes of it would compare as equal.
            return strong_ordering::equal;  // True, False; TypedGroup and Not never get here
          }
        },
        x);
  }
}

strong_ordering compare_nodes(const Schema& a, const Schema& b) {
  return compare_data(a.get(), b.get());
}

}  // namespace

strong_ordering compare_schemas(const Schema& a, const Schema& b) { return compare_nodes(a, b); }

// Built-in and textual formats are both reduced to their names, so the order does not depend on
// enumerator values, and a textual format spelled like a built-in one compares equal to it.
strong_ordering compare_formats(const StringFormat& a, const StringFormat& b) {
  const auto name = [](const StringFormat& format) -> std::string_view {
    if (const auto* builtin = std::get_if<BuiltinFormat>(&format)) {
      return builtin_format_name(*builtin);
    }
    return std::get<Text>(format)->view();
  };
  return name(a) <=> name(b);
}

// Entries are paired by position, key first and schema second. Maps with keys a, c and a, b are
// thus decided at c against b once the schemas under a tie; a map that is a prefix of the other
// comes first.
strong_ordering compare_property_maps(const PropertyMap& a, const PropertyMap& b) {
  return compare_lists(a.entries(), b.entries(),
                       [](const PropertyEntry& x, const PropertyEntry& y) {
                         if (auto o = compare_text(x.key, y.key); o != 0) return o;
                         return compare_nodes(x.schema, y.schema);
                       });
}

// The violation's alternative decides first, then its own fields. After the two get_if tests the
// last alternative is taken for granted, so a fourth one added to the variant would make std::get
// throw std::bad_variant_access.
strong_ordering compare_object_violations(const ObjectViolation& a, const ObjectViolation& b) {
  if (a.index() != b.index()) return a.index() <=> b.index();
  if (const auto* x = std::get_if<NameFails>(&a)) {
    return compare_nodes(x->schema, std::get<NameFails>(b).schema);
  }
  if (const auto* x = std::get_if<UndeclaredValueFails>(&a)) {
    const auto& y = std::get<UndeclaredValueFails>(b);
    if (auto o = compare_texts(x->names, y.names); o != 0) return o;
    if (auto o = compare_texts(x->patterns, y.patterns); o != 0) return o;
    return compare_nodes(x->additional, y.additional);
  }
  const auto& x = std::get<PatternValueFails>(a);
  const auto& y = std::get<PatternValueFails>(b);
  if (auto o = compare_text(x.pattern, y.pattern); o != 0) return o;
  return compare_nodes(x.schema, y.schema);
}

// Leaves that differ just in their size bounds, say 1 to 3 against 2 to 5 properties, come out
// equal. An equal result here therefore does not mean that the leaves are the same.
strong_ordering compare_object_leaves_ignoring_sizes(const ObjectLeaf& a, const ObjectLeaf& b) {
  return compare_object_fields(a, b);
}

}  // namespace kestrova::validator::canonical
