/*
 * Turns one schema value into a canonical node, handing it to the first path that fits. Values
 * that are no object are answered at once; an object goes through the unevaluated rewrite, the
 * dynamic-reference stop and the references, in that order, and otherwise has its members
 * collected, assembled into parts and intersected. Nested schemas re-enter through a callback
 * given to the subschema and reference steps, so the descent shares one context and one set of
 * records. A failed result carries an error and a null Schema means no node; both end the object's
 * parse early.
 */
#include "validator/canonical/parse/schema_object_parser.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deep_stack.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/parse/object_keywords.h"
#include "validator/canonical/parse/parse_steps.h"
#include "validator/canonical/parse/schema_object_rules.h"
#include "validator/canonical/parse/schema_parts.h"
#include "validator/canonical/parse/subschema_parse.h"
#include "validator/canonical/parse/unevaluated_rewrite.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::canonical {
namespace {

using referencing::Resolver;

// Below this much stack an object's parse moves to a deep stack: one nesting level (this parse,
// a keyword reader, parse_subschema) takes a few KiB, more in sanitized builds.
constexpr std::size_t kStackReserve = std::size_t{256} << 10;

// Saves the context's first-unmodelled slot and clears it; puts it back when it goes.
class UnparsedSlotGuard {
 public:
  // The old value is taken in the initializer list, before the body clears the slot, so a nested
  // parse starts empty and the outer one gets its own value back.
  explicit UnparsedSlotGuard(CanonicalContext& context) noexcept
      : context_(context), saved_(context.unparsed_document) {
    context.unparsed_document = nullptr;
  }
  UnparsedSlotGuard(const UnparsedSlotGuard&) = delete;
  UnparsedSlotGuard& operator=(const UnparsedSlotGuard&) = delete;
  // Drops whatever the nested parse stored, which may point into a temporary copy that is about to
  // go.
  ~UnparsedSlotGuard() { context_.unparsed_document = saved_; }

 private:
  CanonicalContext& context_;
  const json::Value* saved_;
};

using Rewrite = core::Result<std::optional<json::Value>, CanonicalError>;

CanonicalError reference_failure(ReferenceError error) {
  return CanonicalError(CanonicalError::ReferenceFailure{std::move(error)});
}

// The object without "unevaluatedProperties" and "unevaluatedItems" that stands for `object`, or
// nothing when it is not modelled. A keyword whose schema is `true` or `{}` constrains nothing and
// goes first: its rewrite would gather what the object evaluates, which through a reference back to
// the object itself (an "if" that refers to its own schema) only comes round to this object again.
Rewrite rewrite_unevaluated(const json::Object& object, CanonicalContext& context, const Resolver& resolver) {
  json::Object copy = object;
  bool removed = false;
  for (const std::string_view key : {"unevaluatedItems", "unevaluatedProperties"}) {
    const json::Value* value = copy.find(key);
    if (value == nullptr) continue;
    const bool admits_all = value->is_bool() ? value->as_bool() : value->is_object() && value->as_object().empty();
    // The erase stands on the left so that it runs for both keys; the other way round, `||` would
    // skip the second erase once the first had succeeded.
    if (admits_all) removed = copy.erase(key) || removed;
  }
  // The copy may still hold the other keyword. With unevaluatedItems `true` and
  // unevaluatedProperties `false`, this round drops the first, and parsing the copy leads back
  // here for the second. Each such round removes a key, so it ends.
  if (removed) return std::optional<json::Value>(json::Value(std::move(copy)));
  if (object.contains("$recursiveRef") || object.contains("dependencies") || object.contains("$dynamicRef")) {
    return std::optional<json::Value>();
  }
  auto rewritten = rewrite_unevaluated_object(object, context, resolver);
  if (!rewritten) return core::fail(reference_failure(std::move(rewritten.error())));
  return std::move(*rewritten);
}

// An object with unevaluated keywords: its rewritten copy parsed in its place.
ParseOutcome parse_rewritten(const json::Value& value, CanonicalContext& context, bool root, const Resolver& resolver,
                             ParseRecords& records, bool keep_parts) {
  Rewrite rewrite = rewrite_unevaluated(value.as_object(), context, resolver);
  if (!rewrite) return core::fail(std::move(rewrite.error()));
  if (!*rewrite) return Schema();
  // Refers into `rewrite`, which has to stay alive until the rename below has used the copy's id.
  const json::Value& copy = **rewrite;
  records.keep_parts = keep_parts;
  ParseOutcome parsed = Schema();
  {
    const UnparsedSlotGuard slot(context);
    parsed = parse_schema_object(copy, context, root, resolver, records);
  }
  // Tests the result, not the node: a parse that gave no node is renamed too. Afterwards causes
  // and kept parts name the document's own value instead of the copy.
  if (parsed) rename_parse_key(records, value_id(copy), value_id(value));
  return parsed;
}

// The nodes of the reference keywords; an empty list when the object holds none.
using ReferenceNodes = core::Result<std::optional<std::vector<Schema>>, CanonicalError>;

// An absent list means a reference that is not modelled, an empty one that there was nothing to
// follow; parse_object ends on the first and goes on to the members on the second.
ReferenceNodes parse_references(const json::Object& object, CanonicalContext& context, const Resolver& resolver,
                                ParseRecords& records) {
  std::vector<Schema> nodes;
  const auto add = [&](ParseOutcome node) -> std::optional<ReferenceNodes> {
    if (!node) return ReferenceNodes(core::fail(std::move(node.error())));
    if (!*node) return ReferenceNodes(std::optional<std::vector<Schema>>());
    nodes.push_back(std::move(*node));
    return std::nullopt;
  };
  const Draft draft = context.draft;
  if (const json::Value* ref = object.find("$ref"); ref != nullptr && ref->is_string()) {
    if (auto end = add(parse_reference_target(ref->as_string(), context, resolver, records, schema_object_parse()))) {
      return std::move(*end);
    }
  }
  if (const json::Value* ref = object.find("$dynamicRef");
      ref != nullptr && ref->is_string() && referencing::is_draft_keyword(draft, "$dynamicRef")) {
    if (auto end = add(parse_reference_target(ref->as_string(), context, resolver, records, schema_object_parse(),
                                              /*dynamic=*/true))) {
      return std::move(*end);
    }
  }
  if (const json::Value* ref = object.find("$recursiveRef");
      ref != nullptr && ref->is_string() && draft == Draft::Draft201909) {
    if (ref->as_string() != "#") return std::optional<std::vector<Schema>>();
    if (auto end = add(parse_recursive_reference_target(context, resolver, records, schema_object_parse()))) {
      return std::move(*end);
    }
  }
  return std::optional<std::vector<Schema>>(std::move(nodes));
}

// The rules for an object holding references: their intersection, met with the sibling keywords
// from 2019-09 on.
ParseOutcome parse_with_references(const json::Value& value, std::vector<Schema> references,
                                   CanonicalContext& context, bool root, const Resolver& resolver,
                                   ParseRecords& records, bool keep_parts) {
  const json::Object& object = value.as_object();
  Schema reference = std::move(references.front());
  for (std::size_t i = 1; i < references.size(); ++i) {
    reference = intersect(std::move(reference), std::move(references[i]), context);
  }
  // OpenAPI's null flags, false, refuse null beside the reference too (the OpenAPI reading).
  if (context.draft >= Draft::Draft201909 &&
      (has_sibling_keywords(object, context.draft) || (context.nullable_types && nullable_refuses_null(object)))) {
    json::Object siblings = object;
    // Without its references the copy is not led back into this function, and the identifiers can
    // go because `resolver` already stands for the object's own scope.
    for (const std::string_view key : {"$ref", "$dynamicRef", "$recursiveRef", "$id", "id"}) siblings.erase(key);
    const json::Value sibling(std::move(siblings));
    // merge_sibling_parts needs the sibling's parts whatever the caller asked for; `keep_parts`
    // matters only when the merged list is recorded.
    records.keep_parts = true;
    ParseOutcome parsed = Schema();
    {
      const UnparsedSlotGuard slot(context);
      parsed = parse_subschema(sibling, context, root, resolver, records, schema_object_parse());
    }
    // A sibling past the nesting limit is not read and leaves the flag set, which would make the
    // next object parsed keep parts nobody asked for.
    records.keep_parts = false;
    if (!parsed || !*parsed) return parsed;
    Schema node = intersect(reference, std::move(*parsed), context);
    // Has to run while `sibling` is alive, as it moves the parts filed under its id to the object.
    merge_sibling_parts(records, value_id(value), object, value_id(sibling), std::move(reference), node, keep_parts,
                        context);
    return node;
  }
  if (reference->is<False>()) {
    records.empty_cause = SingleCause{PartEntry(value_id(value), nullptr, KeywordGroup::Reference)};
  }
  return reference;
}

// The keyword loop: true when every member was read.
StepOutcome read_members(ObjectParse& parse, bool root) {
  const Draft draft = parse.context.draft;
  for (const json::Member& member : parse.object) {
    const std::string_view key = member.key.view();
    switch (member_rule(key, member.value, draft, root)) {
      case MemberRule::Skip:
      case MemberRule::Reference: continue;
      case MemberRule::NoNode: return false;
      case MemberRule::Read: break;
    }
    // An empty optional means the group does not know the keyword, and the next group is asked. A
    // value inside it ends the search, even when it is an error or `false`.
    std::optional<StepOutcome> read = read_value_keyword(parse, key, member.value);
    if (!read) read = read_structure_keyword(parse, key, member.value);
    if (!read) read = read_combinator_keyword(parse, key, member.value);
    // A keyword the rules read that no group reads: nothing to collect.
    if (!read) continue;
    if (!*read || !**read) return *read;
  }
  return true;
}

ParseOutcome parse_object(const json::Value& value, CanonicalContext& context, bool root, const Resolver& resolver,
                          ParseRecords& records) {
  const json::Object& object = value.as_object();
  const bool keep_parts = records.keep_parts;
  // Cleared before any nested parse starts, since the flag is shared through `records` and the
  // children would otherwise keep their parts as well.
  records.keep_parts = false;

  if (needs_unevaluated_rewrite(object, context.draft)) {
    return parse_rewritten(value, context, root, resolver, records, keep_parts);
  }
  if (stops_at_dynamic_reference(object, context.draft, records)) return Schema();

  ReferenceNodes references = parse_references(object, context, resolver, records);
  if (!references) return core::fail(std::move(references.error()));
  if (!*references) return Schema();
  if (!(*references)->empty()) {
    return parse_with_references(value, std::move(**references), context, root, resolver, records, keep_parts);
  }

  // The collected state lives on the heap: nested objects recurse through this frame.
  auto parse = std::make_unique<ObjectParse>(ObjectParse{object, context, resolver, records, {}});
  StepOutcome read = read_members(*parse, root);
  if (!read) return core::fail(std::move(read.error()));
  if (!*read) return Schema();

  ObjectKeywords& keywords = parse->keywords;
  // Waits until the whole loop is done, because a Draft 4 flag and the bound it changes are
  // separate members, and comes before the number part is assembled.
  apply_draft4_exclusive_flags(keywords);
  assemble_string_part(*parse);
  StepOutcome array = assemble_array_part(*parse);
  if (!array) return core::fail(std::move(array.error()));
  if (!*array) return Schema();
  assemble_object_part(*parse);
  if (!assemble_number_part(*parse)) return Schema();
  if (!assemble_conditional_part(*parse)) return Schema();
  Schema type_node = type_and_values_node(*parse);
  return intersect_parts(value_id(value), object, std::move(type_node), std::move(keywords.parts), keep_parts,
                         context, records);
}

}  // namespace

ParseOutcome parse_child(ObjectParse& parse, const json::Value& value) {
  return parse_subschema(value, parse.context, false, parse.resolver, parse.records, schema_object_parse());
}

// `into` changes only on success; an error or a missing node leaves it as it was and is passed to
// the caller.
StepOutcome read_child(ObjectParse& parse, Schema& into, const json::Value& value) {
  ParseOutcome node = parse_child(parse, value);
  if (!node) return core::fail(std::move(node.error()));
  if (!*node) return false;
  into = std::move(*node);
  return true;
}

// Works from the number's text into a big integer, so a count beyond 64 bits is not cut short.
// When the text gives no cardinality, `into` is left alone and `false` reports no node.
StepOutcome read_count(std::optional<numbers::BigInteger>& into, const json::Value& value) {
  auto count = parse_cardinality(value.number_text());
  if (!count) return false;
  into = std::move(count);
  return true;
}

ParseOutcome parse_schema_object(const json::Value& value, CanonicalContext& context, bool root,
                                 const Resolver& resolver, ParseRecords& records) {
  // A null Schema inside the optional is an answer as well: `null` or `12` returns here with no
  // node, while an object gives an empty optional and goes on.
  if (std::optional<Schema> node = parse_non_object(value, context, records)) return std::move(*node);
  if (core::stack_space_below(kStackReserve)) {
    return core::answer_on_deep_stack([&] { return parse_object(value, context, root, resolver, records); });
  }
  return parse_object(value, context, root, resolver, records);
}

// The result is a reference, so the callable is a function-local static, made on first use and
// still valid for later callers.
const SchemaObjectParse& schema_object_parse() {
  static const SchemaObjectParse parse = &parse_schema_object;
  return parse;
}

}  // namespace kestrova::validator::canonical
