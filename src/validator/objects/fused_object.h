// "additionalProperties" and the sibling keywords it takes over: whether a member is additional
// depends on "properties" and "patternProperties", so with "additionalProperties" false or a
// subschema the three keywords (and a one-name "required" beside a closed "properties") are checked
// by one validator in one walk over the members, in the object's key order.
//
// The walk, per member: a declared name applies its property subschema and then every pattern
// subschema that matches it (worked out once at compile time, `DeclaredPatternMatches`); an
// undeclared name applies every matching pattern subschema; a member that nothing took is left
// over, and goes to the additional subschema or, when closed, is unexpected. Each constituent
// keyword keeps its own Location, so errors, evaluation output and trace events stay per keyword.
//
// One class template serves every fused shape; the engine of the pattern matchers is its
// parameter (the listed and the hashed property table share one type, `PropertyTable`). Each shape
// is named by a thin final type over it (`FusedShapeValidator`, aliases at the end of this file)
// that adds no state and no behaviour. The one shape with nothing to walk, a bare false, has a type
// of its own: it reports a falseSchema error.
//
// The pattern-only shapes also push, in evaluate, one annotation node for "patternProperties"
// after their children: the names that some pattern took, once per matching pattern.
// Pattern matchers mix literal shapes and engine patterns key by key; an engine that cannot finish
// a match counts as no match when validating. A trace reports that pattern's subschema not
// evaluated for the member, and a member that no pattern decidedly took leaves "additionalProperties"
// undecided (TraceAnswer) rather than taking it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ref.h"
#include "validator/compiler/compile_context.h"
#include "validator/objects/property_table.h"
#include "validator/regex/engines.h"
#include "validator/regex/pattern_shape.h"

namespace kestrova::validator::objects {

// One compiled "patternProperties" key: a literal shape when it has one, else the engine's pattern.
template <class Regex>
using FusedPatternMatcher = std::variant<regex::PatternShape, core::Ref<Regex>>;

template <class Regex>
struct FusedPatternEntry {
  FusedPatternMatcher<Regex> matcher;
  SchemaNode node;
};

template <class Regex>
using FusedPatternList = std::vector<FusedPatternEntry<Regex>>;

// Only a complete match counts. `budget`: the call's match budget (ValidationContext), or none
// (at compile time).
template <class Regex>
[[nodiscard]] bool fused_matcher_matches(const FusedPatternMatcher<Regex>& matcher,
                                         std::string_view name,
                                         regex::MatchBudget* budget = nullptr);

// For each entry of the property table (same index), the ascending indexes of the pattern-list
// entries that match the declared name.
using DeclaredPatternMatches = std::vector<std::vector<std::uint32_t>>;

template <class Regex>
[[nodiscard]] DeclaredPatternMatches build_declared_pattern_matches(
    const PropertyTable& table, const FusedPatternList<Regex>& patterns);

// What evaluate attaches as the annotation of "additionalProperties".
enum class AdditionalAnnotation : std::uint8_t {
  None,         // closed shapes
  AllNames,     // a subschema alone: every member name, the empty array included
  WhenAny,      // the left-over names, no annotation when there are none
  Always,       // the left-over names, the empty array when there are none
};

// Which keywords one fused validator took over; settled by the compile step.
enum class FusedShape : std::uint8_t {
  PropertiesClosed,          // properties, additionalProperties false
  RequiredPropertiesClosed,  // the same with a one-name required folded in
  PropertiesAdditional,      // properties, additionalProperties a subschema
  AdditionalSchema,          // additionalProperties a subschema alone
  PatternClosed,             // patternProperties, additionalProperties false
  PatternAdditional,         // patternProperties, additionalProperties a subschema
  PropertiesPatternClosed,   // properties, patternProperties, additionalProperties false
  PropertiesPatternAdditional,  // properties, patternProperties, additionalProperties a subschema
};

template <class Regex>
struct FusedObjectParts {
  std::optional<PropertyTable> properties;  // absent: no "properties" keyword
  Location properties_location;
  bool has_patterns = false;
  FusedPatternList<Regex> patterns;
  DeclaredPatternMatches declared_matches;  // with both properties and patterns only
  Location patterns_location;
  AbsoluteLocation patterns_absolute;  // pattern-only shapes: for their annotation node
  std::optional<SchemaNode> additional;  // absent: closed
  Location additional_location;          // closed only
  std::optional<FingerprintedName> required_name;
  Location required_location;
  Location required_item_location;  // …/required/0, the one name's position
  AbsoluteLocation required_absolute;
  AdditionalAnnotation annotation = AdditionalAnnotation::None;
};

// The shape that `parts` describe.
template <class Regex>
[[nodiscard]] FusedShape fused_shape_of(const FusedObjectParts<Regex>& parts) noexcept {
  const bool closed = !parts.additional;
  if (parts.has_patterns) {
    if (parts.properties) {
      return closed ? FusedShape::PropertiesPatternClosed : FusedShape::PropertiesPatternAdditional;
    }
    return closed ? FusedShape::PatternClosed : FusedShape::PatternAdditional;
  }
  if (!parts.properties) return FusedShape::AdditionalSchema;
  if (!closed) return FusedShape::PropertiesAdditional;
  return parts.required_name ? FusedShape::RequiredPropertiesClosed : FusedShape::PropertiesClosed;
}

template <class Regex>
class FusedObjectValidator : public ObjectKeywordValidator {
 public:
  explicit FusedObjectValidator(FusedObjectParts<Regex> parts) noexcept
      : parts_(std::move(parts)), required_entry_(required_entry_of(parts_)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  const Location& keyword_location() const override {
    return parts_.additional ? parts_.additional->location() : parts_.additional_location;
  }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const FusedObjectParts<Regex>& parts() const noexcept { return parts_; }
  [[nodiscard]] FusedShape shape() const noexcept { return fused_shape_of(parts_); }

 private:
  enum class Role : std::uint8_t { Property, Pattern, Additional };

  // apply(role, node, member) and leftover(member) answer false to stop; walk answers false
  // when it was stopped. `required_met` is set when a declared member has the required name.
  // Pattern searches draw on `budget`, the call's.
  template <class Apply, class Leftover>
  bool walk(const json::Object& object, regex::MatchBudget* budget, bool& required_met, Apply&& apply,
            Leftover&& leftover) const {
    return walk(object, budget, required_met, apply, leftover, NoGivenUp{});
  }
  // The walk of a trace: given_up(node, member) for an undeclared name whose match against the
  // pattern of `node` the engine gave up, and given_up(nullptr, member) in place of leftover(member)
  // when no pattern matched it but one was given up.
  struct NoGivenUp {};
  template <class Apply, class Leftover, class GivenUp>
  bool walk(const json::Object& object, regex::MatchBudget* budget, bool& required_met, Apply&& apply,
            Leftover&& leftover, GivenUp&& given_up) const;

  [[nodiscard]] BoxedError unexpected_error(const json::Value& instance,
                                            const LazyLocation& location,
                                            const EvaluationPathNode* path,
                                            std::vector<std::string> names) const;
  [[nodiscard]] BoxedError missing_required_error(const json::Value& instance,
                                                  const LazyLocation& location,
                                                  const EvaluationPathNode* path,
                                                  bool with_absolute) const;

  // The "patternProperties" annotation node of the pattern-only shapes: the matched names.
  [[nodiscard]] EvaluationNode patterns_annotation_node(const LazyLocation& location,
                                                        const EvaluationPathNode* path,
                                                        ValidationContext& context,
                                                        std::vector<std::string> matched) const;

  // The property table's entry of the required name, none when there is no such entry: a
  // declared member has the required name exactly when the table finds this entry for it.
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  [[nodiscard]] static std::size_t required_entry_of(const FusedObjectParts<Regex>& parts) noexcept {
    if (!parts.properties || !parts.required_name) return kNoEntry;
    const std::vector<PropertyEntry>& entries = parts.properties->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].key.name == parts.required_name->name) return i;
    }
    return kNoEntry;
  }

  FusedObjectParts<Regex> parts_;
  std::size_t required_entry_;
};

// The name of one shape: the shared implementation, nothing added. The compile step builds the type
// of the shape its parts describe, so `shape()` always answers `Shape`.
template <class Regex, FusedShape Shape>
class FusedShapeValidator final : public FusedObjectValidator<Regex> {
 public:
  static constexpr FusedShape kShape = Shape;
  using FusedObjectValidator<Regex>::FusedObjectValidator;
};

// "additionalProperties": false with no sibling "properties" or "patternProperties": only the empty
// object passes; the first member's value is reported as a falseSchema error.
class ClosedObjectValidator final : public ObjectKeywordValidator {
 public:
  explicit ClosedObjectValidator(Location location) noexcept : location_(std::move(location)) {}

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

 private:
  Location location_;
};

extern template class FusedObjectValidator<regex::AutomatonRegex>;
extern template class FusedObjectValidator<regex::BacktrackingRegex>;

// The shapes without patterns never match a name: one instantiation serves them.
using PatternlessFusedRegex = regex::AutomatonRegex;

using PropertiesClosedValidator =
    FusedShapeValidator<PatternlessFusedRegex, FusedShape::PropertiesClosed>;
using RequiredPropertiesClosedValidator =
    FusedShapeValidator<PatternlessFusedRegex, FusedShape::RequiredPropertiesClosed>;
using PropertiesAdditionalValidator =
    FusedShapeValidator<PatternlessFusedRegex, FusedShape::PropertiesAdditional>;
using AdditionalSchemaValidator =
    FusedShapeValidator<PatternlessFusedRegex, FusedShape::AdditionalSchema>;

// Pattern-only shapes: the automaton and the backtracking types carry names of their own.
using PatternClosedValidator =
    FusedShapeValidator<regex::AutomatonRegex, FusedShape::PatternClosed>;
using PatternAdditionalValidator =
    FusedShapeValidator<regex::AutomatonRegex, FusedShape::PatternAdditional>;
using ClosedPatternsOnlyValidator =
    FusedShapeValidator<regex::BacktrackingRegex, FusedShape::PatternClosed>;
using AdditionalPatternsOnlyValidator =
    FusedShapeValidator<regex::BacktrackingRegex, FusedShape::PatternAdditional>;

// Properties with patterns: one closed type over both engines; the additional one is named per
// engine.
template <class Regex>
using ClosedPatternPropertiesValidator =
    FusedShapeValidator<Regex, FusedShape::PropertiesPatternClosed>;
using PropertiesPatternAdditionalValidator =
    FusedShapeValidator<regex::AutomatonRegex, FusedShape::PropertiesPatternAdditional>;
using AdditionalPatternPropertiesValidator =
    FusedShapeValidator<regex::BacktrackingRegex, FusedShape::PropertiesPatternAdditional>;

[[nodiscard]] CompileResult compile_additional_properties(const CompileContext& context,
                                                          const json::Value& parent,
                                                          const json::Value& value);

}  // namespace kestrova::validator::objects
