/*
 * Builds a JSON object from the fields of a form body, sending each field one of three ways. Plain
 * fields become members at once, repeated fields of array properties are collected by name, and
 * bracketed names grow a tree of nodes. Once all fields are read, the object is made from the
 * members, then the collected lists are gathered into it, then the tree is written over it. The
 * helpers that choose options from hints and schemas serve multipart parts as well.
 */
#include "openapi/record/bodies/form_body.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "openapi/model/schema_probes.h"
#include "openapi/record/values/gathered_values.h"
#include "text/percent.h"

namespace kestrova::openapi {

namespace {

using validator::numbers::JsonType;

constexpr NestedStyle kExplodedForm{true, QueryStyle::Form};

// A segment that reads as an unsigned 64-bit integer: an optional '+', then decimal digits.
std::optional<std::uint64_t> index_segment(std::string_view segment) {
  // std::from_chars takes no '+', so one is stripped here; a second one, or a '-', fails the digit
  // test below.
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  for (const char c : segment) {
    if (!core::is_ascii_digit(c)) return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(segment.data(), segment.data() + segment.size(), value);
  // Overflow ends here: 18446744073709551616 is one past the range, so it is no index and the
  // segment counts as a key.
  if (error != std::errc() || stop != segment.data() + segment.size()) return std::nullopt;
  return value;
}

// Holds views into the name it was parsed from, so it is valid only while that text stays
// unchanged. A parsed name has at least one segment.
struct BracketedName {
  std::string_view base;
  std::vector<std::string_view> segments;
};

// Splits user[tags][0] into the base user and the segments tags and 0. The groups must follow each
// other up to the end of the name: a[b]c and a[b give nothing, and the caller then takes the name
// as a plain one.
std::optional<BracketedName> bracketed_name(std::string_view name) {
  std::size_t at = name.find('[');
  if (at == std::string_view::npos) return std::nullopt;
  BracketedName parsed{name.substr(0, at), {}};
  while (true) {
    if (name[at] != '[') return std::nullopt;
    const std::size_t close = name.find(']', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // Tested before adding, so a 128th group is accepted and a 129th rejects the name. This also
    // bounds the recursion in node_value.
    if (parsed.segments.size() == kMaxFormNameGroups) return std::nullopt;
    parsed.segments.push_back(name.substr(at + 1, close - at - 1));
    at = close + 1;
    if (at == name.size()) return parsed;
  }
}

// One place in the tree that bracketed names build. The kind tells which of leaf, indexed and
// keyed is in use. A child pointer is null only while place_value is filling its slot, so
// node_value can follow it unchecked.
struct FormNode {
  enum class Kind : std::uint8_t { Leaf, Indexed, Keyed };
  Kind kind = Kind::Leaf;
  json::Value leaf;
  std::map<std::uint64_t, std::unique_ptr<FormNode>> indexed;
  std::map<std::string, std::unique_ptr<FormNode>, std::less<>> keyed;

  static std::unique_ptr<FormNode> container(bool indexed_kind) {
    auto node = std::make_unique<FormNode>();
    node->kind = indexed_kind ? Kind::Indexed : Kind::Keyed;
    return node;
  }
};

// Moves the leaves out while building the JSON value, so a tree can be converted only once.
json::Value node_value(FormNode& node) {
  switch (node.kind) {
    case FormNode::Kind::Leaf: return std::move(node.leaf);
    case FormNode::Kind::Indexed: {
      json::Array items;
      items.reserve(node.indexed.size());
      // The map runs in ascending index order and gaps are closed: indices 2 and 7 give an array
      // of two items, so a huge index costs no more than a small one.
      for (auto& [index, child] : node.indexed) items.push_back(node_value(*child));
      return json::Value(std::move(items));
    }
    case FormNode::Kind::Keyed: {
      json::Object members;
      for (auto& [key, child] : node.keyed) members.insert_or_assign(key, node_value(*child));
      return json::Value(std::move(members));
    }
  }
  return json::Value();
}

// Places `value` at the segments under the base's tree entry; a conflict with the shape an earlier
// field gave drops it.
void place_value(std::map<std::string, std::unique_ptr<FormNode>, std::less<>>& tree, const BracketedName& name,
                 json::Value value) {
  const auto& segments = name.segments;
  auto base = tree.find(name.base);
  if (base == tree.end()) {
    // The first field of a base settles whether it becomes an array or an object, by the look of
    // its first segment and not by the schema.
    base = tree.emplace(std::string(name.base), FormNode::container(index_segment(segments[0]).has_value())).first;
  }
  FormNode* current = base->second.get();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    const bool next_indexed = !last && index_segment(segments[i + 1]).has_value();
    std::unique_ptr<FormNode>* slot = nullptr;
    if (current->kind == FormNode::Kind::Leaf) return;
    if (current->kind == FormNode::Kind::Indexed) {
      const std::optional<std::uint64_t> index = index_segment(segments[i]);
      // After a[0]=x the base is indexed, so a[b]=y is dropped here. The other way round both
      // stay, as a keyed node takes the segment 0 as a text key.
      if (!index) return;
      slot = &current->indexed[*index];
    } else {
      auto found = current->keyed.find(segments[i]);
      if (found == current->keyed.end()) found = current->keyed.emplace(std::string(segments[i]), nullptr).first;
      slot = &found->second;
    }
    // The last segment replaces whatever the slot held, even a container: a[b][c]=1 followed by
    // a[b]=2 leaves b as 2. In the reverse order the walk meets the leaf at b, and a[b][c] is
    // dropped.
    if (last) {
      auto leaf = std::make_unique<FormNode>();
      leaf->leaf = std::move(value);
      *slot = std::move(leaf);
      return;
    }
    // A new container takes its kind from the segment that will be looked up in it on the next
    // turn.
    if (!*slot) *slot = FormNode::container(next_indexed);
    current = slot->get();
  }
}

// Falls back to the given schema when the chain ends in no value, so callers have a schema to look
// at either way.
const json::Value& chain_end(const json::Value& schema, const json::Value& root) {
  const RefChainEnd end = follow_ref_chain(schema, root);
  return end.value != nullptr ? *end.value : schema;
}

CoercionOptions probed_options(const json::Value& schema, const json::Value& root) {
  auto types = probe_combinators(schema, root);
  if (!types) return default_field_options();
  CoercionOptions options;
  options.digit_strings = probe_digit_pattern(schema, root);
  options.explode = true;
  options.mode = CoercionMode::Typed;
  options.style = 0;
  options.types = *types;
  return options;
}

// The schema a bracketed field's value is read by: the walk down "items" and "properties" stops
// at the first segment that finds nothing.
const json::Value& leaf_schema(const json::Value& property, const json::Value& root,
                               const std::vector<std::string_view>& segments) {
  const json::Value* current = &chain_end(property, root);
  for (const std::string_view segment : segments) {
    const json::Object* object = current->if_object();
    if (object == nullptr) break;
    const json::Value* next = nullptr;
    // A segment that reads as an index is looked up only in "items", even if "properties" has a
    // member of that name.
    if (index_segment(segment)) {
      next = object->find("items");
    } else if (const json::Value* properties = object->find("properties");
               properties != nullptr && properties->is_object()) {
      next = properties->as_object().find(segment);
    }
    if (next == nullptr) break;
    current = &chain_end(*next, root);
  }
  return *current;
}

// Finds the name by a linear search or appends an empty list for it, so the lists stand in order
// of first appearance.
std::vector<CollectedFieldValue>& collected_list(CollectedFields& fields, std::string_view name) {
  for (auto& [field, values] : fields) {
    if (field == name) return values;
  }
  return fields.emplace_back(std::string(name), std::vector<CollectedFieldValue>{}).second;
}

}  // namespace

std::optional<CoercionOptions> property_hint(const PropertyDecodings& decodings, std::string_view name) {
  for (const auto& [property, decoding] : decodings) {
    // The first entry with the name wins; later ones are not reached.
    if (property != name) continue;
    CoercionOptions options;
    options.digit_strings = decoding.digits;
    options.explode = decoding.explode;
    options.mode = CoercionMode::Typed;
    options.style = static_cast<std::uint8_t>(decoding.style);
    options.types = decoding.types;
    return options;
  }
  return std::nullopt;
}

const json::Object* body_properties(const json::Value& schema) {
  const json::Value& resolved = chain_end(schema, schema);
  const json::Value* properties = resolved.is_object() ? resolved.as_object().find("properties") : nullptr;
  return properties != nullptr && properties->is_object() ? &properties->as_object() : nullptr;
}

CoercionOptions declared_field_options(const json::Value& property, const json::Value& root,
                                       const PropertyDecodings& property_hints, std::string_view name) {
  if (!property_hints.empty()) {
    if (std::optional<CoercionOptions> hint = property_hint(property_hints, name)) return *hint;
  }
  return probed_options(property, root);
}

// With the types array and integer, n=1&n=2 is gathered. If string is admitted too, each field is
// read on its own and the last one stays.
bool gathers_into_array(const CoercionOptions& options) noexcept {
  return options.types.contains(JsonType::Array) && !options.types.contains(JsonType::String) && options.explode;
}

CoercionOptions default_field_options() noexcept {
  CoercionOptions options;
  options.digit_strings = true;
  options.explode = true;
  options.mode = CoercionMode::Typed;
  options.style = 0;
  options.types = kEveryJsonType;
  return options;
}

json::Value decode_form_body(std::string_view body, const json::Value& schema,
                             const PropertyDecodings& property_hints) {
  const json::Value& empty = new_empty_object();
  // Members in body order; a repeated name keeps its last value when the object is made.
  std::vector<json::Member> members;
  // These buffers are overwritten by every field, so whatever outlives a field must be a copy, as
  // the members and collected values are.
  std::string name;
  std::string value;
  std::string scratch;

  const json::Object* properties = body_properties(schema);

  // Without declared properties brackets have no meaning: user[name]=Ann gives a member called
  // user[name].
  if (properties == nullptr) {
    text::for_each_form_field(body, [&](std::string_view raw_name, std::string_view raw_value) {
      text::decode_form_component(raw_name, name, scratch);
      text::decode_form_component(raw_value, value, scratch);
      members.push_back({name, coerce_scalar_text(value, default_field_options(), kExplodedForm, empty, empty)});
    });
    return json::Value(json::Object::from_members(std::move(members)));
  }

  std::map<std::string, std::unique_ptr<FormNode>, std::less<>> tree;
  CollectedFields collected;
  text::for_each_form_field(body, [&](std::string_view raw_name, std::string_view raw_value) {
    text::decode_form_component(raw_name, name, scratch);
    text::decode_form_component(raw_value, value, scratch);
    if (const std::optional<BracketedName> bracketed = bracketed_name(name)) {
      // When the base is not declared, the whole name is looked up below, so a property literally
      // called tags[0] can still match.
      if (const json::Value* property = properties->find(bracketed->base)) {
        const json::Value& leaf = leaf_schema(*property, schema, bracketed->segments);
        // Bracketed fields take their options from the schema alone; property_hints is not
        // consulted for them.
        const CoercionOptions options = probed_options(leaf, schema);
        place_value(tree, *bracketed, coerce_scalar_text(value, options, kExplodedForm, leaf, schema));
        return;
      }
    }
    const json::Value* property = properties->find(name);
    if (property == nullptr) {
      members.push_back({name, coerce_scalar_text(value, default_field_options(), kExplodedForm, empty, empty)});
      return;
    }
    const CoercionOptions options = declared_field_options(*property, schema, property_hints, name);
    if (gathers_into_array(options)) {
      collected_list(collected, name).emplace_back(value);
      return;
    }
    const NestedStyle nested{options.explode, static_cast<QueryStyle>(options.style)};
    members.push_back({name, coerce_scalar_text(value, options, nested, *property, schema)});
  });

  json::Object result = json::Object::from_members(std::move(members));
  gather_array_fields(result, collected, *properties, schema);
  // Written last, so brackets win a clash: for user=x&user[name]=Ann the object replaces the plain
  // value.
  for (auto& [base, node] : tree) result.insert_or_assign(base, node_value(*node));
  return json::Value(std::move(result));
}

}  // namespace kestrova::openapi
