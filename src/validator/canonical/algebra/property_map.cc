/*
 * Keeps the sorted property maps of object leaves and answers what a leaf says about one property
 * name. Lookups, removals and upserts go through one binary search, whose slot is either the
 * entry's position or the place to insert it. Writers then change the map's storage directly, so
 * they must leave it in its empty, single or list form themselves. The second half works on names:
 * pattern nodes are intersected into properties, and a key constraint is tested against a name
 * with three answers, Undecided spreading through AllOf and AnyOf unless another branch settles
 * the matter. Finite key constraints also lower an object's maximum size.
 */
#include "validator/canonical/algebra/property_map.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/patterns.h"

namespace kestrova::validator::canonical {

// Opens the map's variant to the writers here. They rely on the order of its alternatives: index 0
// holds nothing, index 1 one entry, and otherwise it is a vector. Nothing checks key order or form
// after a write through it.
struct PropertyMapAccess {
  static auto& storage(PropertyMap& map) noexcept { return map.storage_; }
};

PropertySlot search_property(const PropertyMap& map, std::string_view key) {
  const auto entries = map.entries();
  if (entries.empty()) return {};
  std::size_t base = 0;
  std::size_t size = entries.size();
  // Narrows to the last entry whose key is not above `key`, or to entry 0 when every key is above
  // it. With keys a, c, e and key d, half is 1 and c <= d moves base to 1 with size 2; then e is
  // above d, so base stays and size reaches 1.
  while (size > 1) {
    const std::size_t half = size / 2;
    if (entries[base + half].key->view() <= key) base += half;
    size -= half;
  }
  const std::string_view at = entries[base].key->view();
  if (at == key) return {base, true};
  // One candidate is left, so a miss goes right before or right after it: d against c gives index
  // 2, and a key below the first entry gives index 0.
  return {at > key ? base : base + 1, false};
}

// The pointer leads into the map's own storage, so a later insertion or removal can leave it
// dangling.
const Schema* find_property(const PropertyMap& map, std::string_view key) {
  const PropertySlot slot = search_property(map, key);
  return slot.found ? &map.entries()[slot.index].schema : nullptr;
}

Schema remove_property(PropertyMap& map, std::string_view key) {
  const PropertySlot slot = search_property(map, key);
  if (!slot.found) return {};
  auto& storage = PropertyMapAccess::storage(map);
  if (auto* one = std::get_if<PropertyEntry>(&storage)) {
    Schema node = std::move(one->schema);
    storage = std::monostate{};
    return node;
  }
  auto* many = std::get_if<std::vector<PropertyEntry>>(&storage);
  core::check_invariant(many != nullptr,
                        "internal error: entered unreachable code: the search found the key, so "
                        "the map holds it");
  Schema node = std::move((*many)[slot.index].schema);
  many->erase(many->begin() + static_cast<std::ptrdiff_t>(slot.index));
  // Two entries reduced to one must go back to the single form. The survivor is moved out first,
  // because assigning to storage destroys the vector it lives in.
  if (many->size() == 1) {
    PropertyEntry last = std::move(many->front());
    storage = std::move(last);
  } else if (many->empty()) {
    storage = std::monostate{};
  }
  return node;
}

Schema upsert_property(PropertyMap& map, Text key, Schema node) {
  const PropertySlot slot = search_property(map, key->view());
  if (slot.found) {
    auto& storage = PropertyMapAccess::storage(map);
    // An empty map never reports a hit, so storage that is not a single entry must be a list here.
    PropertyEntry& entry = storage.index() == 1
                               ? std::get<PropertyEntry>(storage)
                               : std::get<std::vector<PropertyEntry>>(storage)[slot.index];
    // Only the node changes; the key text passed in is dropped, and the order needs no repair.
    return std::exchange(entry.schema, std::move(node));
  }
  insert_property_at(map, slot.index, std::move(key), std::move(node));
  return {};
}

// Only the range of the index is checked, not the order: a wrong index within range would leave
// the keys unsorted, and later searches would miss entries. On an empty map the index is not
// looked at.
void insert_property_at(PropertyMap& map, std::size_t index, Text key, Schema node) {
  auto& storage = PropertyMapAccess::storage(map);
  PropertyEntry entry{std::move(key), std::move(node)};
  if (storage.index() == 0) {
    storage = std::move(entry);
    return;
  }
  if (auto* one = std::get_if<PropertyEntry>(&storage)) {
    core::check_invariant(index <= 1, "an insertion index inside the map");
    std::vector<PropertyEntry> many;
    many.reserve(2);
    // Taken out before storage is assigned the vector, which destroys the entry that `one` points
    // to.
    PropertyEntry existing = std::move(*one);
    if (index == 0) {
      many.push_back(std::move(entry));
      many.push_back(std::move(existing));
    } else {
      many.push_back(std::move(existing));
      many.push_back(std::move(entry));
    }
    storage = std::move(many);
    return;
  }
  auto& many = std::get<std::vector<PropertyEntry>>(storage);
  core::check_invariant(index <= many.size(), "an insertion index inside the map");
  many.insert(many.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
}

PropertyMap property_map_of_one(Text key, Schema node) {
  PropertyMap map;
  insert_property_at(map, 0, std::move(key), std::move(node));
  return map;
}

void upsert_properties(PropertyMap& map, std::vector<PropertyEntry> entries) {
  // The sorted build works only from nothing. With entries already present, or fewer than two to
  // add, each goes through upsert_property and the replaced nodes are dropped.
  if (!map.empty() || entries.size() < 2) {
    for (PropertyEntry& entry : entries) (void)upsert_property(map, std::move(entry.key), std::move(entry.schema));
    return;
  }
  // The sort must be stable, since the order among equal keys decides below which text and which
  // node survive.
  std::ranges::stable_sort(entries, std::less<>{}, [](const PropertyEntry& entry) { return entry.key->view(); });
  // Of a run of equal keys the first text and the last node stay, as upserting them in order leaves.
  std::size_t kept = 0;
  // Compacts in place; the entries before kept - 1 are final. b:1, a:2, b:3 sorts to a:2, b:1,
  // b:3; the last finds its key at kept - 1 and only replaces the node, which leaves a:2, b:3 and
  // one slot to erase.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept > 0 && entries[kept - 1].key->view() == entries[i].key->view()) {
      entries[kept - 1].schema = std::move(entries[i].schema);
    } else {
      // The guard avoids moving an entry onto itself while no duplicate has been met.
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
  auto& storage = PropertyMapAccess::storage(map);
  // All the entries may have shared one key, and a list of one is not a form the map may take.
  if (entries.size() == 1) {
    storage = std::move(entries.front());
  } else {
    storage = std::move(entries);
  }
}

namespace {

[[noreturn]] void raise_outside_string_domain() {
  core::raise_internal_error(
      "internal error: entered unreachable code: a key constraint survives normalization only in "
      "the string domain");
}

const std::string& key_constraint_text(const CanonicalJson& value) {
  const std::string* text = value->value().if_string();
  if (text == nullptr) raise_outside_string_domain();
  return *text;
}

// Folds the answers of the branches: `stop` ends the walk at once; otherwise Undecided when some
// branch could not tell, else the other answer.
Admission fold_branches(std::span<const Schema> branches, std::string_view name, Admission stop,
                        CanonicalContext& context) {
  bool undecided = false;
  for (const Schema& branch : branches) {
    const Admission answer = key_constraint_admits(branch, name, context);
    if (answer == stop) return stop;
    // An undecided branch does not end the walk, as a later one may still give `stop`: for an
    // AllOf, Undecided followed by Rejected is Rejected.
    undecided = undecided || answer == Admission::Undecided;
  }
  if (undecided) return Admission::Undecided;
  // No branch gave `stop` and none was undecided. An empty list also lands here: AllOf admits the
  // name, AnyOf rejects it.
  return stop == Admission::Rejected ? Admission::Admitted : Admission::Rejected;
}

}  // namespace

void fold_matching_patterns(PropertyMap& map, const PropertyMap& patterns, const Text& name,
                            CanonicalContext& context) {
  for (const PropertyEntry& entry : patterns.entries()) {
    if (!expect_compiled_pattern(entry.key->view(), name->view(), context)) continue;
    // Taken out of the map so that the handle can be moved into the intersection. When several
    // patterns match, each later one finds the result of the one before, so their nodes
    // accumulate.
    Schema old = remove_property(map, name->view());
    Schema folded = old ? intersect(std::move(old), entry.schema, context) : entry.schema;
    (void)upsert_property(map, name, std::move(folded));
  }
}

Schema property_schema_for(const ObjectLeaf& leaf, std::string_view name,
                           CanonicalContext& context) {
  // Patterns are gathered before the base node is chosen, because `additional` applies only to
  // names that neither a declaration nor a pattern covers. The pointers borrow from the leaf's
  // entries.
  std::vector<const PropertyEntry*> matching;
  for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
    if (expect_compiled_pattern(entry.key->view(), name, context)) matching.push_back(&entry);
  }
  Schema node;
  if (const Schema* declared = find_property(leaf.properties, name)) {
    node = *declared;
  } else if (leaf.additional && matching.empty()) {
    node = leaf.additional;
  } else {
    node = shared_true(context.interner);
  }
  for (const PropertyEntry* entry : matching) {
    node = intersect(std::move(node), entry->schema, context);
  }
  return node;
}

// The constraint is dereferenced at once, so a caller must deal with an absent one first. A kind
// that none of the tests below takes raises an internal error.
Admission key_constraint_admits(const Schema& constraint, std::string_view name,
                                CanonicalContext& context) {
  const SchemaData& node = *constraint;
  if (const auto* multi = node.as<MultiType>()) {
    return multi->mask.contains(numbers::JsonType::String) ? Admission::Admitted
                                                            : Admission::Rejected;
  }
  if (const auto* string = node.as<String>()) {
    const CompiledStringPatterns patterns = compile_string_patterns(*string->leaf, context);
    return value_fits_string_leaf(*string->leaf, patterns, name, true, context);
  }
  // Comparison is by exact text. Members that are not strings are passed over, since no name can
  // equal them.
  if (node.is<Const>() || node.is<Enum>()) {
    for (const CanonicalJson& value : value_set_members(node.kind())) {
      const std::string* text = value->value().if_string();
      if (text != nullptr && *text == name) return Admission::Admitted;
    }
    return Admission::Rejected;
  }
  if (node.is<Not>() || node.is<OneOf>() || node.is<Reference>()) return Admission::Undecided;
  if (const auto* all = node.as<AllOf>()) {
    return fold_branches(all->branches.elements(), name, Admission::Rejected, context);
  }
  if (const auto* any = node.as<AnyOf>()) {
    return fold_branches(any->branches.elements(), name, Admission::Admitted, context);
  }
  // A False constraint is in the string domain (it admits no value at all), and a NameFails
  // violation may carry True or False: answer them as what they admit rather than stop.
  if (node.is<False>()) return Admission::Rejected;
  if (node.is<True>()) return Admission::Admitted;
  raise_outside_string_domain();
}

bool within_string_domain(const SchemaData& node) {
  // The mask must be exactly the string bit; string together with another type is outside the
  // domain.
  if (const auto* multi = node.as<MultiType>()) return multi->mask.bits() == kStringBit;
  if (node.is<String>() || node.is<False>()) return true;
  if (const auto* single = node.as<Const>()) return single->value->value().is_string();
  if (const auto* set = node.as<Enum>()) {
    return std::ranges::all_of(set->values.elements(), [](const CanonicalJson& value) {
      return value->value().is_string();
    });
  }
  // A value must satisfy every branch, so one branch that admits only strings confines the whole.
  if (const auto* all = node.as<AllOf>()) {
    return std::ranges::any_of(all->branches.elements(),
                               [](const Schema& branch) { return within_string_domain(*branch); });
  }
  // Any branch may let a value in, so each has to stay within strings. A False branch passes, as
  // it adds no value.
  if (const auto* any = node.as<AnyOf>()) {
    return std::ranges::all_of(any->branches.elements(),
                               [](const Schema& branch) { return within_string_domain(*branch); });
  }
  // Not, OneOf and Reference end here too, even where they happen to admit only strings: false
  // means not shown.
  return false;
}

std::optional<std::vector<Text>> finite_key_names(const Schema& constraint) {
  if (!constraint || !(constraint->is<Const>() || constraint->is<Enum>())) return std::nullopt;
  std::vector<Text> names;
  for (const CanonicalJson& value : value_set_members(constraint->kind())) {
    // A member that is not a string raises an internal error here instead of being skipped.
    names.push_back(make_text(key_constraint_text(value)));
  }
  return names;
}

// An empty list of values passes whatever the patterns are; with no patterns, any value fails.
bool values_match_patterns(std::span<const CanonicalJson> values, const PropertyMap& patterns,
                           CanonicalContext& context) {
  return std::ranges::all_of(values, [&](const CanonicalJson& value) {
    const std::string* text = value->value().if_string();
    if (text == nullptr) return false;
    return std::ranges::any_of(patterns.entries(), [&](const PropertyEntry& entry) {
      return expect_compiled_pattern(entry.key->view(), *text, context);
    });
  });
}

// Names a, b and c with b declared False give 2. Only declared properties are consulted, so a name
// ruled out by a pattern alone still counts. The subtraction cannot wrap, as each value adds at
// most one to `excluded`.
std::optional<numbers::BigInteger> admissible_name_count(const ObjectLeaf& leaf) {
  const Schema& constraint = leaf.property_names;
  if (!constraint || !(constraint->is<Const>() || constraint->is<Enum>())) return std::nullopt;
  const std::vector<CanonicalJson> values = value_set_members(constraint->kind());
  std::uint64_t excluded = 0;
  for (const CanonicalJson& value : values) {
    const std::string* text = value->value().if_string();
    if (text == nullptr) continue;
    const Schema* declared = find_property(leaf.properties, *text);
    if (declared != nullptr && (*declared)->is<False>()) ++excluded;
  }
  return numbers::BigInteger::from_u64(values.size() - excluded);
}

// The minimum is passed on as it is, so it can end above the maximum: sizes 3 to 5 with two
// admissible names give 3 to 2.
Bounds effective_object_sizes(const ObjectLeaf& leaf) {
  return {leaf.sizes.minimum, tighter_maximum(leaf.sizes.maximum, admissible_name_count(leaf))};
}

}  // namespace kestrova::validator::canonical
