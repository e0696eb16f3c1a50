// Settling: the nodes the parse built are rebuilt once the definitions are known. First every
// definition in dependency order (so that a definition that turns out to admit no value is seen as
// such by everything that refers to it), then every schema object of the document that holds a
// reference. An object whose node settles to False admits no value: its recorded parts (sides) are
// settled too and the part analysis names the ones to blame, which refolding turns into causes.
//
// Two contexts take part: the second context holds the definitions (its definitions_handle) and
// pays for the intersections of settling out of its own budget (kSettlingBudget); the main context
// is the one negation runs under. A context that ran out of budget or answered inexactly ends the
// work it was doing: the definition pass is abandoned, an object is left without a cause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/value.h"
#include "validator/canonical/canonicalize/definition_parsing.h"
#include "validator/canonical/canonicalize/refolding.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/canonical/parse/schema_parts.h"

namespace kestrova::validator::canonical {

// What the second context may spend on settling definitions and objects together.
inline constexpr std::uint64_t kSettlingBudget = 40000;
// At most this many rebuilds of one node.
inline constexpr int kSettleIterations = 8;

// The schema objects that settling visits, by identity, with their parsed nodes.
using NodeMap = std::unordered_map<ValueId, Schema, ValueIdHash>;

// Whether settling runs at all for a parsed document: it holds objects whose nodes hold
// references, it read reference targets, and neither its root nor a definition refers to the root.
[[nodiscard]] bool settling_applies(const ParsedDocument& parsed);

// The definitions to settle, in the order of the components of the reference graph (each after
// every component it reaches); none when a component is a cycle (such documents are not settled).
[[nodiscard]] std::optional<std::vector<std::string>> settling_order(const ParsedDocument& parsed,
                                                                     const Interner& interner);

// The definitions the root does not reach (ParsedDocument::unreached) join the ones to settle, and
// `order` becomes the order of them all, except those on a cycle, holding a reference to the root,
// or reaching such a one: schema objects that name the others then settle against them, as they
// would in a document whose root reaches them (an object on a cycle the root does not reach too:
// a definition it names that reaches no cycle is known to settling all the same, and one that
// does stays an opaque name). False, and nothing changed, when none joins.
bool add_unreached_definitions(ParsedDocument& parsed, const Interner& interner, std::vector<std::string>& order);

// Whether a context can no longer be trusted to answer exactly: it is inexact or out of budget.
[[nodiscard]] bool context_spent(const CanonicalContext& context) noexcept;

// Rebuilds `node` against `definitions` until it stops changing, at most kSettleIterations times;
// intersections spend `first`'s budget and negation runs under `second`.
[[nodiscard]] Schema settle_node(Schema node, const Definitions& definitions, CanonicalContext& first,
                                 CanonicalContext& second);

// Settles the definitions the second context holds in `order`, replacing the changed ones in its
// handle (copied before the first write when shared). False when a context was spent on the way:
// the pass is abandoned and the second context's definitions are back as they were.
[[nodiscard]] bool settle_definitions(const std::vector<std::string>& order, CanonicalContext& second,
                                      CanonicalContext& main);

// Settles every schema object of `document` that `nodes` holds; each that settles to False gets the
// cause of its settled sides in `causes`.
void run_settling(const json::Value& document, const NodeMap& nodes, CanonicalContext& second,
                  CanonicalContext& main, const RecordedParts& sides, const ReferenceNames& part_lookup,
                  SettleCauses& causes);

}  // namespace kestrova::validator::canonical
