// Test helper: the answer of every way to run a compiled validator on one instance (is_valid,
// validate, iter_errors, trace, trace_answer and the structured evaluation), in the four
// configurations a schema is compiled in (both pattern engines, keyword fusion on and off; trace_answer
// with the traces of reference targets remembered from the first step). A
// broken invariant (core::InternalError) is caught and kept as that entry point's answer, so that
// one case cannot end a run of many. The conformance runner lists these answers for the schema
// differential (tests/python/schema_pairs.py); validator_tests runs them on its committed cases.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "validator/compiler/driver.h"
#include "validator/node/options.h"
#include "validator/node/schema_node.h"
#include "validator/node/validation_context.h"
#include "validator/regex/engines.h"

namespace kestrova::test_support {

inline constexpr std::array<std::string_view, 6> kEntryPoints = {
    "is_valid", "validate", "iter_errors", "trace", "trace_answer", "evaluate"};

// One letter per entry point, in kEntryPoints order: 'v' valid, 'i' invalid, 'u' undecided (the
// trace's answer rests on a match the pattern engine gave up, or the entry point ran past its
// budget of steps: EvaluationBudget), 'E' a broken invariant (`thrown` holds the first message).
struct EntryAnswers {
  std::string letters;
  std::string thrown;

  // Every entry point gave one decided answer: that answer.
  [[nodiscard]] std::optional<bool> agreed() const {
    if (letters.find_first_not_of('v') == std::string::npos) return true;
    if (letters.find_first_not_of('i') == std::string::npos) return false;
    return std::nullopt;
  }
};

namespace detail {

template <typename Call>
char answer_letter(Call&& call, std::string& thrown) {
  try {
    return call();
  } catch (const std::exception& error) {
    if (thrown.empty()) thrown = error.what();
    return 'E';
  }
}

inline char letter(bool valid) { return valid ? 'v' : 'i'; }

}  // namespace detail

inline EntryAnswers answer_every_entry_point(const validator::Validator& compiled,
                                             const json::Value& instance) {
  EntryAnswers out;
  auto ignore = [](const validator::TraceEvent&) {};
  auto add = [&](auto&& call) { out.letters += detail::answer_letter(call, out.thrown); };
  // Past its budget of steps an entry point's answer is open ('u'), as trace_answer's is.
  add([&] {
    bool given_up = false;
    const bool valid = compiled.is_valid(instance, &given_up);
    return given_up ? 'u' : detail::letter(valid);
  });
  add([&] {
    bool given_up = false;
    const bool valid = compiled.validate(instance, &given_up) == nullptr;
    return given_up ? 'u' : detail::letter(valid);
  });
  add([&] {
    bool given_up = false;
    const bool valid = compiled.iter_errors(instance, &given_up).empty();
    return given_up ? 'u' : detail::letter(valid);
  });
  add([&] { return detail::letter(compiled.trace(instance, ignore)); });
  add([&] {
    // As Validator::trace_answer, but with traces of reference targets remembered from the first
    // step on (a call remembers them only once past TraceMemo::remember_from() steps), so that
    // every case checks what the remembered traces answer against the other entry points.
    validator::ValidationContext context;
    context.set_match_subject(instance);
    context.trace_memo().set_remember_from(0);
    const validator::LazyLocation root;
    const validator::TraceAnswer answer =
        validator::node_trace_answer(compiled.root(), instance, root, validator::TraceCallback(ignore), context);
    if (context.evaluation_budget().given_up()) return 'u';
    return answer.undecided ? 'u' : detail::letter(answer.valid);
  });
  add([&] {
    validator::ValidationContext context;
    context.set_match_subject(instance);
    const validator::LazyLocation root;
    const bool valid = validator::evaluate_schema_node(compiled.root(), instance, root,
                                                       validator::Location(), nullptr, context)
                           .valid;
    // Past its budget of steps the evaluation's answer is open, as trace_answer's is.
    return context.evaluation_budget().given_up() ? 'u' : detail::letter(valid);
  });
  return out;
}

// The four configurations of a differential case: pattern engine by fusion.
struct Configuration {
  std::string_view name;
  bool automaton;
  bool fused;
};

inline constexpr std::array<Configuration, 4> kConfigurations = {{
    {"backtracking/fused", false, true},
    {"backtracking/unfused", false, false},
    {"automaton/fused", true, true},
    {"automaton/unfused", true, false},
}};

inline validator::ValidationOptions configured(validator::ValidationOptions options,
                                               const Configuration& configuration) {
  if (configuration.automaton) {
    options.pattern_options = validator::regex::AutomatonSettings{};
  } else {
    options.pattern_options = validator::regex::BacktrackingSettings{};
  }
  options.fuse_keywords = configuration.fused;
  return options;
}

}  // namespace kestrova::test_support
