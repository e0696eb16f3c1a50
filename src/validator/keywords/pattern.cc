/*
 * Compiles a "pattern" value into a matcher and runs that matcher on string instances.
 * compile_pattern asks the shape recogniser first and goes to the cache for an engine's expression
 * only when there is no shape. The validator's is_valid, validate and trace all pass non-strings,
 * send strings through match, and differ in how they report an outcome that is neither a match nor
 * a mismatch. match picks the comparison from the variant alternative that compile_pattern stored.
 */
#include "validator/keywords/pattern.h"

#include <memory>

#include "validator/keywords/value_errors.h"

namespace kestrova::validator::keywords {

namespace {

using Outcome = regex::MatchOutcome;

// Gives a shape's yes or no the same type as an engine's outcome, so callers need no separate path
// for shapes.
Outcome literal_outcome(bool matched) {
  return Outcome{matched ? Outcome::Kind::Match : Outcome::Kind::NoMatch, std::nullopt};
}

}  // namespace

// A new shape kind needs its own case here: without one, control leaves the switch and the
// validator reports Automaton.
PatternForm PatternValidator::form() const noexcept {
  if (const auto* shape = std::get_if<regex::PatternShape>(&matcher_)) {
    switch (shape->kind()) {
      case regex::PatternShapeKind::Prefix: return PatternForm::Prefix;
      case regex::PatternShapeKind::Exact: return PatternForm::Exact;
      case regex::PatternShapeKind::Alternatives: return PatternForm::Alternatives;
      case regex::PatternShapeKind::NoWhitespace: return PatternForm::NoWhitespace;
    }
  }
  return std::holds_alternative<core::Ref<regex::BacktrackingRegex>>(matcher_)
             ? PatternForm::Backtracking
             : PatternForm::Automaton;
}

Outcome PatternValidator::match(std::string_view text, ValidationContext& context) const {
  if (const auto* shape = std::get_if<regex::PatternShape>(&matcher_)) {
    return literal_outcome(regex::shape_matches(*shape, text));
  }
  // Only this engine is handed the call's budget, so matching through the other two alternatives
  // leaves it untouched.
  if (const auto* backtracking = std::get_if<core::Ref<regex::BacktrackingRegex>>(&matcher_)) {
    return regex::backtracking_is_match(**backtracking, text, context.match_budget());
  }
  // With the two alternatives above ruled out, std::get cannot throw; a fourth alternative in
  // Matcher would need a branch before this line.
  return regex::automaton_is_match(*std::get<core::Ref<regex::AutomatonRegex>>(matcher_), text);
}

bool PatternValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  const std::string* text = instance.if_string();
  return text == nullptr || match(*text, context).matched();
}

BoxedError PatternValidator::validate(const json::Value& instance, const LazyLocation& location,
                                      const EvaluationPathNode* path, ValidationContext& context) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) return nullptr;
  // Not const, because the engine's error is moved out of it below.
  Outcome outcome = match(*text, context);
  switch (outcome.kind) {
    case Outcome::Kind::Match:
      return nullptr;
    case Outcome::Kind::NoMatch:
      return make_error(ValidationErrorKind::pattern(pattern_), location_, instance, location, path);
    case Outcome::Kind::EngineError:
    case Outcome::Kind::GivenUp:
      // The error is optional: when it is absent, the break leads to the general evaluation error
      // after the switch, so the instance is still rejected.
      if (outcome.error) {
        return make_error(ValidationErrorKind::pattern_error(std::move(*outcome.error)), location_,
                          instance, location, path);
      }
      break;
    case Outcome::Kind::EngineFailure:
      break;
  }
  return make_error(ValidationErrorKind::pattern_evaluation_failed(
                        "Regex engine failed to evaluate pattern '" + pattern_ + "'"),
                    location_, instance, location, path);
}

CompileResult compile_pattern(const Location& context_location, const json::Value& value,
                              regex::PatternCache& cache, const regex::PatternOptions& options) {
  Location location = join_location(context_location, "pattern");
  const std::string* pattern = value.if_string();
  if (pattern == nullptr) {
    return core::fail(expected_type_error(numbers::JsonType::String, location, value));
  }
  // Tried before the options are read, so a recognised shape gives the same matcher whichever
  // engine they choose.
  if (std::optional<regex::PatternShape> shape = regex::prepare_pattern_shape(*pattern)) {
    return std::make_unique<PatternValidator>(std::move(location), std::move(*shape), *pattern);
  }
  // Starts out holding a default PatternShape, which both branches below replace before the
  // validator is built.
  PatternValidator::Matcher matcher;
  if (regex::engine_of(options) == regex::PatternEngine::Automaton) {
    core::Ref<regex::AutomatonRegex> compiled = cache.compile_pattern_automaton(*pattern, options);
    // A null Ref means the pattern did not compile. It has to be caught here, because match
    // dereferences the stored Ref without a check.
    if (!compiled) return core::fail(keywords::invalid_pattern_error(location, *pattern));
    matcher = std::move(compiled);
  } else {
    core::Ref<regex::BacktrackingRegex> compiled =
        cache.compile_pattern_backtracking(*pattern, options);
    if (!compiled) return core::fail(keywords::invalid_pattern_error(location, *pattern));
    matcher = std::move(compiled);
  }
  return std::make_unique<PatternValidator>(std::move(location), std::move(matcher), *pattern);
}

CompileResult compile_pattern_keyword(const CompileContext& context, const json::Value&,
                                      const json::Value& value) {
  return compile_pattern(context.location(), value, context.shared().patterns,
                         context.config().pattern_options());
}

bool PatternValidator::trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
                            ValidationContext& context) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  const Outcome outcome = match(*text, context);
  // Handled before matched() is read, since a bool could not tell an abandoned search from a
  // mismatch.
  if (outcome.kind == Outcome::Kind::GivenUp) {
    callback(TraceEvent{location, location_, TraceOutcome::NotEvaluated});
    // The undecided answer travels through the context, as the callback event alone does not reach
    // the enclosing keyword's result.
    return give_answer(context, TraceAnswer::open());
  }
  const bool matched = outcome.matched();
  callback(TraceEvent{location, location_, matched ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  return matched;
}

}  // namespace kestrova::validator::keywords
