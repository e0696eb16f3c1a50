// multipleOf decisions by divisor form.
//
// Integer instances against an integral divisor stay on 64-bit remainders; everything else is
// tried exactly (big integers and fractions through the numbers library) and only texts beyond the
// exact readers fall back to their doubles. A non-integral instance whose double happens to be
// integral (3.0000000000000000001) is decided on its exact value, never on that double. A text
// that is not zero but whose double underflows to zero is not a multiple of anything.
#include "validator/keywords/multiple_of.h"

#include <cmath>
#include <memory>

#include "validator/keywords/value_errors.h"
#include "validator/numbers/multiple_of.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::keywords {

namespace {

using numbers::ExactNumber;

constexpr double kTwoPow53 = 9007199254740992.0;

// Zero by its spelling: no non-zero digit before the exponent mark.
bool is_true_zero_text(std::string_view text) noexcept {
  // Cutting at the exponent mark keeps exponent digits out of the search: "0.00e5" leaves "0.00"
  // and is zero, while "1e-400" leaves "1" and is not, though its double is 0. Without a mark,
  // find_first_of gives npos and substr keeps the whole text.
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  return mantissa.find_first_of("123456789") == std::string_view::npos;
}

// Tries the cheapest reading first: unsigned remainder, signed remainder, big integer, then the
// double, which screens the text before the exact fraction decides. The divisor's sign is dropped
// once, so -3 and 3 accept the same instances.
bool integral_float_multiple(double divisor, std::string_view text) {
  // Zero divides nothing, zero included; no route below may divide by it.
  if (divisor == 0) return false;
  const double magnitude = std::fabs(divisor);  // at most 2^53 by construction
  // The range up to 2^53 makes this cast exact and lets the value fit int64_t for the signed
  // remainder below. Zero has already returned, so whole is at least 1.
  const auto whole = static_cast<std::uint64_t>(magnitude);
  if (const auto u = numbers::read_u64(text)) return *u % whole == 0;
  // A C++ remainder takes the sign of the dividend, but only zero matters: -6 % 3 is 0 and -7 % 3
  // is -1. The divisor is positive here, so the overflowing case INT64_MIN % -1 cannot arise.
  if (const auto q = numbers::read_i64(text)) return *q % static_cast<std::int64_t>(whole) == 0;
  const ExactNumber exact_divisor = numbers::exact_from_u64(whole);
  if (const auto n = numbers::parse_big_integer(text)) {
    return numbers::exact_is_multiple_of(ExactNumber::from_integer(*n), exact_divisor);
  }
  const std::optional<double> e = numbers::read_finite_f64(text);
  if (!e) return false;  // every integer beyond the double range was read exactly above
  // A zero double is either a written zero, which every non-zero divisor divides, or an underflow
  // such as 1e-400, which none does.
  if (*e == 0) return is_true_zero_text(text);
  // The divisor is whole, so a fractional double rules the instance out; 7.5 against 2 ends here
  // without building a fraction.
  if (std::trunc(*e) != *e) return false;
  if (const auto f = numbers::parse_exact_fraction(text)) {
    return numbers::exact_is_multiple_of(*f, exact_divisor);
  }
  // Last resort for a text that no exact reader takes. fmod adds no rounding of its own, so the
  // answer is exact for the double, not for the text.
  return std::fmod(*e, magnitude) == 0;
}

bool big_integer_multiple(const ExactNumber& divisor, std::string_view text) {
  if (const auto n = numbers::parse_big_integer(text)) {
    return numbers::exact_is_multiple_of(ExactNumber::from_integer(*n), divisor);
  }
  if (const auto u = numbers::read_u64(text)) {
    return numbers::exact_is_multiple_of(numbers::exact_from_u64(*u), divisor);
  }
  if (const auto q = numbers::read_i64(text)) {
    return numbers::exact_is_multiple_of(numbers::exact_from_i64(*q), divisor);
  }
  if (const auto x = numbers::read_finite_f64(text)) {
    if (std::trunc(*x) != *x || std::fabs(*x) >= kTwoPow53) return false;
    if (*x == 0 && !is_true_zero_text(text)) return false;
    return numbers::exact_is_multiple_of(numbers::exact_from_i64(static_cast<std::int64_t>(*x)),
                                         divisor);
  }
  if (const auto f = numbers::parse_exact_fraction(text); f && f->is_integer()) {
    return numbers::exact_is_multiple_of(*f, divisor);
  }
  return false;
}

// The divisor is a fraction, so the exact fraction is tried first: three tenths over one tenth is
// 3, while the doubles 0.3 / 0.1 give 2.9999999999999996.
bool fraction_multiple(const ExactNumber& divisor, std::string_view text) {
  if (const auto f = numbers::parse_exact_fraction(text)) {
    return numbers::exact_is_multiple_of(*f, divisor);
  }
  if (const auto n = numbers::parse_big_integer(text)) {
    return numbers::exact_is_multiple_of(ExactNumber::from_integer(*n), divisor);
  }
  if (const auto u = numbers::read_u64(text)) {
    return numbers::exact_is_multiple_of(numbers::exact_from_u64(*u), divisor);
  }
  if (const auto q = numbers::read_i64(text)) {
    return numbers::exact_is_multiple_of(numbers::exact_from_i64(*q), divisor);
  }
  // The divisor is rounded to a double only here, once all four exact readers have declined the
  // text.
  return numbers::number_text_is_multiple_of_f64(text, divisor.to_f64());
}

}  // namespace

bool number_text_is_multiple(const MultipleOfValidator::Divisor& divisor, std::string_view text) {
  // The cast holds only while MultipleOfForm and the variant list their forms in the same order;
  // after a mismatch std::get would throw std::bad_variant_access.
  switch (static_cast<MultipleOfForm>(divisor.index())) {
    case MultipleOfForm::IntegralFloat:
      return integral_float_multiple(std::get<MultipleOfValidator::IntegralFloat>(divisor).value,
                                     text);
    case MultipleOfForm::BigInteger:
      return big_integer_multiple(
          std::get<MultipleOfValidator::BigIntegerDivisor>(divisor).value, text);
    case MultipleOfForm::ExactFraction:
      return fraction_multiple(std::get<ExactNumber>(divisor), text);
    case MultipleOfForm::FractionalFloat:
      break;
  }
  return numbers::number_text_is_multiple_of_f64(
      text, std::get<MultipleOfValidator::FractionalFloat>(divisor).value);
}

bool number_is_multiple(const MultipleOfValidator::Divisor& divisor, const json::Number& number) {
  // A whole divisor meets a 64-bit integer on machine remainders, as the text would.
  if (const auto* whole = std::get_if<MultipleOfValidator::IntegralFloat>(&divisor)) {
    // Remainder by zero is undefined, so a zero divisor skips both shortcuts and goes on to the
    // text route, which answers false.
    if (whole->value != 0) {
      const auto magnitude = static_cast<std::uint64_t>(std::fabs(whole->value));
      if (number.form() == json::NumberForm::Unsigned) return number.as_u64() % magnitude == 0;
      if (number.form() == json::NumberForm::Signed) {
        return number.as_i64() % static_cast<std::int64_t>(magnitude) == 0;
      }
    }
  }
  return number_text_is_multiple(divisor, number.text());
}

// The first reader that takes the text fixes the form, so a double is stored only when both exact
// readers have declined.
std::optional<MultipleOfValidator::Divisor> multiple_of_divisor(std::string_view text) {
  if (const auto n = numbers::parse_big_integer(text)) {
    return MultipleOfValidator::BigIntegerDivisor{ExactNumber::from_integer(*n)};
  }
  if (auto f = numbers::parse_exact_fraction(text)) return std::move(*f);
  const std::optional<double> x = numbers::read_finite_f64(text);
  if (!x) return std::nullopt;
  if (std::trunc(*x) == *x) return MultipleOfValidator::IntegralFloat{*x};
  return MultipleOfValidator::FractionalFloat{*x};
}

bool MultipleOfValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const json::Number* number = instance.if_number();
  // A value that is not a number passes, since the keyword constrains numbers only.
  return number == nullptr || number_is_multiple(divisor_, *number);
}

BoxedError MultipleOfValidator::validate(const json::Value& instance,
                                         const LazyLocation& location,
                                         const EvaluationPathNode* path,
                                         ValidationContext& context) const {
  if (is_valid(instance, context)) return nullptr;
  // The number is rebuilt from divisor_text_ because divisor_ holds a converted form that has lost
  // the schema's spelling.
  return make_error(ValidationErrorKind::multiple_of(json::Value(json::Number{divisor_text_})),
                    location_, instance, location, path);
}

CompileResult compile_multiple_of(const Location& context_location, const json::Value& value) {
  Location location = join_location(context_location, "multipleOf");
  const json::Number* number = value.if_number();
  if (number == nullptr) {
    return core::fail(expected_type_error(numbers::JsonType::Number, location, value));
  }
  std::optional<MultipleOfValidator::Divisor> divisor = multiple_of_divisor(number->text());
  // An empty BoxedValidator is still a success, unlike core::fail above: the keyword is dropped
  // without an error.
  if (!divisor) return BoxedValidator();
  return std::make_unique<MultipleOfValidator>(std::move(location), std::move(*divisor),
                                               std::string(number->text()));
}

CompileResult compile_multiple_of(const CompileContext& context, const json::Value&,
                                  const json::Value& value) {
  return compile_multiple_of(context.location(), value);
}

}  // namespace kestrova::validator::keywords
