/*
 * Decides how a schema value or member is read before a node is built for it. The object-wide
 * questions come first; then each member is looked up in a table by key, draft and value kind, or
 * judged by code when one row cannot express its form. A member that neither accepts is judged by
 * its name alone: a keyword of the draft gives no node and another name is skipped. Nothing is
 * stored here; what outlasts a call, the cause of an empty schema and the dynamic-reference mode,
 * goes into the parse records.
 */
#include "validator/canonical/parse/schema_object_rules.h"

#include <algorithm>

#include "validator/formats/builtin_format.h"

namespace kestrova::validator::canonical {
namespace {

using json::Kind;

// The value kinds a member is read in, as bits of json::Kind.
using Kinds = std::uint8_t;
// Kinds has eight bits, so a kind numbered 8 or above would be lost in the cast.
constexpr Kinds bit(Kind kind) { return static_cast<Kinds>(1u << static_cast<unsigned>(kind)); }
constexpr Kinds kBool = bit(Kind::Bool);
constexpr Kinds kNumber = bit(Kind::Number);
constexpr Kinds kString = bit(Kind::String);
constexpr Kinds kArray = bit(Kind::Array);
constexpr Kinds kObject = bit(Kind::Object);
// Bits 0 to 5; a kind numbered 6 or above would not match.
constexpr Kinds kAny = 0x3F;

// A row counts only when key, kind and draft all fit. A string under "minLength" does not fit its
// row, so member_rule falls back on the name.
struct KeywordReading {
  std::string_view key;
  Kinds kinds;
  Draft from;  // the first draft that reads it
  MemberRule rule;
};

// Keywords read the same way from one draft on; the draft-dependent forms are decided below.
constexpr KeywordReading kReadings[] = {
    {"type", kString | kArray, Draft::Draft4, MemberRule::Read},
    {"enum", kArray, Draft::Draft4, MemberRule::Read},
    {"const", kAny, Draft::Draft6, MemberRule::Read},
    {"minLength", kNumber, Draft::Draft4, MemberRule::Read},
    {"maxLength", kNumber, Draft::Draft4, MemberRule::Read},
    {"minimum", kNumber, Draft::Draft4, MemberRule::Read},
    {"maximum", kNumber, Draft::Draft4, MemberRule::Read},
    {"multipleOf", kNumber, Draft::Draft4, MemberRule::Read},
    {"pattern", kString, Draft::Draft4, MemberRule::Read},
    {"format", kString, Draft::Draft4, MemberRule::Read},
    {"contentSchema", kAny, Draft::Draft4, MemberRule::Skip},
    {"additionalItems", kBool | kObject, Draft::Draft4, MemberRule::Read},
    {"contains", kBool | kObject, Draft::Draft6, MemberRule::Read},
    {"minItems", kNumber, Draft::Draft4, MemberRule::Read},
    {"maxItems", kNumber, Draft::Draft4, MemberRule::Read},
    {"minProperties", kNumber, Draft::Draft4, MemberRule::Read},
    {"maxProperties", kNumber, Draft::Draft4, MemberRule::Read},
    {"minContains", kNumber, Draft::Draft201909, MemberRule::Read},
    {"maxContains", kNumber, Draft::Draft201909, MemberRule::Read},
    {"uniqueItems", kBool, Draft::Draft4, MemberRule::Read},
    {"properties", kObject, Draft::Draft4, MemberRule::Read},
    {"patternProperties", kObject, Draft::Draft4, MemberRule::Read},
    {"additionalProperties", kBool | kObject, Draft::Draft4, MemberRule::Read},
    {"propertyNames", kAny, Draft::Draft6, MemberRule::Read},
    {"dependencies", kObject, Draft::Draft4, MemberRule::Read},
    {"dependentRequired", kObject, Draft::Draft201909, MemberRule::Read},
    {"dependentSchemas", kObject, Draft::Draft201909, MemberRule::Read},
    {"allOf", kArray, Draft::Draft4, MemberRule::Read},
    {"anyOf", kArray, Draft::Draft4, MemberRule::Read},
    {"oneOf", kArray, Draft::Draft4, MemberRule::Read},
    {"not", kAny, Draft::Draft4, MemberRule::Read},
    {"if", kAny, Draft::Draft7, MemberRule::Read},
    {"then", kAny, Draft::Draft7, MemberRule::Read},
    {"else", kAny, Draft::Draft7, MemberRule::Read},
    {"prefixItems", kArray, Draft::Draft202012, MemberRule::Read},
    {"$ref", kString, Draft::Draft4, MemberRule::Reference},
    {"$dynamicRef", kString, Draft::Draft202012, MemberRule::Reference},
    {"$id", kString, Draft::Draft4, MemberRule::Skip},
    {"id", kString, Draft::Draft4, MemberRule::Skip},
    {"$anchor", kString, Draft::Draft4, MemberRule::Skip},
    {"$dynamicAnchor", kString, Draft::Draft4, MemberRule::Skip},
    {"$recursiveAnchor", kBool, Draft::Draft4, MemberRule::Skip},
    {"$defs", kObject, Draft::Draft4, MemberRule::Skip},
    {"definitions", kObject, Draft::Draft4, MemberRule::Skip},
};

// Callers check for an array first. An empty array passes, so `"required": []` is read.
bool all_strings(const json::Value& value) {
  return std::ranges::all_of(value.as_array(), [](const json::Value& element) { return element.is_string(); });
}

// The reading of members whose form depends on the draft; nothing for the others.
std::optional<MemberRule> draft_dependent_rule(std::string_view key, const json::Value& value, Draft draft, bool root) {
  const Kind kind = value.kind();
  if (key == "exclusiveMinimum" || key == "exclusiveMaximum") {
    // In Draft 4 these are flags beside "minimum" and "maximum"; later they are bounds themselves.
    // So `true` is read in Draft 4 but finds no rule in Draft 7, and `5` the other way round.
    const bool read = draft == Draft::Draft4 ? kind == Kind::Bool : kind == Kind::Number;
    if (read) return MemberRule::Read;
    return std::nullopt;
  }
  if (key == "contentEncoding" || key == "contentMediaType") {
    if (kind != Kind::String) return std::nullopt;
    if (draft == Draft::Draft6 || draft == Draft::Draft7) return MemberRule::Read;
    if (draft >= Draft::Draft201909) return MemberRule::Skip;
    return std::nullopt;
  }
  if (key == "items") {
    if (kind == Kind::Bool || kind == Kind::Object) return MemberRule::Read;
    // The array form ends with 2020-12, where "prefixItems" takes its place.
    if (kind == Kind::Array && draft < Draft::Draft202012) return MemberRule::Read;
    return std::nullopt;
  }
  if (key == "required") {
    if (kind == Kind::Array && all_strings(value)) return MemberRule::Read;
    return std::nullopt;
  }
  if (key == "$recursiveRef") {
    if (kind != Kind::String) return std::nullopt;
    return draft == Draft::Draft201909 ? MemberRule::Reference : MemberRule::Skip;
  }
  if (key == "$schema") {
    if (kind != Kind::String) return std::nullopt;
    const Draft named = referencing::draft_from_url(value.as_string());
    if (named == Draft::Unknown) return MemberRule::NoNode;
    // The root may name another known draft; deeper down, a different one ends the parse, since
    // its keywords would be read by the wrong rules.
    return root || named == draft ? MemberRule::Skip : MemberRule::NoNode;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Schema> parse_non_object(const json::Value& value, CanonicalContext& context, ParseRecords& records) {
  switch (value.kind()) {
    case Kind::Object: return std::nullopt;
    case Kind::Bool:
      if (value.as_bool()) return shared_true(context.interner);
      records.empty_cause = FalseSchemaCause{};
      return shared_false(context.interner);
    // A null Schema in a filled optional, which the caller must tell from the empty optional that
    // means an object.
    default: return Schema();
  }
}

bool needs_unevaluated_rewrite(const json::Object& object, Draft draft) noexcept {
  // Presence alone decides, whatever the value. A copy that still holds one of the two keywords is
  // therefore sent round again.
  return draft >= Draft::Draft201909 && !object.empty() &&
         (object.contains("unevaluatedProperties") || object.contains("unevaluatedItems"));
}

bool stops_at_dynamic_reference(const json::Object& object, Draft draft, ParseRecords& records) noexcept {
  // When resolving, parse_references follows these keywords itself, so nothing stops.
  if (records.dynamic_ref_mode == DynamicRefMode::Resolve) return false;
  const json::Value* dynamic = object.find("$dynamicRef");
  const json::Value* recursive = object.find("$recursiveRef");
  const bool met = (referencing::is_draft_keyword(draft, "$dynamicRef") && dynamic && dynamic->is_string()) ||
                   (draft == Draft::Draft201909 && recursive && recursive->is_string());
  // Written only when a reference is met, so an earlier Met survives the objects checked after it.
  if (met) records.dynamic_ref_mode = DynamicRefMode::Met;
  return met;
}

OpenApiFormatReading openapi_format_reading(Draft draft, std::string_view name) noexcept {
  using enum OpenApiFormat;
  // Looked up before the draft's own list, so "uuid" is checked even in Draft 7, which does not
  // define it.
  static constexpr std::pair<std::string_view, BuiltinFormat> kSharedChecks[] = {
      {"uuid", BuiltinFormat::Uuid},
      {"duration", BuiltinFormat::Duration},
      {"idn-hostname", BuiltinFormat::IdnHostname},
      {"iri", BuiltinFormat::Iri},
      {"iri-reference", BuiltinFormat::IriReference},
      {"json-pointer", BuiltinFormat::JsonPointer},
      {"relative-json-pointer", BuiltinFormat::RelativeJsonPointer},
      {"uri-reference", BuiltinFormat::UriReference},
      {"uri-template", BuiltinFormat::UriTemplate},
  };
  // Leaves `builtin` at its default, which means nothing unless `kind` is Builtin.
  if (name == "binary" || name == "byte" || name == "password") return {Nothing};
  if (name == "int32") return {Int32};
  if (name == "int64") return {Int64};
  if (name == "float" || name == "double") return {Double};
  if (name == "uuid4") return {Builtin, BuiltinFormat::Uuid4};
  for (const auto& [shared, builtin] : kSharedChecks) {
    if (name == shared) return {Builtin, builtin};
  }
  if (const std::optional<formats::BuiltinFormat> builtin = formats::builtin_format_for_draft(draft, name)) {
    // The cast keeps the number, so both enumerations have to give a format the same value.
    return {Builtin, static_cast<BuiltinFormat>(*builtin)};
  }
  return {Nothing};
}

MemberRule member_rule(std::string_view key, const json::Value& value, Draft draft, bool root) noexcept {
  std::optional<MemberRule> rule;
  // This list has to name the same keys as draft_dependent_rule: a key missing here would go to
  // the table and its code there would not be reached.
  if (key == "$schema" || key == "exclusiveMinimum" || key == "exclusiveMaximum" || key == "contentEncoding" ||
      key == "contentMediaType" || key == "items" || key == "required" || key == "$recursiveRef") {
    rule = draft_dependent_rule(key, value, draft, root);
  } else {
    const auto* reading = std::ranges::find(kReadings, key, &KeywordReading::key);
    if (reading != std::end(kReadings) && draft >= reading->from &&
        (reading->kinds & bit(value.kind())) != 0) {
      rule = reading->rule;
    }
  }
  if (rule) return *rule;
  // With no rule the name decides: "minLength" holding a string is a keyword in an unread form and
  // gives NoNode, while an unknown "x-note" is skipped.
  return referencing::is_draft_keyword(draft, key) ? MemberRule::NoNode : MemberRule::Skip;
}

}  // namespace kestrova::validator::canonical
