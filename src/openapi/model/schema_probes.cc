// Schema probes.
//
// Every probe follows the schema's local "$ref" chain first (at most kMaxProbeReferences hops, so a
// cycle ends). probe_combinators descends into "anyOf", "oneOf" and "allOf" at most kMaxProbeDepth
// levels, answering "every type" below that. The depth alone does not bound the work: a branch that
// refers twice to the level below doubles it per level, so 32 levels would mean 2^32 visits. The
// probe therefore remembers the answer of every (schema node, depth) it has worked out, which makes
// its work linear in the nodes it reaches, and it stops after kMaxProbeSteps visits with the answer
// it gives when it cannot decide: every type.
#include "openapi/model/schema_probes.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "coverage/schema_classifiers.h"
#include "text/percent.h"
#include "validator/referencing/pointer.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;
using validator::numbers::JsonTypeSet;

// The seven low bits are set. It is both the answer when nothing narrows a schema and the starting
// value of the "allOf" intersection, where it removes nothing.
constexpr JsonTypeSet kEveryType(127);

// An unknown name gives the empty set, not every type, so {"type": "strng"} admits nothing here.
// "file" counts as a string.
JsonTypeSet type_of_name(std::string_view name) {
  if (name == "file") return JsonType::String;
  if (name == "null") return JsonType::Null;
  if (name.size() == 4) return {};
  if (auto type = validator::numbers::parse_json_type(name)) return *type;
  return {};
}

JsonTypeSet kind_of_value(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return JsonType::Null;
    case json::Kind::Bool: return JsonType::Boolean;
    case json::Kind::Number: return JsonType::Number;
    case json::Kind::String: return JsonType::String;
    case json::Kind::Array: return JsonType::Array;
    case json::Kind::Object: return JsonType::Object;
  }
  return {};
}

// Accepts integers that fit 64 bits, signed or unsigned: from -9223372036854775808 up to
// 18446744073709551615. The sign is taken off by hand because an unsigned std::from_chars does not
// take a '+'. An empty text or a lone sign is refused.
bool is_decimal_integer_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // A negative text may have a magnitude of 2^63 at most; a larger unsigned overflow was already
  // reported by from_chars.
  return !negative || magnitude <= (std::uint64_t{1} << 63);
}

// Whether the schema object's "nullable" (else its "x-nullable") is true beside a "type" that is a
// name or a list of names: schema preparation then adds "null" to that "type".
bool admits_null_by_flag(const json::Object& object) {
  const json::Value* flag = object.find("nullable");
  // A present "nullable" hides "x-nullable" whatever it holds: {"nullable": false, "x-nullable":
  // true} gives false.
  if (flag == nullptr) flag = object.find("x-nullable");
  if (flag == nullptr || !flag->is_bool() || !flag->as_bool()) return false;
  const json::Value* type = object.find("type");
  return type != nullptr && (type->is_string() || type->is_array());
}

// One probe_combinators call: its answers by (node reached, depth) and its remaining steps.
class CombinatorProbe {
 public:
  explicit CombinatorProbe(const json::Value& root) : root_(root) {}

  // Some visit was refused for want of steps: the answer is not decided.
  [[nodiscard]] bool ran_out() const noexcept { return ran_out_; }

  // Pays one step per visit, even for a remembered answer, then falls back on probe_node, which
  // calls back here one level deeper for the branches. Once the steps are gone, later visits
  // return at once.
  core::Result<JsonTypeSet, DiagnosticDetail> probe(const json::Value& schema, std::size_t depth) {
    if (steps_left_ == 0) {
      ran_out_ = true;
      return kEveryType;
    }
    --steps_left_;
    const json::Value& value = *follow_ref_chain(schema, root_).value;
    if (depth > kMaxProbeDepth) return kEveryType;
    // The key holds the node at the end of the chain, so two references to one target share an
    // answer. Depth is part of it because a deeper visit is nearer the cut-off and can get a wider
    // answer for the same node.
    const Key key{&value, depth};
    if (const auto known = answers_.find(key); known != answers_.end()) return known->second;
    auto answer = probe_node(value, depth);
    // A failure is not stored: the callers pass it straight up, which ends the whole probe.
    if (answer) answers_.emplace(key, *answer);
    return answer;
  }

 private:
  struct Key {
    const json::Value* node;
    std::size_t depth;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<const void*>()(key.node) * 31 + key.depth;
    }
  };

  // The first usable keyword decides alone, in the order "type", "anyOf", "oneOf", "allOf",
  // "enum", "const"; its siblings are not combined with it. So {"type": "string", "enum": [1]}
  // gives string.
  core::Result<JsonTypeSet, DiagnosticDetail> probe_node(const json::Value& value, std::size_t depth) {
    const json::Object* object = value.if_object();
    if (object != nullptr && !object->empty()) {
      if (const json::Value* type = object->find("type")) {
        auto types = types_of(*type);
        // "nullable" widens the prepared schema's "type" by "null", so its values may be null.
        if (types && admits_null_by_flag(*object)) types->insert(JsonType::Null);
        return types;
      }
      for (std::string_view keyword : {"anyOf", "oneOf"}) {
        if (const json::Value* branches = object->find(keyword)) {
          // A malformed "anyOf" or "oneOf" ends the search with every type, whereas a non-array
          // "allOf" is passed over and "enum" or "const" may still decide.
          if (!branches->is_array()) return kEveryType;
          // The union grows from the empty set, so an empty list of branches admits no type.
          JsonTypeSet types;
          for (const json::Value& branch : branches->as_array()) {
            auto probed = probe(branch, depth + 1);
            if (!probed) return probed;
            types = JsonTypeSet(types.bits() | probed->bits());
          }
          return types;
        }
      }
      if (const json::Value* all = object->find("allOf"); all && all->is_array()) {
        // The intersection shrinks from every type, so an empty "allOf" admits them all. Branches
        // typed ["string", "null"] and ["string", "boolean"] leave string.
        JsonTypeSet types = kEveryType;
        for (const json::Value& branch : all->as_array()) {
          auto probed = probe(branch, depth + 1);
          if (!probed) return probed;
          types = JsonTypeSet(types.bits() & probed->bits());
        }
        return types;
      }
    }
    if (const json::Value* options = value.get("enum"); options && options->is_array()) {
      JsonTypeSet types;
      for (const json::Value& option : options->as_array()) {
        types = JsonTypeSet(types.bits() | kind_of_value(option).bits());
      }
      return types;
    }
    if (const json::Value* constant = value.get("const")) return kind_of_value(*constant);
    return kEveryType;
  }

  // Entries of a list that are not strings are skipped, so ["string", 5] gives string. Only a
  // "type" that is neither a string nor a list is a failure.
  static core::Result<JsonTypeSet, DiagnosticDetail> types_of(const json::Value& type) {
    if (type.is_string()) return type_of_name(type.as_string());
    if (const json::Array* names = type.if_array()) {
      JsonTypeSet types;
      for (const json::Value& name : *names) {
        if (!name.is_string()) continue;
        if (name.as_string() == "file") return JsonTypeSet(JsonType::String);
        types = JsonTypeSet(types.bits() | type_of_name(name.as_string()).bits());
      }
      return types;
    }
    return core::fail(unexpected_type("type", JsonType::String));
  }

  // Held by reference, while answers_ is keyed by node addresses: the document must outlive the
  // probe and stay unchanged while it runs.
  const json::Value& root_;
  std::unordered_map<Key, JsonTypeSet, KeyHash> answers_;
  std::size_t steps_left_ = kMaxProbeSteps;
  bool ran_out_ = false;
};

}  // namespace

// The result's value is never null and points into `schema` or `root`, so it lives no longer than
// they do. A cycle stops at whichever of its nodes the last permitted hop reached.
RefChainEnd follow_ref_chain(const json::Value& schema, const json::Value& root) {
  RefChainEnd end{&schema, {}};
  for (std::size_t hops = 0; hops < kMaxProbeReferences; ++hops) {
    const json::Object* object = end.value->if_object();
    if (object == nullptr || object->empty()) break;
    const json::Value* reference = object->find("$ref");
    if (reference == nullptr || !reference->is_string()) break;
    std::string_view text = reference->as_string();
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Decoding comes after the '#' is dropped, so an encoded "%23" at the front stays part of the
    // pointer. "#/definitions/A%20B" becomes "/definitions/A B".
    std::string pointer = text::percent_decode(text);
    const json::Value* target = validator::referencing::resolve_pointer(root, pointer);
    // `end` is changed only after a successful lookup, so a broken reference leaves the last value
    // reached together with its own pointer.
    if (target == nullptr) break;
    end.value = target;
    end.pointer = std::move(pointer);
  }
  return end;
}

core::Result<JsonTypeSet, DiagnosticDetail> probe_combinators(const json::Value& schema, const json::Value& root,
                                                              std::size_t depth) {
  CombinatorProbe probe(root);
  auto answer = probe.probe(schema, depth);
  // A refused visit can be masked by its neighbours: in "allOf", string intersected with the
  // refused branch's every type is still string. The combined set is therefore dropped for every
  // type, while a failure is kept.
  if (probe.ran_out() && answer) return kEveryType;
  return answer;
}

// The keywords are tried in order and the first usable one settles the answer: a string "pattern"
// without digits gives false even beside an "enum" of numbers.
bool probe_digit_pattern(const json::Value& schema, const json::Value& root) {
  const json::Value& value = *follow_ref_chain(schema, root).value;
  if (!value.is_object()) return false;
  if (const json::Value* pattern = value.get("pattern"); pattern && pattern->is_string()) {
    const std::string& text = pattern->as_string();
    // A plain text search, not a reading of the expression: "^\d{4}$" counts, while "[0-9a-f]"
    // does not, because the bracket must close right after the 9.
    return text.find("\\d") != std::string::npos || text.find("[0-9]") != std::string::npos;
  }
  if (const json::Value* options = value.get("enum"); options && options->is_array()) {
    for (const json::Value& option : options->as_array()) {
      if (option.is_number()) return true;
      if (option.is_string() && is_decimal_integer_text(option.as_string())) return true;
    }
    return false;
  }
  const json::Value* constant = value.get("const");
  return constant != nullptr && constant->is_number();
}

// Unlike follow_ref_chain it resolves in the schema itself, takes only references starting with
// '#', and has no hop limit: the set of followed texts ends a cycle.
bool is_file_schema(const json::Value& schema) {
  const json::Value* current = &schema;
  // The views borrow the reference texts inside `schema`, so nothing is copied.
  std::unordered_set<std::string_view> followed;
  for (;;) {
    const json::Value* type = current->get("type");
    if (type != nullptr && type->is_string() && type->as_string() == "file") return true;
    const json::Value* reference = current->get("$ref");
    if (reference == nullptr || !reference->is_string()) return false;
    const std::string_view text = reference->as_string();
    // insert reports false for a text already followed, which means the chain has come back to it
    // without finding a "file".
    if (text.empty() || text.front() != '#' || !followed.insert(text).second) return false;
    const std::optional<std::string> pointer = text::percent_decode_utf8(text.substr(1));
    if (!pointer) return false;
    current = validator::referencing::resolve_pointer(schema, *pointer);
    if (current == nullptr) return false;
  }
}

// Both keywords must be present with exactly these values; then the remaining members are checked,
// since one further constraint could refuse some bodies.
bool is_binary_string_schema(const json::Value& schema) {
  const json::Object* object = schema.if_object();
  if (object == nullptr) return false;
  const json::Value* type = object->find("type");
  const json::Value* format = object->find("format");
  if (type == nullptr || !type->is_string() || type->as_string() != "string") return false;
  if (format == nullptr || !format->is_string() || format->as_string() != "binary") return false;
  for (const json::Member& member : *object) {
    if (member.key != "type" && member.key != "format" && !coverage::is_annotation_keyword(member.key)) return false;
  }
  return true;
}

}  // namespace kestrova::openapi
