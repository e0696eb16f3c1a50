// The array, object and dependency keywords of a schema object, and the array and object parts
// they assemble into.
#include <string>
#include <utility>
#include <vector>

#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/patterns.h"
#include "validator/canonical/parse/object_keywords.h"
#include "validator/canonical/parse/parse_steps.h"
#include "validator/canonical/parse/schema_parts.h"

namespace kestrova::validator::canonical {
namespace {

StepOutcome read_prefix(ObjectParse& parse, const json::Value& value) {
  SubschemaList nodes = parse_subschema_list(value.as_array(), parse.context, parse.resolver, parse.records);
  if (!nodes) return core::fail(std::move(nodes.error()));
  if (!*nodes) return false;
  parse.keywords.prefix = std::move(**nodes);
  return true;
}

StepOutcome read_properties(ObjectParse& parse, const json::Value& value) {
  const json::Object& members = value.as_object();
  std::vector<PropertyEntry> entries;
  entries.reserve(members.size());
  for (const json::Member& member : members) {
    Schema node;
    StepOutcome read = read_child(parse, node, member.value);
    if (!read || !*read) return read;
    entries.push_back(PropertyEntry{make_text(member.key.view()), std::move(node)});
  }
  upsert_properties(parse.keywords.properties, std::move(entries));
  return true;
}

StepOutcome read_pattern_properties(ObjectParse& parse, const json::Value& value) {
  const json::Object& members = value.as_object();
  std::vector<PropertyEntry> entries;
  entries.reserve(members.size());
  for (const json::Member& member : members) {
    const std::string_view pattern = member.key.view();
    if (!compile_pattern(parse.context, pattern)) {
      return core::fail(CanonicalError(CanonicalError::InvalidPattern{std::string(pattern)}));
    }
    Schema node;
    StepOutcome read = read_child(parse, node, member.value);
    if (!read || !*read) return read;
    entries.push_back(PropertyEntry{make_text(pattern), std::move(node)});
  }
  upsert_properties(parse.keywords.pattern_properties, std::move(entries));
  return true;
}

StepOutcome read_additional_properties(ObjectParse& parse, const json::Value& value) {
  Schema node;
  StepOutcome read = read_child(parse, node, value);
  if (!read || !*read) return read;
  if (node->is<False>()) {
    parse.keywords.additional_false = true;
  } else if (!node->is<True>()) {
    parse.keywords.additional = std::move(node);
  }
  return true;
}

bool all_strings(const json::Array& names) {
  return std::ranges::all_of(names, [](const json::Value& name) { return name.is_string(); });
}

// "dependencies" (group 9), "dependentRequired" (group 10) or "dependentSchemas" (group 11): one part
// per entry.
StepOutcome read_dependencies(ObjectParse& parse, const json::Value& value, KeywordGroup group) {
  for (const json::Member& member : value.as_object()) {
    const json::Value& entry = member.value;
    const bool names = entry.is_array() && group != KeywordGroup::DependentSchemas;
    const bool schema = (entry.is_bool() || entry.is_object()) && group != KeywordGroup::DependentRequired;
    Schema part;
    if (names) {
      if (!all_strings(entry.as_array())) return false;
      part = make_dependent_required_node(make_text(member.key.view()), entry.as_array(), parse.context);
    } else if (schema) {
      Schema node;
      StepOutcome read = read_child(parse, node, entry);
      if (!read || !*read) return read;
      part = make_dependency_node(make_text(member.key.view()), std::move(node), parse.context);
    } else {
      return false;
    }
    push_part(parse.keywords.parts, group, std::move(part));
  }
  return true;
}

}  // namespace

// Called only for members the dispatch rules read in this value kind and draft.
std::optional<StepOutcome> read_structure_keyword(ObjectParse& parse, std::string_view key,
                                                  const json::Value& value) {
  ObjectKeywords& keywords = parse.keywords;
  if (key == "items") {
    if (value.is_array()) return read_prefix(parse, value);
    return read_child(parse, keywords.items, value);
  }
  if (key == "prefixItems") return read_prefix(parse, value);
  if (key == "additionalItems") {
    keywords.additional_items = &value;
    return StepOutcome(true);
  }
  if (key == "contains") return read_child(parse, keywords.contains, value);
  if (key == "minContains") return read_count(keywords.min_contains, value);
  if (key == "maxContains") return read_count(keywords.max_contains, value);
  if (key == "minItems") return read_count(keywords.min_items, value);
  if (key == "maxItems") return read_count(keywords.max_items, value);
  if (key == "uniqueItems") {
    keywords.unique_items = value.as_bool();
    return StepOutcome(true);
  }
  if (key == "properties") return read_properties(parse, value);
  if (key == "patternProperties") return read_pattern_properties(parse, value);
  if (key == "additionalProperties") return read_additional_properties(parse, value);
  if (key == "required") {
    for (const json::Value& name : value.as_array()) keywords.required.push_back(make_text(name.as_string()));
    return StepOutcome(true);
  }
  if (key == "propertyNames") return read_child(parse, keywords.property_names, value);
  if (key == "minProperties") return read_count(keywords.min_properties, value);
  if (key == "maxProperties") return read_count(keywords.max_properties, value);
  if (key == "dependencies") return read_dependencies(parse, value, KeywordGroup::Dependencies);
  if (key == "dependentRequired") return read_dependencies(parse, value, KeywordGroup::DependentRequired);
  if (key == "dependentSchemas") return read_dependencies(parse, value, KeywordGroup::DependentSchemas);
  return std::nullopt;
}

StepOutcome assemble_array_part(ObjectParse& parse) {
  ObjectKeywords& keywords = parse.keywords;
  if (keywords.min_items && keywords.min_items->is_zero()) keywords.min_items.reset();
  Schema rest = keywords.items;
  const bool prefix = keywords.prefix.has_value();
  if (prefix && parse.context.draft < Draft::Draft202012) {
    rest = Schema();
    if (keywords.additional_items != nullptr) {
      StepOutcome read = read_child(parse, rest, *keywords.additional_items);
      if (!read || !*read) return read;
    }
  }
  std::vector<ContainsFacet> facets;
  if (keywords.contains) {
    facets.push_back({std::move(keywords.contains), std::move(keywords.min_contains),
                      std::move(keywords.max_contains)});
  }
  const bool some_prefix = prefix && !keywords.prefix->empty();
  if (!keywords.min_items && !keywords.max_items && !keywords.unique_items && !some_prefix && !rest &&
      facets.empty()) {
    return true;
  }
  ArrayLeaf leaf;
  leaf.lengths = {std::move(keywords.min_items), std::move(keywords.max_items)};
  leaf.distinctness = keywords.unique_items ? Distinctness::AllDistinct : Distinctness::Unconstrained;
  if (prefix) leaf.prefix = std::move(*keywords.prefix);
  leaf.items = std::move(rest);
  leaf.contains = std::move(facets);
  push_part(keywords.parts, KeywordGroup::Array, make_array_keywords_node(std::move(leaf), parse.context));
  return true;
}

void assemble_object_part(ObjectParse& parse) {
  ObjectKeywords& keywords = parse.keywords;
  CanonicalContext& context = parse.context;
  fold_literal_pattern_properties(keywords.pattern_properties, keywords.properties, context);
  if (keywords.min_properties && keywords.min_properties->is_zero()) keywords.min_properties.reset();
  if (keywords.additional_false) {
    std::vector<Schema> allowed;
    for (const PropertyEntry& entry : keywords.properties.entries()) {
      allowed.push_back(intern_schema(context.interner,
                                      Const{to_canonical_json(json::Value::string(std::string(entry.key->view())))}));
    }
    for (const PropertyEntry& entry : keywords.pattern_properties.entries()) {
      StringLeaf names;
      names.patterns.push_back(entry.key);
      allowed.push_back(make_string_schema(std::move(names), context));
    }
    Schema allowed_names = unite_all(std::move(allowed), context);
    keywords.property_names = keywords.property_names
                                  ? intersect(std::move(keywords.property_names), std::move(allowed_names), context)
                                  : std::move(allowed_names);
  }
  if (!keywords.min_properties && !keywords.max_properties && keywords.required.empty() &&
      !keywords.property_names && keywords.properties.empty() && keywords.pattern_properties.empty() &&
      !keywords.additional) {
    return;
  }
  sort_names(keywords.required);
  ObjectLeaf leaf;
  leaf.sizes = {std::move(keywords.min_properties), std::move(keywords.max_properties)};
  leaf.required = std::move(keywords.required);
  leaf.property_names = std::move(keywords.property_names);
  leaf.properties = std::move(keywords.properties);
  leaf.pattern_properties = std::move(keywords.pattern_properties);
  leaf.additional = std::move(keywords.additional);
  push_part(keywords.parts, KeywordGroup::Object, make_object_keywords_node(std::move(leaf), context));
}

}  // namespace kestrova::validator::canonical
