/*
 * Turns single keyword values into the pieces a schema object's node is built from. Leaves of one
 * JSON type become unions with a guard for the other types, and dependencies become unions over
 * the absence of a property. Number texts, type names and allowed values are read into exact
 * forms, where an empty optional means the value could not be read or sets no constraint. Lists of
 * subschemas go back through the schema-object parser with the same context and records, so nested
 * parses add to the caller's state.
 */
#include "validator/canonical/parse/parse_steps.h"

#include <algorithm>
#include <string>
#include <utility>

#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/order.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/canonical/parse/subschema_parse.h"
#include "validator/formats/builtin_format.h"
#include "validator/numbers/json_type.h"
#include "validator/regex/pattern_shape.h"

namespace kestrova::validator::canonical {
namespace {

// The guards beside the keywords of one type: every other type, written with both numeric bits.
// make_multi_type (and the union they go into) stores them as every type mask is stored, number
// standing for integer too (0x6b, 0x5b, 0x3b; 0x73 has neither bit): so a guard is the very node
// that the complement of its type and any union covering the same types give, where a stored 0x6f
// would be a second node for the same values.
constexpr auto kAllButString = static_cast<std::uint8_t>(kAllTypes & ~kStringBit);
constexpr auto kAllButArray = static_cast<std::uint8_t>(kAllTypes & ~kArrayBit);
constexpr auto kAllButObject = static_cast<std::uint8_t>(kAllTypes & ~kObjectBit);
// Both numeric bits are cleared; with either one left in, the guard would admit numbers that the
// number leaf refuses.
constexpr auto kAllButNumbers = static_cast<std::uint8_t>(kAllTypes & ~(kNumberBit | kIntegerBit));

// A keyword group constrains its own type alone. With "minLength": 3, the guard branch admits 12
// and null, while "ab" matches neither the guard nor the string leaf and is refused.
Schema guarded(std::uint8_t other_types, Schema node, CanonicalContext& context) {
  std::vector<Schema> either;
  either.push_back(make_multi_type(context.interner, other_types));
  either.push_back(std::move(node));
  return unite_all(std::move(either), context);
}

// Compares characters rather than handles, so the order does not depend on where the texts are
// stored.
bool text_less(const Text& a, const Text& b) { return a->view() < b->view(); }

}  // namespace

Schema make_string_keywords_node(StringLeaf leaf, CanonicalContext& context) {
  return guarded(kAllButString, make_string_schema(std::move(leaf), context), context);
}

Schema make_array_keywords_node(ArrayLeaf leaf, CanonicalContext& context) {
  return guarded(kAllButArray, make_array_schema(std::move(leaf), context), context);
}

Schema make_object_keywords_node(ObjectLeaf leaf, CanonicalContext& context) {
  return guarded(kAllButObject, make_object_schema(std::move(leaf), context), context);
}

Schema make_number_keywords_node(NumberLeaf leaf, CanonicalContext& context) {
  return guarded(kAllButNumbers, make_number_schema(std::move(leaf), context), context);
}

Schema make_dependency_node(Text name, Schema node, CanonicalContext& context) {
  ObjectLeaf without;
  // No value satisfies the false schema, so an object that has the property fails this leaf and
  // what remains is the objects without it.
  without.properties = property_map_of_one(std::move(name), shared_false(context.interner));
  std::vector<Schema> either;
  either.push_back(make_multi_type(context.interner, kAllButObject));
  either.push_back(make_object_schema(std::move(without), context));
  either.push_back(std::move(node));
  return unite_all(std::move(either), context);
}

Schema make_dependent_required_node(Text name, const json::Array& names, CanonicalContext& context) {
  ObjectLeaf leaf;
  for (const json::Value& element : names) {
    if (const std::string* text = element.if_string()) leaf.required.push_back(make_text(*text));
  }
  // The trigger name is required too, which keeps this branch apart from the one for objects
  // without it; the union is the same either way. It is copied here because the return statement
  // moves it. Name "a" with ["b", "a", "b"] ends as the sorted list "a", "b".
  leaf.required.push_back(name);
  sort_names(leaf.required);
  dedup_sorted_names(leaf.required);
  return make_dependency_node(std::move(name), make_object_schema(std::move(leaf), context), context);
}

std::optional<std::vector<CanonicalJson>> allowed_values(const json::Array* enum_values,
                                                         const json::Value* const_value) {
  // No constraint is told apart from an empty list: "enum" [1, 2] with "const" 3 gives a list with
  // no values, so nothing is allowed.
  if (enum_values == nullptr && const_value == nullptr) return std::nullopt;
  std::vector<CanonicalJson> values;
  if (enum_values == nullptr) {
    values.push_back(to_canonical_json(*const_value));
    return values;
  }
  std::optional<CanonicalJson> only;
  if (const_value != nullptr) only = to_canonical_json(*const_value);
  for (const json::Value& element : *enum_values) {
    CanonicalJson value = to_canonical_json(element);
    // Without "const" every element is kept, duplicates included; with "const" 2, the list [1, 2]
    // shrinks to [2].
    if (!only || json_values_equal(value, *only)) values.push_back(std::move(value));
  }
  return values;
}

std::optional<std::uint8_t> type_keyword_mask(const json::Value& value) {
  const auto flag = [](const json::Value& name) -> std::optional<std::uint8_t> {
    const std::string* text = name.if_string();
    if (text == nullptr) return std::nullopt;
    const auto type = numbers::parse_json_type(*text);
    if (!type) return std::nullopt;
    return static_cast<std::uint8_t>(*type);
  };
  if (value.is_string()) return flag(value);
  const json::Array* names = value.if_array();
  if (names == nullptr) return std::nullopt;
  std::uint8_t mask = 0;
  for (const json::Value& name : *names) {
    const auto bit = flag(name);
    // One unreadable name discards the whole mask, since skipping it would leave a narrower type
    // set than the keyword lists.
    if (!bit) return std::nullopt;
    mask |= *bit;
  }
  return mask;
}

BoundNumber tighten_numeric_bound(const std::optional<BoundNumber>& current, std::string_view text, bool inclusive,
                                  BoundSide side) {
  BoundNumber next{parse_canonical_number(text), inclusive};
  if (!current) return next;
  // At the same limit only inclusiveness differs: an inclusive 5 followed by an exclusive 5 gives
  // the exclusive one, in either order.
  if (current->limit.text() == next.limit.text()) {
    return current->inclusive && !next.inclusive ? next : *current;
  }
  // Each bound is tested against the other's limit, and the one that admits the other's limit
  // while its own is refused is the looser. For lower bounds, current 5 and next 3: 3 admits 5 but
  // 5 refuses 3, so 5 stays. With current 3 and next 5 the tests turn round and 5 replaces it.
  const bool next_admits_current = compare_number_with_bound(next, current->limit.text(), side);
  const bool current_admits_next = compare_number_with_bound(*current, next.limit.text(), side);
  return next_admits_current && !current_admits_next ? *current : next;
}

std::optional<numbers::BigInteger> parse_cardinality(std::string_view text) {
  // This local must outlive `digits`, which is a view of it.
  const core::MaybeOwnedText canonical = canonical_number_text(text);
  const std::string_view digits = canonical.view();
  // The empty check is needed because all_of holds for an empty range. The digit test then turns
  // away "-1" and "1.5" by their sign and point.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return integer_from_number_text(digits);
}

Divisors divisors_of_multiple_of(BoundRational value, CanonicalContext& context) {
  std::vector<BoundRational> list;
  list.push_back(std::move(value));
  return fold_divisors(std::move(list), context);
}

StringFormat string_format_of(Draft draft, std::string_view name) {
  // The lookup depends on the draft, so a name this draft does not define is kept as text instead
  // of being dropped.
  if (const auto builtin = formats::builtin_format_for_draft(draft, name)) {
    return static_cast<BuiltinFormat>(*builtin);
  }
  return make_text(name);
}

bool numbers_without_exponent(const json::Value& value) {
  // An explicit stack replaces recursion, so deeply nested values do not use up the call stack.
  // Visiting order is irrelevant, as one exponent settles the answer. In [1, {"a": 1e400}] the
  // object is popped first, then its member, which returns false.
  std::vector<const json::Value*> pending{&value};
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    if (const json::Number* number = current->if_number()) {
      // The canonical text is tested, not the spelling in the document, so an exponent that
      // canonicalising removes does not count.
      const auto text = canonical_number_text(number->text());
      if (text.view().find_first_of("eE") != std::string_view::npos) return false;
    } else if (const json::Array* elements = current->if_array()) {
      for (const json::Value& element : *elements) pending.push_back(&element);
    } else if (const json::Object* members = current->if_object()) {
      for (const json::Member& member : *members) pending.push_back(&member.value);
    }
  }
  return true;
}

void sort_names(std::vector<Text>& names) { std::ranges::stable_sort(names, text_less); }

void sort_string_formats(std::vector<StringFormat>& formats) {
  std::ranges::stable_sort(formats, [](const StringFormat& a, const StringFormat& b) {
    return compare_formats(a, b) == std::strong_ordering::less;
  });
}

void dedup_sorted_names(std::vector<Text>& names) {
  // Only neighbours are compared, so the names must already be sorted for every duplicate to go.
  const auto [first, last] =
      std::ranges::unique(names, [](const Text& a, const Text& b) { return a->view() == b->view(); });
  names.erase(first, last);
}

SubschemaList parse_subschema_list(const json::Array& elements, CanonicalContext& context,
                                   const referencing::Resolver& resolver, ParseRecords& records) {
  std::vector<Schema> nodes;
  nodes.reserve(elements.size());
  for (const json::Value& element : elements) {
    ParseOutcome node = parse_subschema(element, context, false, resolver, records, schema_object_parse());
    if (!node) return core::fail(std::move(node.error()));
    // An element without a node makes the whole list unmodelled, which is a success holding an
    // empty optional, not an error. Later elements are then not parsed and record nothing.
    if (!*node) return std::optional<std::vector<Schema>>();
    nodes.push_back(std::move(*node));
  }
  return std::optional<std::vector<Schema>>(std::move(nodes));
}

void fold_literal_pattern_properties(PropertyMap& pattern_properties, PropertyMap& properties,
                                     CanonicalContext& context) {
  if (pattern_properties.empty()) return;
  PropertyMap kept;
  for (const PropertyEntry& entry : pattern_properties.entries()) {
    const auto shape = regex::classify_pattern(entry.key->view());
    std::vector<std::string> names;
    if (shape && shape->kind() == regex::PatternShapeKind::Exact) {
      names.emplace_back(shape->literal());
    } else if (shape && shape->kind() == regex::PatternShapeKind::Alternatives) {
      names = shape->alternatives();
    } else {
      (void)upsert_property(kept, entry.key, entry.schema);
      continue;
    }
    // A property must satisfy its own schema and that of each pattern matching its name, hence the
    // intersection. For a pattern of the literals "a" and "b" with "a" already present, "a" gets
    // the intersection and "b" gets the pattern's node. A later pattern naming "b" meets the node
    // stored here.
    for (const std::string& name : names) {
      Schema node = entry.schema;
      if (const Schema* present = find_property(properties, name)) node = intersect(*present, std::move(node), context);
      (void)upsert_property(properties, make_text(name), std::move(node));
    }
  }
  // Replaced only after the loop, which is still reading the old entries.
  pattern_properties = std::move(kept);
}

bool nullable_refuses_null(const json::Object& object) noexcept {
  for (const std::string_view flag : {"nullable", "x-nullable"}) {
    // Only a literal false counts; an absent or non-boolean flag is passed over. The flags are
    // independent, so "nullable": true with "x-nullable": false still refuses null.
    const json::Value* value = object.find(flag);
    if (value != nullptr && value->is_bool() && !value->as_bool()) return true;
  }
  return false;
}

}  // namespace kestrova::validator::canonical
