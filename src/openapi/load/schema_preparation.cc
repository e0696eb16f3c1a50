// Every walk here keeps its own stack: schemas come from outside and may nest as deep as the
// readers allow. Walks that follow "$ref" remember the objects they have seen, so a cycle of
// references ends.
//
// remove_properties reads before it writes: a first pass finds, without changing anything, the
// schema objects that hide properties and the JSON Pointer of each; a second pass looks each one up
// again and edits it. An edit only removes object members, so the pointers of the other objects
// stay valid, and no reference into the document is held across an edit.
#include "openapi/load/schema_preparation.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/internal_error.h"
#include "openapi/load/openapi_options.h"
#include "text/percent.h"
#include "validator/meta/meta_check.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/subresource.h"

namespace kestrova::openapi {
namespace {

using validator::BoxedError;
using validator::referencing::Draft;
using validator::referencing::push_pointer_token;
using validator::referencing::resolve_pointer;
using validator::referencing::unescape_pointer_token;

// What a member of a schema object holds.
enum class Slot : std::uint8_t {
  SchemaMap,   // an object whose member values are schemas
  SchemaList,  // an array whose elements are schemas
  Schema,      // one schema
  Data,        // anything else: examples, enums, names, extensions
};

// By the widest shape the keyword holds subschemas in under any draft (subresource.h).
Slot slot_of(std::string_view keyword, const json::Value& value) {
  using validator::referencing::SubschemaShape;
  const std::optional<SubschemaShape> shape = validator::referencing::subschema_shape_in_any_draft(keyword);
  if (!shape) return Slot::Data;
  switch (*shape) {
    case SubschemaShape::One:
    case SubschemaShape::OneIfObject: return Slot::Schema;
    case SubschemaShape::Array: return Slot::SchemaList;
    case SubschemaShape::ArrayOrOne: return value.is_array() ? Slot::SchemaList : Slot::Schema;
    case SubschemaShape::Object:
    case SubschemaShape::ObjectOfObjects: return Slot::SchemaMap;
  }
  return Slot::Data;
}

// The value a pointer designates inside a document the caller changes.
json::Value* find_mutable(json::Value& root, std::string_view pointer) {
  return validator::referencing::resolve_pointer_for_edit(root, pointer);
}

std::optional<std::size_t> read_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return index;
}

// The object at `pointer` when the members on the way lead to it through schema positions, else
// null.
json::Value* schema_object_on_path(json::Value& root, std::string_view pointer) {
  json::Value* current = &root;
  Slot position = Slot::Schema;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const std::size_t end = std::min(pointer.find('/'), pointer.size());
    const validator::referencing::UnescapedToken token = unescape_pointer_token(pointer.substr(0, end));
    pointer.remove_prefix(end);
    json::Value* next = nullptr;
    if (json::Object* object = current->if_object()) {
      next = object->find(token.view());
    } else if (json::Array* items = current->if_array()) {
      const std::optional<std::size_t> index = read_index(token.view());
      if (index && *index < items->size()) next = &(*items)[*index];
    }
    if (next == nullptr) return nullptr;
    switch (position) {
      case Slot::Schema:
        position = current->is_object() ? slot_of(token.view(), *next) : Slot::Schema;
        break;
      case Slot::SchemaMap:
      case Slot::SchemaList: position = Slot::Schema; break;
      case Slot::Data: break;
    }
    current = next;
  }
  return position == Slot::Schema && current->is_object() ? current : nullptr;
}

// ---- remove_properties ----

// A place met by the read-only pass. A site without a parent holds its whole pointer in `key`.
struct Site {
  static constexpr std::size_t kNoParent = std::numeric_limits<std::size_t>::max();
  const json::Value* value = nullptr;
  std::size_t parent = kNoParent;
  std::string_view key;
  std::optional<std::size_t> index;  // set for an array element
};

std::string pointer_of(const std::vector<Site>& sites, std::size_t at) {
  std::vector<std::size_t> chain;
  for (std::size_t i = at; sites[i].parent != Site::kNoParent; i = sites[i].parent) chain.push_back(i);
  const std::size_t top = chain.empty() ? at : sites[chain.back()].parent;
  std::string pointer(sites[top].key);
  for (auto i = chain.rbegin(); i != chain.rend(); ++i) {
    pointer += '/';
    if (sites[*i].index) {
      pointer += std::to_string(*sites[*i].index);
    } else {
      push_pointer_token(pointer, sites[*i].key);
    }
  }
  return pointer;
}

bool hides_properties(const json::Value& schema, std::string_view marker) {
  const json::Value* properties = schema.get("properties");
  if (properties == nullptr || !properties->is_object()) return false;
  for (const json::Member& property : properties->as_object()) {
    const json::Value* flag = property.value.get(marker);
    if (flag != nullptr && flag->is_bool() && flag->as_bool()) return true;
  }
  return false;
}

void remove_hidden_properties(json::Object& schema, std::string_view marker) {
  json::Value* properties = schema.find("properties");
  if (properties == nullptr || !properties->is_object()) return;
  std::vector<std::string> names;
  for (const json::Member& property : properties->as_object()) {
    const json::Value* flag = property.value.get(marker);
    if (flag != nullptr && flag->is_bool() && flag->as_bool()) names.push_back(property.key);
  }
  if (names.empty()) return;
  for (const std::string& name : names) properties->as_object().erase(name);
  json::Value* required = schema.find("required");
  if (required != nullptr && required->is_array() && !required->as_array().empty()) {
    std::erase_if(required->as_array(), [&](const json::Value& item) {
      return item.is_string() && std::ranges::find(names, item.as_string()) != names.end();
    });
    // A "required" that named only hidden properties goes with them: the author never wrote an
    // empty list, and draft 4 (the dialect of 3.0 and 2.0 schemas) refuses one.
    if (required->as_array().empty()) schema.erase("required");
  }
}

// Calls `found(schema, sites, at)` once for every schema object of `root`: the root, the objects at
// schema positions below it, and the targets of local "$ref"s; `at` is the object's site, whose
// pointer pointer_of gives.
template <typename Found>
void for_each_schema_object(const json::Value& root, Found&& found) {
  std::vector<Site> sites;
  std::deque<std::string> reference_pointers;  // stable storage for the keys of reference sites
  std::unordered_set<const json::Value*> seen;
  std::vector<std::size_t> stack;

  const auto visit = [&](const json::Value& value, std::size_t parent, std::string_view key,
                         std::optional<std::size_t> index) {
    sites.push_back(Site{&value, parent, key, index});
    if (value.is_object() && seen.insert(&value).second) stack.push_back(sites.size() - 1);
  };
  const auto enter_list = [&](const json::Array& items, std::size_t parent) {
    for (std::size_t i = 0; i < items.size(); ++i) visit(items[i], parent, {}, i);
  };

  sites.push_back(Site{&root, Site::kNoParent, {}, std::nullopt});
  if (const json::Array* items = root.if_array()) {
    enter_list(*items, 0);
  } else if (root.is_object()) {
    seen.insert(&root);
    stack.push_back(0);
  }

  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    const json::Value& schema = *sites[at].value;
    found(schema, sites, at);
    for (const json::Member& member : schema.as_object()) {
      if (member.key == "$ref") {
        const std::string* reference = member.value.if_string();
        if (reference == nullptr || !reference->starts_with('#')) continue;
        std::string pointer = text::percent_decode(std::string_view(*reference).substr(1));
        const json::Value* target = resolve_pointer(root, pointer);
        if (target == nullptr) continue;
        reference_pointers.push_back(std::move(pointer));
        visit(*target, Site::kNoParent, reference_pointers.back(), std::nullopt);
        continue;
      }
      switch (slot_of(member.key, member.value)) {
        case Slot::Schema: visit(member.value, at, member.key, std::nullopt); break;
        case Slot::SchemaMap:
          if (const json::Object* entries = member.value.if_object()) {
            sites.push_back(Site{&member.value, at, member.key, std::nullopt});
            const std::size_t map = sites.size() - 1;
            for (const json::Member& entry : *entries) visit(entry.value, map, entry.key, std::nullopt);
          }
          break;
        case Slot::SchemaList:
          if (const json::Array* items = member.value.if_array()) {
            sites.push_back(Site{&member.value, at, member.key, std::nullopt});
            enter_list(*items, sites.size() - 1);
          }
          break;
        case Slot::Data: break;
      }
    }
  }
}

// The pointers of the schema objects below `root` that hide properties, in the order the walk
// meets them.
std::vector<std::string> find_hiding_schemas(const json::Value& root, std::string_view marker) {
  std::vector<std::string> found;
  for_each_schema_object(root, [&](const json::Value& schema, const std::vector<Site>& sites, std::size_t at) {
    if (hides_properties(schema, marker)) found.push_back(pointer_of(sites, at));
  });
  return found;
}

// The object at `pointer` when it stands at a schema position of the document, or is a schema that
// a local "$ref" reaches (a definition hydration copied in), else null.
json::Value* schema_object_at(json::Value& root, std::string_view pointer) {
  if (json::Value* found = schema_object_on_path(root, pointer)) return found;
  json::Value* target = find_mutable(root, pointer);
  if (target == nullptr || !target->is_object()) return nullptr;
  bool reached = false;
  for_each_schema_object(root, [&](const json::Value& schema, const std::vector<Site>&, std::size_t) {
    reached = reached || &schema == target;
  });
  return reached ? target : nullptr;
}

// ---- widen_nullable_types ----

bool is_unentered_value(std::string_view key) {
  return key == "enum" || key == "const" || key == "default" || key == "example" || key == "examples";
}

// An object whose every member value is a schema, by name ("dependencies" may also list names).
bool is_name_map(std::string_view key) {
  return validator::referencing::subschema_shape_in_any_draft(key) == validator::referencing::SubschemaShape::Object;
}

// Whether widen_one would change the value: an object with "nullable" (else "x-nullable") true
// whose "type" is a name other than "null" or a list of names without it.
bool needs_widening(const json::Value& value) {
  const json::Object* object = value.if_object();
  if (object == nullptr) return false;
  const json::Value* flag = object->find("nullable");
  if (flag == nullptr) flag = object->find("x-nullable");
  if (flag == nullptr || !flag->is_bool() || !flag->as_bool()) return false;
  const json::Value* type = object->find("type");
  if (type == nullptr) return false;
  if (const json::Array* names = type->if_array()) {
    return std::ranges::none_of(*names, [](const json::Value& name) {
      return name.is_string() && name.as_string() == "null";
    });
  }
  // "null" admits null already: a second one would repeat an element of the array.
  return type->is_string() && type->as_string() != "null";
}

// The "type" of an object that needs widening, with "null" added.
json::Value widened_type(const json::Value& type) {
  if (const json::Array* names = type.if_array()) {
    json::Array copy = *names;
    copy.push_back(json::Value::string("null"));
    return json::Value(std::move(copy));
  }
  return json::Value(json::Array{type, json::Value::string("null")});
}

void widen_one(json::Value& value, const std::string& pointer, std::vector<TypeRecord>& records) {
  json::Value& type = *value.as_object().find("type");
  json::Value widened = widened_type(std::as_const(type));
  records.push_back(TypeRecord{pointer, std::exchange(type, std::move(widened))});
}

// One array or object of widened_copy whose copy is being built, its children entered in order.
struct CopyFrame {
  const json::Value* source = nullptr;
  bool name_map = false;  // the members are (name, subschema) entries
  bool shared = false;    // the source holds a shared subtree: the result goes into the memo
  std::size_t next = 0;
  bool changed = false;  // some type inside was widened
  std::string_view key;  // the member of the parent this value stands under; none in arrays
  std::vector<json::Member> members;
  json::Array elements;
};

std::unordered_map<const void*, WidenedSubtrees::Entry>& memo_for(WidenedSubtrees& memo, bool name_map) {
  return name_map ? memo.name_maps : memo.schemas;
}

// One value being walked: its members or elements are entered one at a time.
struct WidenFrame {
  const json::Value* value;
  std::size_t next = 0;
  std::size_t pointer_size;  // the pointer's length while this value is current
  bool name_map = false;     // the members are (name, subschema) entries
};

// ---- the retry loop ----

core::Result<validator::Validator, validator::SchemaFailure> compile_attempt(
    const json::Value& schema, Draft draft, bool body_schema,
    std::shared_ptr<validator::CompiledNodeCache> nodes = nullptr, bool fill_nodes = false) {
  validator::ValidationOptions options = openapi_validation_options(draft);
  options.node_cache = std::move(nodes);
  options.fill_node_cache = fill_nodes;
  register_nullable_keyword(options, "nullable", !body_schema);
  register_nullable_keyword(options, "x-nullable", !body_schema);
  if (options.validate_schema) {
    if (BoxedError error = validator::meta::validate_against_meta_schema(*options.draft, schema)) {
      return core::fail(validator::SchemaFailure(std::move(error)));
    }
  }
  auto compiled = validator::compile_validator(options, schema);
  if (!compiled) return core::fail(validator::SchemaFailure(std::move(compiled.error())));
  return std::move(*compiled);
}

// An error about a pattern that is no regular expression of the engine's dialect (its syntax, or
// its size limits): the "regex" format.
bool is_refused_pattern(const validator::ValidationErrorKind& kind) {
  if (kind.code() != static_cast<std::uint8_t>(validator::ErrorCode::Format)) return false;
  const std::string* format = std::get_if<std::string>(&kind.payload());
  return format != nullptr && *format == "regex";
}

}  // namespace

void strip_xml_members(json::Value& value) {
  // The walk reads; the objects that carry "xml" are edited afterwards through their pointers, so
  // that only the way down to them becomes this value's own (json/value.h). No such object stands
  // inside another one's "xml", so each edit leaves the others' pointers as they were.
  std::vector<Site> sites{Site{&value, Site::kNoParent, {}, std::nullopt}};
  std::vector<std::size_t> stack{0};
  std::vector<std::string> found;
  const auto visit = [&](const json::Value& child, std::size_t parent, std::string_view key,
                         std::optional<std::size_t> index) {
    sites.push_back(Site{&child, parent, key, index});
    stack.push_back(sites.size() - 1);
  };
  const auto visit_list = [&](const json::Value& list, std::size_t parent, std::string_view key) {
    sites.push_back(Site{&list, parent, key, std::nullopt});
    const std::size_t at = sites.size() - 1;
    const json::Array& items = list.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) visit(items[i], at, {}, i);
  };
  const auto visit_map = [&](const json::Value& map, std::size_t parent, std::string_view key) {
    sites.push_back(Site{&map, parent, key, std::nullopt});
    const std::size_t at = sites.size() - 1;
    for (const json::Member& entry : map.as_object()) visit(entry.value, at, entry.key, std::nullopt);
  };
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    const json::Value& current = *sites[at].value;
    if (const json::Array* items = current.if_array()) {
      for (std::size_t i = 0; i < items->size(); ++i) visit((*items)[i], at, {}, i);
      continue;
    }
    const json::Object* object = current.if_object();
    if (object == nullptr) continue;
    if (object->contains("xml")) found.push_back(pointer_of(sites, at));
    for (const json::Member& member : *object) {
      const std::string_view key = member.key;
      if (key == "if" || key == "not" || key == "then" || key == "else" || key == "contains" ||
          key == "additionalProperties") {
        visit(member.value, at, key, std::nullopt);
      } else if (key == "items") {
        if (member.value.is_object()) {
          visit(member.value, at, key, std::nullopt);
        } else if (member.value.is_array()) {
          visit_list(member.value, at, key);
        }
      } else if (key == "allOf" || key == "anyOf" || key == "oneOf") {
        if (member.value.is_array()) visit_list(member.value, at, key);
      } else if (key == "properties" || key == "patternProperties" || key == "definitions") {
        if (member.value.is_object()) visit_map(member.value, at, key);
      } else if (key == "components") {
        const json::Value* schemas = member.value.get("schemas");
        if (schemas != nullptr && schemas->is_object()) {
          sites.push_back(Site{&member.value, at, key, std::nullopt});
          visit_map(*schemas, sites.size() - 1, "schemas");
        }
      }
    }
  }
  for (const std::string& pointer : found) {
    json::Value* object = find_mutable(value, pointer);
    if (object == nullptr || !object->is_object()) core::raise_internal_error("an object with \"xml\" is gone: " + pointer);
    object->as_object().erase("xml");
  }
}

bool remove_properties(json::Value& value, std::string_view marker) {
  const auto hiding = find_hiding_schemas(value, marker);
  for (const std::string& pointer : hiding) {
    // An earlier removal may have taken the object away with the property that held it.
    if (json::Value* schema = find_mutable(value, pointer); schema != nullptr && schema->is_object()) {
      remove_hidden_properties(schema->as_object(), marker);
    }
  }
  return !hiding.empty();
}

void widen_nullable_types(json::Value& value, std::string& pointer, std::vector<TypeRecord>& records) {
  // The walk reads; the objects to widen are edited afterwards, each through its pointer, so that
  // only the way down to them becomes this value's own (json/value.h). Widening adds only a "null"
  // name to a "type", which holds no subschema, so the walk meets what it would meet after an edit.
  const std::size_t entry_size = pointer.size();
  std::vector<std::string> found;
  if (needs_widening(value)) found.push_back(pointer);
  std::vector<WidenFrame> stack{WidenFrame{&value, 0, pointer.size()}};
  while (!stack.empty()) {
    WidenFrame& frame = stack.back();
    pointer.resize(frame.pointer_size);
    const json::Value* child = nullptr;
    bool child_is_name_map = false;
    if (const json::Array* items = frame.value->if_array()) {
      if (frame.next < items->size()) {
        pointer += '/';
        pointer += std::to_string(frame.next);
        child = &(*items)[frame.next];
      }
      ++frame.next;
    } else if (const json::Object* object = frame.value->if_object()) {
      while (child == nullptr && frame.next < object->size()) {
        const json::Member& member = object->members()[frame.next++];
        if (frame.name_map) {
          pointer += '/';
          push_pointer_token(pointer, member.key);
          child = &member.value;
        } else if (is_unentered_value(member.key)) {
          continue;
        } else if (is_name_map(member.key)) {
          if (!member.value.is_object()) continue;
          pointer += '/';
          push_pointer_token(pointer, member.key);
          child = &member.value;
          child_is_name_map = true;
        } else {
          pointer += '/';
          push_pointer_token(pointer, member.key);
          child = &member.value;
        }
      }
    }
    if (child == nullptr) {
      stack.pop_back();
      continue;
    }
    if (!child_is_name_map && needs_widening(*child)) found.push_back(pointer);
    if (child->is_object() || child->is_array()) {
      stack.push_back(WidenFrame{child, 0, pointer.size(), child_is_name_map});
    }
  }
  pointer.resize(entry_size);
  for (const std::string& at : found) {
    json::Value* object = find_mutable(value, std::string_view(at).substr(entry_size));
    if (object == nullptr) core::raise_internal_error("a widened type's object is gone: " + at);
    widen_one(*object, at, records);
  }
}

json::Value widened_copy(const json::Value& value, WidenedSubtrees& memo) {
  // The same walk as widen_nullable_types (which values are entered, which are checked), building
  // the copy bottom up on an explicit stack. A shared subtree met again comes from the memo whole.
  std::vector<CopyFrame> stack;
  std::optional<json::Value> result;
  // Hands a finished value to the frame on top of the stack, or makes it the result.
  const auto deliver = [&](json::Value done, bool changed, std::string_view key) {
    if (stack.empty()) {
      result = std::move(done);
      return;
    }
    CopyFrame& parent = stack.back();
    parent.changed = parent.changed || changed;
    if (parent.source->is_array()) {
      parent.elements.push_back(std::move(done));
    } else {
      parent.members.push_back(json::Member{json::Key(key), std::move(done)});
    }
  };
  // Enters `child`: a value without members is copied at once, as is a shared subtree the memo
  // holds; any other array or object gets a frame.
  const auto enter = [&](const json::Value& child, bool name_map, std::string_view key) {
    if (!child.is_object() && !child.is_array()) {
      deliver(child, false, key);
      return;
    }
    if (child.is_shared()) {
      auto& entries = memo_for(memo, name_map);
      if (const auto found = entries.find(child.container_address()); found != entries.end()) {
        const json::ValueRef& widened = found->second.widened;
        if (widened) {
          deliver(json::Value::share_subtree(*widened, widened->value()), true, key);
        } else {
          deliver(child, false, key);
        }
        return;
      }
    }
    CopyFrame frame;
    frame.source = &child;
    frame.name_map = name_map;
    frame.shared = child.is_shared();
    frame.key = key;
    if (const json::Object* object = child.if_object()) {
      frame.members.reserve(object->size());
    } else {
      frame.elements.reserve(child.as_array().size());
    }
    stack.push_back(std::move(frame));
  };
  enter(value, false, {});
  while (!stack.empty()) {
    CopyFrame& frame = stack.back();
    if (const json::Array* items = frame.source->if_array()) {
      if (frame.next < items->size()) {
        enter((*items)[frame.next++], false, {});
        continue;
      }
    } else {
      const json::Object& object = frame.source->as_object();
      if (frame.next < object.size()) {
        const json::Member& member = object.members()[frame.next++];
        if (frame.name_map) {
          enter(member.value, false, member.key);
        } else if (is_unentered_value(member.key) || (is_name_map(member.key) && !member.value.is_object())) {
          frame.members.push_back(member);
        } else {
          enter(member.value, is_name_map(member.key), member.key);
        }
        continue;
      }
    }
    // Every child is in: the frame's own copy, widened itself where it needs it.
    CopyFrame done = std::move(frame);
    stack.pop_back();
    json::Value copy = done.source->is_array() ? json::Value(std::move(done.elements))
                                               : json::Value(json::Object::from_members(std::move(done.members)));
    if (!done.name_map && needs_widening(*done.source)) {
      json::Value& type = *copy.as_object().find("type");
      type = widened_type(std::as_const(type));
      done.changed = true;
    }
    if (done.shared) {
      WidenedSubtrees::Entry entry{*done.source, {}};
      if (done.changed) entry.widened = json::make_shared_value(std::move(copy));
      const json::ValueRef widened = entry.widened;
      memo_for(memo, done.name_map).emplace(done.source->container_address(), std::move(entry));
      copy = widened ? json::Value::share_subtree(*widened, widened->value()) : *done.source;
    }
    deliver(std::move(copy), done.changed, done.key);
  }
  return std::move(*result);
}

void restore_nullable_types(json::Value& schema, std::vector<TypeRecord> records) {
  for (TypeRecord& record : records) {
    if (json::Value* object = find_mutable(schema, record.pointer); object != nullptr && object->is_object()) {
      object->as_object().insert_or_assign("type", std::move(record.type_before));
    }
  }
}

std::optional<PatternNote> remove_failing_pattern(json::Value& schema, std::string_view instance_location) {
  constexpr std::string_view kSuffix = "/pattern";
  if (!instance_location.ends_with(kSuffix)) return std::nullopt;
  json::Value* holder = schema_object_at(schema, instance_location.substr(0, instance_location.size() - kSuffix.size()));
  if (holder == nullptr) return std::nullopt;
  std::optional<json::Value> removed = holder->as_object().take("pattern");
  if (!removed) return std::nullopt;
  return PatternNote{std::string(instance_location), std::move(*removed)};
}

std::optional<PatternNote> remove_uncompilable_pattern(json::Value& schema, std::string_view location,
                                                       const json::Value& refused) {
  constexpr std::string_view kMap = "/patternProperties";
  if (!refused.is_string()) return std::nullopt;
  // The meta-schema check places a property name at the object that holds it.
  std::string entry;
  if (location.ends_with(kMap)) {
    entry = location;
    entry.push_back('/');
    push_pointer_token(entry, refused.as_string());
    location = entry;
  }
  const std::size_t slash = location.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view holder = location.substr(0, slash);
  const validator::referencing::UnescapedToken name = unescape_pointer_token(location.substr(slash + 1));
  if (name.view() == "pattern") {
    json::Value* object = schema_object_at(schema, holder);
    const json::Value* pattern = object != nullptr ? object->get("pattern") : nullptr;
    if (pattern != nullptr && *pattern == refused) {
      return PatternNote{std::string(location), *object->as_object().take("pattern")};
    }
  }
  // An entry of "patternProperties", named by the refused text, goes with its subschema.
  if (name.view() != refused.as_string() || !holder.ends_with(kMap)) return std::nullopt;
  json::Value* owner = schema_object_at(schema, holder.substr(0, holder.size() - kMap.size()));
  json::Value* entries = owner != nullptr ? owner->as_object().find("patternProperties") : nullptr;
  if (entries == nullptr || !entries->is_object()) return std::nullopt;
  std::optional<json::Value> removed = entries->as_object().take(name.view());
  if (!removed) return std::nullopt;
  return PatternNote{std::string(location), std::move(*removed)};
}

namespace {

// Strips the "xml" members, removes the hidden properties and widens the nullable types; the
// records say how to put the types back. Answers whether some property was hidden.
// Takes the "xml" members and the hidden properties out of `schema`; answers whether it hid some.
// The member names preparation edits, as bits.
constexpr std::string_view kEditedNames[] = {"xml", "readOnly", "writeOnly"};

std::uint8_t edited_name_bit(std::string_view key) {
  for (std::size_t i = 0; i < std::size(kEditedNames); ++i) {
    if (key == kEditedNames[i]) return static_cast<std::uint8_t>(1u << i);
  }
  return 0;
}

using EditedNamesMemo = std::unordered_map<const void*, ValidatorCache::EditedNames>;

std::uint8_t shared_edited_names(const json::Value& shared, EditedNamesMemo& memo);

// The bits of the edited names that `root` holds as member names anywhere inside it; with a memo,
// the shared subtrees below the root come from it.
std::uint8_t edited_names_in(const json::Value& root, EditedNamesMemo* memo) {
  std::uint8_t names = 0;
  std::vector<const json::Value*> stack{&root};
  while (!stack.empty()) {
    const json::Value* at = stack.back();
    stack.pop_back();
    if (memo != nullptr && at != &root && at->is_shared()) {
      names |= shared_edited_names(*at, *memo);
    } else if (const json::Object* object = at->if_object()) {
      for (const json::Member& member : *object) {
        names |= edited_name_bit(member.key);
        if (member.value.is_object() || member.value.is_array()) stack.push_back(&member.value);
      }
    } else if (const json::Array* items = at->if_array()) {
      for (const json::Value& item : *items) {
        if (item.is_object() || item.is_array()) stack.push_back(&item);
      }
    }
  }
  return names;
}

// A shared subtree is walked whole, what it shares in turn included, once per load.
std::uint8_t shared_edited_names(const json::Value& shared, EditedNamesMemo& memo) {
  const void* address = shared.container_address();
  if (const auto found = memo.find(address); found != memo.end()) return found->second.names;
  const std::uint8_t names = edited_names_in(shared, nullptr);
  memo.emplace(address, ValidatorCache::EditedNames{shared, names});
  return names;
}

// Whether preparing `schema` for `hidden_marker` may change it: some member anywhere in it is
// named "xml" or as the marker.
bool preparation_may_edit(const json::Value& schema, std::string_view hidden_marker, EditedNamesMemo& memo) {
  if (edited_name_bit(hidden_marker) == 0) return true;  // a marker the memo does not keep apart
  const std::uint8_t names =
      schema.is_shared() ? shared_edited_names(schema, memo) : edited_names_in(schema, &memo);
  return (names & (edited_name_bit("xml") | edited_name_bit(hidden_marker))) != 0;
}

bool prepare_schema(json::Value& schema, std::string_view hidden_marker) {
  strip_xml_members(schema);
  return remove_properties(schema, hidden_marker);
}

// The attempts on a prepared schema, each failing "pattern" taken out for the next one.
// The compile reads a copy of the prepared schema with its nullable types widened and its failing
// patterns taken out; on success the schema stays as prepared (the copy with every pattern and type
// put back), so the parts it shares with other schemas stay shared (json/value.h). On failure it
// becomes the copy with the types put back and the patterns still out.
core::Result<PreparedValidator, validator::SchemaFailure> compile_with_retries(json::Value& prepared,
                                                                               const CompileAttempt& attempt,
                                                                               WidenedSubtrees* memo = nullptr) {
  // With a memo, the first attempt reads a copy that takes the widened shared subtrees from it;
  // should that fail, the attempts below start again from the prepared schema, so that a failure
  // ends as it always did.
  if (memo != nullptr) {
    auto compiled = attempt(widened_copy(prepared, *memo));
    if (compiled) {
      return PreparedValidator{std::make_shared<const validator::Validator>(std::move(*compiled)), {}};
    }
  }
  std::vector<TypeRecord> records;
  json::Value schema = prepared;
  std::string pointer;
  widen_nullable_types(schema, pointer, records);
  unsigned failed = 0;
  std::vector<PatternNote> notes;
  for (;;) {
    auto compiled = attempt(schema);
    if (compiled) {
      return PreparedValidator{std::make_shared<const validator::Validator>(std::move(*compiled)),
                               std::move(notes)};
    }
    ++failed;
    // A pattern is at fault when the meta-schema check locates its failure at a "pattern" (drafts
    // whose "regex" format asserts), or when the compile refuses a pattern the check let through
    // (drafts where "format" only annotates, or a pattern past the engine's limits). Each removal
    // takes one member away, so this path ends by itself.
    std::optional<PatternNote> note;
    if (const validator::ValidationError* check = compiled.error().check_error()) {
      note = remove_failing_pattern(schema, check->instance_location().text());
      // A "patternProperties" key fails the "propertyNames" of the meta-schema at its map.
      const validator::ValidationError* refused = check;
      if (check->kind().code() == static_cast<std::uint8_t>(validator::ErrorCode::PropertyNames)) {
        const auto* name = std::get_if<validator::BoxedError>(&check->kind().payload());
        if (name != nullptr && *name != nullptr) refused = name->get();
      }
      if (!note && is_refused_pattern(refused->kind())) {
        note = remove_uncompilable_pattern(schema, check->instance_location().text(), refused->instance());
      }
    } else if (const validator::CompileError* refused = compiled.error().compile_error()) {
      if (is_refused_pattern(refused->kind())) {
        note = remove_uncompilable_pattern(schema, refused->keyword_location().text(), refused->value());
      }
    }
    if (note) {
      notes.push_back(std::move(*note));
      continue;
    }
    if (failed >= kMaxFailedAttempts) {
      restore_nullable_types(schema, std::move(records));
      prepared = std::move(schema);
      return core::fail(std::move(compiled.error()));
    }
  }
}

}  // namespace

core::Result<PreparedValidator, validator::SchemaFailure> prepare_and_compile(json::Value& schema, std::string_view hidden_marker,
                                                                const CompileAttempt& attempt) {
  (void)prepare_schema(schema, hidden_marker);
  return compile_with_retries(schema, attempt);
}

core::Result<PreparedValidator, validator::SchemaFailure> compile_openapi_schema(json::Value& schema, Draft draft,
                                                                   std::string_view hidden_marker,
                                                                   bool body_schema, ValidatorCache* cache,
                                                                   std::string_view identity) {
  if (cache == nullptr) {
    return prepare_and_compile(schema, hidden_marker, [draft, body_schema](const json::Value& prepared) {
      return compile_attempt(prepared, draft, body_schema);
    });
  }
  std::shared_ptr<validator::CompiledNodeCache>& nodes = cache->nodes[{draft, body_schema}];
  if (nodes == nullptr) nodes = std::make_shared<validator::CompiledNodeCache>();
  // A retry compiles a schema with a pattern taken out: it may take shared targets, whose keys
  // cover what it reads, but stores none.
  bool first = true;
  const CompileAttempt attempt = [draft, body_schema, &nodes, &first](const json::Value& prepared) {
    return compile_attempt(prepared, draft, body_schema, nodes, std::exchange(first, false));
  };
  // Nothing to strip and nothing to hide leaves the schema as it is.
  const bool hid = preparation_may_edit(schema, hidden_marker, cache->edited_names) &&
                   prepare_schema(schema, hidden_marker);
  // The compile options follow from the draft and the body flag alone; the marker shapes the
  // prepared schema only where it hid something.
  const std::string_view marker = hid ? hidden_marker : std::string_view();
  std::string key;
  key.reserve(identity.size() + marker.size() + 3);
  key.push_back(static_cast<char>(draft));
  key.push_back(body_schema ? 'b' : 'p');
  key.push_back(static_cast<char>(marker.size()));
  key += marker;
  key += identity;
  if (auto found = cache->validators.find(key); found != cache->validators.end()) return found->second;
  auto compiled = compile_with_retries(schema, attempt, &cache->widened);
  if (compiled) cache->validators.emplace(std::move(key), *compiled);
  return compiled;
}

}  // namespace kestrova::openapi
