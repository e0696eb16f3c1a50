/*
 * Turns the keyword entries of one schema object into a SchemaNode that holds them in a fixed
 * order. A static table gives each built-in kind a priority and two flags, while custom keywords
 * bypass it and share one priority. build_schema_node sorts by priority, counts the leading value
 * assertions if there are array checks, then works out each entry's locations and moves its
 * validator into the node. The count depends on the sorted order, so the sort has to come first.
 */
#include "validator/node_builder.h"

#include <algorithm>
#include <array>

namespace kestrova::validator {

namespace {

// Indexed by the numeric value of KeywordKind, so the rows must follow the order of the
// enumerators. A forgotten row would still compile and leave a default one at the end. The first
// flag is set on exactly the rows with priorities 1 to 21, which makes them an unbroken prefix
// once sorted.
constexpr std::array<KeywordKindInfo, kKeywordKindCount> kKinds = {{
    {"$ref", 70, false, false},
    {"additionalItems", 46, false, false},
    {"additionalProperties", 42, false, false},
    {"allOf", 50, false, false},
    {"anyOf", 51, false, false},
    {"dependencies", 48, false, false},
    {"enum", 6, true, true},
    {"format", 31, false, true},
    {"items", 44, false, false},
    {"maxItems", 23, false, true},
    {"maxLength", 21, true, true},
    {"maxProperties", 25, false, true},
    {"minItems", 22, false, true},
    {"minLength", 20, true, true},
    {"minProperties", 24, false, true},
    {"multipleOf", 14, true, true},
    {"not", 53, false, false},
    {"oneOf", 52, false, false},
    {"pattern", 30, false, true},
    {"patternProperties", 41, false, false},
    {"properties", 40, false, false},
    {"required", 26, false, true},
    {"uniqueItems", 35, false, true},
    {"maximum", 11, true, true},
    {"minimum", 10, true, true},
    {"type", 1, true, true},
    {"const", 5, true, true},
    {"contains", 47, false, false},
    {"exclusiveMaximum", 13, true, true},
    {"exclusiveMinimum", 12, true, true},
    {"propertyNames", 43, false, false},
    {"contentMediaType", 33, false, true},
    {"contentEncoding", 32, false, true},
    {"contentSchema", 34, false, false},
    {"if", 54, false, false},
    {"$recursiveRef", 71, false, false},
    {"dependentRequired", 27, false, true},
    {"dependentSchemas", 49, false, false},
    {"prefixItems", 45, false, false},
    {"unevaluatedItems", 61, false, false},
    {"unevaluatedProperties", 60, false, false},
    {"$dynamicRef", 72, false, false},
}};

// Custom keywords answer false without a table lookup, so they are not counted as value
// assertions.
bool is_value_assertion(const KeywordKey& key) noexcept {
  return !key.custom && keyword_kind_info(key.kind).value_assertion;
}

}  // namespace

// The kind becomes an index without a range check, so it must be a real enumerator.
const KeywordKindInfo& keyword_kind_info(KeywordKind kind) noexcept {
  return kKinds[static_cast<std::size_t>(kind)];
}

std::uint8_t keyword_priority(const KeywordKey& key) noexcept {
  return key.custom ? kCustomKeywordPriority : keyword_kind_info(key.kind).priority;
}

bool keyword_priority_less(const KeywordKey& a, const KeywordKey& b) noexcept {
  return keyword_priority(a) < keyword_priority(b);
}

SchemaNode build_schema_node(const CompileContext& context, std::vector<InputEntry> entries,
                             core::Ref<ArrayChecks> array_checks, Annotations annotations) {
  // Stable: custom keywords share one priority and keep the byte order of their names. The sort
  // moves indexes, not the entries.
  std::vector<std::uint32_t> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return keyword_priority_less(entries[a].key, entries[b].key);
  });

  std::uint64_t value_assertions = 0;
  if (array_checks && !order.empty()) {
    // The binary search needs every value assertion to sort ahead of all other entries; a priority
    // that mixed them would give a wrong count. For type (1), minimum (10) and required (26) it
    // stops at index 2, so value_assertions is 2.
    const auto end = std::partition_point(order.begin(), order.end(), [&](std::uint32_t i) {
      return is_value_assertion(entries[i].key);
    });
    value_assertions = static_cast<std::uint64_t>(end - order.begin());
  }

  const Location& node_location = context.location();
  std::vector<NodeEntry> built;
  built.reserve(entries.size());
  for (const std::uint32_t index : order) {
    // order holds each index once, so no validator is moved from twice.
    InputEntry& input = entries[index];
    NodeEntry entry;
    if (!input.key.custom) {
      entry.location = join_location(node_location, keyword_name(input.key.kind));
      entry.is_valid_first = keyword_kind_info(input.key.kind).is_valid_first;
    } else {
      // Custom entries keep NodeEntry's default for is_valid_first.
      entry.location = join_location(node_location, input.key.name);
    }
    entry.absolute = context.absolute_keyword_location(entry.location);
    entry.validator = std::move(input.validator);
    built.push_back(std::move(entry));
  }
  return SchemaNode(NodeBody::keywords(std::move(built), std::move(annotations),
                                       std::move(array_checks), value_assertions),
                    node_location, context.absolute_keyword_location(node_location));
}

}  // namespace kestrova::validator
