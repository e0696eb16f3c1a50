#include "validator/canonical/parse/unevaluated_rewrite.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "validator/canonical/parse/case_expansion.h"
#include "validator/canonical/parse/conditionals.h"

namespace kestrova::validator::canonical {
namespace {

using RewriteAnswer = core::Result<std::optional<json::Value>, ReferenceError>;

// Adds each name the map does not hold yet with the schema `true`; the map is created when absent.
// A value of another kind under `key` gets nothing.
void declare_evaluated(json::Object& copy, std::string_view key, const std::vector<std::string>& names) {
  if (names.empty()) return;
  json::Value* map = copy.find(key);
  if (map == nullptr) map = &copy.insert_or_assign(key, json::Value(json::Object()));
  json::Object* members = map->if_object();
  if (members == nullptr) return;
  for (const std::string& name : names) members->try_insert(name, json::Value::boolean(true));
}

bool rules_2020(Draft draft) noexcept { return draft >= Draft::Draft202012; }

// What the object's own keywords evaluate, then what its in-place applicators do (as far as the
// scans can tell), sorted and without duplicates.
core::Result<EvaluatedSet, ReferenceError> evaluated_set_of(const json::Object& object,
                                                            const CanonicalContext& context,
                                                            const Resolver& resolver) {
  EvaluatedProperties properties;
  if (const json::Value* named = object.find("properties"); named && named->is_object()) {
    append_object_keys(named->as_object(), properties.names);
  }
  if (const json::Value* patterns = object.find("patternProperties"); patterns && patterns->is_object()) {
    append_object_keys(patterns->as_object(), properties.patterns);
  }
  EvaluatedSet set;
  set.all_properties = object.contains("additionalProperties");
  if (const json::Value* items = object.find("items")) {
    if (const json::Array* prefix = items->if_array()) set.prefix_items = prefix->size();
    set.all_items = items->is_bool() || items->is_object();
  }
  if (const json::Value* prefix = object.find("prefixItems"); prefix && prefix->is_array()) {
    set.prefix_items = std::max<std::uint64_t>(set.prefix_items, prefix->as_array().size());
  }

  ScanContext properties_scan;
  properties_scan.conditionals_collected = true;
  auto scanned = scan_evaluated_properties(object, context, resolver, properties_scan);
  if (!scanned) return core::fail(std::move(scanned.error()));
  if (*scanned) {
    properties.names.insert(properties.names.end(), (*scanned)->names.begin(), (*scanned)->names.end());
    properties.patterns.insert(properties.patterns.end(), (*scanned)->patterns.begin(), (*scanned)->patterns.end());
    set.all_properties = set.all_properties || (*scanned)->all;
  }
  ScanContext items_scan;
  items_scan.conditionals_collected = true;
  auto items = scan_evaluated_items(object, context.draft, context, resolver, items_scan);
  if (!items) return core::fail(std::move(items.error()));
  if (*items) {
    set.prefix_items = std::max(set.prefix_items, (*items)->prefix);
    set.all_items = set.all_items || (*items)->all;
  }
  normalize_evaluated_properties(properties);
  set.names = std::move(properties.names);
  set.patterns = std::move(properties.patterns);
  return set;
}

bool is_identity_member(std::string_view key) noexcept {
  static constexpr std::string_view kIdentity[] = {"id",          "$id",         "$defs",          "$schema",
                                                  "$anchor",     "$vocabulary", "definitions",    "$dynamicAnchor",
                                                  "$recursiveAnchor"};
  return std::ranges::find(kIdentity, key) != std::end(kIdentity);
}

// Members the case objects do not carry: the conditionals are in the cases, "allOf" is rebuilt.
bool is_split_member(std::string_view key) noexcept {
  static constexpr std::string_view kSplit[] = {"if", "then", "else", "allOf", "dependentSchemas"};
  return std::ranges::find(kSplit, key) != std::end(kSplit);
}

}  // namespace

void pad_item_prefix(json::Object& object, bool rules_2020, std::uint64_t count) {
  if (count == 0) return;
  const std::string_view key = rules_2020 ? "prefixItems" : "items";
  json::Value* prefix = object.find(key);
  if (prefix == nullptr) prefix = &object.insert_or_assign(key, json::Value(json::Array()));
  json::Array* schemas = prefix->if_array();
  if (schemas == nullptr) return;
  while (schemas->size() < count) schemas->push_back(json::Value::boolean(true));
}

RewriteAnswer rewrite_unevaluated_keywords(const json::Object& object, Draft draft,
                                           const CanonicalContext& context, const Resolver& resolver,
                                           ScanContext& scan) {
  json::Object copy = object;

  if (std::optional<json::Value> unevaluated = copy.take("unevaluatedProperties")) {
    if (!copy.contains("additionalProperties")) {
      auto evaluated = scan_evaluated_properties(object, context, resolver, scan);
      if (!evaluated) return core::fail(std::move(evaluated.error()));
      if (!*evaluated) return std::optional<json::Value>();
      if (!(*evaluated)->all) {
        declare_evaluated(copy, "properties", (*evaluated)->names);
        declare_evaluated(copy, "patternProperties", (*evaluated)->patterns);
        copy.insert_or_assign("additionalProperties", std::move(*unevaluated));
      }
    }
  }

  if (std::optional<json::Value> unevaluated = copy.take("unevaluatedItems")) {
    json::Value target_schema = std::move(*unevaluated);
    if (const json::Value* contains = object.find("contains")) {
      // The positions "contains" matches count as evaluated, whichever they are.
      if (!contains->is_bool() && !contains->is_object()) return std::optional<json::Value>();
      json::Array either;
      either.push_back(*contains);
      either.push_back(std::move(target_schema));
      json::Object any_of;
      any_of.insert_or_assign("anyOf", json::Value(std::move(either)));
      target_schema = json::Value(std::move(any_of));
    }
    auto evaluated = scan_evaluated_items(object, draft, context, resolver, scan);
    if (!evaluated) return core::fail(std::move(evaluated.error()));
    if (!*evaluated) return std::optional<json::Value>();
    if (!(*evaluated)->all) {
      const std::uint64_t prefix = (*evaluated)->prefix;
      const bool new_rules = rules_2020(draft);
      std::string_view target_key;
      if (const json::Value* items = object.find("items")) {
        if (!new_rules && items->is_array()) target_key = "additionalItems";
      } else {
        target_key = new_rules || prefix == 0 ? "items" : "additionalItems";
      }
      if (!target_key.empty() && !copy.contains(target_key)) {
        pad_item_prefix(copy, new_rules, prefix);
        copy.insert_or_assign(target_key, std::move(target_schema));
      }
    }
  }

  return std::optional<json::Value>(json::Value(std::move(copy)));
}

RewriteAnswer rewrite_unevaluated_object(const json::Object& object, CanonicalContext& context,
                                         const Resolver& resolver) {
  auto evaluated = evaluated_set_of(object, context, resolver);
  if (!evaluated) return core::fail(std::move(evaluated.error()));

  ScanContext gathering_scan;
  IndependentParts independent;
  std::vector<PendingConditional> pending;
  auto gathered = collect_conditionals(object, context, resolver, gathering_scan, false, *evaluated, true,
                                       independent, pending);
  if (!gathered) return core::fail(std::move(gathered.error()));
  if (!*gathered) return std::optional<json::Value>();

  if (pending.empty()) {
    ScanContext scan;
    scan.conditionals_collected = independent.found;
    return rewrite_unevaluated_keywords(object, context.draft, context, resolver, scan);
  }

  GatheringState gathering{gathering_scan, *evaluated, independent};
  std::vector<CaseParts> cases;
  auto expanded = expand_conditionals({}, std::move(pending), context, resolver, gathering, cases);
  if (!expanded) return core::fail(std::move(expanded.error()));
  if (*expanded == ExpansionStatus::Declined) return std::optional<json::Value>();
  if (!context.spend_cases(cases.size())) return std::optional<json::Value>();

  json::Object identity;
  json::Object base;
  for (const json::Member& member : object) {
    const std::string_view key = member.key.view();
    if (is_identity_member(key)) {
      identity.insert_or_assign(key, member.value);
    } else if (!is_split_member(key)) {
      base.insert_or_assign(key, member.value);
    }
  }
  json::Array rewritten;
  for (const json::Value& case_object :
       build_case_objects(std::move(cases), base, object.find("allOf"), independent.parts)) {
    ScanContext scan;
    scan.conditionals_collected = true;
    auto answer = rewrite_unevaluated_keywords(case_object.as_object(), context.draft, context, resolver, scan);
    if (!answer) return core::fail(std::move(answer.error()));
    if (!*answer) return std::optional<json::Value>();
    rewritten.push_back(std::move(**answer));
  }
  identity.insert_or_assign("anyOf", json::Value(std::move(rewritten)));
  return std::optional<json::Value>(json::Value(std::move(identity)));
}

}  // namespace kestrova::validator::canonical
