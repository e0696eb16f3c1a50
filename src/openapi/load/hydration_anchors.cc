// Plain-name anchors and identified components during hydration.
//
// A plain-name reference ("#pet") of the description is looked up in the component index: the
// anchors that the description's component schemas declare, with their pointers, built once per
// document record. A hit copies the declaring schema like a pointer reference and records the
// rewrite of that "$ref" text to the pointer; a miss leaves the reference for the validator.
//
// After the walk two passes turn references that would resolve differently inside the hydrated
// schema into pointers from its root:
// - in each copied component with its own identifier, "#", "#/..." and "#anchor" are relative to the
//   component, so they become "/components/schemas/{name}..." pointers;
// - the recorded plain-name references are replaced wherever they stand.
// Both passes move only through subschema positions (the draft's subschema keywords), never into an
// object that has its own identifier, and keep explicit lists instead of recursing.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "openapi/load/hydration_state.h"
#include "text/percent.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/subresource.h"

namespace kestrova::openapi::hydration {
namespace {

using validator::referencing::Draft;
using validator::referencing::draft_of_schema;
using validator::referencing::resource_id;

constexpr std::string_view kComponentSchemas = "/components/schemas";

using WalkList = std::vector<std::pair<json::Value*, Draft>>;

std::string component_base(std::string_view name) {
  std::string base(kComponentSchemas);
  base.push_back('/');
  validator::referencing::push_pointer_token(base, name);
  return base;
}

// The direct subschemas of a schema object, by identity, sorted for binary search.
std::vector<const json::Value*> collect_subresource_set(const json::Value& value, Draft draft) {
  std::vector<const json::Value*> set;
  if (!value.is_object()) return set;
  validator::referencing::SubresourceIterator subschemas(value, draft);
  while (const json::Value* subschema = validator::referencing::next_subresource(subschemas)) {
    set.push_back(subschema);
  }
  std::ranges::sort(set);
  return set;
}

void push_unidentified_subresources(json::Value& value, const std::vector<const json::Value*>& set, Draft draft,
                                    WalkList& list) {
  const auto in_set = [&set](const json::Value& candidate) {
    return std::ranges::binary_search(set, &candidate);
  };
  const auto push_unidentified = [&](json::Value& subschema) {
    const Draft own = draft_of_schema(draft, subschema);
    if (!resource_id(own, subschema)) list.emplace_back(&subschema, own);
  };
  if (in_set(value)) {
    push_unidentified(value);
  } else if (json::Array* array = value.if_array()) {
    for (json::Value& element : *array) {
      if (in_set(element)) push_unidentified(element);
    }
  } else if (json::Object* object = value.if_object()) {
    for (json::Member& member : *object) {
      if (in_set(member.value)) push_unidentified(member.value);
    }
  }
}

void apply_anchor_rewrite(json::Value& value, const HydrationState& state) {
  if (!value.is_string()) return;
  if (auto found = state.anchor_rewrites.find(value.as_string()); found != state.anchor_rewrites.end()) {
    value.as_string() = found->second;
  }
}

// The pointer a fragment reference inside an identified component stands for, or nothing when it
// is left as written.
std::optional<std::string> component_fragment_pointer(std::string_view text, const std::string& base,
                                                      const std::unordered_map<std::string, std::string>& anchors,
                                                      const DocumentRecord& record) {
  if (text == "#") return base;
  if (text.starts_with("#/")) {
    auto decoded = text::percent_decode_utf8(text.substr(1));
    if (!decoded) return std::nullopt;
    std::string pointer = base + *decoded;
    if (record.root == nullptr || validator::referencing::resolve_pointer(*record.root, pointer) == nullptr) {
      return std::nullopt;
    }
    return pointer;
  }
  if (auto found = anchors.find(std::string(text.substr(1))); found != anchors.end()) return found->second;
  return std::nullopt;
}

}  // namespace

void index_component_schemas(DocumentRecord& record) {
  std::unordered_map<std::string, std::string> index;
  const json::Value* schemas =
      record.root != nullptr ? validator::referencing::resolve_pointer(*record.root, kComponentSchemas) : nullptr;
  if (schemas != nullptr && schemas->is_object()) {
    for (const json::Member& component : schemas->as_object()) {
      const Draft draft = draft_of_schema(record.draft, component.value);
      if (resource_id(draft, component.value)) continue;
      const std::string base = component_base(component.key);
      for (const auto& anchor : validator::referencing::index_subresources(component.value, draft)) {
        index.try_emplace(std::string(anchor.name), base + anchor.pointer);
      }
    }
  }
  record.component_index = std::move(index);
}

Outcome follow_plain_name(HydrationState& state, std::string_view text) {
  DocumentRecord& record = *state.record;
  if (!record.component_index) index_component_schemas(record);
  const auto found = record.component_index->find(std::string(text.substr(1)));
  if (found == record.component_index->end()) return {};
  state.anchor_rewrites.insert_or_assign(std::string(text), fragment_reference(found->second));
  return copy_and_queue(state, kLocalSource, found->second, text);
}

void rewrite_identified_components(json::Value& schema, const DocumentRecord& record) {
  json::Value* schemas = validator::referencing::resolve_pointer_for_edit(schema, kComponentSchemas);
  if (schemas == nullptr || !schemas->is_object()) return;
  WalkList list;
  for (json::Member& component : schemas->as_object()) {
    const Draft draft = draft_of_schema(record.draft, std::as_const(component.value));
    if (!resource_id(draft, std::as_const(component.value))) continue;
    // The walk tells subschemas by their addresses, which must be those of the values it edits.
    json::own_subtrees(component.value);
    const std::string base = component_base(component.key);
    std::unordered_map<std::string, std::string> anchors;
    for (const auto& anchor : validator::referencing::index_subresources(component.value, draft)) {
      anchors.try_emplace(std::string(anchor.name), base + anchor.pointer);
    }

    list.emplace_back(&component.value, draft);
    while (!list.empty()) {
      auto [value, value_draft] = list.back();
      list.pop_back();
      const auto set = collect_subresource_set(*value, value_draft);
      json::Object* object = value->if_object();
      if (object == nullptr) continue;
      for (json::Member& member : *object) {
        if (member.key != "$ref") {
          push_unidentified_subresources(member.value, set, value_draft, list);
          continue;
        }
        if (!member.value.is_string() || !member.value.as_string().starts_with('#')) continue;
        if (auto pointer = component_fragment_pointer(member.value.as_string(), base, anchors, record)) {
          member.value = json::Value::string(fragment_reference(*pointer));
        }
      }
    }
  }
}

void apply_anchor_rewrites(json::Value& schema, const HydrationState& state) {
  const DocumentRecord& record = *state.record;
  if (!schema.is_object()) return;
  // The walk tells subschemas by their addresses, which must be those of the values it edits.
  json::own_subtrees(schema);
  json::Object* root = schema.if_object();
  const Draft draft = draft_of_schema(record.draft, schema);
  const auto root_set = collect_subresource_set(schema, draft);
  WalkList list;
  for (json::Member& member : *root) {
    if (member.key == "$ref") {
      apply_anchor_rewrite(member.value, state);
    } else if (member.key == "components") {
      json::Value* schemas = member.value.if_object() ? member.value.as_object().find("schemas") : nullptr;
      if (schemas == nullptr || !schemas->is_object()) continue;
      for (json::Member& component : schemas->as_object()) {
        const Draft own = draft_of_schema(record.draft, component.value);
        if (!resource_id(own, component.value)) list.emplace_back(&component.value, own);
      }
    } else {
      push_unidentified_subresources(member.value, root_set, draft, list);
    }
  }
  while (!list.empty()) {
    auto [value, value_draft] = list.back();
    list.pop_back();
    const auto set = collect_subresource_set(*value, value_draft);
    json::Object* object = value->if_object();
    if (object == nullptr) continue;
    for (json::Member& member : *object) {
      if (member.key == "$ref") {
        apply_anchor_rewrite(member.value, state);
      } else {
        push_unidentified_subresources(member.value, set, value_draft, list);
      }
    }
  }
}

}  // namespace kestrova::openapi::hydration
