// Small, pure questions about schema values that decide the coverage targets of a schema: which
// keywords a draft knows, which keys are annotations, whether a schema accepts or rejects every
// instance, where a local reference points and how a child's pointer is spelled.
//
// They read the schema as written (after preparation), never the compiled validator. The accept
// and reject tests lean towards false: a form they cannot see through answers false, and the
// keyword then simply needs both outcomes. They recurse once per nesting level and per followed
// reference, and give up (false) beyond kMaxClassifierDepth levels, so a deep schema or a long chain
// of references cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "coverage/keyword_map.h"
#include "json/value.h"
#include "validator/referencing/draft.h"

namespace kestrova::coverage {

inline constexpr std::size_t kMaxClassifierDepth = 1024;
// The most schemas one reference-following test looks at; past them it answers false.
inline constexpr std::size_t kMaxClassifierSteps = std::size_t{1} << 18;

// Schema values by their place in the document (identity, not content).
using VisitedSchemas = std::unordered_set<const json::Value*>;

// Whether the key is a keyword of the draft; only the keywords that some drafts lack answer false.
[[nodiscard]] bool keyword_in_draft(Draft draft, std::string_view key) noexcept;

// Keys that are never measured: every key of two or more characters beginning with "x-", and the
// identifier, definition, comment, example and description keywords.
[[nodiscard]] bool is_annotation_keyword(std::string_view key) noexcept;

// The schema accepts every instance, as far as can be seen without following references.
[[nodiscard]] bool accepts_every_instance(const json::Value& schema);

// The resolved answers of reference targets in one root that are their own: computed with no
// target met again on the way and within the limits, so whatever way led to the target.
using AcceptsMemo = std::unordered_map<const json::Value*, bool>;

// The same, following local "$ref"s into `root`. `visited` holds the reference targets being
// followed (a target met again answers false); it is left as it was found. After
// kMaxClassifierSteps schemas the answer is false. `read_root`, when given, tells whether the answer
// depended on `root` or on that limit (otherwise it is the schema's own). With `memo` (of this
// root), targets answered before are not followed again and those answered now are kept, and a
// chain of references longer than the depth limit is answered in stretches, deepest first, instead
// of being cut short: the tests of a map over a chain of n references then cost O(n) in all.
[[nodiscard]] bool accepts_every_instance_resolved(const json::Value& schema, const json::Value& root,
                                                   VisitedSchemas& visited, bool* read_root = nullptr,
                                                   AcceptsMemo* memo = nullptr);

// Whether "nullable" is true, else (when absent) "x-nullable": the loader's validator then admits
// null beside the object's "type" (schema_preparation.h widens the type it compiles).
[[nodiscard]] bool null_widens_type(const json::Object& object) noexcept;

// The schema accepts no instance (false, "not" of an accept-all schema, an empty "enum", or an
// "enum" or "const" whose values the sibling "type", widened by "nullable" and narrowed by a false
// "nullable" or "x-nullable", excludes), read under `draft` as the loader's validator reads it:
// "const" only where the draft has it, and in drafts 4 to 7 an object holding "$ref" is that
// reference alone (its siblings ignored), so it answers false.
[[nodiscard]] bool rejects_every_instance(const json::Value& schema, Draft draft);

// Branches of an "anyOf" of the form {"type": <one name>, keys that impose nothing} whose types
// together are all seven (number bringing integer).
[[nodiscard]] bool branches_cover_every_type(const json::Array& branches);

struct LocatedSchema {
  std::string pointer;  // percent-decoded JSON Pointer of the target inside the root
  const json::Value* value = nullptr;

  friend bool operator==(const LocatedSchema&, const LocatedSchema&) = default;
};

// The target of a "$ref" or "$dynamicRef" text inside `root`: a fragment pointer (leading "#"s
// skipped, percent-decoded) or a plain-name anchor found by the draft's subschema walk. References
// into other documents, and targets that do not resolve, give nothing.
[[nodiscard]] std::optional<LocatedSchema> locate_reference_target(const json::Value& root,
                                                                   std::string_view reference, Draft draft);

// A record when the node's "$schema" is a text that names no known draft or dialect.
[[nodiscard]] std::optional<DialectRecord> detect_node_dialect(const json::Value& node, Draft draft,
                                                               std::string_view pointer);

// The parent pointer, "/" and the key escaped ("~" as "~0", "/" as "~1").
[[nodiscard]] std::string child_pointer(std::string_view parent, std::string_view key);

}  // namespace kestrova::coverage
