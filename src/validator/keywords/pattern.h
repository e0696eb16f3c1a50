// The "pattern" keyword: a string instance is valid when the ECMA-262 expression matches somewhere
// in it (an unanchored search).
//
// Many patterns in API descriptions are literals: a prefix ("^abc"), a whole text ("^abc$"), a set
// of whole texts ("^(a|b)$") or "no white space" ("^\S*$"). Those are recognised at compile time
// and matched with byte comparisons, without an engine; the rest are compiled once per build by
// the engine the options choose and shared. An engine that cannot finish a match (a step limit)
// makes the instance invalid and is reported as such, never as a match (the searches of one call
// share a budget sized by its instance, so a search past it is given up too); a trace reports such a
// match as not evaluated (TraceOutcome::NotEvaluated), neither satisfied nor violated, and answers
// undecided (TraceAnswer): every keyword whose outcome rests on it is not evaluated either.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/ref.h"
#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/leaf.h"
#include "validator/regex/engines.h"
#include "validator/regex/pattern_cache.h"
#include "validator/regex/pattern_shape.h"

namespace kestrova::validator::keywords {

enum class PatternForm : std::uint8_t { Prefix, Exact, Alternatives, NoWhitespace, Backtracking, Automaton };

class PatternValidator final : public LeafKeywordValidator {
 public:
  using Matcher = std::variant<regex::PatternShape, core::Ref<regex::BacktrackingRegex>,
                               core::Ref<regex::AutomatonRegex>>;

  PatternValidator(Location location, Matcher matcher, std::string pattern)
      : LeafKeywordValidator(std::move(location)),
        matcher_(std::move(matcher)),
        pattern_(std::move(pattern)) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override {
    return applies_to_strings(instance);
  }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] PatternForm form() const noexcept;
  [[nodiscard]] const std::string& pattern() const noexcept { return pattern_; }

 private:
  // Draws on the call's match budget (ValidationContext::match_budget).
  [[nodiscard]] regex::MatchOutcome match(std::string_view text, ValidationContext& context) const;

  Matcher matcher_;
  std::string pattern_;  // as the schema wrote it, for the errors
};

// The validator of a "pattern" value in the schema object at `context_location`, compiled through
// `cache` by the engine `options` choose: a Type error expecting a string for another value, and
// the "regex" Format error for a pattern that does not compile.
[[nodiscard]] CompileResult compile_pattern(const Location& context_location,
                                            const json::Value& value, regex::PatternCache& cache,
                                            const regex::PatternOptions& options);

// The keyword compile function.
[[nodiscard]] CompileResult compile_pattern_keyword(const CompileContext& context,
                                                    const json::Value& parent,
                                                    const json::Value& value);

}  // namespace kestrova::validator::keywords
