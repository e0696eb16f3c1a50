/*
 * Replaces the unevaluated keywords of one schema object with ordinary ones, working on a copy.
 * What other keywords evaluate is first declared with `true` schemas, and the unevaluated schema
 * then moves to the keyword that covers the rest. The scans read the untouched input object, so
 * edits to the copy can't affect what they find. The result has three outcomes: an error from a
 * scan, an empty optional when no rewrite is possible, or the rewritten object.
 */
#include "validator/canonical/unevaluated_rewrite.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::validator::canonical {
namespace {

using RewriteAnswer = core::Result<std::optional<json::Value>, ReferenceError>;

// Adds each name the map does not hold yet with the schema `true`; the map is created when absent.
// A value of another kind under `key` gets nothing.
void declare_evaluated(json::Object& copy, std::string_view key, const std::vector<std::string>& names) {
  // Leaves before the lookup so that an empty list does not add an empty map to the copy.
  if (names.empty()) return;
  json::Value* map = copy.find(key);
  if (map == nullptr) map = &copy.insert_or_assign(key, json::Value(json::Object()));
  json::Object* members = map->if_object();
  if (members == nullptr) return;
  for (const std::string& name : names) members->try_insert(name, json::Value::boolean(true));
}

bool rules_2020(Draft draft) noexcept { return draft >= Draft::Draft202012; }

}  // namespace

// Fills the positional schemas with `true` up to `count`, so that the keyword for the remaining
// items starts right after them. With one schema present and a count of 3, two are added; a longer
// list stays as it is. A value that isn't an array is left alone.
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
    // An existing "additionalProperties" already evaluates every property the other keywords leave
    // over. The unevaluated keyword then has nothing to apply to and is dropped without a scan.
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
      // The schema becomes "anyOf" of the "contains" schema and the unevaluated one. An item that
      // matches "contains" passes by the first branch, and the others must meet the second.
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
      // An empty key means "items" already covers the rest, so the keyword is just dropped. Under
      // the older rules an array in "items" leaves the rest to "additionalItems". Without "items",
      // an evaluated prefix of 2 gives "items" as two `true` schemas plus "additionalItems", while
      // a prefix of 0 puts the schema straight into "items".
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

}  // namespace kestrova::validator::canonical
