// "patternProperties": every member whose name a pattern matches (an unanchored ECMA-262 search)
// must satisfy that pattern's subschema; a member matched by several patterns is checked against
// each of them.
//
// Matchers: literal shapes (prefix, whole text, alternatives, no white space) when every pattern of
// the keyword has one, else every pattern compiled by the one engine the options choose. An engine
// that cannot finish a match counts as no match when validating; a trace reports the pattern's
// subschema not evaluated for that member, and the keyword's answer is undecided unless another
// member fails.
//
// Visiting order: pattern by pattern (members in key order inside) for is_valid, iter_errors,
// evaluate and trace; member by member for validate, so that it answers the failing member that
// sorts first.
#pragma once

#include <variant>
#include <vector>

#include "core/ref.h"
#include "validator/compiler/compile_context.h"
#include "validator/objects/property_table.h"
#include "validator/regex/engines.h"
#include "validator/regex/pattern_shape.h"

namespace kestrova::validator::objects {

using PatternMatcher = std::variant<regex::PatternShape, core::Ref<regex::AutomatonRegex>,
                                    core::Ref<regex::BacktrackingRegex>>;

// Only a complete match counts. `budget`: the call's match budget (ValidationContext).
[[nodiscard]] bool matcher_matches(const PatternMatcher& matcher, std::string_view name,
                                   regex::MatchBudget* budget);
// The engine's whole outcome: Match, NoMatch, or GivenUp (and the engine's own failures).
[[nodiscard]] regex::MatchOutcome::Kind matcher_outcome(const PatternMatcher& matcher,
                                                        std::string_view name,
                                                        regex::MatchBudget* budget);

struct PatternEntry {
  PatternMatcher matcher;
  SchemaNode node;
};

class PatternPropertiesValidator final : public ObjectKeywordValidator {
 public:
  PatternPropertiesValidator(std::vector<PatternEntry> entries, Location location) noexcept
      : entries_(std::move(entries)), location_(std::move(location)) {}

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

  [[nodiscard]] const std::vector<PatternEntry>& entries() const noexcept { return entries_; }

 private:
  std::vector<PatternEntry> entries_;
  Location location_;
};

[[nodiscard]] CompileResult compile_pattern_properties(const CompileContext& context,
                                                       const json::Value& parent,
                                                       const json::Value& value);

}  // namespace kestrova::validator::objects
