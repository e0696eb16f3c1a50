// The numeric bounds "minimum", "maximum", "exclusiveMinimum" and "exclusiveMaximum", and the
// draft-4 form in which "exclusiveMaximum": true turns the sibling "maximum" into a strict bound.
//
// The limit is kept in the cheapest form that holds the schema's number text exactly: an unsigned
// or signed 64-bit integer, a big integer, an exact fraction, and a double only for texts beyond
// the exact readers (1e1000001 reads as an infinity; such a limit is compared by its text).
// Instances are compared by the value of their text, never by a rounded double: against a 64-bit
// limit a plain integer instance is one machine comparison, and the text is read exactly only when
// its double ties with the limit or lies outside the 64-bit range. An instance beyond the exact
// readers is ordered by the spelling of both numbers.
//
// The draft-4 wrapper stands in the node in the place of "maximum" (or "minimum") and delegates
// to the exclusive validator, so errors name "exclusiveMaximum"; its trace reports the one outcome
// twice, at "exclusiveMaximum" first and then at "maximum", so coverage sees both keywords.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/leaf.h"
#include "validator/numbers/big_integer.h"
#include "validator/numbers/exact_number.h"

namespace kestrova::validator::keywords {

enum class BoundKeyword : std::uint8_t { Minimum, Maximum, ExclusiveMinimum, ExclusiveMaximum };

[[nodiscard]] std::string_view bound_keyword_name(BoundKeyword keyword) noexcept;

enum class BoundLimitForm : std::uint8_t { Unsigned, Signed, Float, Integer, Fraction };

// Alternatives in the order of BoundLimitForm.
using BoundLimit =
    std::variant<std::uint64_t, std::int64_t, double, numbers::BigInteger, numbers::ExactNumber>;

// The limit form of a number text, first match wins: unsigned 64-bit, signed 64-bit, big integer,
// exact fraction, else the nearest double (an infinity of the text's sign when it has none).
[[nodiscard]] BoundLimit bound_limit_from_text(std::string_view text);

// Whether the number `text` satisfies `keyword` against `limit`, whose text is `limit_text`.
[[nodiscard]] bool number_text_satisfies_bound(BoundKeyword keyword, const BoundLimit& limit,
                                               std::string_view text, std::string_view limit_text);

// The same for a number value: its machine reading first, the text only when that cannot decide.
[[nodiscard]] bool number_satisfies_bound(BoundKeyword keyword, const BoundLimit& limit,
                                          const json::Number& number, std::string_view limit_text);

template <BoundKeyword Keyword>
class NumericBoundValidator final : public LeafKeywordValidator {
 public:
  NumericBoundValidator(Location location, BoundLimit limit, json::Value limit_value)
      : LeafKeywordValidator(std::move(location)),
        limit_(std::move(limit)),
        limit_value_(std::move(limit_value)) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override {
    return applies_to_numbers(instance);
  }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  BoundLimit limit_;
  json::Value limit_value_;  // as the schema wrote it, for the error
};

// Owns the exclusive validator and reports through it; only `trace` adds the event at its own
// Location.
class Draft4ExclusiveBoundValidator final : public KeywordValidator {
 public:
  Draft4ExclusiveBoundValidator(BoxedValidator inner, Location location) noexcept
      : inner_(std::move(inner)), location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location& instance_location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  std::optional<ReferenceTarget> reference_target() const override;
  const Location& keyword_location() const override;
  bool applies_to(const json::Value& instance) const override;
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  // Its own Location ("maximum" or "minimum"), which only the trace reports.
  [[nodiscard]] const Location& wrapper_location() const noexcept { return location_; }

 private:
  BoxedValidator inner_;
  Location location_;
};

// The Type error expecting a number, at the keyword's Location.
[[nodiscard]] BoxedCompileError bound_not_number_error(const Location& keyword_location,
                                                const json::Value& value);

// The validator of a bound value in the schema object at `context_location`.
[[nodiscard]] CompileResult compile_numeric_bound(BoundKeyword keyword,
                                                  const Location& context_location,
                                                  const json::Value& value);

// Draft 4: "maximum" (or "minimum") with the boolean sibling in `parent`.
[[nodiscard]] CompileResult compile_bound_draft4(BoundKeyword keyword,
                                                 const Location& context_location,
                                                 const json::Value& parent,
                                                 const json::Value& value);

// The keyword compile functions.
[[nodiscard]] CompileResult compile_minimum(const CompileContext& context,
                                            const json::Value& parent, const json::Value& value);
[[nodiscard]] CompileResult compile_maximum(const CompileContext& context,
                                            const json::Value& parent, const json::Value& value);
[[nodiscard]] CompileResult compile_exclusive_minimum(const CompileContext& context,
                                                      const json::Value& parent,
                                                      const json::Value& value);
[[nodiscard]] CompileResult compile_exclusive_maximum(const CompileContext& context,
                                                      const json::Value& parent,
                                                      const json::Value& value);
[[nodiscard]] CompileResult compile_minimum_draft4(const CompileContext& context,
                                                   const json::Value& parent,
                                                   const json::Value& value);
[[nodiscard]] CompileResult compile_maximum_draft4(const CompileContext& context,
                                                   const json::Value& parent,
                                                   const json::Value& value);

}  // namespace kestrova::validator::keywords
