// "unevaluatedProperties": the subschema applies to the members of an object instance that no
// other keyword of the schema object evaluated (see evaluated_properties.h for what counts).
//
// is_valid and validate let the own subschema count as evaluating the members it accepts, so that
// only the failing members remain; evaluate and trace leave it out and apply the subschema to
// every unevaluated member, so that its keywords report for each of them. Trace reports the
// subschema's events per unevaluated member (at the member's location) and the keyword's own event
// last.
//
// is_valid and validate first try a static set: the names, patterns and "additionalProperties"
// of the record and of every record it reaches through "allOf" branches and "$ref" chains, merged
// once at the first is_valid or validate call (the reference cells are filled by then). Such a
// set decides a member by a hash lookup and pattern matches, without walking the records. Records
// whose contribution depends on the instance ("anyOf", "oneOf", "dependentSchemas", "if", dynamic
// and recursive references, a nested "unevaluatedProperties") leave the set absent, and every call
// walks the records. The merge takes "allOf" branches in whether or not the instance satisfies
// them: is_valid may use the set anyway (the "allOf" keyword fails the object on its own), while
// validate walks the records when a branch was merged, so that its list of unexpected names counts
// only satisfied branches.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/keyed_hash.h"
#include "validator/compiler/compile_context.h"
#include "validator/objects/evaluated_properties.h"
#include "validator/objects/property_table.h"

namespace kestrova::validator::objects {

// What the records of a schema object evaluate whatever the instance (see above).
struct StaticPropertySet {
  std::vector<core::Ref<regex::BacktrackingRegex>> backtracking_patterns;
  std::vector<core::Ref<regex::AutomatonRegex>> automaton_patterns;
  std::unordered_set<std::string, core::KeyedTextHash, std::equal_to<>> names;
  bool all_evaluated = false;  // a merged record has "additionalProperties"
  bool from_all_of = false;    // an "allOf" branch was merged

  // Whether a member of this name is evaluated by a merged record; pattern searches draw on
  // `budget`, the call's.
  [[nodiscard]] bool evaluates(std::string_view name, regex::MatchBudget* budget) const;
};

// The static set of `record` and the records it reaches, or none when one of them evaluates
// members depending on the instance.
[[nodiscard]] std::optional<StaticPropertySet> merge_static_property_set(
    const PropertyValidators& record);

class UnevaluatedPropertiesValidator final : public ObjectKeywordValidator {
 public:
  UnevaluatedPropertiesValidator(std::shared_ptr<const PropertyCell> record, Location location)
      : record_(std::move(record)), location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  const Location& keyword_location() const override { return location_; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  // The cell of the schema object's record.
  [[nodiscard]] const std::shared_ptr<const PropertyCell>& record_cell() const noexcept {
    return record_;
  }
  // The static set, merged on first use (none: the records are walked).
  [[nodiscard]] const std::optional<StaticPropertySet>& static_set() const;

 private:
  [[nodiscard]] const PropertyValidators& record() const { return record_->filled(); }
  [[nodiscard]] EvaluatedNames collect(const json::Object& object, const json::Value& instance,
                                       ValidationContext& context, bool consult_own) const;

  std::shared_ptr<const PropertyCell> record_;  // owns the cells it reaches but those it borrows
  Location location_;
  mutable std::once_flag static_once_;
  mutable std::optional<StaticPropertySet> static_set_;  // written once, under static_once_
};

[[nodiscard]] CompileResult compile_unevaluated_properties_keyword(const CompileContext& context,
                                                                   const json::Value& parent,
                                                                   const json::Value& value);

}  // namespace kestrova::validator::objects
