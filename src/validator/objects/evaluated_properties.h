// Evaluated-property records: which members of an object instance the keywords of one schema
// object evaluate, for "unevaluatedProperties".
//
// A record captures, for one schema object, the names of "properties", the patterns of
// "patternProperties", whether "additionalProperties" is present, its own "unevaluatedProperties"
// subschema, and the records reached through "allOf"/"anyOf"/"oneOf" branches, "dependentSchemas"
// members, "if"/"then"/"else" and the three reference keywords. Collection walks that tree for
// one instance and adds every member some applicable keyword evaluates.
//
// A record is held in a cell. A cell owns the cells of the records built for its subschemas and
// reference targets, and is owned by the validator it was built for; a schema object whose record
// is under construction is registered in the build's pending map, so a reference back to it (a
// recursive "$ref") takes the same cell, borrowed rather than owned, instead of compiling forever.
// The borrower cannot own it (records hold schema nodes, whose validators own cells, so the cell
// would keep itself alive), nor can it count on the cell's owners: the borrower may sit in a node
// compiled while the cell was being built, which the build's caches hand to any node of the
// build, while the cell may belong to a record the build then drops. So the build holds every
// borrowed cell, and the Validator holds what the build held (hold_borrowed_record,
// compile_context.h); the node that borrows is incomplete, never shared with another build on its
// own. Collection stops re-entering a record for the same instance, within one collection, through
// the per-call in-progress stack. The registration is removed when the record's compile ends,
// whether it succeeded or not (an outer registration of the same object is restored), so that a
// build retried after a failure starts clean.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/ref.h"
#include "validator/compiler/compile_context.h"
#include "validator/regex/engines.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator::objects {

struct PropertyCell;

struct BranchProperties {
  SchemaNode node;
  const PropertyCell* properties = nullptr;
};

struct DependentProperties {
  std::string name;
  const PropertyCell* properties = nullptr;
};

struct ConditionalProperties {
  SchemaNode if_node;
  const PropertyCell* if_properties = nullptr;  // null for a boolean "if"
  const PropertyCell* then_properties = nullptr;
  const PropertyCell* else_properties = nullptr;
};

// Hashes names and views of them alike, so a set of names is searched without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};

struct PropertyValidators {
  std::vector<core::Ref<regex::BacktrackingRegex>> backtracking_patterns;
  std::vector<core::Ref<regex::AutomatonRegex>> automaton_patterns;
  std::vector<BranchProperties> all_of;
  std::vector<BranchProperties> any_of;
  std::vector<BranchProperties> one_of;
  std::vector<DependentProperties> dependent;
  std::unordered_set<std::string, NameHash, std::equal_to<>> names;  // searched by key views
  std::optional<SchemaNode> additional_node;
  std::optional<SchemaNode> unevaluated_node;
  std::optional<ConditionalProperties> conditional;
  const PropertyCell* ref_properties = nullptr;
  const PropertyCell* dynamic_ref_properties = nullptr;
  const PropertyCell* recursive_ref_properties = nullptr;
  // Every cell above that this record owns: all but those borrowed from a pending build.
  std::vector<std::shared_ptr<const PropertyCell>> owned_cells;
};

// Empty while its schema object's record is compiled, filled once when that compile ends.
struct PropertyCell {
  PropertyCell() = default;
  ~PropertyCell();
  PropertyCell(const PropertyCell&) = delete;
  PropertyCell& operator=(const PropertyCell&) = delete;

  std::optional<PropertyValidators> record;

  [[nodiscard]] const PropertyValidators& filled() const;
};

// The record of `schema` (a schema object) in its filled cell.
[[nodiscard]] core::Result<std::shared_ptr<const PropertyCell>, BoxedCompileError>
compile_unevaluated_properties(
    const CompileContext& context, const json::Value& schema);

// The cell of a schema object whose record is being compiled, or null; the build holds a cell it
// answers (see above).
[[nodiscard]] const PropertyCell* find_pending_properties(SharedCompileState& state,
                                                          const json::Value& schema);

using EvaluatedNames = std::unordered_set<std::string_view>;

// Adds to `evaluated` the names of the members of `instance` that the record's keywords evaluate,
// in one walk of the records (UnevaluatedWalk, validation_context.h). `consult_own`: whether the
// record's own "unevaluatedProperties" subschema counts. `given_up`, when given, gets the names
// that a pattern of the records may match but whose match the engine gave up (and that no other
// pattern matched): whether they are evaluated is open. False when the walk came back to a record
// an enclosing walk is in for the same instance: the keyword's check is part of that cycle and
// holds, whatever `evaluated` got.
[[nodiscard]] bool mark_evaluated_properties(const PropertyValidators& record, const json::Value& instance,
                               EvaluatedNames& evaluated, ValidationContext& context,
                               bool consult_own, EvaluatedNames* given_up = nullptr);

}  // namespace kestrova::validator::objects
