#include "validator/canonical/parse/document_resources.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/internal_error.h"
#include "text/encoding_utf8.h"
#include "text/uri.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/referencing/lookup.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/subresource.h"

namespace kestrova::validator::canonical {
namespace {

using referencing::Resolved;

// The prefix and ASCII letters, digits and percent escapes after it: a valid URI whatever `uri`
// holds, so no name is parsed again to check it (document_resources_test holds names of every byte
// to the URI grammar; a parse per name cost a tenth of a description-wide call).
std::string canonical_urn_of(std::string_view uri) {
  std::string name;
  name.reserve(kCanonicalUrnPrefix.size() + uri.size() * 3);
  name += kCanonicalUrnPrefix;
  text::append_percent_encoded(name, uri, kCanonicalNameBytes);
  return name;
}

std::string unescaped_token(std::string_view token) {
  return std::string(referencing::unescape_pointer_token(token).view());
}

// The name a definition of the root document is known by, or nothing when the reference does not
// name one that way.
std::optional<std::string> root_definition_name(std::string_view reference, std::string_view resolved_uri,
                                                 std::string_view root_uri) {
  std::string_view rest;
  if (reference.starts_with("#/$defs/")) {
    rest = reference.substr(8);
  } else if (reference.starts_with("#/definitions/")) {
    rest = reference.substr(14);
  } else {
    return std::nullopt;
  }
  const bool escaped = rest.find('%') != std::string_view::npos;
  if (is_canonical_urn(rest) && !escaped) return unescaped_token(rest);
  if (!escaped) {
    // A plain name of one token.
    if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
  } else if (!is_canonical_urn(rest) && rest.substr(0, rest.find('%')).find('/') != std::string_view::npos) {
    return std::nullopt;
  } else {
    const std::optional<std::string> decoded = text::percent_decode_utf8(rest);
    if (!decoded) return std::nullopt;
    if (is_canonical_urn(*decoded)) return unescaped_token(*decoded);
    if (decoded->empty() || decoded->find('/') != std::string::npos) return std::nullopt;
  }
  if (uri_before_fragment(resolved_uri) != uri_before_fragment(root_uri)) return std::nullopt;
  return std::string(reference);
}

// The dynamic scope in force at the target: the anchors each scope of the stack binds (the
// outermost binding of a name wins), or under 2019-09 the outermost scope of the unbroken run of
// "$recursiveAnchor": true resources at the top of the stack.
core::Result<DynamicScopeKey, referencing::ReferenceError> dynamic_scope_key(const Resolved& resolved,
                                                                            Draft draft) {
  std::vector<AnchorScope> pairs;
  std::optional<std::string> recursive_scope;
  std::optional<referencing::ReferenceError> failure;
  resolved.resolver.scopes().for_each([&](const referencing::SharedUriRef& uri) {
    auto found = referencing::lookup_reference(resolved.resolver, uri->text());
    if (!found) {
      failure = std::move(found.error());
      return false;
    }
    const json::Value& resource = *found->contents;
    if (draft == Draft::Draft201909) {
      const json::Value* anchor = resource.get("$recursiveAnchor");
      if (anchor == nullptr || !anchor->is_bool() || !anchor->as_bool()) return false;
      recursive_scope = std::string(uri->text());
      return true;
    }
    std::vector<Text> names;
    collect_dynamic_anchors(resource, found->draft, names);
    const Text scope = make_text(uri->text());
    for (Text& name : names) {
      const auto bound = std::ranges::find_if(pairs, [&](const AnchorScope& pair) {
        return pair.anchor->view() == name->view();
      });
      if (bound != pairs.end()) {
        bound->scope_uri = scope;
      } else {
        pairs.push_back({std::move(name), scope});
      }
    }
    return true;
  });
  if (failure) return core::fail(std::move(*failure));
  if (recursive_scope) pairs.push_back({make_text("$recursiveAnchor"), make_text(*recursive_scope)});
  if (pairs.empty()) return empty_scope_key();
  sort_dynamic_anchors(pairs);
  return std::make_shared<const std::vector<AnchorScope>>(std::move(pairs));
}

Schema reference_node(CanonicalContext& context, std::string_view name) {
  return intern_schema(context.interner, Reference{make_text(name)});
}

// True or False when the document parse knows the name as universal or empty.
Schema known_answer(CanonicalContext& context, const ParseRecords& records, std::string_view name) {
  if (records.shared == nullptr) return Schema();
  if (records.shared->known_false.contains(name)) return shared_false(context.interner);
  if (records.shared->known_true.contains(name)) return shared_true(context.interner);
  return Schema();
}

// What a name stands for once its definition is known or under way. A definition this parse found
// empty answers False at once, whatever its name: the pass after it would know the name as empty
// and answer the same, so a chain of references that ends in an empty definition (as OpenAPI's
// components, named by canonical URNs, make them) is settled in one pass rather than one per link.
Schema answer_for(CanonicalContext& context, const ParseRecords& records, const std::string& name) {
  if (Schema known = known_answer(context, records, name)) return known;
  const auto found = records.definitions.find(name);
  if (found != records.definitions.end() && found->second && found->second->is<False>()) {
    return shared_false(context.interner);
  }
  return reference_node(context, name);
}

}  // namespace

bool is_canonical_urn(std::string_view name) noexcept { return name.starts_with(kCanonicalUrnPrefix); }

const DynamicScopeKey& empty_scope_key() {
  static const DynamicScopeKey empty = std::make_shared<const std::vector<AnchorScope>>();
  return empty;
}

std::string encode_canonical_uri(std::string_view name, const DynamicScopeKey& key) {
  if (!key || key->empty()) return std::string(name);
  std::string base;
  if (is_canonical_urn(name)) {
    text::append_utf8_with_replacement(base, text::percent_decode(name.substr(kCanonicalUrnPrefix.size())));
  } else {
    base = std::string(name);
  }
  std::string scoped = text::percent_encode(base, kScopeTextBytes);
  for (const AnchorScope& pair : *key) {
    scoped += "|dyn=";
    text::append_percent_encoded(scoped, pair.anchor->view(), kScopeTextBytes);
    scoped += '@';
    text::append_percent_encoded(scoped, pair.scope_uri->view(), kScopeTextBytes);
  }
  return canonical_urn_of(scoped);
}

void collect_dynamic_anchors(const json::Value& value, Draft draft, std::vector<Text>& out) {
  std::vector<const json::Value*> pending{&value};
  std::vector<const json::Value*> children;
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    if (!current->is_object()) continue;
    if (const json::Value* anchor = current->get("$dynamicAnchor"); anchor && anchor->is_string()) {
      out.push_back(make_text(anchor->as_string()));
    }
    children.clear();
    referencing::SubresourceIterator iterator(*current, draft);
    while (const json::Value* child = referencing::next_subresource(iterator)) {
      if (!referencing::resource_id(draft, *child)) children.push_back(child);
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void sort_dynamic_anchors(std::vector<AnchorScope>& scopes) {
  std::ranges::stable_sort(scopes, [](const AnchorScope& a, const AnchorScope& b) {
    return a.anchor->view() < b.anchor->view();
  });
}

std::string_view uri_before_fragment(std::string_view text) noexcept {
  return text.substr(0, text.find('#'));
}

std::string canonical_target_name(std::string_view reference, std::string_view resolved_uri,
                                  std::string_view root_uri) {
  if (auto name = root_definition_name(reference, resolved_uri, root_uri)) return std::move(*name);
  if (is_canonical_urn(resolved_uri)) return std::string(resolved_uri);
  return canonical_urn_of(resolved_uri);
}

void record_definition_alias(ParseRecords& records, std::string_view name, const Schema& node) {
  if (!node) return;
  if (const auto* reference = node->as<Reference>()) {
    records.definition_aliases.insert_or_assign(std::string(name), std::string(reference->name->view()));
  } else if (node->is<False>()) {
    records.definition_aliases.insert_or_assign(std::string(name), std::nullopt);
  }
}

namespace {

// A target that is a reference and nothing else ({"$ref": "..."}): its node is the node of the
// reference (parse_schema_object reads it so under every draft), so a chain of them is followed
// here one link after another instead of one nested parse per link.
const json::Value* alias_reference(const json::Value& target, const SchemaObjectParse& parse) {
  using Parse = ParseOutcome (*)(const json::Value&, CanonicalContext&, bool, const referencing::Resolver&,
                                 ParseRecords&);
  const Parse* plain = parse.target<Parse>();
  if (plain == nullptr || *plain != &parse_schema_object) return nullptr;
  const json::Object* object = target.if_object();
  if (object == nullptr || object->size() != 1) return nullptr;
  const json::Value* reference = object->find("$ref");
  return reference != nullptr && reference->is_string() ? reference : nullptr;
}

// What a reference stands for before its target is parsed: the answer (an error, no node, or the
// node of a name known or under way), or nothing when the target is to be parsed under `name`.
std::optional<ParseOutcome> answer_before_parse(std::string_view reference, std::string_view resolved_uri,
                                                const Resolved& resolved, CanonicalContext& context,
                                                ParseRecords& records, std::string& name) {
  records.resolved_reference = true;

  DynamicScopeKey key = empty_scope_key();
  if (records.dynamic_ref_mode == DynamicRefMode::Resolve) {
    auto scoped = dynamic_scope_key(resolved, context.draft);
    if (!scoped) return core::fail(CanonicalError(CanonicalError::ReferenceFailure{std::move(scoped.error())}));
    key = std::move(*scoped);
  }

  const json::Value& target = *resolved.contents;
  const ValueId target_id = value_id(target);
  if (target_id == records.root_id) {
    const bool scopes_at_root = std::ranges::all_of(*key, [&](const AnchorScope& pair) {
      return uri_before_fragment(pair.scope_uri->view()) == uri_before_fragment(records.root_uri);
    });
    if (scopes_at_root) {
      if (Schema known = known_answer(context, records, "#")) return known;
      return reference_node(context, "#");
    }
  }

  if (resolved.draft != context.draft) return Schema();

  name = encode_canonical_uri(canonical_target_name(reference, resolved_uri, records.root_uri), key);
  if (const auto bound = records.reference_names.find(name); bound != records.reference_names.end()) {
    if (bound->second != target_id) return Schema();
  }
  if (records.definitions.contains(name) || records.in_progress.contains(name)) {
    return answer_for(context, records, name);
  }
  return std::nullopt;
}

// Files the node of the target parsed under `name` and answers for the name.
Schema define(CanonicalContext& context, ParseRecords& records, const std::string& name, ValueId target_id,
              Schema node) {
  record_parse_cause(records, target_id, node);
  record_definition_alias(records, name, node);
  records.definitions.insert_or_assign(name, std::move(node));
  return answer_for(context, records, name);
}

// One target of a chain of references that are nothing else, under the name it is parsed under.
struct ChainLink {
  std::string name;
  const json::Value* target = nullptr;
};

// The chain that starts at the alias `first` (already named and bound): each link's reference is
// looked up from the link's own resolver, as its parse would, until a target that is no alias, a
// name known or under way, or an error or no node ends it. The links are under way while the end
// is parsed; then each is defined as the reference it holds, from the end back to the first, with
// exactly what one nested parse per link would have filed.
ParseOutcome parse_alias_chain(ChainLink first, const json::Value& first_reference, Resolved resolved,
                               CanonicalContext& context, ParseRecords& records, const SchemaObjectParse& parse) {
  std::vector<ChainLink> links;
  links.push_back(std::move(first));
  // As the parse of each link starts: it reads no keyword whose parts are kept.
  records.keep_parts = false;
  const json::Value* reference = &first_reference;
  ParseOutcome end = Schema();
  for (;;) {
    const std::string_view text = reference->as_string();
    auto found = resolve_reference_target(text, resolved.resolver);
    if (!found) {
      end = core::fail(std::move(found.error()));
      break;
    }
    std::string name;
    if (std::optional<ParseOutcome> answer =
            answer_before_parse(text, found->uri->text(), found->resolved, context, records, name)) {
      end = std::move(*answer);
      break;
    }
    resolved = std::move(found->resolved);
    const json::Value& target = *resolved.contents;
    records.reference_names.insert_or_assign(name, value_id(target));
    records.in_progress.insert(name);
    if (const json::Value* next = alias_reference(target, parse)) {
      links.push_back(ChainLink{std::move(name), &target});
      reference = next;
      continue;
    }
    // The end of the chain is parsed as the target of the last link's reference.
    records.keep_parts = true;
    ParseOutcome parsed = parse(target, context, false, resolved.resolver, records);
    records.in_progress.erase(name);
    if (parsed && *parsed) {
      end = define(context, records, name, value_id(target), std::move(*parsed));
    } else {
      end = std::move(parsed);
    }
    break;
  }
  for (auto link = links.rbegin(); link != links.rend(); ++link) {
    records.in_progress.erase(link->name);
    if (!end || !*end) continue;
    if ((*end)->is<False>()) {
      records.empty_cause = SingleCause{PartEntry(value_id(*link->target), nullptr, KeywordGroup::Reference)};
    }
    end = define(context, records, link->name, value_id(*link->target), std::move(*end));
  }
  return end;
}

}  // namespace

core::Result<ReferenceTarget, CanonicalError> resolve_reference_target(std::string_view reference,
                                                                       const referencing::Resolver& resolver,
                                                                       bool dynamic) {
  auto uri = referencing::resolve_uri_cached(resolver.registry(), *resolver.base_uri(), reference);
  if (!uri) return core::fail(CanonicalError(CanonicalError::ReferenceFailure{std::move(uri.error())}));
  auto resolved = dynamic ? referencing::lookup_dynamic_reference(resolver, reference)
                          : referencing::lookup_reference(resolver, reference);
  if (!resolved) return core::fail(CanonicalError(CanonicalError::ReferenceFailure{std::move(resolved.error())}));
  return ReferenceTarget{std::move(*uri), std::move(*resolved)};
}

namespace {

// The parse of the target `resolved` under `name` (known, and neither defined nor under way), inside
// the nested parse its caller counts.
ParseOutcome parse_named_target(std::string name, const Resolved& resolved, CanonicalContext& context,
                                ParseRecords& records, const SchemaObjectParse& parse) {
  const json::Value& target = *resolved.contents;
  const ValueId target_id = value_id(target);
  records.reference_names.insert_or_assign(name, target_id);
  records.in_progress.insert(name);
  if (const json::Value* next = alias_reference(target, parse)) {
    return parse_alias_chain(ChainLink{std::move(name), &target}, *next, resolved, context, records, parse);
  }
  records.keep_parts = true;
  ParseOutcome parsed = parse(target, context, false, resolved.resolver, records);
  records.in_progress.erase(name);
  if (!parsed) return parsed;
  if (!*parsed) return Schema();
  return define(context, records, name, target_id, std::move(*parsed));
}

// Whether a member of a schema object applies its subschemas to the object's own instance (so a
// reference there is intersected with the object's other keywords as the parse reads it).
bool in_place_keyword(std::string_view key) {
  for (const std::string_view name :
       {"allOf", "anyOf", "oneOf", "not", "if", "then", "else", "dependentSchemas", "dependencies"}) {
    if (key == name) return true;
  }
  return false;
}

// A reference a target holds, resolved, and whether the target applies it in place: under in-place
// keywords only, or at the target's root beside keywords of its own (a target that is a "$ref" and
// nothing else stands for the next one, which takes no intersection).
struct HeldReference {
  Resolved target;
  bool in_place = false;
};

// The references `target` holds anywhere in it; none when the walk cannot follow them all (dynamic
// and recursive references, identifiers and anchors, which move the base, or a reference that does
// not resolve).
std::optional<std::vector<HeldReference>> held_references(const Resolved& target) {
  std::vector<HeldReference> out;
  std::vector<std::pair<const json::Value*, bool>> pending{{target.contents, true}};
  while (!pending.empty()) {
    const auto [value, under_in_place] = pending.back();
    pending.pop_back();
    if (const json::Array* array = value->if_array()) {
      for (const json::Value& element : *array) pending.emplace_back(&element, under_in_place);
      continue;
    }
    const json::Object* object = value->if_object();
    if (object == nullptr) continue;
    bool in_place = under_in_place;
    if (value == target.contents) {
      in_place = std::ranges::any_of(*object, [](const json::Member& member) {
        const std::string_view key = member.key.view();
        return key != "$ref" && key != "$defs" && key != "definitions" && key != "$comment" && key != "title" &&
               key != "description" && key != "$schema";
      });
    }
    for (const json::Member& member : *object) {
      const std::string_view key = member.key.view();
      if (key == "$id" || key == "$anchor" || key == "$dynamicAnchor" || key == "$recursiveAnchor" ||
          key == "$dynamicRef" || key == "$recursiveRef") {
        return std::nullopt;
      }
      if (key == "$ref" && member.value.is_string()) {
        auto found = resolve_reference_target(member.value.as_string(), target.resolver);
        if (!found) return std::nullopt;
        out.push_back(HeldReference{std::move(found->resolved), in_place});
        continue;
      }
      pending.emplace_back(&member.value, under_in_place && in_place_keyword(key));
    }
  }
  return out;
}

// Whether a target met at ParseRecords::kDeferredNesting or deeper is parsed where it stands: when
// it applies a reference in place and its references, followed as far as they lead (up to
// kMaxFollowed targets), meet no cycle nor the root: the head of a chain applied in place, each
// link intersected with all below it. Every other target waits and is parsed from the top: one on
// a ring, and one whose references all lead into children of the instance (properties, items and
// the like), which cost no more read whole. A target below one parsed in place here is parsed in
// place too (ParseRecords::in_place_from): the chain is walked once.
bool parsed_in_place(const Resolved& start, const ParseRecords& records) {
  constexpr std::size_t kMaxFollowed = 4 * ParseRecords::kDeferredNesting;
  if (records.in_place_from != 0 && records.nesting > records.in_place_from) return true;
  std::optional<std::vector<HeldReference>> first = held_references(start);
  if (!first || std::ranges::none_of(*first, &HeldReference::in_place)) return false;
  struct Frame {
    std::vector<HeldReference> next;
    std::size_t at = 0;
  };
  std::unordered_set<ValueId> on_path{value_id(*start.contents)};
  std::unordered_set<ValueId> finished;
  std::vector<std::pair<ValueId, Frame>> path;
  path.emplace_back(value_id(*start.contents), Frame{std::move(*first)});
  while (!path.empty()) {
    auto& [id, frame] = path.back();
    if (frame.at == frame.next.size()) {
      on_path.erase(id);
      finished.insert(id);
      path.pop_back();
      continue;
    }
    const Resolved next = frame.next[frame.at++].target;
    const ValueId next_id = value_id(*next.contents);
    if (next_id == records.root_id || on_path.contains(next_id)) return false;
    if (finished.contains(next_id)) continue;
    // Past the bound the chain is taken for what it shows so far: applied in place.
    if (finished.size() + path.size() >= kMaxFollowed) return true;
    std::optional<std::vector<HeldReference>> references = held_references(next);
    if (!references) return false;
    on_path.insert(next_id);
    path.emplace_back(next_id, Frame{std::move(*references)});
  }
  return true;
}

}  // namespace

ParseOutcome parse_document_resources(std::string_view reference, std::string_view resolved_uri,
                                      const Resolved& resolved, CanonicalContext& context, ParseRecords& records,
                                      const SchemaObjectParse& parse) {
  std::string name;
  if (std::optional<ParseOutcome> answer =
          answer_before_parse(reference, resolved_uri, resolved, context, records, name)) {
    return std::move(*answer);
  }
  // Too deep to parse here: a target on a ring of references, or one whose references lead only
  // into children of the instance (their properties, items and the like), is under way from now on
  // and parsed from the top, so that no ring or such chain reaches the nesting limit, however long;
  // a chain that applies its links in place (each one intersected with the rest, a cost that grows
  // with the square of its length) is parsed in place, up to the limit, as any subschema is.
  std::uint32_t in_place_from = records.in_place_from;
  if (records.nesting >= ParseRecords::kDeferredNesting) {
    if (!parsed_in_place(resolved, records)) {
      records.reference_names.insert_or_assign(name, value_id(*resolved.contents));
      records.in_progress.insert(name);
      records.deferred.push_back(ParseRecords::DeferredTarget{name, resolved});
      return answer_for(context, records, name);
    }
    if (in_place_from == 0) in_place_from = records.nesting;
  }
  const NestedParse nested(records);
  if (!nested.entered()) return past_nesting_limit(context);
  const std::uint32_t outer = std::exchange(records.in_place_from, in_place_from);
  ParseOutcome parsed = parse_named_target(std::move(name), resolved, context, records, parse);
  records.in_place_from = outer;
  return parsed;
}

ParseOutcome parse_deferred_targets(CanonicalContext& context, ParseRecords& records, const SchemaObjectParse& parse) {
  // (The list grows while it is read: a deferred target may defer others.)
  for (std::size_t at = 0; at < records.deferred.size(); ++at) {
    // A context that ran out or went inexact leaves the document nothing to analyse: the rest waits.
    if (context.inexact || context.intersection_budget == 0) return shared_true(context.interner);
    std::string name = records.deferred[at].name;
    const Resolved resolved = records.deferred[at].resolved;
    records.in_progress.erase(name);
    const NestedParse nested(records);
    ParseOutcome parsed = parse_named_target(std::move(name), resolved, context, records, parse);
    if (!parsed) return parsed;
    if (!*parsed) {
      // As a reference to it would have left its holder: the document has no node.
      if (context.unparsed_document == nullptr) context.unparsed_document = resolved.contents;
      return Schema();
    }
  }
  records.deferred.clear();
  return shared_true(context.interner);
}

}  // namespace kestrova::validator::canonical
