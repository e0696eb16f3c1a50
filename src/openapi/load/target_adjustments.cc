/*
 * Marks chosen keywords of a schema as needing only their valid side, for places where the form of
 * the value already settles them. The functions differ in how they reach the schema: some follow
 * the root's references to the end, one inspects just the node it is given, and others cover
 * nested schemas with a stack or through find_string_schemas. Marks are keyed by the pointer the
 * schema was reached by, which restarts at the reference text after a "$ref". Results show only in
 * the map, and where a chain has no usable end the marks that depend on it are left out.
 */
#include "openapi/load/target_adjustments.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "openapi/load/string_targets.h"
#include "openapi/model/schema_probes.h"
#include "validator/referencing/pointer.h"

namespace kestrova::openapi {
namespace {

using coverage::KeywordCoverageMap;
using coverage::NeededSides;
using coverage::TargetStatus;

// The prefix points to the schema that holds the keyword, so "" with "minLength" gives
// "/minLength". Nothing is escaped here; prefixes must arrive as finished pointers.
void mark_keyword(KeywordCoverageMap& map, std::string_view prefix, std::string_view keyword) {
  std::string pointer(prefix);
  pointer.push_back('/');
  pointer.append(keyword);
  map.assign_entry(pointer, TargetStatus::Keyword, NeededSides::ValidOnly);
}

// A number written with decimal digits only (an optional leading '+') whose value is 1.
bool is_integer_one(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return false;
  std::string_view text = value->number_text();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // Leading zeros are skipped, so "+01" counts as 1 while "10" does not; "0" has no other digit
  // and is refused. "1.0" already failed the digit check.
  const std::size_t first = text.find_first_not_of('0');
  return first != std::string_view::npos && text.substr(first) == "1";
}

// A list qualifies as soon as one entry matches, so ["array", "null"] names "array".
bool names_type(const json::Value& type, std::string_view name) {
  if (type.is_string()) return type.as_string() == name;
  if (const json::Array* names = type.if_array()) {
    return std::any_of(names->begin(), names->end(),
                       [&](const json::Value& element) { return element.is_string() && element.as_string() == name; });
  }
  return false;
}

// The end of the root's "$ref" chain with its prefix (the reference text without leading '#'s,
// not decoded). Nothing when a reference does not resolve, when the chain comes back to a schema
// it passed, or after kMaxProbeReferences hops.
struct ChainEnd {
  const json::Value* schema = nullptr;
  std::string prefix;
};
// For a root {"$ref": "#/$defs/Id"} the first pass finds the reference and moves to its target
// with prefix "/$defs/Id"; the second finds no "$ref" there and returns it. A root without a
// reference is returned itself with an empty prefix. Each reference is resolved from the root, so
// the prefix is replaced at each hop, not extended.
std::optional<ChainEnd> follow_local_chain(const json::Value& root) {
  ChainEnd end{&root, std::string()};
  // The root counts as passed from the start, so a chain leading back to it yields nothing.
  std::unordered_set<const json::Value*> passed{&root};
  for (std::size_t hops = 0;; ++hops) {
    const json::Object* object = end.schema->if_object();
    // A schema that is not an object also ends the chain with a result, which is why callers check
    // is_object.
    if (object == nullptr || object->empty()) return end;
    const json::Value* reference = object->find("$ref");
    if (reference == nullptr || !reference->is_string()) return end;
    // Tested only when another reference is waiting, so the schema reached by the last permitted
    // hop is still returned if the chain ends there.
    if (hops == kMaxProbeReferences) return std::nullopt;
    std::string_view text = reference->as_string();
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    const json::Value* target = validator::referencing::resolve_pointer(root, text);
    if (target == nullptr || !passed.insert(target).second) return std::nullopt;
    end = ChainEnd{target, std::string(text)};
  }
}

// The pattern only excludes '/': "[^/]" or "[^\/]" then '*' or '+', anchors optional.
bool excludes_only_slash(std::string_view pattern) {
  if (pattern.empty()) return false;
  if (pattern.front() == '^') {
    if (pattern.size() == 1) return false;
    pattern.remove_prefix(1);
  }
  if (pattern.ends_with('$')) pattern.remove_suffix(1);
  if (pattern.size() < 4) return false;
  if (pattern.starts_with("[^/]")) {
    pattern.remove_prefix(4);
  } else if (pattern.starts_with("[^\\/]")) {
    pattern.remove_prefix(5);
  } else {
    return false;
  }
  // Only a bare quantifier may remain. "[^/]{2,}" leaves "{2,}" and is refused, because it also
  // sets a minimum length.
  return pattern == "*" || pattern == "+";
}

}  // namespace

// A minimum length of 1 and a pattern that only bars '/' are bounds that a non-empty path segment
// meets by itself. Other values, such as a "minLength" of 2, can still be violated and leave their
// entries alone.
void adjust_path_parameter_targets(const json::Value& root, KeywordCoverageMap& map) {
  const std::optional<ChainEnd> end = follow_local_chain(root);
  if (!end || !end->schema->is_object()) return;
  if (is_integer_one(end->schema->get("minLength"))) mark_keyword(map, end->prefix, "minLength");
  if (const json::Value* pattern = end->schema->get("pattern");
      pattern != nullptr && pattern->is_string() && excludes_only_slash(pattern->as_string())) {
    mark_keyword(map, end->prefix, "pattern");
  }
}

// Looks at the node itself without following a "$ref", and trusts the caller for its prefix. With
// {"type": "array", "minItems": 1} at "/properties/tags" it marks "/properties/tags/type" and
// "/properties/tags/minItems".
void adjust_type_targets(const json::Value& node, std::string_view prefix, KeywordCoverageMap& map) {
  const json::Object* object = node.if_object();
  if (object == nullptr || object->empty()) return;
  const json::Value* type = object->find("type");
  if (type == nullptr) return;
  const bool array = names_type(*type, "array");
  if (!array && !names_type(*type, "object")) return;
  mark_keyword(map, prefix, "type");
  if (array && is_integer_one(object->find("minItems"))) mark_keyword(map, prefix, "minItems");
}

// The string marks are made first and do not depend on the chain below, so they stay even when the
// references lead nowhere.
void adjust_nullable_targets(const json::Value& root, KeywordCoverageMap& map) {
  adjust_string_targets(root, map);
  const std::optional<ChainEnd> end = follow_local_chain(root);
  if (!end || !end->schema->is_object()) return;
  for (std::string_view keyword : {"nullable", "x-nullable"}) {
    const json::Value* value = end->schema->get(keyword);
    // Only an explicit false is marked; true or a value that is not a boolean leaves the entry
    // alone.
    if (value != nullptr && value->is_bool() && !value->as_bool()) mark_keyword(map, end->prefix, keyword);
  }
}

void adjust_string_targets(const json::Value& root, KeywordCoverageMap& map) {
  VisitedNodes visited;
  find_string_schemas(root, root, map, std::string(), visited);
}

// Unlike find_string_schemas, this walk enters "properties", marks just the "type" keyword and
// never a whole schema, and has no step budget. It ends because each node is expanded once; a node
// reached by two routes is therefore marked under the first pointer only.
void adjust_string_type_targets(const json::Value& schema, KeywordCoverageMap& map) {
  struct Step {
    const json::Value* node;
    std::string pointer;
  };
  VisitedNodes visited;
  std::vector<Step> stack{{&schema, std::string()}};
  while (!stack.empty()) {
    Step step = std::move(stack.back());
    stack.pop_back();
    const json::Object* object = step.node->if_object();
    if (!visited.insert(step.node).second || object == nullptr) continue;
    // Keywords beside the reference are skipped, and a reference that does not resolve is dropped.
    if (const json::Value* reference = object->find("$ref"); reference != nullptr && reference->is_string()) {
      std::string_view text = reference->as_string();
      while (!text.empty() && text.front() == '#') text.remove_prefix(1);
      if (const json::Value* target = validator::referencing::resolve_pointer(schema, text)) {
        stack.push_back({target, std::string(text)});
      }
      continue;
    }
    // A list that includes "string" does not qualify here, in contrast to names_type.
    if (const json::Value* type = object->find("type"); type != nullptr && type->is_string() &&
                                                        type->as_string() == "string") {
      mark_keyword(map, step.pointer, "type");
    }
    // Pushed last-first, so that properties run first and, within each, in key and index order.
    for (std::string_view keyword : {"allOf", "oneOf", "anyOf"}) {
      const json::Value* branches = object->find(keyword);
      if (branches == nullptr || !branches->is_array()) continue;
      const json::Array& list = branches->as_array();
      // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0
      // and an empty list is skipped.
      for (std::size_t i = list.size(); i-- > 0;) {
        stack.push_back({&list[i], step.pointer + "/" + std::string(keyword) + "/" + std::to_string(i)});
      }
    }
    if (const json::Value* items = object->find("items")) stack.push_back({items, step.pointer + "/items"});
    if (const json::Value* properties = object->find("properties"); properties != nullptr && properties->is_object()) {
      const auto members = properties->as_object().members();
      for (std::size_t i = members.size(); i-- > 0;) {
        std::string pointer = step.pointer + "/properties/";
        validator::referencing::push_pointer_token(pointer, members[i].key);
        stack.push_back({&members[i].value, std::move(pointer)});
      }
    }
  }
}

// "type" is marked only if it is exactly "object", but the properties are handled whatever it
// says. Each property is treated as seeing only strings, with the whole schema as the root its
// references resolve in.
void adjust_form_object_targets(const json::Value& schema, KeywordCoverageMap& map) {
  const RefChainEnd end = follow_ref_chain(schema, schema);
  if (end.value == nullptr || !end.value->is_object()) return;
  if (const json::Value* type = end.value->get("type");
      type != nullptr && type->is_string() && type->as_string() == "object") {
    mark_keyword(map, end.pointer, "type");
  }
  const json::Value* properties = end.value->get("properties");
  if (properties == nullptr || !properties->is_object()) return;
  for (const json::Member& member : properties->as_object()) {
    std::string pointer = end.pointer + "/properties/";
    validator::referencing::push_pointer_token(pointer, member.key);
    // With a fresh set, a schema that two properties share is visited again for the second, under
    // the pointer that property reaches it by.
    VisitedNodes visited;
    find_string_schemas(schema, member.value, map, std::move(pointer), visited);
  }
}

void adjust_exploded_object_targets(const json::Value& schema, KeywordCoverageMap& map) {
  const RefChainEnd end = follow_ref_chain(schema, schema);
  if (end.value == nullptr || !end.value->is_object()) return;
  if (const json::Value* properties = end.value->get("properties"); properties != nullptr && properties->is_object()) {
    for (const json::Member& member : properties->as_object()) {
      std::string pointer = end.pointer + "/properties/";
      validator::referencing::push_pointer_token(pointer, member.key);
      VisitedNodes visited;
      // The pointer is copied, not moved, because the array check below still needs it.
      find_string_schemas(schema, member.value, map, pointer, visited);
      // This reads the property's own "type", so an array behind a "$ref" gets no array marks.
      if (const json::Value* type = member.value.get("type"); type != nullptr && names_type(*type, "array")) {
        adjust_type_targets(member.value, pointer, map);
      }
    }
  }
  // A boolean here is harmless: find_string_schemas marks nothing for a node that is not an
  // object.
  if (const json::Value* additional = end.value->get("additionalProperties")) {
    VisitedNodes visited;
    find_string_schemas(schema, *additional, map, end.pointer + "/additionalProperties", visited);
  }
}

}  // namespace kestrova::openapi
