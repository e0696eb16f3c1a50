/*
 * Checks object members against the subschemas of the patterns their names match, and compiles the
 * keyword into the validator that does so. The compile step settles one list of matcher and
 * subschema pairs, and the validator's methods only read it. A shared walk over the matching pairs
 * serves is_valid, iter_errors and evaluate; validate and trace run loops of their own, the first
 * for a different order, the second because it must tell a given-up match from a plain mismatch.
 * An instance that is not an object passes in each method, and the match budget comes from the
 * call's context.
 */
#include "validator/objects/pattern_properties.h"

#include <memory>

#include "core/overloaded.h"
#include "validator/keywords/applicator.h"
#include "validator/keywords/value_errors.h"
#include "validator/objects/properties.h"
#include "validator/regex/pattern_cache.h"

namespace kestrova::validator::objects {

namespace {

using keywords::report;

// Calls visit(entry, member) for every matched pair, pattern by pattern; false from visit stops.
template <class Visit>
void for_each_match(const std::vector<PatternEntry>& entries, const json::Object& object,
                    regex::MatchBudget* budget, Visit&& visit) {
  for (const PatternEntry& entry : entries) {
    for (const json::Member& member : object) {
      // The match is tested first, so visit sees matching pairs only. The return leaves both loops
      // at once: after a false answer neither the remaining members nor the later patterns are
      // searched.
      if (matcher_matches(entry.matcher, member.key, budget) && !visit(entry, member)) return;
    }
  }
}

// for_each_match as a member walk (property_table.h).
auto match_walk(const std::vector<PatternEntry>& entries, const json::Object& object,
                regex::MatchBudget* budget) {
  // The entries and the object are captured by reference, so the returned walk must be used while
  // both are alive; the callers here pass it straight on within one expression.
  return [&entries, &object, budget](auto&& visit) {
    for_each_match(entries, object, budget, [&](const PatternEntry& entry, const json::Member& member) {
      return visit(entry.node, member.key, member.value);
    });
  };
}

}  // namespace

// Folds the outcome to a bool: a search the engine gave up answers false, exactly like a mismatch.
// Callers that must tell the two apart use matcher_outcome. A literal shape is decided without
// touching the budget.
bool matcher_matches(const PatternMatcher& matcher, std::string_view name, regex::MatchBudget* budget) {
  return std::visit(
      core::Overloaded{
          [&](const regex::PatternShape& shape) { return regex::shape_matches(shape, name); },
          [&](const auto& compiled) { return regex::is_match(*compiled, name, budget).matched(); },
      },
      matcher);
}

regex::MatchOutcome::Kind matcher_outcome(const PatternMatcher& matcher, std::string_view name,
                                          regex::MatchBudget* budget) {
  return std::visit(
      core::Overloaded{
          [&](const regex::PatternShape& shape) {
            // A literal shape always reaches a decision, so GivenUp can come only from the engine
            // branch below.
            return regex::shape_matches(shape, name) ? regex::MatchOutcome::Kind::Match
                                                     : regex::MatchOutcome::Kind::NoMatch;
          },
          [&](const auto& compiled) { return regex::is_match(*compiled, name, budget).kind; },
      },
      matcher);
}

bool PatternPropertiesValidator::is_valid(const json::Value& instance,
                                          ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  // Starts true so that an object without a matching member passes. Each visit overwrites the
  // value, which loses nothing because the first false also ends the walk.
  bool valid = true;
  for_each_match(entries_, *object, context.match_budget(), [&](const PatternEntry& entry, const json::Member& member) {
    valid = node_is_valid(entry.node, member.value, context);
    return valid;
  });
  return valid;
}

BoxedError PatternPropertiesValidator::validate(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode* path,
                                                ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  // Members are the outer loop here, the reverse of for_each_match. Say the first pattern matches
  // only "b", the second only "a", and both subschemas fail: this loop returns the error of "a",
  // whereas the shared walk would meet "b" first.
  for (const json::Member& member : *object) {
    for (const PatternEntry& entry : entries_) {
      if (!matcher_matches(entry.matcher, member.key, context.match_budget())) continue;
      const LazyLocation child = location.push_property(member.key);
      if (BoxedError error = node_validate(entry.node, member.value, child, path, context)) {
        return error;
      }
    }
  }
  return nullptr;
}

void PatternPropertiesValidator::iter_errors(const json::Value& instance,
                                             const LazyLocation& location,
                                             const EvaluationPathNode* path,
                                             ValidationContext& context, ErrorList& errors) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return;
  collect_member_errors(match_walk(entries_, *object, context.match_budget()), location, path, context, errors);
}

EvaluationResult PatternPropertiesValidator::evaluate(const json::Value& instance,
                                                      const LazyLocation& location,
                                                      const EvaluationPathNode* path,
                                                      ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return EvaluationResult::valid_result();
  return evaluate_member_walk(match_walk(entries_, *object, context.match_budget()), object->size(), location, path,
                              context);
}

bool PatternPropertiesValidator::trace(const json::Value& instance, const LazyLocation& location,
                                       TraceCallback callback, ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  // Set by a given-up search as well as by a real match, so that an undecided member keeps the
  // keyword from being reported as not applicable.
  bool matched = false;
  AllHold all;
  for (const PatternEntry& entry : entries_) {
    for (const json::Member& member : *object) {
      const regex::MatchOutcome::Kind outcome = matcher_outcome(entry.matcher, member.key, context.match_budget());
      if (outcome == regex::MatchOutcome::Kind::GivenUp) {
        // Whether the subschema applies to the member is open: not traced, not evaluated.
        matched = true;
        // The open answer joins the others in the accumulator, so it counts towards the keyword's
        // own answer instead of being dropped.
        all.add(report(callback, location, entry.node.location(), TraceAnswer::open()));
        continue;
      }
      if (outcome != regex::MatchOutcome::Kind::Match) continue;
      matched = true;
      const LazyLocation child = location.push_property(member.key);
      // Unlike is_valid, the loops go on after a failing member, so every matching pair gets its
      // event before the keyword's own event is reported last.
      all.add(report(callback, location, entry.node.location(),
                     node_trace_answer(entry.node, member.value, child, callback, context)));
    }
  }
  // Reached with no match and no given-up search, which includes an empty object and an empty
  // pattern list; the keyword then holds.
  if (!matched) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  return give_answer(context, report(callback, location, location_, all.answer()));
}

CompileResult compile_pattern_properties(const CompileContext& context, const json::Value& parent,
                                         const json::Value& value) {
  const json::Object* holder = parent.if_object();
  // A null result without an error means that this keyword gets no validator of its own, because
  // the fused one checks it. This comes before the type check below, so a fused keyword's value is
  // not examined here.
  if (holder != nullptr && fused_by_additional_properties(context, *holder)) return nullptr;
  const json::Object* patterns = value.if_object();
  if (patterns == nullptr) {
    return core::fail(keywords::keyword_value_type_error(context.location(), "patternProperties",
                                                         value, numbers::JsonType::Object));
  }
  const CompileContext keyword_context = context.child("patternProperties");
  std::vector<PatternEntry> entries;
  entries.reserve(patterns->size());
  // First attempt: take every key as a literal shape. One key without a shape ends the attempt,
  // since the matchers of one keyword must be all shapes or all engine patterns.
  bool literal = true;
  for (const json::Member& member : *patterns) {
    std::optional<regex::PatternShape> shape = regex::prepare_pattern_shape(member.key);
    if (!shape) {
      literal = false;
      break;
    }
    auto node = keywords::compile_child_schema(keyword_context.child(std::string_view(member.key)),
                                               member.value);
    // A subschema error ends compilation at once, even if a later key would have forced the engine
    // pass.
    if (!node) return core::fail(std::move(node.error()));
    entries.push_back(PatternEntry{std::move(*shape), std::move(*node)});
  }
  if (!literal) {
    // One pattern needs an engine: all of them go through it, so matchers never mix.
    entries.clear();
    // The engine is chosen once from the options, before the loop, so all the entries hold the
    // same kind of matcher. Subschemas compiled in the first attempt were dropped with the entries
    // and are compiled again here: with three keys of which only the third lacks a shape, the
    // first two are compiled twice.
    const bool automaton =
        regex::engine_of(context.config().pattern_options()) == regex::PatternEngine::Automaton;
    for (const json::Member& member : *patterns) {
      const CompileContext pattern_context = keyword_context.child(std::string_view(member.key));
      PatternMatcher matcher;
      if (automaton) {
        auto compiled = compile_pattern_automaton(pattern_context, member.key);
        // The null test must come before the move into the matcher, because matching dereferences
        // the reference unconditionally. A bad pattern is reported at its own key's location,
        // before that key's subschema is compiled.
        if (!compiled) {
          return core::fail(keywords::invalid_pattern_error(pattern_context.location(), member.key));
        }
        matcher = std::move(compiled);
      } else {
        auto compiled = compile_pattern_backtracking(pattern_context, member.key);
        if (!compiled) {
          return core::fail(keywords::invalid_pattern_error(pattern_context.location(), member.key));
        }
        matcher = std::move(compiled);
      }
      auto node = keywords::compile_child_schema(pattern_context, member.value);
      if (!node) return core::fail(std::move(node.error()));
      entries.push_back(PatternEntry{std::move(matcher), std::move(*node)});
    }
  }
  // An empty "patternProperties" object also arrives here and gives a validator with no entries,
  // which accepts every instance.
  return BoxedValidator(std::make_unique<PatternPropertiesValidator>(std::move(entries),
                                                                     keyword_context.location()));
}

}  // namespace kestrova::validator::objects
