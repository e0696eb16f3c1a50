// The "multipleOf" keyword: a number instance is valid when dividing it by the divisor gives an
// integer, decided on the numbers' decimal values, so 0.3 is a multiple of 0.1 and 0.075 is not a
// multiple of 0.01. No tolerance is used anywhere.
//
// The divisor is read once, into the cheapest form that holds its text exactly:
//   integral float   an integer up to 2^53 in magnitude (and texts whose double is integral but
//                    that no exact reader takes, such as an underflow to 0): integer instances
//                    take one 64-bit remainder;
//   big integer      any other integer (beyond 2^53, or written 5.0 or 1e3);
//   exact fraction   a non-integer within the exact reader's range;
//   fractional float what is left with a fractional double.
// A divisor whose double is infinite (1e1000001) gives no validator. Zero and negative divisors are
// kept: a negative one acts as its magnitude, and no route divides by zero (zero written "0" takes
// no number, zero written "0.0" takes only zero).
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

enum class MultipleOfForm : std::uint8_t { IntegralFloat, BigInteger, ExactFraction, FractionalFloat };

class MultipleOfValidator final : public LeafKeywordValidator {
 public:
  struct IntegralFloat {
    double value;
  };
  struct FractionalFloat {
    double value;
  };
  // Kept exact, as every instance is tried exactly against it.
  struct BigIntegerDivisor {
    numbers::ExactNumber value;
  };
  // Alternatives in the order of MultipleOfForm.
  using Divisor =
      std::variant<IntegralFloat, BigIntegerDivisor, numbers::ExactNumber, FractionalFloat>;

  MultipleOfValidator(Location location, Divisor divisor, std::string divisor_text)
      : LeafKeywordValidator(std::move(location)),
        divisor_(std::move(divisor)),
        divisor_text_(std::move(divisor_text)) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override {
    return applies_to_numbers(instance);
  }

  [[nodiscard]] MultipleOfForm form() const noexcept {
    return static_cast<MultipleOfForm>(divisor_.index());
  }

 private:
  Divisor divisor_;
  std::string divisor_text_;  // as the schema wrote it, for the error
};

// Whether the number `text` is a multiple of `divisor`.
[[nodiscard]] bool number_text_is_multiple(const MultipleOfValidator::Divisor& divisor,
                                           std::string_view text);

// The same for a number value: a whole divisor meets its 64-bit reading directly.
[[nodiscard]] bool number_is_multiple(const MultipleOfValidator::Divisor& divisor,
                                      const json::Number& number);

// The divisor form of a number text; nothing when its double is not finite.
[[nodiscard]] std::optional<MultipleOfValidator::Divisor> multiple_of_divisor(std::string_view text);

// The validator of a "multipleOf" value in the schema object at `context_location`: a Type error
// expecting a number for any other value, no validator for a divisor beyond the double range.
[[nodiscard]] CompileResult compile_multiple_of(const Location& context_location,
                                                const json::Value& value);

// The keyword compile function.
[[nodiscard]] CompileResult compile_multiple_of(const CompileContext& context,
                                                const json::Value& parent,
                                                const json::Value& value);

}  // namespace kestrova::validator::keywords
