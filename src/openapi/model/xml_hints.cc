#include "openapi/model/xml_hints.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "validator/referencing/pointer.h"

namespace kestrova::openapi {

namespace {

using validator::numbers::JsonType;
using validator::numbers::JsonTypeSet;

struct Walk {
  const json::Value& root;
  XmlHints hints;
  std::unordered_set<std::string> references;  // pointers on the current chain
  std::size_t remaining = kMaxXmlHintVisits;
  std::size_t depth = 0;
  bool exhausted = false;
};

JsonTypeSet schema_types(const json::Object& schema) {
  const json::Value* type = schema.find("type");
  if (type == nullptr) return {};
  if (const std::string* name = type->if_string()) {
    const auto parsed = validator::numbers::parse_json_type(*name);
    return parsed ? JsonTypeSet(*parsed) : JsonTypeSet();
  }
  JsonTypeSet types;
  if (const json::Array* names = type->if_array()) {
    for (const json::Value& element : *names) {
      if (const std::string* name = element.if_string()) {
        if (const auto parsed = validator::numbers::parse_json_type(*name)) types.insert(*parsed);
      }
    }
  }
  return types;
}

XmlNode& node_at(XmlHints& hints, const std::string& path) { return hints[path]; }

void walk(Walk& state, const json::Value& value, const std::string& path);

void walk_object(Walk& state, const json::Object& schema, const std::string& path) {
  if (const json::Value* reference = schema.find("$ref")) {
    if (const std::string* text = reference->if_string()) {
      if (text->empty() || text->front() != '#') return;
      std::string pointer = text->substr(1);
      if (state.references.contains(pointer)) return;
      state.references.insert(pointer);
      if (const json::Value* target = validator::referencing::resolve_pointer(state.root, pointer)) {
        walk(state, *target, path);
      }
      state.references.erase(pointer);
      return;
    }
  }

  XmlNode own;
  own.types = schema_types(schema);
  if (const json::Value* xml = schema.find("xml")) {
    if (const json::Object* object = xml->if_object()) {
      if (const json::Value* name = object->find("name"); name != nullptr && name->is_string()) {
        own.name = name->as_string();
      }
      const json::Value* attribute = object->find("attribute");
      own.attribute = attribute != nullptr && attribute->is_bool() && attribute->as_bool();
      const json::Value* wrapped = object->find("wrapped");
      own.wrapped = wrapped != nullptr && wrapped->is_bool() && wrapped->as_bool();
    }
  }
  if (own.name || own.attribute || own.wrapped || !own.types.empty()) state.hints[path] = std::move(own);

  if (const json::Value* properties = schema.find("properties")) {
    if (const json::Object* members = properties->if_object()) {
      std::unordered_map<std::string, std::string> elements;
      std::unordered_map<std::string, std::string> attributes;
      for (const json::Member& member : *members) {
        const std::string property_path = join_xml_path(path, member.key);
        walk(state, member.value, property_path);
        const auto found = state.hints.find(property_path);
        if (found == state.hints.end()) continue;
        const XmlNode& child = found->second;
        std::optional<std::string> xml_name;
        if (!child.attribute && child.types.contains(JsonType::Array) && !child.wrapped) {
          if (const XmlNode* items = find_xml_node(state.hints, join_xml_path(property_path, "[]"))) {
            xml_name = items->name;
          }
        } else {
          xml_name = child.name;
        }
        if (xml_name && *xml_name != member.key) {
          (child.attribute ? attributes : elements)[*xml_name] = member.key;
        }
      }
      if (!elements.empty() || !attributes.empty()) {
        XmlNode& node = node_at(state.hints, path);
        node.element_renames = std::move(elements);
        node.attribute_renames = std::move(attributes);
      }
    }
  }

  if (const json::Value* items = schema.find("items")) walk(state, *items, join_xml_path(path, "[]"));

  for (std::string_view keyword : {"allOf", "anyOf", "oneOf"}) {
    const json::Value* branches = schema.find(keyword);
    if (branches == nullptr || !branches->is_array()) continue;
    const std::string keyword_path = join_xml_path(path, keyword);
    const json::Array& list = branches->as_array();
    std::uint8_t bits = 0;
    for (std::size_t index = 0; index < list.size(); ++index) {
      const std::string branch_path = join_xml_path(keyword_path, std::to_string(index));
      walk(state, list[index], branch_path);
    }
    const XmlNode* own_node = find_xml_node(state.hints, path);
    if (own_node != nullptr && !own_node->types.empty()) continue;
    for (std::size_t index = 0; index < list.size(); ++index) {
      const XmlNode* branch = find_xml_node(state.hints, join_xml_path(keyword_path, std::to_string(index)));
      if (branch != nullptr) bits |= branch->types.bits();
    }
    if (bits != 0) node_at(state.hints, path).types = JsonTypeSet(bits);
  }
}

void walk(Walk& state, const json::Value& value, const std::string& path) {
  const json::Object* schema = value.if_object();
  if (schema == nullptr || state.exhausted) return;
  if (state.remaining == 0 || state.depth == kMaxXmlHintDepth) {
    state.exhausted = true;
    return;
  }
  --state.remaining;
  ++state.depth;
  walk_object(state, *schema, path);
  --state.depth;
}

}  // namespace

std::string join_xml_path(std::string_view parent, std::string_view segment) {
  if (parent.empty()) return std::string(segment);
  std::string path;
  path.reserve(parent.size() + 1 + segment.size());
  path.append(parent).push_back('/');
  path.append(segment);
  return path;
}

const XmlHints& SharedXmlHints::no_hints() noexcept {
  static const XmlHints none;
  return none;
}

const XmlNode* find_xml_node(const XmlHints& hints, std::string_view path) {
  if (hints.empty()) return nullptr;
  const auto found = hints.find(std::string(path));
  return found == hints.end() ? nullptr : &found->second;
}

XmlHints collect_xml_hints(const json::Value& schema) {
  Walk state{schema, {}, {}};
  walk(state, schema, std::string());
  if (state.exhausted) return {};
  return std::move(state.hints);
}

}  // namespace kestrova::openapi
