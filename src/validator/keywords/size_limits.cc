/*
 * Turns the limits in a schema into validators and checks the sizes of strings, arrays and objects
 * against them. At compile time read_size_limit parses the value, and the result is either a
 * validator for one keyword or, for a usable pair of length limits, one LengthRangeValidator. The
 * two length compile functions test the same conditions from opposite sides, so a change to one
 * needs the matching change in the other. At validation time an instance of another type passes,
 * and string lengths go through comparisons that stop counting early.
 */
#include "validator/keywords/size_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/code_points.h"
#include "validator/keywords/value_errors.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::keywords {

namespace {

// Stands for this limit and for any larger one. A size is itself a 64-bit count, so as a maximum
// it accepts every size.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
// 2^64 is exact as a double while 2^64 - 1 is not, so the range check in read_size_limit compares
// with this value using >=.
constexpr double kTwoPow64 = 18446744073709551616.0;

bool all_digits(std::string_view text) noexcept {
  // The empty text needs its own test, since find_first_not_of also returns npos when there is
  // nothing to search.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The size a keyword measures, or nothing for an instance of a type it does not constrain.
template <SizeKeyword Keyword>
std::optional<std::uint64_t> measured_size(const json::Value& instance) noexcept {
  if constexpr (Keyword == SizeKeyword::MinLength || Keyword == SizeKeyword::MaxLength) {
    const std::string* text = instance.if_string();
    if (text == nullptr) return std::nullopt;
    return code_point_count(*text);
  } else if constexpr (Keyword == SizeKeyword::MinItems || Keyword == SizeKeyword::MaxItems) {
    const json::Array* items = instance.if_array();
    if (items == nullptr) return std::nullopt;
    return items->size();
  } else {
    const json::Object* members = instance.if_object();
    if (members == nullptr) return std::nullopt;
    return members->size();
  }
}

// Picks the direction of the comparison: true means the size must be >= the limit, false means it
// must be <= the limit. Either way a size equal to the limit passes.
template <SizeKeyword Keyword>
constexpr bool is_lower_bound() noexcept {
  return Keyword == SizeKeyword::MinLength || Keyword == SizeKeyword::MinItems ||
         Keyword == SizeKeyword::MinProperties;
}

template <SizeKeyword Keyword>
constexpr bool is_length() noexcept {
  return Keyword == SizeKeyword::MinLength || Keyword == SizeKeyword::MaxLength;
}

// The code points of the text, counted in blocks; stops after the first block that brings the
// count to `stop` or beyond (the result is then only known to be >= stop).
std::uint64_t code_point_count_until(std::string_view text, std::uint64_t stop) noexcept {
  constexpr std::size_t kBlock = 64;
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.size(), i + kBlock);
    // A UTF-8 continuation byte has the form 10xxxxxx, so masking with 0xC0 leaves 0x80 and adds
    // nothing. The two bytes C3 A9 count as one: C3 gives C0 and adds 1, A9 gives 80 and adds 0.
    for (; i < end; ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // Tested once per block, so the count can overshoot: 200 ASCII bytes with a stop of 10 return
    // 64, not 10. Callers may only compare the result with the stop, not use it as the length.
    if (count >= stop) break;
  }
  return count;
}

template <SizeKeyword Keyword>
ValidationErrorKind size_error_kind(std::uint64_t limit) {
  switch (Keyword) {
    case SizeKeyword::MinLength: return ValidationErrorKind::min_length(limit);
    case SizeKeyword::MaxLength: return ValidationErrorKind::max_length(limit);
    case SizeKeyword::MinItems: return ValidationErrorKind::min_items(limit);
    case SizeKeyword::MaxItems: return ValidationErrorKind::max_items(limit);
    case SizeKeyword::MinProperties: return ValidationErrorKind::min_properties(limit);
    // The last keyword leaves the switch for the return below it, so every path returns a value.
    case SizeKeyword::MaxProperties: break;
  }
  return ValidationErrorKind::max_properties(limit);
}

template <SizeKeyword Keyword>
BoxedValidator make_size(Location location, std::uint64_t limit) {
  return std::make_unique<SizeLimitValidator<Keyword>>(std::move(location), limit);
}

// A valid result becomes invalid with just this entry (its children kept); an invalid one gets the
// entry appended.
void append_error_entry(EvaluationResult& result, OutputEntry entry) {
  result.valid = false;
  result.annotations = {};
  result.errors.push_back(std::move(entry));
}

// A custom keyword under a built-in name takes that name over, so its value must not be read as a
// length limit. Each length compile function asks this about the other's name before it pairs up.
bool custom_keyword_named(const CompileContext& context, std::string_view name) {
  return context.config().custom_keyword(name) != nullptr;
}

}  // namespace

std::string_view size_keyword_name(SizeKeyword keyword) noexcept {
  switch (keyword) {
    case SizeKeyword::MinLength: return "minLength";
    case SizeKeyword::MaxLength: return "maxLength";
    case SizeKeyword::MinItems: return "minItems";
    case SizeKeyword::MaxItems: return "maxItems";
    case SizeKeyword::MinProperties: return "minProperties";
    case SizeKeyword::MaxProperties: break;
  }
  return "maxProperties";
}

std::uint64_t code_point_count(std::string_view text) noexcept {
  return core::code_point_count(text);
}

bool code_points_at_least(std::string_view text, std::uint64_t minimum) noexcept {
  if (minimum == 0) return true;
  if (text.size() < minimum) return false;  // never more code points than bytes
  // Reached only when the bytes leave the question open. Three two-byte characters are 6 bytes: a
  // minimum of 7 was refused above without counting, while a minimum of 4 gets here, counts 3 and
  // fails.
  return code_point_count_until(text, minimum) >= minimum;
}

bool code_points_at_most(std::string_view text, std::uint64_t maximum) noexcept {
  if (text.size() <= maximum) return true;  // so maximum + 1 below does not overflow
  // One code point beyond the maximum settles the answer, hence the stop at maximum + 1. With a
  // maximum of 3 and three two-byte characters, 6 bytes exceed 3, the count ends at 3 and the text
  // passes.
  return code_point_count_until(text, maximum + 1) <= maximum;
}

// ---- single limits ----

template <SizeKeyword Keyword>
bool SizeLimitValidator<Keyword>::is_valid(const json::Value& instance, ValidationContext&) const {
  // Lengths use the comparisons that can stop early; items and members have a stored size, so they
  // are simply measured and compared below.
  if constexpr (is_length<Keyword>()) {
    const std::string* text = instance.if_string();
    if (text == nullptr) return true;
    return is_lower_bound<Keyword>() ? code_points_at_least(*text, limit_)
                                     : code_points_at_most(*text, limit_);
  }
  const std::optional<std::uint64_t> size = measured_size<Keyword>(instance);
  // No size means the instance is of a type this keyword does not constrain, which counts as
  // valid.
  if (!size) return true;
  return is_lower_bound<Keyword>() ? *size >= limit_ : *size <= limit_;
}

template <SizeKeyword Keyword>
BoxedError SizeLimitValidator<Keyword>::validate(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context) const {
  if (is_valid(instance, context)) return nullptr;
  return make_error(size_error_kind<Keyword>(limit_), location_, instance, location, path);
}

template <SizeKeyword Keyword>
bool SizeLimitValidator<Keyword>::applies_to(const json::Value& instance) const {
  // Looks at the type alone, so that asking whether a length keyword applies does not count the
  // whole string.
  if constexpr (is_length<Keyword>()) return instance.is_string();
  return measured_size<Keyword>(instance).has_value();
}

template <SizeKeyword Keyword>
bool SizeLimitValidator<Keyword>::trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
                                       ValidationContext& context) const {
  return trace_leaf(*this, instance, location, callback, context);
}

// The member templates are defined in this source file, so other files can link only against the
// instantiations listed here. A new SizeKeyword needs its own line.
template class SizeLimitValidator<SizeKeyword::MinLength>;
template class SizeLimitValidator<SizeKeyword::MaxLength>;
template class SizeLimitValidator<SizeKeyword::MinItems>;
template class SizeLimitValidator<SizeKeyword::MaxItems>;
template class SizeLimitValidator<SizeKeyword::MinProperties>;
template class SizeLimitValidator<SizeKeyword::MaxProperties>;

// ---- LengthRangeValidator ----

LengthRangeValidator::LengthRangeValidator(Location min_location, Location max_location,
                                           std::uint64_t minimum, std::uint64_t maximum,
                                           AbsoluteLocation max_absolute) noexcept
    : min_location_(std::move(min_location)), minimum_(minimum), maximum_(maximum) {
  max_record_.location = std::move(max_location);
  // The absolute location is worked out by the compile function and handed over complete, so
  // max_error can pass it on without a compile context.
  max_record_.lazy_absolute = LazyAbsoluteLocation::ready(std::move(max_absolute));
}

BoxedError LengthRangeValidator::min_error(const json::Value& instance,
                                           const LazyLocation& location,
                                           const EvaluationPathNode* path) const {
  return make_error(ValidationErrorKind::min_length(minimum_), min_location_, instance, location,
                    path);
}

BoxedError LengthRangeValidator::max_error(const json::Value& instance,
                                           const LazyLocation& location,
                                           const EvaluationPathNode* path) const {
  // The node sets only the absolute location of its entry, which is the "minLength" one.
  return make_error(ValidationErrorKind::max_length(maximum_), max_record_.location, instance,
                    location, path, max_record_.absolute());
}

bool LengthRangeValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) return true;
  return code_points_at_least(*text, minimum_) && code_points_at_most(*text, maximum_);
}

// Returns the first failure only, with the minimum tested first. With a minimum of 5, a maximum of
// 2 and the text "abc" both limits fail: this gives just the "minLength" error, while iter_errors
// gives both in that order.
BoxedError LengthRangeValidator::validate(const json::Value& instance,
                                          const LazyLocation& location,
                                          const EvaluationPathNode* path,
                                          ValidationContext&) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) return nullptr;
  if (!code_points_at_least(*text, minimum_)) return min_error(instance, location, path);
  if (!code_points_at_most(*text, maximum_)) return max_error(instance, location, path);
  return nullptr;
}

void LengthRangeValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                       const EvaluationPathNode* path, ValidationContext&,
                                       ErrorList& errors) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) return;
  // Both fail when the minimum exceeds the maximum and the length lies between them.
  if (!code_points_at_least(*text, minimum_)) errors.push_back(min_error(instance, location, path));
  if (!code_points_at_most(*text, maximum_)) errors.push_back(max_error(instance, location, path));
}

// Decides validity by itself rather than relying on the check in evaluate, so a call with a valid
// instance gives a valid result. A "maxLength" failure becomes a child node and a "minLength"
// failure an error entry of this node; when both fail, the result carries both.
EvaluationResult LengthRangeValidator::evaluate_entry(const json::Value& instance,
                                                      const LazyLocation& location,
                                                      const Location& instance_location,
                                                      const EvaluationPathNode* path,
                                                      ValidationContext& context) const {
  const std::string* text = instance.if_string();
  if (text == nullptr) return EvaluationResult::valid_result();
  EvaluationResult result = EvaluationResult::valid_result();
  if (!code_points_at_most(*text, maximum_)) {
    const ValidationError error(ValidationErrorKind::max_length(maximum_), &instance,
                                instance_location, max_record_.location);
    ChildLinker children;
    children.push(context.arena(), keyword_evaluation_node(max_record_,
                                                           error_to_output_entry(error),
                                                           instance_location, path, context));
    // Set by hand because append_error_entry runs only for a minimum failure. Without this line, a
    // string that is merely too long would come out as valid.
    result.valid = false;
    children.finish(result);
  }
  if (!code_points_at_least(*text, minimum_)) {
    const BoxedError error = min_error(instance, location, path);
    // Adds to the result without touching its children, so a "maxLength" node linked above
    // survives.
    append_error_entry(result, error_to_output_entry(*error));
  }
  return result;
}

EvaluationResult LengthRangeValidator::evaluate(const json::Value& instance,
                                                const LazyLocation& location,
                                                const EvaluationPathNode* path,
                                                ValidationContext& context) const {
  // Checked first so that the instance location is materialized only for a failing instance.
  if (is_valid(instance, context)) return EvaluationResult::valid_result();
  return evaluate_entry(instance, location, materialize_location(location), path, context);
}

bool LengthRangeValidator::trace(const json::Value& instance, const LazyLocation& location,
                                 TraceCallback callback, ValidationContext&) const {
  const std::string* text = instance.if_string();
  // Another type still sends one event per keyword, so a listener hears about both limits whatever
  // the instance is.
  if (text == nullptr) {
    callback(TraceEvent{location, min_location_, TraceOutcome::NotApplicable});
    callback(TraceEvent{location, max_record_.location, TraceOutcome::NotApplicable});
    return true;
  }
  // Both limits are evaluated before the events go out, without the short circuit of is_valid,
  // because the outcome of the maximum is reported even when the minimum has failed.
  const bool min_ok = code_points_at_least(*text, minimum_);
  const bool max_ok = code_points_at_most(*text, maximum_);
  callback(TraceEvent{location, min_location_,
                      min_ok ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  callback(TraceEvent{location, max_record_.location,
                      max_ok ? TraceOutcome::Satisfied : TraceOutcome::Violated});
  return min_ok && max_ok;
}

// ---- compile ----

std::optional<std::uint64_t> read_size_limit(const json::Value& value, referencing::Draft draft) {
  const json::Number* number = value.if_number();
  if (number == nullptr) return std::nullopt;
  const std::string_view text = number->text();
  if (const auto u = numbers::read_u64(text)) return *u;
  // Plain digits that read_u64 did not accept are too large for 64 bits: 18446744073709551616 is
  // one past the end and saturates.
  if (all_digits(text)) return kSaturated;
  if (draft == referencing::Draft::Draft4) return std::nullopt;
  const std::optional<double> x = numbers::read_finite_f64(text);
  // Compared with >= 0, not by the sign bit, so that -0 and -0.0 are the limit 0.
  if (!x || !(*x >= 0) || std::trunc(*x) != *x) return std::nullopt;
  // Converting a double of 2^64 or more to a 64-bit integer is undefined behaviour, so the range
  // test must come before the cast. 1e20 saturates, 1e2 becomes 100.
  return *x >= kTwoPow64 ? kSaturated : static_cast<std::uint64_t>(*x);
}

// Meant for values read_size_limit has refused. A refused number that still reads as a signed
// integer must be negative, since a non-negative one would have been accepted as a limit; so -1
// gets the minimum error, and 1.5 or a string the type error.
BoxedCompileError invalid_limit_error(const json::Value& value, const Location& location) {
  const json::Number* number = value.if_number();
  if (number != nullptr && numbers::read_i64(number->text())) {
    return keyword_compile_error(ValidationErrorKind::minimum(json::Value::unsigned_integer(0)),
                                 location, value);
  }
  return expected_type_error(numbers::JsonType::Integer, location, value);
}

CompileResult compile_size_limit(SizeKeyword keyword, const Location& context_location,
                                 const json::Value& value, referencing::Draft draft) {
  // Joined before the limit is read because the error and the validator both carry it.
  Location location = join_location(context_location, size_keyword_name(keyword));
  const std::optional<std::uint64_t> limit = read_size_limit(value, draft);
  if (!limit) return core::fail(invalid_limit_error(value, location));
  // The keyword is a template argument of the validator, so the run-time value has to be mapped to
  // a constant case by case.
  switch (keyword) {
    case SizeKeyword::MinLength: return make_size<SizeKeyword::MinLength>(std::move(location), *limit);
    case SizeKeyword::MaxLength: return make_size<SizeKeyword::MaxLength>(std::move(location), *limit);
    case SizeKeyword::MinItems: return make_size<SizeKeyword::MinItems>(std::move(location), *limit);
    case SizeKeyword::MaxItems: return make_size<SizeKeyword::MaxItems>(std::move(location), *limit);
    case SizeKeyword::MinProperties:
      return make_size<SizeKeyword::MinProperties>(std::move(location), *limit);
    case SizeKeyword::MaxProperties: break;
  }
  return make_size<SizeKeyword::MaxProperties>(std::move(location), *limit);
}

// The parent schema is ignored: "minItems" and "maxItems" are compiled independently, unlike the
// length keywords. The same holds for the two property limits.
CompileResult compile_min_items(const CompileContext& context, const json::Value&,
                                const json::Value& value) {
  return compile_size_limit(SizeKeyword::MinItems, context.location(), value, context.draft());
}

CompileResult compile_max_items(const CompileContext& context, const json::Value&,
                                const json::Value& value) {
  return compile_size_limit(SizeKeyword::MaxItems, context.location(), value, context.draft());
}

CompileResult compile_min_properties(const CompileContext& context, const json::Value&,
                                     const json::Value& value) {
  return compile_size_limit(SizeKeyword::MinProperties, context.location(), value,
                            context.draft());
}

CompileResult compile_max_properties(const CompileContext& context, const json::Value&,
                                     const json::Value& value) {
  return compile_size_limit(SizeKeyword::MaxProperties, context.location(), value,
                            context.draft());
}

CompileResult compile_max_length(const CompileContext& context, const json::Value& parent,
                                 const json::Value& value) {
  // Compiled before looking at the sibling, so a bad "maxLength" value is reported here whether or
  // not a "minLength" stands beside it.
  CompileResult single =
      compile_size_limit(SizeKeyword::MaxLength, context.location(), value, context.draft());
  if (!single) return single;
  const json::Value* sibling = parent.get("minLength");
  // Must hold in exactly the cases where compile_min_length builds the pair. If it held more
  // often, the maximum would go unchecked; if less often, it would be checked and reported twice.
  // An unusable "minLength" leaves this keyword on its own, and the error comes from the compile
  // of "minLength".
  if (sibling != nullptr && !custom_keyword_named(context, "minLength") &&
      read_size_limit(*sibling, context.draft())) {
    // This is a success holding a null validator, not a failure, so callers must test the pointer
    // as well as the result.
    return BoxedValidator();  // "minLength" builds the pair
  }
  return single;
}

CompileResult compile_min_length(const CompileContext& context, const json::Value& parent,
                                 const json::Value& value) {
  const std::optional<std::uint64_t> minimum = read_size_limit(value, context.draft());
  if (!minimum) {
    return core::fail(invalid_limit_error(value, join_location(context.location(), "minLength")));
  }
  const json::Value* sibling = parent.get("maxLength");
  if (sibling != nullptr && !custom_keyword_named(context, "maxLength")) {
    // An unusable "maxLength" is no error here; its own compile function reports it, and this one
    // falls through to the single limit.
    if (const auto maximum = read_size_limit(*sibling, context.draft())) {
      Location max_location = join_location(context.location(), "maxLength");
      // Has to be computed before max_location is moved from. Written inside the call below it
      // could read a moved-from value, since the order in which arguments are evaluated is
      // unspecified.
      AbsoluteLocation absolute = context.absolute_keyword_location(max_location);
      return std::make_unique<LengthRangeValidator>(join_location(context.location(), "minLength"),
                                                    std::move(max_location), *minimum, *maximum,
                                                    std::move(absolute));
    }
  }
  // Reached when "maxLength" is absent, custom or unusable, so only the minimum is enforced here.
  return make_size<SizeKeyword::MinLength>(join_location(context.location(), "minLength"),
                                           *minimum);
}

}  // namespace kestrova::validator::keywords
