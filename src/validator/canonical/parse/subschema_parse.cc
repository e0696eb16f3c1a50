#include "validator/canonical/parse/subschema_parse.h"

#include <algorithm>
#include <array>
#include <utility>

#include "validator/referencing/lookup.h"

namespace kestrova::validator::canonical {
namespace {

CanonicalError reference_failure(referencing::ReferenceError error) {
  return CanonicalError(CanonicalError::ReferenceFailure{std::move(error)});
}

constexpr std::array<std::string_view, 15> kNeverSiblings = {
    "id",          "$id",         "$ref",         "$defs",          "title",
    "$schema",     "$anchor",     "default",      "examples",       "$dynamicRef",
    "definitions", "description", "$recursiveRef", "$dynamicAnchor", "$recursiveAnchor",
};

}  // namespace

ParseOutcome parse_subschema(const json::Value& value, CanonicalContext& context, bool root,
                             const referencing::Resolver& resolver, ParseRecords& records,
                             const SchemaObjectParse& parse) {
  auto inner = referencing::resolver_in_subresource(resolver, value, context.draft);
  if (!inner) return core::fail(reference_failure(std::move(inner.error())));
  ParseOutcome parsed = Schema();
  if (const NestedParse nested(records); nested.entered()) {
    parsed = parse(value, context, root, *inner, records);
  } else {
    parsed = past_nesting_limit(context);
  }
  if (!parsed) return parsed;
  if (!*parsed && context.unparsed_document == nullptr) context.unparsed_document = &value;
  record_parse_cause(records, value_id(value), *parsed);
  return parsed;
}

ParseOutcome parse_reference_target(std::string_view reference, CanonicalContext& context,
                                    const referencing::Resolver& resolver, ParseRecords& records,
                                    const SchemaObjectParse& parse, bool dynamic) {
  auto target = resolve_reference_target(reference, resolver, dynamic);
  if (!target) return core::fail(std::move(target.error()));
  return parse_document_resources(reference, target->uri->text(), target->resolved, context, records, parse);
}

ParseOutcome parse_recursive_reference_target(CanonicalContext& context, const referencing::Resolver& resolver,
                                              ParseRecords& records, const SchemaObjectParse& parse) {
  auto uri = referencing::resolve_uri_cached(resolver.registry(), *resolver.base_uri(), "#");
  if (!uri) return core::fail(reference_failure(std::move(uri.error())));
  auto resolved = referencing::resolve_recursive_ref(resolver);
  if (!resolved) return core::fail(reference_failure(std::move(resolved.error())));
  return parse_document_resources("#", (*uri)->text(), *resolved, context, records, parse);
}

bool has_sibling_keywords(const json::Object& object, Draft draft) noexcept {
  return std::ranges::any_of(object, [&](const json::Member& member) {
    const std::string_view key = member.key.view();
    return std::ranges::find(kNeverSiblings, key) == kNeverSiblings.end() &&
           referencing::is_draft_keyword(draft, key);
  });
}

}  // namespace kestrova::validator::canonical
