// What the schema analysis' walks over schema documents share (private to the coverage library):
// which members hold subschemas, which only hold values, which identify a resource, whether
// "format" asserts, and the owners of shared subtrees a memo keeps alive.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>

#include "json/shared_value.h"
#include "json/value.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/subresource.h"

namespace kestrova::coverage {

// Whether "format" asserts in the analysis (drafts 4, 6 and 7).
inline bool format_asserts(validator::referencing::Draft draft) {
  using validator::referencing::Draft;
  return draft == Draft::Draft4 || draft == Draft::Draft6 || draft == Draft::Draft7;
}

// Members whose values hold no schema positions: examples, defaults, listed values, extensions.
inline bool holds_no_measured_schema(std::string_view key) {
  if (key.size() < 2) return false;
  switch (key.front()) {
    case 'e': return key == "example" || key == "examples" || key == "enum";
    case 'd': return key == "default";
    case 'c': return key == "const";
    case 'x': return key[1] == '-';
    default: return false;
  }
}

// The shape in which the analysis' walks read `key` as holding subschemas: the widest that any
// draft gives it in the one table of subschema keywords (validator/referencing/subresource.h). The
// walks are stricter than the draft they read under: a member that some draft reads as holding
// subschemas is walked, and refused where it would be refused, under every draft.
inline std::optional<validator::referencing::SubschemaShape> walked_shape(std::string_view key) {
  return validator::referencing::subschema_shape_in_any_draft(key);
}

// Members whose members are names of subschemas (definitions included: the registry walks them).
inline bool names_subschemas(std::string_view key) {
  const std::optional<validator::referencing::SubschemaShape> shape = walked_shape(key);
  return shape && validator::referencing::holds_named_subschemas(*shape);
}

// Members that give a schema an identity, a dialect or a dynamic reference under `draft`. The
// recursive keywords are read under 2019-09 alone; any other draft takes them for annotations.
inline bool is_identifying(std::string_view key, validator::referencing::Draft draft, const json::Value& value) {
  using validator::referencing::Draft;
  if (key.size() < 2) return false;
  if (key.front() != '$') return key == "id" && draft == Draft::Draft4 && value.is_string();
  if (key == "$id" || key == "$anchor" || key == "$dynamicAnchor" || key == "$dynamicRef" || key == "$schema") {
    return true;
  }
  return (key == "$recursiveAnchor" || key == "$recursiveRef") && draft == Draft::Draft201909;
}

// Owners of shared subtrees that a memo keeps alive while it remembers what it found in them by
// their addresses.
struct PinnedOwners {
  std::unordered_map<const json::SharedValue*, json::ValueRef> pinned;

  void pin(const json::SharedValue& owner) {
    if (pinned.contains(&owner)) return;
    owner.ref();
    pinned.emplace(&owner, json::ValueRef::adopt(&owner));
  }
};

}  // namespace kestrova::coverage
