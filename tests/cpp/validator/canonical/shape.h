// A compact text of a canonical node for test expectations: the kind and the fields the algebra
// sets, children written the same way.
#pragma once

#include <string>

#include "json/writer.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical::shapes {

// Turns a canonical node into a short text that tests compare with an expected string. The shape
// function tries the kinds one after another, returns at the first match and calls itself for
// child nodes, while the small helpers before it write bounds, number lists and name lists. An
// absent bound is written as "_". Some fields are written as a count or not at all, so equal texts
// do not prove equal nodes.
inline std::string big(const std::optional<numbers::BigInteger>& value) {
  return value ? value->to_mpz().get_str() : "_";
}

// A comma goes before an entry once something has been written, so 4 and 6 give "4,6" and an empty
// list gives an empty text.
inline std::string texts(const std::vector<BoundRational>& list) {
  std::string out;
  for (const BoundRational& entry : list) {
    out += (out.empty() ? "" : ",") + std::string(entry.limit.text());
  }
  return out;
}

inline std::string names(const std::vector<Text>& list) {
  std::string out;
  for (const Text& entry : list) out += (out.empty() ? "" : ",") + std::string(entry->view());
  return out;
}

// The bracket shows only whether the limit is included: open goes before an inclusive limit, close
// after an exclusive one, for minimum and maximum alike. With '[' and ')', a number of at least 3
// and below 5 reads "[3 5)", and one above 3 and at most 5 reads "3) [5".
inline std::string bound(const std::optional<BoundNumber>& value, char open, char close) {
  if (!value) return "_";
  return value->inclusive ? std::string(1, open) + std::string(value->limit.text())
                          : std::string(value->limit.text()) + close;
}

// Children are written by recursion, and a null handle gives "null". A kind without a branch of
// its own falls through to its plain name at the end.
inline std::string shape(const Schema& node) {
  if (!node) return "null";
  // The type mask is written as its bits in decimal, so a mask of 0x11 reads "MultiType 17".
  if (const auto* multi = node->as<MultiType>()) {
    return "MultiType " + std::to_string(multi->mask.bits());
  }
  if (const auto* c = node->as<Const>()) return "Const " + json::to_compact(c->value->value());
  if (node->is<Enum>()) {
    std::string out = "Enum";
    for (const CanonicalJson& member : value_set_members(node->kind())) {
      out += " " + json::to_compact(member->value());
    }
    return out;
  }
  if (const auto* group = node->as<TypedGroup>()) {
    return "TypedGroup " + std::string(numbers::json_type_name(group->ty)) + " " +
           shape(group->body);
  }
  // Writes the divisors as stored, not the folded set. Leaves with the divisors 4, 6 and 12, 6 are
  // equal and share a node, yet their members would be written differently.
  if (const auto* integer = node->as<Integer>()) {
    const IntegerLeaf& leaf = *integer->leaf;
    return "Integer [" + big(leaf.bounds.minimum) + "," + big(leaf.bounds.maximum) + "] mult [" +
           texts(leaf.multiple_of.members) + "] not [" + texts(leaf.not_multiple_of.members) + "]";
  }
  if (const auto* number = node->as<Number>()) {
    const NumberLeaf& leaf = *number->leaf;
    return "Number " + bound(leaf.minimum, '[', ')') + " " + bound(leaf.maximum, '[', ')') +
           " mult [" + texts(leaf.multiple_of.members) + "] not [" +
           texts(leaf.not_multiple_of.members) + "]" +
           (leaf.excludes_integers ? " no-integers" : "");
  }
  // Optional parts are added only when set, so an expected text without them also asserts that
  // they are empty. Formats appear as a count, and the content media types and encodings do not
  // appear, so a test that depends on those must look at the leaf.
  if (const auto* string = node->as<String>()) {
    const StringLeaf& leaf = *string->leaf;
    std::string out = "String [" + big(leaf.lengths.minimum) + "," + big(leaf.lengths.maximum) + "]";
    if (!leaf.patterns.empty()) out += " pattern " + names(leaf.patterns);
    if (!leaf.excluded_patterns.empty()) out += " not-pattern " + names(leaf.excluded_patterns);
    if (!leaf.formats.empty()) out += " formats " + std::to_string(leaf.formats.size());
    if (!leaf.excluded_formats.empty()) {
      out += " not-formats " + std::to_string(leaf.excluded_formats.size());
    }
    if (!leaf.excluded.empty()) out += " not " + names(leaf.excluded);
    return out;
  }
  if (const auto* array = node->as<Array>()) {
    const ArrayLeaf& leaf = *array->leaf;
    std::string out = "Array [" + big(leaf.lengths.minimum) + "," + big(leaf.lengths.maximum) + "]";
    if (!leaf.prefix.empty()) {
      out += " prefix(";
      for (std::size_t i = 0; i < leaf.prefix.size(); ++i) {
        out += (i ? ", " : "") + shape(leaf.prefix[i]);
      }
      out += ")";
    }
    if (leaf.items) out += " items(" + shape(leaf.items) + ")";
    // Only the number of contains entries is written, not their schemas or limits.
    if (!leaf.contains.empty()) out += " contains " + std::to_string(leaf.contains.size());
    return out;
  }
  if (const auto* object = node->as<Object>()) {
    const ObjectLeaf& leaf = *object->leaf;
    std::string out = "Object [" + big(leaf.sizes.minimum) + "," + big(leaf.sizes.maximum) + "]";
    if (!leaf.required.empty()) out += " required " + names(leaf.required);
    if (leaf.property_names) out += " names(" + shape(leaf.property_names) + ")";
    // Shared by properties and pattern properties. Entries come out in the order the map stores
    // them, so an expected text must follow that order.
    const auto map = [&](std::string_view head, const PropertyMap& entries) {
      out += std::string(" ") + std::string(head) + "{";
      for (std::size_t i = 0; i < entries.size(); ++i) {
        out += (i ? ", " : "") + std::string(entries.entries()[i].key->view()) + ": " +
               shape(entries.entries()[i].schema);
      }
      out += "}";
    };
    if (!leaf.properties.empty()) map("properties", leaf.properties);
    if (!leaf.pattern_properties.empty()) map("patterns", leaf.pattern_properties);
    if (leaf.additional) out += " additional(" + shape(leaf.additional) + ")";
    if (!leaf.violations.empty()) out += " violations " + std::to_string(leaf.violations.size());
    return out;
  }
  // Writes the name and does not follow it to a definition, so a schema that refers to itself
  // still gives a finite text.
  if (const auto* reference = node->as<Reference>()) {
    return "Ref " + std::string(reference->name->view());
  }
  if (const auto* negated = node->as<Not>()) return "Not(" + shape(negated->body) + ")";
  // Branches are written in stored order, which equality also respects. The parameter is a span,
  // so the AllOf and AnyOf elements and the OneOf branches can all be passed without a copy.
  auto list = [](std::string head, std::span<const Schema> items) {
    head += "(";
    for (std::size_t i = 0; i < items.size(); ++i) head += (i ? ", " : "") + shape(items[i]);
    return head + ")";
  };
  if (const auto* all = node->as<AllOf>()) return list("AllOf", all->branches.elements());
  if (const auto* any = node->as<AnyOf>()) return list("AnyOf", any->branches.elements());
  if (const auto* one = node->as<OneOf>()) return list("OneOf", one->branches);
  // Reached by kinds such as True and False; the string tests rely on this for the expected text
  // "False".
  return std::string(kind_name(node->kind()));
}

}  // namespace kestrova::validator::canonical::shapes
