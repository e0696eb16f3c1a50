#include "validator/canonical/canonicalize/refolding.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "core/internal_error.h"
#include "core/overloaded.h"
#include "validator/referencing/pointer.h"

namespace kestrova::validator::canonical {
namespace {

using namespace std::string_view_literals;

constexpr std::array kTypeAndValues = {"type"sv, "enum"sv, "const"sv};
constexpr std::array kString = {"minLength"sv, "maxLength"sv,        "pattern"sv,      "format"sv,
                                "contentEncoding"sv, "contentMediaType"sv, "contentSchema"sv};
constexpr std::array kNumeric = {"minimum"sv, "maximum"sv, "exclusiveMinimum"sv, "exclusiveMaximum"sv,
                                 "multipleOf"sv};
constexpr std::array kArray = {"items"sv,       "prefixItems"sv, "additionalItems"sv, "contains"sv,
                               "minContains"sv, "maxContains"sv, "minItems"sv,        "maxItems"sv,
                               "uniqueItems"sv, "unevaluatedItems"sv};
constexpr std::array kObject = {"properties"sv,    "patternProperties"sv, "additionalProperties"sv,
                                "required"sv,      "propertyNames"sv,     "minProperties"sv,
                                "maxProperties"sv, "unevaluatedProperties"sv};
constexpr std::array kAnyOf = {"anyOf"sv};
constexpr std::array kOneOf = {"oneOf"sv};
constexpr std::array kNot = {"not"sv};
constexpr std::array kConditional = {"if"sv, "then"sv, "else"sv};
constexpr std::array kDependencies = {"dependencies"sv};
constexpr std::array kDependentRequired = {"dependentRequired"sv};
constexpr std::array kDependentSchemas = {"dependentSchemas"sv};
constexpr std::array kReference = {"$ref"sv, "$dynamicRef"sv, "$recursiveRef"sv};
constexpr std::array kAllOf = {"allOf"sv};
constexpr std::array kNumberFormat = {"format"sv};

std::span<const std::string_view> group_keywords(KeywordGroup group) {
  switch (group) {
    case KeywordGroup::TypeAndValues: return kTypeAndValues;
    case KeywordGroup::String: return kString;
    case KeywordGroup::Numeric: return kNumeric;
    case KeywordGroup::Array: return kArray;
    case KeywordGroup::Object: return kObject;
    case KeywordGroup::AnyOf: return kAnyOf;
    case KeywordGroup::OneOf: return kOneOf;
    case KeywordGroup::Not: return kNot;
    case KeywordGroup::Conditional: return kConditional;
    case KeywordGroup::Dependencies: return kDependencies;
    case KeywordGroup::DependentRequired: return kDependentRequired;
    case KeywordGroup::DependentSchemas: return kDependentSchemas;
    case KeywordGroup::Reference: return kReference;
    case KeywordGroup::AllOf: return kAllOf;
    case KeywordGroup::NumberFormat: return kNumberFormat;
    case KeywordGroup::WholeSchema: return {};
  }
  return {};
}

// Whether following the names from `name` ends in a definition that admits no value. A name the
// cause-by-name map holds goes on to its target (none: empty); any other name is read from its
// node, "#" being the root. A name whose node the document no longer keeps (the root does not reach
// it: a place that names it does not stand under the root's node) ends empty when settling found
// the value parsed under it empty, that value being parsed under no other name. A name met twice
// ends the chain not empty. Every name a walk passes shares its answer, which `known` keeps, so the
// chains of a whole document cost their length once.
class ReferenceChains {
 public:
  ReferenceChains(const ParsedDocument& parsed, const SettleCauses& settle_causes)
      : parsed_(parsed), settle_causes_(settle_causes) {}

  bool ends_empty(std::string_view name) {
    std::vector<std::string_view> path;
    std::unordered_set<std::string_view> seen;
    std::string_view current = name;
    bool empty = false;
    for (;;) {
      if (const auto known = known_.find(current); known != known_.end()) {
        empty = known->second;
        break;
      }
      if (!seen.insert(current).second) break;  // a loop: not empty
      path.push_back(current);
      if (const auto alias = parsed_.cause_by_name.find(current); alias != parsed_.cause_by_name.end()) {
        if (!alias->second) {
          empty = true;
          break;
        }
        current = *alias->second;
        continue;
      }
      const SchemaData* node = nullptr;
      if (current == "#") {
        node = parsed_.root.get();
      } else if (const auto found = parsed_.definitions.find(current); found != parsed_.definitions.end()) {
        node = found->second.get();
      }
      if (node == nullptr) {
        empty = settled_empty(current);
        break;
      }
      if (const auto* reference = node->as<Reference>()) {
        current = reference->name->view();
        continue;
      }
      empty = node->is<False>();
      break;
    }
    for (const std::string_view passed : path) known_.emplace(passed, empty);
    return empty;
  }

 private:
  bool settled_empty(std::string_view name) {
    if (settle_causes_.empty()) return false;
    const auto target = parsed_.part_lookup.find(name);
    if (target == parsed_.part_lookup.end() || !settle_causes_.contains(target->second)) return false;
    if (names_per_value_.empty()) {
      for (const auto& [other, id] : parsed_.part_lookup) ++names_per_value_[id];
    }
    return names_per_value_[target->second] == 1;
  }

  const ParsedDocument& parsed_;
  const SettleCauses& settle_causes_;
  std::unordered_map<std::string_view, bool> known_;
  std::unordered_map<ValueId, std::size_t, ValueIdHash> names_per_value_;
};

void add_item_addresses(const EmptyCause& cause, std::unordered_set<ValueId, ValueIdHash>& out) {
  std::visit(core::Overloaded{
                 [](const FalseSchemaCause&) {},
                 [&](const SingleCause& single) { out.insert(single.entry.location); },
                 [&](const EntriesCause& entries) {
                   for (const PartEntry& entry : entries.entries) out.insert(entry.location);
                 },
             },
             cause);
}

struct Entry {
  std::string pointer;
  const json::Value* object = nullptr;
  const EmptyCause* cause = nullptr;  // none: empty through a chain of references
};

// Walks the document depth first (member names in order), locating the addresses asked for and
// collecting the entries of unsatisfiable objects.
void collect_schema_locations(const json::Value& document, const ParsedDocument& parsed,
                              const SettleCauses& settle_causes,
                              const std::unordered_set<ValueId, ValueIdHash>& to_locate, std::vector<Entry>& entries,
                              LocationMap& locations) {
  ReferenceChains chains(parsed, settle_causes);
  // A value on the walk: how its parent reaches it (a member's key, or an element's index; nothing
  // at the root) and, for an array or object, the next child to visit.
  struct Frame {
    const json::Value* value;
    std::string_view key;
    std::size_t index = 0;
    bool keyed = false;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;  // the containers above the value entered
  // The pointer of `step`, written only when something is located or collected there: most
  // containers of a document are neither.
  const auto pointer_of = [&](const Frame& step, bool root) {
    std::string pointer;
    const auto append = [&](const Frame& frame) {
      pointer += '/';
      if (frame.keyed) {
        referencing::push_pointer_token(pointer, frame.key);
      } else {
        pointer += std::to_string(frame.index);
      }
    };
    if (root) return pointer;
    for (std::size_t i = 1; i < stack.size(); ++i) append(stack[i]);
    append(step);
    return pointer;
  };
  const auto enter = [&](const Frame& step, bool root) {
    const json::Value& value = *step.value;
    const ValueId id = value_id(value);
    std::optional<std::string> pointer;
    const auto here = [&]() -> const std::string& {
      if (!pointer) pointer = pointer_of(step, root);
      return *pointer;
    };
    if (!to_locate.empty() && to_locate.contains(id)) locations.insert_or_assign(id, LocatedObject{here(), &value});
    const auto settled = settle_causes.empty() ? settle_causes.end() : settle_causes.find(id);
    if (settled != settle_causes.end()) {
      entries.push_back({here(), &value, &settled->second});
    } else if (const auto parsed_cause = parsed.parse_causes.find(id); parsed_cause != parsed.parse_causes.end()) {
      std::visit(core::Overloaded{
                     [&](const ReferenceCause& reference) {
                       if (chains.ends_empty(reference.name->view())) entries.push_back({here(), &value, nullptr});
                     },
                     [&](const EmptyParseCause& empty) { entries.push_back({here(), &value, &empty.cause}); },
                 },
                 parsed_cause->second);
    }
    if (value.is_array() || value.is_object()) stack.push_back(step);
  };
  // A scalar member or element is entered only when something is asked of it: most of a document's
  // values are scalars.
  const auto asked = [&](const json::Value& value) {
    if (value.is_array() || value.is_object()) return true;
    const ValueId id = value_id(value);
    return (!to_locate.empty() && to_locate.contains(id)) || (!settle_causes.empty() && settle_causes.contains(id)) ||
           parsed.parse_causes.contains(id);
  };
  enter(Frame{&document}, true);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const json::Value& value = *frame.value;
    const std::size_t index = frame.next++;
    if (value.is_array()) {
      const json::Array& array = value.as_array();
      if (index >= array.size()) {
        stack.pop_back();
        continue;
      }
      if (!asked(array[index])) continue;
      enter(Frame{&array[index], {}, index}, false);
    } else {
      const json::Object& object = value.as_object();
      if (index >= object.size()) {
        stack.pop_back();
        continue;
      }
      const json::Member& member = object.begin()[index];
      if (!asked(member.value)) continue;
      enter(Frame{&member.value, member.key.view(), index, true}, false);
    }
  }
}

}  // namespace

std::vector<std::string> keywords_of_group(KeywordGroup group, const json::Value& object, bool null_text_counts) {
  core::check_invariant(object.is_object(), "a cause names a schema object");
  std::vector<std::string> out;
  const json::Object& members = object.as_object();
  for (const std::string_view keyword : group_keywords(group)) {
    if (members.contains(keyword)) out.emplace_back(keyword);
  }
  // OpenAPI's null flags take null away where they are false (the OpenAPI reading): named where
  // the types would admit null without them (no "type", a "type" naming "null", or the other
  // flag true, which adds "null" to it).
  if (group == KeywordGroup::TypeAndValues) {
    const auto flag_is = [&](std::string_view flag, bool value) {
      const json::Value* found = members.find(flag);
      return found != nullptr && found->is_bool() && found->as_bool() == value;
    };
    const json::Value* type = members.find("type");
    const auto names_null = [](const json::Value& name) { return name.is_string() && name.as_string() == "null"; };
    const auto names_string = [](const json::Value& name) { return name.is_string() && name.as_string() == "string"; };
    // Where a parameter's text "null" counts as null, a flag that is false also takes the string
    // "null" away from a type that admits strings.
    const bool string_typed = null_text_counts && (type == nullptr || names_string(*type) ||
                                                   (type->is_array() && std::ranges::any_of(type->as_array(), names_string)));
    const bool null_typed = type == nullptr || names_null(*type) ||
                            (type->is_array() && std::ranges::any_of(type->as_array(), names_null)) ||
                            flag_is("nullable", true) || flag_is("x-nullable", true) || string_typed;
    for (const std::string_view flag : {"nullable"sv, "x-nullable"sv}) {
      if (null_typed && flag_is(flag, false)) out.emplace_back(flag);
    }
  }
  return out;
}

CauseLocation locate_cause(const PartEntry& item, std::string_view pointer, const json::Value& object,
                           const LocationMap& locations, bool null_text_counts) {
  const PartEntry* last = &item;
  for (const PartEntry* current = &item; current != nullptr; current = current->via.get()) {
    last = current;
    if (const auto found = locations.find(current->location); found != locations.end()) {
      // A whole subschema names no keyword (and may be a boolean schema).
      if (current->group == KeywordGroup::WholeSchema) return CauseLocation{found->second.pointer, {}};
      return CauseLocation{found->second.pointer,
                           keywords_of_group(current->group, *found->second.value, null_text_counts)};
    }
  }
  const KeywordGroup group = last->group == KeywordGroup::WholeSchema ? KeywordGroup::AllOf : last->group;
  return CauseLocation{std::string(pointer), keywords_of_group(group, object, null_text_counts)};
}

CauseMap refold_causes(const json::Value& document, const ParsedDocument& parsed, const SettleCauses& settle_causes,
                       bool null_text_counts) {
  std::unordered_set<ValueId, ValueIdHash> to_locate;
  for (const auto& [id, cause] : parsed.parse_causes) {
    if (const auto* empty = std::get_if<EmptyParseCause>(&cause)) add_item_addresses(empty->cause, to_locate);
  }
  for (const auto& [id, cause] : settle_causes) add_item_addresses(cause, to_locate);

  std::vector<Entry> entries;
  LocationMap locations;
  collect_schema_locations(document, parsed, settle_causes, to_locate, entries, locations);

  std::vector<std::pair<std::string, UnsatisfiableCause>> refolded;
  refolded.reserve(entries.size());
  for (Entry& entry : entries) {
    UnsatisfiableCause cause = std::monostate{};
    if (entry.cause == nullptr) {
      cause = CauseLocation{entry.pointer, keywords_of_group(KeywordGroup::Reference, *entry.object, null_text_counts)};
    } else if (const auto* single = std::get_if<SingleCause>(entry.cause)) {
      cause = locate_cause(single->entry, entry.pointer, *entry.object, locations, null_text_counts);
    } else if (const auto* several = std::get_if<EntriesCause>(entry.cause)) {
      std::vector<CauseLocation> list;
      list.reserve(several->entries.size());
      for (const PartEntry& item : several->entries) {
        list.push_back(locate_cause(item, entry.pointer, *entry.object, locations, null_text_counts));
      }
      cause = std::move(list);
    }
    refolded.emplace_back(std::move(entry.pointer), std::move(cause));
  }
  std::ranges::stable_sort(refolded, {}, [](const auto& pair) -> std::string_view { return pair.first; });
  CauseMap map;
  for (auto& [pointer, cause] : refolded) map.emplace_hint(map.end(), std::move(pointer), std::move(cause));
  return map;
}

}  // namespace kestrova::validator::canonical
