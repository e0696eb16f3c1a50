// Numeric bounds: the comparison of an instance's number text with a limit in one of five forms.
//
// Every form tries the text's readings in a fixed order and answers from the first that applies:
// machine integers first (no allocation), then the double with the exact text comparisons of the
// numbers library as a tie-breaker, then the exact fraction. Against a big-integer or fraction
// limit the exact readings come first, since a double cannot stand next to such a limit. A text
// that no exact reading takes (an exponent beyond a million either way), and every text against a
// limit that none takes (the double form), is ordered by the spelling of both numbers.
#include "validator/keywords/numeric_bounds.h"

#include <cmath>
#include <compare>
#include <memory>
#include <optional>

#include "validator/keywords/value_errors.h"
#include "validator/numbers/bounds.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::keywords {

namespace {

using numbers::BigInteger;
using numbers::ExactNumber;

// Below 2^53 each integer has a double of its own; 2^53 + 1 is the first that must round. A
// rounded reading may therefore settle an order only under this magnitude.
constexpr double kTwoPow53 = 9007199254740992.0;
// The largest int64_t and uint64_t values are not doubles, so the range checks use the next power
// of two. Casting a double at or past that bound to the integer type would be undefined.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// The instance stands on the left of the order, so an instance equal to the limit passes the two
// inclusive keywords and fails the two exclusive ones: 5 satisfies minimum 5 but not
// exclusiveMinimum 5.
bool satisfies(BoundKeyword keyword, std::strong_ordering instance_vs_limit) noexcept {
  switch (keyword) {
    case BoundKeyword::Minimum: return instance_vs_limit >= 0;
    case BoundKeyword::Maximum: return instance_vs_limit <= 0;
    case BoundKeyword::ExclusiveMinimum: return instance_vs_limit > 0;
    case BoundKeyword::ExclusiveMaximum: return instance_vs_limit < 0;
  }
  // Reached only by a value outside the four enumerators.
  return false;
}

// Turns "limit against instance" into the "instance against limit" that satisfies expects: less
// becomes greater, and equal stays equal.
std::strong_ordering reversed(std::strong_ordering order) noexcept { return 0 <=> order; }

// A text beyond every reading: above every limit unless it is negative.
std::strong_ordering sign_rule(std::string_view text) noexcept {
  // The empty test must come first, because front() on an empty view is undefined.
  return !text.empty() && text.front() == '-' ? std::strong_ordering::less
                                              : std::strong_ordering::greater;
}

// The exact order of a text beyond the exact readers (or any text against a limit beyond them),
// from the spelling of both.
std::strong_ordering spelled_order(std::string_view text, std::string_view limit_text) {
  if (const auto order = numbers::compare_number_texts(text, limit_text)) return *order;
  return sign_rule(text);
}

// Exact orders of a machine integer and a double (never NaN): the double's integer part decides
// unless it equals the integer, and then its fraction does.
std::strong_ordering order_u64_f64(std::uint64_t value, double limit) noexcept {
  // A negative limit has to leave before the cast: every unsigned value is above it, and
  // converting a double of -1.0 or less to uint64_t is undefined.
  if (limit < 0) return std::strong_ordering::greater;
  if (limit >= kTwoPow64) return std::strong_ordering::less;
  const double whole = std::trunc(limit);
  const auto truncated = static_cast<std::uint64_t>(whole);
  // Whole parts that differ settle the order whatever the fraction: 6 against 5.5 compares 6 with
  // 5. When they match, a leftover fraction can only put the limit higher, as for 5 against 5.5.
  if (value != truncated) return value <=> truncated;
  return limit > whole ? std::strong_ordering::less : std::strong_ordering::equal;
}

std::strong_ordering order_i64_f64(std::int64_t value, double limit) noexcept {
  // -2^63 is itself an int64_t value, so this end uses a strict comparison while the upper end,
  // 2^63, is already out of range.
  if (limit < -kTwoPow63) return std::strong_ordering::greater;
  if (limit >= kTwoPow63) return std::strong_ordering::less;
  const double whole = std::trunc(limit);
  const auto truncated = static_cast<std::int64_t>(whole);
  if (value != truncated) return value <=> truncated;
  // trunc rounds toward zero, so a negative limit can lie below its whole part. For -5 against
  // -5.5 the whole part is -5, the integers match, and limit < whole gives greater; for 5 against
  // 5.5, limit > whole gives less.
  if (limit > whole) return std::strong_ordering::less;
  return limit < whole ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering order_u64_i64(std::uint64_t value, std::int64_t limit) noexcept {
  // The sign is tested before the cast, since -1 as an unsigned number would be 2^64 - 1 and stand
  // above almost every value.
  return limit < 0 ? std::strong_ordering::greater : value <=> static_cast<std::uint64_t>(limit);
}

std::strong_ordering order_i64_u64(std::int64_t value, std::uint64_t limit) noexcept {
  // The mirror of the guard above: once negative values have answered less, the cast keeps the
  // value unchanged.
  return value < 0 ? std::strong_ordering::less : static_cast<std::uint64_t>(value) <=> limit;
}

// For the text 5.5 against 5 both integer readers decline and the double is 5.5. Unless the text
// comparison has answered by then, order_u64_f64(5, 5.5) is less, and reversed makes it greater.
std::strong_ordering order_with_unsigned(std::string_view text, std::uint64_t limit) {
  if (const auto u = numbers::read_u64(text)) return *u <=> limit;
  if (const auto q = numbers::read_i64(text)) return order_i64_u64(*q, limit);
  if (const auto x = numbers::read_finite_f64(text)) {
    if (const auto exact = numbers::compare_text_with_u64(text, *x, limit)) return *exact;
    // The helper takes the integer first, so the limit is passed as its value and the instance as
    // its limit; the result has to be turned round.
    return reversed(order_u64_f64(limit, *x));
  }
  // A text too large for a finite double can still have an exact value, so this is tried before
  // the sign alone.
  if (const auto f = numbers::parse_exact_fraction(text)) {
    return numbers::compare_exact_numbers(*f, numbers::exact_from_u64(limit));
  }
  // What is left lies outside the double range, farther from zero than any 64-bit limit, so the
  // sign is enough.
  return sign_rule(text);
}

// Takes the same steps as order_with_unsigned. bound_limit_from_text stores a signed limit only
// when read_u64 has declined the text, as for -3; an instance of 7 then gets its order from the
// sign test in order_u64_i64.
std::strong_ordering order_with_signed(std::string_view text, std::int64_t limit) {
  if (const auto u = numbers::read_u64(text)) return order_u64_i64(*u, limit);
  if (const auto q = numbers::read_i64(text)) return *q <=> limit;
  if (const auto x = numbers::read_finite_f64(text)) {
    if (const auto exact = numbers::compare_text_with_i64(text, *x, limit)) return *exact;
    return reversed(order_i64_f64(limit, *x));
  }
  if (const auto f = numbers::parse_exact_fraction(text)) {
    return numbers::compare_exact_numbers(*f, numbers::exact_from_i64(limit));
  }
  return sign_rule(text);
}

// The exact readings come before the double: a fraction such as 4.99999999999999999999 has the
// double 5.0 and must still fall below the limit 5.0.
std::strong_ordering order_with_integer(std::string_view text, const BigInteger& limit,
                                        std::string_view limit_text) {
  if (const auto n = numbers::parse_big_integer(text)) return n->compare(limit);
  // compare_u64 orders the limit against the instance, hence the reversal. With a limit of 2^64
  // and the text 7 the limit is greater, so the instance comes out less.
  if (const auto u = numbers::read_u64(text)) return reversed(limit.compare_u64(*u));
  if (const auto q = numbers::read_i64(text)) return reversed(limit.compare_i64(*q));
  if (const auto f = numbers::parse_exact_fraction(text)) {
    return numbers::compare_exact_numbers(*f, ExactNumber::from_integer(limit));
  }
  // Only texts with an exponent beyond the exact readers are left.
  return spelled_order(text, limit_text);
}

// Each exact reading is lifted to an ExactNumber and compared there, so a limit of 0.1 counts as
// one tenth and not as the double nearest to it.
std::strong_ordering order_with_fraction(std::string_view text, const ExactNumber& limit,
                                         std::string_view limit_text) {
  if (const auto f = numbers::parse_exact_fraction(text)) {
    return numbers::compare_exact_numbers(*f, limit);
  }
  if (const auto u = numbers::read_u64(text)) {
    return numbers::compare_exact_numbers(numbers::exact_from_u64(*u), limit);
  }
  if (const auto q = numbers::read_i64(text)) {
    return numbers::compare_exact_numbers(numbers::exact_from_i64(*q), limit);
  }
  if (const auto n = numbers::parse_big_integer(text)) {
    return numbers::compare_exact_numbers(ExactNumber::from_integer(*n), limit);
  }
  return spelled_order(text, limit_text);
}

// The order from the number's machine reading, where that reading settles it exactly; nothing
// sends the text to the readings above. An exact double meets a machine-integer limit through the
// same exact comparisons the text would reach; big-integer, fraction and double limits (the last
// only hold texts beyond the exact readers), and numbers without a machine reading, take the text.
std::optional<std::strong_ordering> order_from_reading(const json::Number& number,
                                                       const BoundLimit& limit) noexcept {
  // The cast relies on BoundLimitForm following the order of the variant's alternatives. The
  // get_if results below are dereferenced without a check, so a mismatch would read through a null
  // pointer.
  const auto form = static_cast<BoundLimitForm>(limit.index());
  switch (number.form()) {
    case json::NumberForm::Unsigned: {
      const std::uint64_t u = number.as_u64();
      switch (form) {
        case BoundLimitForm::Unsigned: return u <=> *std::get_if<std::uint64_t>(&limit);
        case BoundLimitForm::Signed: return order_u64_i64(u, *std::get_if<std::int64_t>(&limit));
        case BoundLimitForm::Integer: return reversed(std::get_if<BigInteger>(&limit)->compare_u64(u));
        case BoundLimitForm::Float:
        // No exact comparison of a machine integer with these two forms is made here; the empty
        // result sends the number to its text.
        case BoundLimitForm::Fraction: return std::nullopt;
      }
      return std::nullopt;
    }
    case json::NumberForm::Signed: {
      const std::int64_t v = number.as_i64();
      switch (form) {
        case BoundLimitForm::Unsigned: return order_i64_u64(v, *std::get_if<std::uint64_t>(&limit));
        case BoundLimitForm::Signed: return v <=> *std::get_if<std::int64_t>(&limit);
        case BoundLimitForm::Integer: return reversed(std::get_if<BigInteger>(&limit)->compare_i64(v));
        case BoundLimitForm::Float:
        case BoundLimitForm::Fraction: return std::nullopt;
      }
      return std::nullopt;
    }
    case json::NumberForm::Double: {
      const double x = number.as_f64();
      switch (form) {
        case BoundLimitForm::Unsigned:
          // The limit is the integer side of the helper, so the result is reversed. For 4.5
          // against 5 the helper compares 5 with the whole part 4 and gives greater; reversed, 4.5
          // is less and fails minimum 5.
          return reversed(order_u64_f64(*std::get_if<std::uint64_t>(&limit), x));
        case BoundLimitForm::Signed:
          return reversed(order_i64_f64(*std::get_if<std::int64_t>(&limit), x));
        case BoundLimitForm::Float:
        case BoundLimitForm::Integer:
        case BoundLimitForm::Fraction: return std::nullopt;
      }
      return std::nullopt;
    }
    case json::NumberForm::Nearest: {
      // The rounded double decides wherever it differs from a limit that is itself a double (as
      // in the text comparisons of the numbers library); a tie needs the text.
      const double x = number.as_f64();
      switch (form) {
        case BoundLimitForm::Unsigned: {
          const std::uint64_t u = *std::get_if<std::uint64_t>(&limit);
          // Rounding keeps order, so a double on one side of a limit that is itself a double shows
          // the text is on that side too. 5.0000000000000000001 rounds to 5.0, ties with 5 and
          // needs its text. A limit past 2^53 may round in the cast, but x is smaller than that
          // and cannot equal it.
          if (std::fabs(x) < kTwoPow53 && x != static_cast<double>(u)) {
            return reversed(order_u64_f64(u, x));
          }
          return std::nullopt;
        }
        case BoundLimitForm::Signed: {
          const std::int64_t v = *std::get_if<std::int64_t>(&limit);
          // The same rule for a signed limit; fabs makes the 2^53 range hold on the negative side
          // as well.
          if (std::fabs(x) < kTwoPow53 && x != static_cast<double>(v)) {
            return reversed(order_i64_f64(v, x));
          }
          return std::nullopt;
        }
        case BoundLimitForm::Float:
        case BoundLimitForm::Integer:
        case BoundLimitForm::Fraction: return std::nullopt;
      }
      return std::nullopt;
    }
    case json::NumberForm::Other: break;
  }
  return std::nullopt;
}

// The last enumerator leaves the switch and shares the final return, so the function returns a
// kind on every path.
ValidationErrorKind bound_error_kind(BoundKeyword keyword, json::Value limit) {
  switch (keyword) {
    case BoundKeyword::Minimum: return ValidationErrorKind::minimum(std::move(limit));
    case BoundKeyword::Maximum: return ValidationErrorKind::maximum(std::move(limit));
    case BoundKeyword::ExclusiveMinimum:
      return ValidationErrorKind::exclusive_minimum(std::move(limit));
    case BoundKeyword::ExclusiveMaximum: break;
  }
  return ValidationErrorKind::exclusive_maximum(std::move(limit));
}

// Binds the keyword as a template argument, which gives each of the four keywords its own
// validator class with the comparison fixed at compile time.
template <BoundKeyword Keyword>
BoxedValidator make_bound(Location location, BoundLimit limit, const json::Value& value) {
  return std::make_unique<NumericBoundValidator<Keyword>>(std::move(location), std::move(limit),
                                                          value);
}

}  // namespace

std::string_view bound_keyword_name(BoundKeyword keyword) noexcept {
  switch (keyword) {
    case BoundKeyword::Minimum: return "minimum";
    case BoundKeyword::Maximum: return "maximum";
    case BoundKeyword::ExclusiveMinimum: return "exclusiveMinimum";
    case BoundKeyword::ExclusiveMaximum: break;
  }
  return "exclusiveMaximum";
}

// The order of the readers picks the form: machine integers, then the exact forms, then a double
// for what they all decline. Since read_u64 goes first, 5 becomes unsigned and -5 signed.
BoundLimit bound_limit_from_text(std::string_view text) {
  if (const auto u = numbers::read_u64(text)) return *u;
  if (const auto q = numbers::read_i64(text)) return *q;
  if (auto n = numbers::parse_big_integer(text)) return std::move(*n);
  if (auto f = numbers::parse_exact_fraction(text)) return std::move(*f);
  if (const auto x = numbers::read_finite_f64(text)) return *x;
  // A text without a finite double becomes an infinity of its own sign. The comparisons in this
  // file never use the stored double; it selects the double form, and the order comes from
  // limit_text.
  return !text.empty() && text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
}

// limit and limit_text must come from the same number. The machine-integer forms ignore the text,
// the double form uses nothing else, and the other two need it only when the exact readers decline
// the instance.
bool number_text_satisfies_bound(BoundKeyword keyword, const BoundLimit& limit,
                                 std::string_view text, std::string_view limit_text) {
  switch (static_cast<BoundLimitForm>(limit.index())) {
    case BoundLimitForm::Unsigned:
      return satisfies(keyword, order_with_unsigned(text, std::get<std::uint64_t>(limit)));
    case BoundLimitForm::Signed:
      return satisfies(keyword, order_with_signed(text, std::get<std::int64_t>(limit)));
    case BoundLimitForm::Float:
      return satisfies(keyword, spelled_order(text, limit_text));
    case BoundLimitForm::Integer:
      return satisfies(keyword, order_with_integer(text, std::get<BigInteger>(limit), limit_text));
    case BoundLimitForm::Fraction:
      break;
  }
  // The fraction form is handled after the switch; std::get throws if the variant holds anything
  // else.
  return satisfies(keyword, order_with_fraction(text, std::get<ExactNumber>(limit), limit_text));
}

bool number_satisfies_bound(BoundKeyword keyword, const BoundLimit& limit,
                            const json::Number& number, std::string_view limit_text) {
  // The machine reading either settles the order exactly or gives nothing, so this shortcut cannot
  // disagree with the text route; it only saves reading the text.
  if (const std::optional<std::strong_ordering> order = order_from_reading(number, limit)) {
    return satisfies(keyword, *order);
  }
  return number_text_satisfies_bound(keyword, limit, number.text(), limit_text);
}

// ---- NumericBoundValidator ----

template <BoundKeyword Keyword>
bool NumericBoundValidator<Keyword>::is_valid(const json::Value& instance,
                                              ValidationContext&) const {
  // A null pointer means the instance is not a number, and the bound then holds. For numbers,
  // limit_value_ supplies the limit's spelling, which is why the schema value is kept beside the
  // parsed limit.
  const json::Number* number = instance.if_number();
  return number == nullptr ||
         number_satisfies_bound(Keyword, limit_, *number, limit_value_.number_text());
}

template <BoundKeyword Keyword>
BoxedError NumericBoundValidator<Keyword>::validate(const json::Value& instance,
                                                    const LazyLocation& location,
                                                    const EvaluationPathNode* path,
                                                    ValidationContext& context) const {
  if (is_valid(instance, context)) return nullptr;
  // bound_error_kind takes its limit by value, so limit_value_ is copied, and only on failure; the
  // validator keeps its own for the next instance.
  return make_error(bound_error_kind(Keyword, limit_value_), location_, instance, location, path);
}

template <BoundKeyword Keyword>
bool NumericBoundValidator<Keyword>::trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
                                          ValidationContext& context) const {
  return trace_leaf(*this, instance, location, callback, context);
}

// The template's member functions are defined in this source file, so code elsewhere can link only
// to the instantiations listed here. A new BoundKeyword needs its own line.
template class NumericBoundValidator<BoundKeyword::Minimum>;
template class NumericBoundValidator<BoundKeyword::Maximum>;
template class NumericBoundValidator<BoundKeyword::ExclusiveMinimum>;
template class NumericBoundValidator<BoundKeyword::ExclusiveMaximum>;

// ---- Draft4ExclusiveBoundValidator ----

void Draft4ExclusiveBoundValidator::iter_errors(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode* path,
                                                ValidationContext& context,
                                                ErrorList& errors) const {
  // This and the other forwarding methods hand the call to the inner exclusive validator
  // unchanged, so errors and evaluation results carry that validator's location. Only trace uses
  // location_ as well. inner_ is used without a null check and must hold a validator.
  inner_->iter_errors(instance, location, path, context, errors);
}

bool Draft4ExclusiveBoundValidator::is_valid(const json::Value& instance,
                                             ValidationContext& context) const {
  return inner_->is_valid(instance, context);
}

BoxedError Draft4ExclusiveBoundValidator::validate(const json::Value& instance,
                                                   const LazyLocation& location,
                                                   const EvaluationPathNode* path,
                                                   ValidationContext& context) const {
  return inner_->validate(instance, location, path, context);
}

EvaluationResult Draft4ExclusiveBoundValidator::evaluate_entry(
    const json::Value& instance, const LazyLocation& location, const Location& instance_location,
    const EvaluationPathNode* path, ValidationContext& context) const {
  return inner_->evaluate_entry(instance, location, instance_location, path, context);
}

EvaluationResult Draft4ExclusiveBoundValidator::evaluate(const json::Value& instance,
                                                         const LazyLocation& location,
                                                         const EvaluationPathNode* path,
                                                         ValidationContext& context) const {
  return inner_->evaluate(instance, location, path, context);
}

std::optional<ReferenceTarget> Draft4ExclusiveBoundValidator::reference_target() const {
  return inner_->reference_target();
}

const Location& Draft4ExclusiveBoundValidator::keyword_location() const {
  return inner_->keyword_location();
}

bool Draft4ExclusiveBoundValidator::applies_to(const json::Value& instance) const {
  return inner_->applies_to(instance);
}

bool Draft4ExclusiveBoundValidator::trace(const json::Value& instance,
                                          const LazyLocation& location, TraceCallback callback,
                                          ValidationContext& context) const {
  // is_valid is also true for a value that is not a number, so applies_to is asked separately;
  // otherwise a string would be traced as Satisfied and not as NotApplicable.
  const bool valid = inner_->is_valid(instance, context);
  const TraceOutcome outcome = !inner_->applies_to(instance) ? TraceOutcome::NotApplicable
                               : valid                        ? TraceOutcome::Satisfied
                                                              : TraceOutcome::Violated;
  // One check stands for two schema keywords, so the callback gets two events with the same
  // outcome: first the exclusive keyword's location, then that of the plain minimum or maximum.
  callback(TraceEvent{location, inner_->keyword_location(), outcome});
  callback(TraceEvent{location, location_, outcome});
  return valid;
}

// ---- compile ----

BoxedCompileError bound_not_number_error(const Location& keyword_location, const json::Value& value) {
  return expected_type_error(numbers::JsonType::Number, keyword_location, value);
}

CompileResult compile_numeric_bound(BoundKeyword keyword, const Location& context_location,
                                    const json::Value& value) {
  // The location is built before the type check because both the error and the validator need it.
  Location location = join_location(context_location, bound_keyword_name(keyword));
  const json::Number* number = value.if_number();
  if (number == nullptr) return core::fail(bound_not_number_error(location, value));
  BoundLimit limit = bound_limit_from_text(number->text());
  // Turns the run-time keyword into a template argument. The value goes along with the parsed
  // limit, since the validator needs its spelling for comparisons and its content for error
  // messages.
  switch (keyword) {
    case BoundKeyword::Minimum:
      return make_bound<BoundKeyword::Minimum>(std::move(location), std::move(limit), value);
    case BoundKeyword::Maximum:
      return make_bound<BoundKeyword::Maximum>(std::move(location), std::move(limit), value);
    case BoundKeyword::ExclusiveMinimum:
      return make_bound<BoundKeyword::ExclusiveMinimum>(std::move(location), std::move(limit),
                                                        value);
    case BoundKeyword::ExclusiveMaximum:
      break;
  }
  return make_bound<BoundKeyword::ExclusiveMaximum>(std::move(location), std::move(limit), value);
}

CompileResult compile_bound_draft4(BoundKeyword keyword, const Location& context_location,
                                   const json::Value& parent, const json::Value& value) {
  // Expects Minimum or Maximum; anything but Maximum is handled as a minimum.
  const bool maximum = keyword == BoundKeyword::Maximum;
  const BoundKeyword exclusive =
      maximum ? BoundKeyword::ExclusiveMaximum : BoundKeyword::ExclusiveMinimum;
  const json::Value* flag = parent.get(bound_keyword_name(exclusive));
  // Only a literal true beside the bound makes it exclusive. An absent flag, false or a value of
  // another type leaves the ordinary inclusive bound.
  if (flag == nullptr || !flag->is_bool() || !flag->as_bool()) {
    return compile_numeric_bound(keyword, context_location, value);
  }
  // The limit comes from the plain keyword's value, but the validator is the exclusive one. For
  // {"maximum": 5, "exclusiveMaximum": true} it is an exclusiveMaximum of 5, which accepts 4.9 and
  // rejects 5.
  CompileResult inner = compile_numeric_bound(exclusive, context_location, value);
  if (!inner) return inner;
  // compile_numeric_bound returns a real validator whenever it succeeds, so the wrapper's inner_
  // is not null. The second argument is the plain keyword's location, used for the extra trace
  // event.
  return std::make_unique<Draft4ExclusiveBoundValidator>(
      std::move(*inner), join_location(context_location, bound_keyword_name(keyword)));
}

// The four plain compile functions ignore the parent object: here each bound stands alone, and a
// neighbouring keyword cannot change its meaning.
CompileResult compile_minimum(const CompileContext& context, const json::Value&,
                              const json::Value& value) {
  return compile_numeric_bound(BoundKeyword::Minimum, context.location(), value);
}

CompileResult compile_maximum(const CompileContext& context, const json::Value&,
                              const json::Value& value) {
  return compile_numeric_bound(BoundKeyword::Maximum, context.location(), value);
}

CompileResult compile_exclusive_minimum(const CompileContext& context, const json::Value&,
                                        const json::Value& value) {
  return compile_numeric_bound(BoundKeyword::ExclusiveMinimum, context.location(), value);
}

CompileResult compile_exclusive_maximum(const CompileContext& context, const json::Value&,
                                        const json::Value& value) {
  return compile_numeric_bound(BoundKeyword::ExclusiveMaximum, context.location(), value);
}

// The draft 4 functions pass the parent on, because the boolean that makes the bound exclusive
// sits next to it in the same schema object.
CompileResult compile_minimum_draft4(const CompileContext& context, const json::Value& parent,
                                     const json::Value& value) {
  return compile_bound_draft4(BoundKeyword::Minimum, context.location(), parent, value);
}

CompileResult compile_maximum_draft4(const CompileContext& context, const json::Value& parent,
                                     const json::Value& value) {
  return compile_bound_draft4(BoundKeyword::Maximum, context.location(), parent, value);
}

}  // namespace kestrova::validator::keywords
