// The interface of every compiled keyword, and the trace protocol through which validation tells
// the coverage map the outcome of every keyword it evaluates.
//
// The nine operations, in this order: iter_errors, is_valid, validate, evaluate_entry, evaluate,
// reference_target, keyword_location, applies_to, trace. `is_valid` stops at the first failure;
// `trace` never stops early, so that every keyword of every applied subschema reports its event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/value.h"
#include "validator/node/absolute_location.h"
#include "validator/node/error.h"
#include "validator/node/validation_context.h"
#include "validator/node/location.h"

namespace kestrova::validator {

enum class TraceOutcome : std::uint8_t {
  Satisfied = 0,
  Violated = 1,
  NotApplicable = 2,
  // The keyword could not decide for the value (a pattern match the engine gave up, or an outcome
  // that rests on one): neither satisfied nor violated. The keyword reports it in place of either
  // and holds for its caller (TraceAnswer below).
  NotEvaluated = 3,
};

// Borrowed for the duration of one callback call: a callback copies what it keeps. `times` is how
// many times the event came: more than once where a trace remembered for one subschema on one value
// is given again (TraceMemo), as if it had come that many times in a row.
struct TraceEvent {
  const LazyLocation& instance_location;
  const Location& keyword_location;
  TraceOutcome outcome;
  std::uint64_t times = 1;
};

// A non-owning handle to the caller's callable; the callable keeps its own mutable state and
// cannot stop the trace.
class TraceCallback {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TraceCallback> &&
             std::is_invocable_r_v<void, F&, const TraceEvent&>)
  TraceCallback(F& callable) noexcept  // NOLINT: implicit by design, like a function reference
      : data_(static_cast<void*>(std::addressof(callable))),
        call_([](void* data, const TraceEvent& event) { (*static_cast<F*>(data))(event); }) {}

  void operator()(const TraceEvent& event) const { call_(data_, event); }

 private:
  void* data_;
  void (*call_)(void*, const TraceEvent&);
};

// What a traced node or keyword answers. An undecided answer rests on a keyword that could not
// decide (a pattern match the engine gave up): whoever folds it into an answer of its own follows
// three-valued logic (a decided failure of one part still fails an "allOf", a decided success of
// one branch still satisfies an "anyOf"), and reports NotEvaluated where the outcome stays open.
// A trace call returns `true` for an undecided answer (it holds for its caller) and says so through
// ValidationContext::trace_undecided, which `traced` reads around the call.
struct TraceAnswer {
  bool valid = true;
  bool undecided = false;

  [[nodiscard]] static constexpr TraceAnswer decided(bool valid) noexcept { return {valid, false}; }
  [[nodiscard]] static constexpr TraceAnswer open() noexcept { return {true, true}; }
  [[nodiscard]] constexpr bool satisfied() const noexcept { return valid && !undecided; }
  [[nodiscard]] constexpr bool violated() const noexcept { return !valid && !undecided; }
  [[nodiscard]] constexpr TraceOutcome outcome() const noexcept {
    if (undecided) return TraceOutcome::NotEvaluated;
    return valid ? TraceOutcome::Satisfied : TraceOutcome::Violated;
  }
};

// The answer of `call` (a trace call returning its bool): the context's undecided flag is cleared
// for the call, read after it and put back as it was.
template <class Call>
[[nodiscard]] TraceAnswer traced(ValidationContext& context, Call&& call) {
  bool& flag = context.trace_undecided();
  const bool outer = flag;
  flag = false;
  const bool valid = call();
  const bool undecided = flag;
  flag = outer;
  return undecided ? TraceAnswer::open() : TraceAnswer::decided(valid);
}

// Gives `answer` as the answer of the running trace call: its bool, with the context told when it
// is undecided.
inline bool give_answer(ValidationContext& context, TraceAnswer answer) noexcept {
  if (answer.undecided) context.trace_undecided() = true;
  return answer.valid || answer.undecided;
}

// Every part must hold: a decided failure fails, else an undecided part leaves the whole open.
class AllHold {
 public:
  void add(TraceAnswer answer) noexcept {
    if (answer.undecided) {
      open_ = true;
    } else if (!answer.valid) {
      failed_ = true;
    }
  }
  [[nodiscard]] TraceAnswer answer() const noexcept {
    if (failed_) return TraceAnswer::decided(false);
    return open_ ? TraceAnswer::open() : TraceAnswer::decided(true);
  }

 private:
  bool failed_ = false;
  bool open_ = false;
};

// Some part must hold: a decided success holds, else an undecided part leaves the whole open.
class SomeHolds {
 public:
  void add(TraceAnswer answer) noexcept {
    if (answer.undecided) {
      open_ = true;
    } else if (answer.valid) {
      held_ = true;
    }
  }
  [[nodiscard]] TraceAnswer answer() const noexcept {
    if (held_) return TraceAnswer::decided(true);
    return open_ ? TraceAnswer::open() : TraceAnswer::decided(false);
  }

 private:
  bool held_ = false;
  bool open_ = false;
};

// What a reference validator applies: its target's Location and absolute location, borrowed from
// the validator.
struct ReferenceTarget {
  const Location* location;
  const AbsoluteLocation* absolute;
};

class KeywordValidator {
 public:
  virtual ~KeywordValidator() = default;

  virtual void iter_errors(const json::Value& instance, const LazyLocation& location,
                           const EvaluationPathNode* path, ValidationContext& context,
                           ErrorList& errors) const = 0;
  [[nodiscard]] virtual bool is_valid(const json::Value& instance,
                                      ValidationContext& context) const = 0;
  [[nodiscard]] virtual BoxedError validate(const json::Value& instance,
                                            const LazyLocation& location,
                                            const EvaluationPathNode* path,
                                            ValidationContext& context) const = 0;
  [[nodiscard]] virtual EvaluationResult evaluate_entry(const json::Value& instance,
                                                        const LazyLocation& location,
                                                        const Location& instance_location,
                                                        const EvaluationPathNode* path,
                                                        ValidationContext& context) const = 0;
  [[nodiscard]] virtual EvaluationResult evaluate(const json::Value& instance,
                                                  const LazyLocation& location,
                                                  const EvaluationPathNode* path,
                                                  ValidationContext& context) const = 0;
  [[nodiscard]] virtual std::optional<ReferenceTarget> reference_target() const = 0;
  [[nodiscard]] virtual const Location& keyword_location() const = 0;
  [[nodiscard]] virtual bool applies_to(const json::Value& instance) const = 0;
  virtual bool trace(const json::Value& instance, const LazyLocation& location,
                     TraceCallback callback, ValidationContext& context) const = 0;
};

using BoxedValidator = std::unique_ptr<KeywordValidator>;

// What a reference's trace of its target is given around it by the call's TraceMemo
// (validation_context.h): the target traced (`trace(callback)`, answering as a trace call does),
// remembered when asked for the second time, given again after that. `target` names the target's
// node body; `location` is where the value stands, the instance location of every event a
// remembered trace may hold.
template <class Trace>
bool trace_remembered(const void* target, const json::Value& instance, const LazyLocation& location,
                      TraceCallback callback, ValidationContext& context, Trace&& trace);

namespace detail {

// Gathers the events of a trace being remembered while passing each on.
class TraceRecorder {
 public:
  TraceRecorder(TraceCallback next, const LazyLocation& location, ValidationContext& context) noexcept
      : next_(next), location_(&location), context_(&context), asked_(context.recursions().asked_count()) {}
  void operator()(const TraceEvent& event) {
    next_(event);
    if (complete_) gather(event);
  }
  // Remembers what was gathered under `key` (`own`: the trace rested on nothing outside it), or
  // that the key's trace cannot be remembered: some event stood elsewhere than the value, the
  // trace asked the recursion guard, or it was not its own.
  void remember(const TraceMemo::Key& key, TraceAnswer answer, bool own);

 private:
  void gather(const TraceEvent& event);
  // What has been gathered cannot be remembered: the rest passes without being gathered.
  void give_up();

  struct Gathered {
    const void* keyword;
    const void* prefix;
    std::uint8_t outcome;
    friend bool operator==(const Gathered&, const Gathered&) = default;
  };
  struct GatheredHash {
    std::size_t operator()(const Gathered& gathered) const noexcept;
  };

  TraceCallback next_;
  const LazyLocation* location_;
  ValidationContext* context_;
  std::vector<TraceMemo::Event> events_;
  std::unordered_map<Gathered, std::size_t, GatheredHash> index_;
  std::uint64_t asked_;  // the recursion guard's count of questions when the trace began
  bool complete_ = true;
};

// Gives the remembered trace again: its events, each under the prefix it came under, and its answer.
bool replay_trace(const TraceMemo::Entry& entry, const LazyLocation& location, TraceCallback callback,
                  ValidationContext& context);

}  // namespace detail

// The memo's work once the call may remember traces (trace_remembered).
template <class Trace>
[[gnu::noinline]] bool trace_remembered_from_memo(const void* target, const json::Value& instance,
                                                  const LazyLocation& location, TraceCallback callback,
                                                  ValidationContext& context, Trace&& trace);

template <class Trace>
inline bool trace_remembered(const void* target, const json::Value& instance, const LazyLocation& location,
                             TraceCallback callback, ValidationContext& context, Trace&& trace) {
  // Only arrays and objects, as for the recursion table's verdicts: a value made during the call
  // (a property name) may stand where another stood, and a scalar's trace is short. Asked inline,
  // so that a short trace pays only these two questions per reference.
  if ((!instance.is_array() && !instance.is_object()) ||
      !context.evaluation_budget().taken_at_least(context.remember_traces_from())) [[likely]] {
    return trace(callback);
  }
  return trace_remembered_from_memo(target, instance, location, callback, context, std::forward<Trace>(trace));
}

template <class Trace>
bool trace_remembered_from_memo(const void* target, const json::Value& instance, const LazyLocation& location,
                                TraceCallback callback, ValidationContext& context, Trace&& trace) {
  TraceMemo& memo = context.trace_memo();
  if (memo.passes_over(target)) return trace(callback);
  RecursionTable& guard = context.recursions();
  const std::uint64_t asked = guard.asked_count();
  // Traced without being remembered: a target whose trace asked the guard is passed over from now on.
  const auto trace_only = [&] {
    const bool valid = trace(callback);
    if (guard.asked_count() != asked) memo.pass_over(target);
    return valid;
  };
  const std::optional<Location>& prefix = context.trace_prefix();
  const TraceMemo::Key key{target, &instance, prefix ? prefix->identity() : nullptr};
  const TraceMemo::Entry* found = nullptr;
  switch (memo.ask(key, found)) {
    case TraceMemo::Step::Trace: return trace_only();
    case TraceMemo::Step::Replay: return detail::replay_trace(*found, location, callback, context);
    case TraceMemo::Step::Remember: break;
  }
  if (!memo.begin_recording()) return trace_only();
  struct Recording {
    TraceMemo& memo;
    ~Recording() { memo.end_recording(); }
  } recording{memo};
  detail::TraceRecorder recorder(callback, location, context);
  const std::size_t saved = guard.begin_stretch();
  const TraceAnswer answer = traced(context, [&] { return trace(TraceCallback(recorder)); });
  // Its own, and free of the guard: a trace that asked the guard about a key could answer
  // otherwise where another set of targets is under way.
  const bool asked_guard = guard.asked_count() != asked;
  const bool own = guard.end_stretch(saved) && !asked_guard;
  if (asked_guard) memo.pass_over(target);
  // A trace cut short by the budget is not remembered at all: the budget answers its key again.
  if (!context.evaluation_budget().given_up()) recorder.remember(key, answer, own);
  return give_answer(context, answer);
}

}  // namespace kestrova::validator
