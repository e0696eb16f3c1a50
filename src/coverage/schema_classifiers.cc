// The accept test runs its rules in a fixed order and the first rule that applies decides:
// a boolean; "not": false beside quiet keys; an "anyOf" with an accepting branch or branches whose
// single "type"s cover all seven types; an "allOf" of accepting branches; a "oneOf" with exactly
// one accepting branch and only rejecting others; "nullable": true among annotations; and finally
// "every key is an annotation or a neutral keyword". The resolved form adds a first rule for a lone
// "$ref" and asks its recursive questions resolved too; the plain and resolved forms share one
// body, told apart by whether a root to resolve in is given.
#include "coverage/schema_classifiers.h"

#include <initializer_list>

#include "text/percent.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/json_type.h"
#include "validator/node/options.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/subresource.h"

namespace kestrova::coverage {
namespace {

using json::Member;
using json::Value;
using validator::numbers::JsonType;

constexpr std::uint8_t kEveryType = 127;

// Where references resolve; absent for the plain tests.
struct Resolution {
  const Value& root;
  VisitedSchemas& visited;
  // Schemas the test may still look at. References reached along several paths are followed once
  // per path (a fan-out doubles the work per level), so the depth alone does not bound the work.
  std::size_t steps_left = kMaxClassifierSteps;
  bool read_root = false;  // a reference was followed or the steps ran out
  // Answers of reference targets that are their own (see AcceptsMemo), kept and consulted when set.
  AcceptsMemo* memo = nullptr;
  // Answers cut short so far: a target met again on the way, a limit. An answer computed without a
  // cut is the target's own, whatever way led to it.
  std::size_t cuts = 0;
  // With a memo: the first target left unfollowed at kDeferredDepth, to be answered on its own.
  const Value* deferred = nullptr;
};

// With a memo, a reference this deep is not followed: its target is answered first, on its own,
// and the test is run again (accepts_every_instance_resolved). Each run of a long chain of
// references then settles a stretch of it, and the whole chain costs one pass and a bit.
constexpr std::size_t kDeferredDepth = kMaxClassifierDepth / 2;

bool accepts(const Value& schema, Resolution* resolution, std::size_t depth);
// `draft`: the schema's draft, when known. The tests inside `accepts` do not know it: they read
// "const" as absent and a "$ref" as hiding its siblings, as drafts 4 to 7 do, which never claims
// more.
bool rejects(const Value& schema, std::size_t depth, std::optional<Draft> draft = std::nullopt);

bool is_one_of(std::string_view key, std::initializer_list<std::string_view> names) noexcept {
  for (std::string_view name : names) {
    if (key == name) return true;
  }
  return false;
}

// "nullable" or "x-nullable" false: the loader's validator then refuses null, whatever else the
// object says (each flag is a keyword of its own there).
bool refuses_null(const json::Object& object) noexcept {
  for (const std::string_view flag : {"nullable", "x-nullable"}) {
    const Value* value = object.find(flag);
    if (value != nullptr && value->is_bool() && !value->as_bool()) return true;
  }
  return false;
}

// A key the loader's validator reads as nothing: an annotation, except an "x-nullable" that is
// false, which refuses null.
bool is_silent_key(std::string_view key, const Value& value) noexcept {
  if (key == "x-nullable" && value.is_bool() && !value.as_bool()) return false;
  return is_annotation_keyword(key);
}

// A keyword that, with its value, constrains nothing.
bool is_neutral(std::string_view key, const Value& value, Resolution* resolution, std::size_t depth) {
  if (key == "not") return rejects(value, depth + 1);
  if (key == "items" && resolution != nullptr && value.is_array()) {
    for (const Value& element : value.as_array()) {
      if (!accepts(element, resolution, depth + 1)) return false;
    }
    return true;
  }
  if (is_one_of(key, {"items", "additionalItems", "unevaluatedItems", "additionalProperties",
                      "unevaluatedProperties"})) {
    return accepts(value, resolution, depth + 1);
  }
  if (key == "properties" || key == "patternProperties") {
    const json::Object* members = value.if_object();
    if (members == nullptr) return false;
    if (resolution == nullptr) return members->empty();
    for (const Member& member : *members) {
      if (!accepts(member.value, resolution, depth + 1)) return false;
    }
    return true;
  }
  return false;
}

bool is_annotation_or_neutral(const Member& member, Resolution* resolution, std::size_t depth) {
  return is_silent_key(member.key, member.value) || is_neutral(member.key, member.value, resolution, depth);
}

// Every key but `named` is an annotation or a neutral keyword.
bool others_quiet(const json::Object& object, std::string_view named, Resolution* resolution,
                  std::size_t depth) {
  for (const Member& member : object) {
    if (member.key != named && !is_annotation_or_neutral(member, resolution, depth)) return false;
  }
  return true;
}

std::uint8_t type_flag(std::string_view name) noexcept {
  const auto type = validator::numbers::parse_json_type(name);
  return type ? static_cast<std::uint8_t>(*type) : 0;
}

std::uint8_t with_integer_for_number(std::uint8_t flags) noexcept {
  if ((flags & static_cast<std::uint8_t>(JsonType::Number)) != 0) {
    flags |= static_cast<std::uint8_t>(JsonType::Integer);
  }
  return flags;
}

// Branches of the form {"type": <one name>, quiet keys...} whose types together are all seven.
bool covers_every_type(const json::Array& branches, std::size_t depth) {
  std::uint8_t flags = 0;
  for (const Value& branch : branches) {
    const json::Object* object = branch.if_object();
    if (object == nullptr) continue;
    const Value* type = object->find("type");
    if (type == nullptr || !type->is_string()) continue;
    if (!others_quiet(*object, "type", nullptr, depth)) continue;
    flags |= type_flag(type->as_string());
  }
  return with_integer_for_number(flags) == kEveryType;
}

bool follows_lone_reference(const Value& reference, Resolution& resolution, std::size_t depth) {
  resolution.read_root = true;
  std::string_view text = reference.as_string();
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  const std::optional<std::string> pointer = text::percent_decode_utf8(text);
  if (!pointer) return false;
  const Value* target = validator::referencing::resolve_pointer(resolution.root, *pointer);
  if (target == nullptr) return false;
  if (resolution.memo != nullptr) {
    if (const auto known = resolution.memo->find(target); known != resolution.memo->end()) return known->second;
  }
  if (resolution.visited.contains(target)) {
    ++resolution.cuts;
    return false;
  }
  if (resolution.memo != nullptr && depth >= kDeferredDepth) {
    if (resolution.deferred == nullptr) resolution.deferred = target;
    ++resolution.cuts;
    return false;
  }
  resolution.visited.insert(target);
  const std::size_t cuts = resolution.cuts;
  const bool answer = accepts(*target, &resolution, depth + 1);
  resolution.visited.erase(target);
  if (resolution.memo != nullptr && resolution.cuts == cuts) resolution.memo->emplace(target, answer);
  return answer;
}

bool accepts(const Value& schema, Resolution* resolution, std::size_t depth) {
  if (depth > kMaxClassifierDepth) {
    if (resolution != nullptr) ++resolution->cuts;
    return false;
  }
  if (resolution != nullptr) {
    if (resolution->steps_left == 0) {
      resolution->read_root = true;
      ++resolution->cuts;
      return false;
    }
    --resolution->steps_left;
  }
  if (schema.is_bool()) return schema.as_bool();
  const json::Object* object = schema.if_object();
  if (object == nullptr) return false;
  if (object->empty()) return true;

  if (resolution != nullptr) {
    const Value* reference = object->find("$ref");
    if (reference != nullptr && reference->is_string()) {
      bool lone = true;
      for (const Member& member : *object) {
        if (member.key != "$ref" && !is_silent_key(member.key, member.value)) lone = false;
      }
      if (lone) return follows_lone_reference(*reference, *resolution, depth);
    }
  }

  if (const Value* negated = object->find("not"); negated != nullptr && negated->is_bool() && !negated->as_bool()) {
    return others_quiet(*object, "not", resolution, depth);
  }

  if (const Value* any_of = object->find("anyOf"); any_of != nullptr && any_of->is_array()) {
    for (const Value& branch : any_of->as_array()) {
      if (accepts(branch, resolution, depth + 1)) return others_quiet(*object, "anyOf", resolution, depth);
    }
    if (covers_every_type(any_of->as_array(), depth + 1)) {
      return others_quiet(*object, "anyOf", resolution, depth);
    }
  }

  if (const Value* all_of = object->find("allOf"); all_of != nullptr && all_of->is_array()) {
    bool every = true;
    for (const Value& branch : all_of->as_array()) {
      if (!accepts(branch, resolution, depth + 1)) {
        every = false;
        break;
      }
    }
    if (every) return others_quiet(*object, "allOf", resolution, depth);
  }

  if (const Value* one_of = object->find("oneOf");
      one_of != nullptr && one_of->is_array() && !one_of->as_array().empty()) {
    std::size_t accepting = 0;
    bool others_reject = true;
    for (const Value& branch : one_of->as_array()) {
      if (accepts(branch, resolution, depth + 1)) {
        ++accepting;
      } else if (!rejects(branch, depth + 1)) {
        others_reject = false;
        break;
      }
    }
    if (accepting == 1 && others_reject) return others_quiet(*object, "oneOf", resolution, depth);
  }

  if (null_widens_type(*object) && !refuses_null(*object)) {
    bool only_nullable = true;
    for (const Member& member : *object) {
      if (member.key != "nullable" && member.key != "x-nullable" && !is_annotation_keyword(member.key)) {
        only_nullable = false;
      }
    }
    if (only_nullable) return true;
  }

  for (const Member& member : *object) {
    if (!is_annotation_or_neutral(member, resolution, depth)) return false;
  }
  return true;
}

// The types a "type" keyword allows, when it is a known name or an array of known names, as the
// loader's validator reads them: "null" among them where "nullable" widens it, and not where
// "nullable" or "x-nullable" is false.
std::optional<std::uint8_t> usable_type(const json::Object& object) {
  const Value* type = object.find("type");
  if (type == nullptr) return std::nullopt;
  const std::uint8_t widened = null_widens_type(object) ? static_cast<std::uint8_t>(JsonType::Null) : 0;
  const std::uint8_t kept = refuses_null(object) ? static_cast<std::uint8_t>(~static_cast<std::uint8_t>(JsonType::Null))
                                                 : std::uint8_t{0xFF};
  if (const std::string* name = type->if_string()) {
    const std::uint8_t flag = type_flag(*name);
    if (flag == 0) return std::nullopt;
    return static_cast<std::uint8_t>((flag | widened) & kept);
  }
  const json::Array* names = type->if_array();
  if (names == nullptr) return std::nullopt;
  std::uint8_t flags = 0;
  for (const Value& element : *names) {
    const std::string* name = element.if_string();
    if (name == nullptr) return std::nullopt;
    const std::uint8_t flag = type_flag(*name);
    if (flag == 0) return std::nullopt;
    flags |= flag;
  }
  return static_cast<std::uint8_t>((flags | widened) & kept);
}

// The types a value has; an integral number is an integer and a number.
std::uint8_t types_of(const Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return static_cast<std::uint8_t>(JsonType::Null);
    case json::Kind::Bool: return static_cast<std::uint8_t>(JsonType::Boolean);
    case json::Kind::String: return static_cast<std::uint8_t>(JsonType::String);
    case json::Kind::Array: return static_cast<std::uint8_t>(JsonType::Array);
    case json::Kind::Object: return static_cast<std::uint8_t>(JsonType::Object);
    case json::Kind::Number: {
      std::uint8_t flags = static_cast<std::uint8_t>(JsonType::Number);
      if (validator::numbers::number_text_is_integral(value.number_text())) {
        flags |= static_cast<std::uint8_t>(JsonType::Integer);
      }
      return flags;
    }
  }
  return 0;
}

bool rejects(const Value& schema, std::size_t depth, std::optional<Draft> draft) {
  if (depth > kMaxClassifierDepth) return false;
  if (schema.is_bool()) return !schema.as_bool();
  const json::Object* object = schema.if_object();
  if (object == nullptr) return false;
  // Drafts 4 to 7 read an object holding "$ref" as the reference alone: the keywords beside it say
  // nothing (and the reference is not followed here).
  const bool siblings_read = draft.has_value() && (*draft == Draft::Draft201909 || *draft == Draft::Draft202012 ||
                                                   *draft == Draft::Unknown);
  if (!siblings_read && object->contains("$ref")) return false;
  const bool reads_const =
      draft.has_value() && (*draft == Draft::Unknown || validator::referencing::is_draft_keyword(*draft, "const"));

  if (const Value* negated = object->find("not"); negated != nullptr && accepts(*negated, nullptr, depth + 1)) {
    return others_quiet(*object, "not", nullptr, depth);
  }
  const std::optional<std::uint8_t> allowed = usable_type(*object);
  if (const Value* choices = object->find("enum"); choices != nullptr && choices->is_array()) {
    if (choices->as_array().empty()) return true;
    if (allowed) {
      bool every_outside = true;
      for (const Value& choice : choices->as_array()) {
        if ((types_of(choice) & *allowed) != 0) every_outside = false;
      }
      if (every_outside) return true;
    }
  }
  const Value* constant = reads_const ? object->find("const") : nullptr;
  if (constant == nullptr || !allowed) return false;
  return (types_of(*constant) & *allowed) == 0;
}

}  // namespace

bool null_widens_type(const json::Object& object) noexcept {
  const Value* flag = object.find("nullable");
  if (flag == nullptr) flag = object.find("x-nullable");
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

bool keyword_in_draft(Draft draft, std::string_view key) noexcept {
  if (is_one_of(key, {"if", "then", "else"})) return draft >= Draft::Draft7;
  if (is_one_of(key, {"const", "contains", "propertyNames"})) return draft != Draft::Draft4;
  if (key == "prefixItems" || key == "$dynamicRef") {
    return draft == Draft::Draft202012 || draft == Draft::Unknown;
  }
  if (key == "$recursiveRef") return draft == Draft::Draft201909;
  if (is_one_of(key, {"contentSchema", "dependentSchemas", "dependentRequired", "unevaluatedItems",
                      "unevaluatedProperties"})) {
    return draft >= Draft::Draft201909;
  }
  return true;
}

bool is_annotation_keyword(std::string_view key) noexcept {
  if (key.size() >= 2 && key.starts_with("x-")) return true;
  return is_one_of(key, {"$id", "title", "$defs", "example", "default", "$schema", "$anchor", "$comment",
                         "examples", "readOnly", "writeOnly", "deprecated", "description", "definitions",
                         "$vocabulary"});
}

bool accepts_every_instance(const json::Value& schema) { return accepts(schema, nullptr, 0); }

bool accepts_every_instance_resolved(const json::Value& schema, const json::Value& root,
                                     VisitedSchemas& visited, bool* read_root, AcceptsMemo* memo) {
  bool read = false;
  // Targets left unfollowed at the deferral depth, the deepest last: each is answered on its own
  // (its answer kept when it is its own) before the test above it runs again. One left unfollowed
  // a second time (its own answer was cut short, by a cycle or a limit) stays unfollowed.
  std::vector<const Value*> pending;
  std::unordered_set<const Value*> tried;
  while (true) {
    Resolution resolution{root, visited};
    resolution.memo = memo;
    bool answer = false;
    if (pending.empty()) {
      answer = accepts(schema, &resolution, 0);
    } else {
      const Value* target = pending.back();
      resolution.visited.insert(target);
      answer = accepts(*target, &resolution, 1);
      resolution.visited.erase(target);
      if (resolution.cuts == 0) memo->emplace(target, answer);
    }
    read = read || resolution.read_root || !pending.empty();
    const Value* deferred = resolution.deferred;
    if (deferred != nullptr && !memo->contains(deferred) && tried.insert(deferred).second) {
      pending.push_back(deferred);
      continue;
    }
    if (pending.empty()) {
      if (read_root != nullptr) *read_root = read;
      return answer;
    }
    pending.pop_back();
  }
}

bool rejects_every_instance(const json::Value& schema, Draft draft) { return rejects(schema, 0, draft); }

bool branches_cover_every_type(const json::Array& branches) { return covers_every_type(branches, 0); }

std::optional<LocatedSchema> locate_reference_target(const json::Value& root, std::string_view reference,
                                                     Draft draft) {
  std::string_view rest = reference;
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  if (rest.empty() || rest.front() == '/') {
    std::optional<std::string> pointer = text::percent_decode_utf8(rest);
    if (!pointer) return std::nullopt;
    const json::Value* target = validator::referencing::resolve_pointer(root, *pointer);
    if (target == nullptr) return std::nullopt;
    return LocatedSchema{std::move(*pointer), target};
  }
  if (!reference.starts_with('#')) return std::nullopt;
  // A plain-name anchor: the first schema, depth first from the root, that declares it.
  for (validator::referencing::AnchorPointer& anchor : validator::referencing::index_subresources(root, draft)) {
    if (anchor.name != rest) continue;
    const json::Value* target = validator::referencing::resolve_pointer(root, anchor.pointer);
    if (target == nullptr) return std::nullopt;
    return LocatedSchema{std::move(anchor.pointer), target};
  }
  return std::nullopt;
}

std::optional<DialectRecord> detect_node_dialect(const json::Value& node, Draft draft, std::string_view pointer) {
  const json::Value* uri = node.get("$schema");
  if (uri == nullptr || !uri->is_string()) return std::nullopt;
  if (validator::referencing::draft_for_dialect_uri(uri->as_string()) != Draft::Unknown) return std::nullopt;
  return DialectRecord{std::string(pointer), uri->as_string(), draft};
}

std::string child_pointer(std::string_view parent, std::string_view key) {
  std::string pointer;
  pointer.reserve(parent.size() + 1 + validator::referencing::escaped_token_size(key));
  pointer.append(parent);
  pointer.push_back('/');
  validator::referencing::push_pointer_token(pointer, key);
  return pointer;
}

}  // namespace kestrova::coverage
