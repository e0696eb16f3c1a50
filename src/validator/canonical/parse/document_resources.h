// References whose targets are reached through the registry become named definitions: each target
// is parsed once, stored among the definitions of ParseRecords under its canonical name, and the
// reference becomes a Reference node of that name.
//
// Canonical names. A definition of the root document reached by "#/$defs/<name>" or
// "#/definitions/<name>" is named by that reference text; any other target by the canonical URN
// "urn:quorbelite:canonical:" followed by its absolute URI with every byte but ASCII letters and
// digits percent-encoded. When dynamic references are resolved, the dynamic scope in force (each
// dynamic anchor with the URI of the scope that binds it) is folded into the name, so one target
// reached under two scopes is two definitions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "text/percent.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/referencing/resolver.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator::canonical {

inline constexpr std::string_view kCanonicalUrnPrefix = "urn:quorbelite:canonical:";

// Every byte but ASCII letters and digits.
inline constexpr text::ByteSet kCanonicalNameBytes =
    text::ByteSet().with_range('0', '9').with_range('A', 'Z').with_range('a', 'z').complement();
// The bytes escaped inside a scope-folded name before it is encoded as a whole: controls, '%', '@',
// '|' and every byte from 0x80 on.
inline constexpr text::ByteSet kScopeTextBytes =
    text::ByteSet().with_range(0x00, 0x1F).with_range(0x7F, 0xFF).with("%@|");

[[nodiscard]] bool is_canonical_urn(std::string_view name) noexcept;

// One dynamic anchor and the URI of the scope that binds it.
struct AnchorScope {
  Text anchor;
  Text scope_uri;
};
// The dynamic scope folded into a name: anchors sorted by name, one scope each. Never null; the
// empty key is one shared value.
using DynamicScopeKey = std::shared_ptr<const std::vector<AnchorScope>>;
[[nodiscard]] const DynamicScopeKey& empty_scope_key();

// The name with the scope folded in; the name itself for an empty key.
[[nodiscard]] std::string encode_canonical_uri(std::string_view name, const DynamicScopeKey& key);
// Appends the "$dynamicAnchor" names of `value` and of its subschemas that belong to the same
// resource (a subschema with an identifier of its own is not searched), in walk order.
void collect_dynamic_anchors(const json::Value& value, Draft draft, std::vector<Text>& out);
// Sorts by anchor name, bytewise, keeping the order of equal names.
void sort_dynamic_anchors(std::vector<AnchorScope>& scopes);
// The text before its first '#' (all of it when there is none).
[[nodiscard]] std::string_view uri_before_fragment(std::string_view text) noexcept;
// The canonical name of a target before any scope is folded in: the reference text for a definition
// of the root document, else the canonical URN of the resolved URI.
[[nodiscard]] std::string canonical_target_name(std::string_view reference, std::string_view resolved_uri,
                                                std::string_view root_uri);
// Remembers what a definition stands for: a Reference node the name it refers to, False none.
void record_definition_alias(ParseRecords& records, std::string_view name, const Schema& node);

// The parse of one schema value: (value, context, root flag, resolver of the value's scope,
// records). Reference targets are parsed with the root flag clear.
using SchemaObjectParse = std::function<ParseOutcome(const json::Value& value, CanonicalContext& context, bool root,
                                                     const referencing::Resolver& resolver, ParseRecords& records)>;

// The node a reference stands for, given what the registry found for it: a Reference to the target's
// definition (parsed now unless known already or under way), True or False for a definition known to
// admit everything or nothing, no node when the target is read under another draft, another target
// holds the name already, or the target has no node; or the error of the target's parse or of the
// look-up of a dynamic scope. A definition this parse found to admit nothing is False at once. A
// target met at ParseRecords::kDeferredNesting or deeper is not parsed there: it is under way from
// then on (a Reference to its name) and waits for parse_deferred_targets. Under the schema-object
// parse, a target that is a "$ref" and nothing else is followed to the end of its chain in a loop,
// each link filed as its own nested parse would file it, so a chain takes one nesting level however
// long.
// A reference resolved for a parse: the URI it names and the resource it leads to.
struct ReferenceTarget {
  referencing::SharedUriRef uri;
  referencing::Resolved resolved;
};
// Resolves `reference` against `resolver`'s base URI, as "$ref" does (or "$dynamicRef", `dynamic`);
// a ReferenceFailure when it cannot be.
[[nodiscard]] core::Result<ReferenceTarget, CanonicalError> resolve_reference_target(
    std::string_view reference, const referencing::Resolver& resolver, bool dynamic = false);

[[nodiscard]] ParseOutcome parse_document_resources(std::string_view reference, std::string_view resolved_uri,
                                                    const referencing::Resolved& resolved,
                                                    CanonicalContext& context, ParseRecords& records,
                                                    const SchemaObjectParse& parse);

// Parses the reference targets deferred so far (ParseRecords::deferred: those a parse met at
// ParseRecords::kDeferredNesting or deeper), and those they defer in turn, each from the top and
// filed under its name as a nested parse would file it. Called once the parse of the document is
// back at its top: the error of one, or no node (the document then has none), else True (with the
// rest left waiting when the context runs out of budget or goes inexact on the way).
[[nodiscard]] ParseOutcome parse_deferred_targets(CanonicalContext& context, ParseRecords& records,
                                                  const SchemaObjectParse& parse);

}  // namespace kestrova::validator::canonical
