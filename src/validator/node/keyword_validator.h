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
#include <utility>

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
  // The keyword could not decide for the value (a pattern match the engine gave up): neither
  // satisfied nor violated. The keyword reports it in place of either and holds for its caller.
  NotEvaluated = 3,
};

// Borrowed for the duration of one callback call: a callback copies what it keeps.
struct TraceEvent {
  const LazyLocation& instance_location;
  const Location& keyword_location;
  TraceOutcome outcome;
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

}  // namespace kestrova::validator
