// Which properties and which array positions the in-place applicators of a schema object evaluate,
// read statically from the schema document: what "unevaluatedProperties" and "unevaluatedItems"
// would see as evaluated. The unevaluated rewrite (unevaluated_rewrite.h) turns the answers into
// local keywords.
//
// The scans read JSON only and build no node. They follow "$ref" through the resolver; each
// followed reference costs one unit of the ScanContext's budget, and a reference already being
// followed further up the same path answers undetermined, so self-referencing schemas end. The walk
// keeps its own stack: neither the nesting of in-place applicators nor a chain of references
// reaches the call stack.
//
// Three answers: a ReferenceError (a resolution failed; passed up unchanged), undetermined (what is
// evaluated depends on the instance, or the scan gave up: branching keywords, branches that
// disagree, "contains", cycles, the budget, a target of another draft, a value that is no schema),
// or the evaluated set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/keyed_hash.h"
#include "core/result.h"
#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/referencing/reference_error.h"
#include "validator/referencing/resolver.h"

namespace kestrova::validator::canonical {

using referencing::ReferenceError;
using referencing::Resolver;

struct EvaluatedProperties {
  std::vector<std::string> names;     // exact property names
  std::vector<std::string> patterns;  // "patternProperties" keys
  bool all = false;                   // every property is evaluated

  friend bool operator==(const EvaluatedProperties&, const EvaluatedProperties&) = default;
};

struct EvaluatedItems {
  std::uint64_t prefix = 0;  // positions 0 .. prefix-1 are evaluated
  bool all = false;          // every position is evaluated

  friend bool operator==(const EvaluatedItems&, const EvaluatedItems&) = default;
};

// What the parser gathers for one schema object from its own keywords and both scans: names and
// patterns sorted bytewise without duplicates.
struct EvaluatedSet {
  std::vector<std::string> names;
  std::vector<std::string> patterns;
  bool all_properties = false;
  std::uint64_t prefix_items = 0;
  bool all_items = false;
};

// The state of one scan (or of the two scans of one rewrite, which then share the budget).
struct ScanContext {
  static constexpr std::uint32_t kReferenceBudget = 10000;

  // Resolved URIs of the references being followed on the current path.
  std::unordered_set<std::string, core::KeyedTextHash, std::equal_to<>> active_references;
  std::uint32_t budget = kReferenceBudget;  // references that may still be followed
  // Set: "if", "then", "else" and "dependentSchemas" reached through "allOf" or "$ref" are gathered
  // elsewhere and do not spoil the answer. Clear: they make it undetermined.
  bool conditionals_collected = false;
};

enum class ScanStatus : std::uint8_t { Known, Undetermined };
// The answer of one per-subschema step.
using ScanStep = core::Result<ScanStatus, ReferenceError>;
// The answer of a scan: nothing when undetermined.
template <class Set>
using ScanAnswer = core::Result<std::optional<Set>, ReferenceError>;

[[nodiscard]] ScanAnswer<EvaluatedProperties> scan_evaluated_properties(const json::Object& object,
                                                                       const CanonicalContext& context,
                                                                       const Resolver& resolver,
                                                                       ScanContext& scan);
// `draft` decides every "items" and "prefixItems" reading, also behind references.
[[nodiscard]] ScanAnswer<EvaluatedItems> scan_evaluated_items(const json::Object& object, Draft draft,
                                                             const CanonicalContext& context,
                                                             const Resolver& resolver, ScanContext& scan);

// The per-subschema steps behind the scans, each adding into a caller-owned accumulator. A walk reads
// one schema object; an entry reads one element of an applicator (a boolean adds nothing, an object
// is walked inside its own identifier scope, anything else is undetermined); a reference step
// follows the text of a "$ref".
[[nodiscard]] ScanStep walk_evaluated_properties(const json::Object& object, const CanonicalContext& context,
                                                const Resolver& resolver, ScanContext& scan,
                                                EvaluatedProperties& acc);
[[nodiscard]] ScanStep enter_properties_subschema(const json::Value& value, const CanonicalContext& context,
                                                 const Resolver& resolver, ScanContext& scan,
                                                 EvaluatedProperties& acc);
[[nodiscard]] ScanStep follow_properties_reference(std::string_view reference,
                                                  const CanonicalContext& context,
                                                  const Resolver& resolver, ScanContext& scan,
                                                  EvaluatedProperties& acc);
[[nodiscard]] ScanStep walk_evaluated_items(const json::Object& object, Draft draft,
                                           const CanonicalContext& context, const Resolver& resolver,
                                           ScanContext& scan, EvaluatedItems& acc);
[[nodiscard]] ScanStep enter_items_subschema(const json::Value& value, Draft draft,
                                            const CanonicalContext& context, const Resolver& resolver,
                                            ScanContext& scan, EvaluatedItems& acc);
[[nodiscard]] ScanStep follow_items_reference(std::string_view reference, Draft draft,
                                             const CanonicalContext& context, const Resolver& resolver,
                                             ScanContext& scan, EvaluatedItems& acc);

// Any of "anyOf", "oneOf", "$dynamicRef", "dependencies", "$recursiveRef".
[[nodiscard]] bool has_branching_keyword(const json::Object& object) noexcept;
// Any of "if", "then", "else", "dependentSchemas".
[[nodiscard]] bool has_conditional_keyword(const json::Object& object) noexcept;

// Appends copies of the object's keys, in its key order.
void append_object_keys(const json::Object& object, std::vector<std::string>& out);
// Removes consecutive equal strings.
void dedup_sorted_strings(std::vector<std::string>& strings);
// Sorts names and patterns bytewise (stable) and removes duplicates from each.
void normalize_evaluated_properties(EvaluatedProperties& set);

}  // namespace kestrova::validator::canonical
