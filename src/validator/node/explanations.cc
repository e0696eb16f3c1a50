/*
 * Turns a validation error into one sentence for a reader: which property is concerned, what was
 * expected and what stood there. Both explain_error overloads hand their error kind, location text
 * and a way to get the value to explain, which tries reference errors, then custom messages, then
 * missing required names, and last joins the phrase of describe_expected with the value found.
 * That phrase can nest, because describe_expected and branches_phrase call each other for branches
 * within branches. The order of the tests in explain matters, since each one returns before the
 * more general wording below it.
 */
#include "validator/node/explanations.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <variant>
#include <vector>

#include "core/code_points.h"
#include "core/quoted_input.h"
#include "json/writer.h"
#include "validator/referencing/reference_error.h"

namespace kestrova::validator {

namespace {

// The first length that counts as long: the tests use `<`, so 80 bytes are still quoted and 81 are
// summarised. The quotes of a JSON string count too, so 78 plain ASCII characters fit and 79 do
// not.
constexpr std::size_t kLongValueBytes = 81;
constexpr std::size_t kListedEnumOptions = 12;

// Singular for 1 alone, so a count of 0 reads "0 items".
std::string_view plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

// Decimal digits with at most one leading "+", within the unsigned 64-bit range.
bool is_array_index(std::string_view segment) {
  // One sign at most is dropped: "+7" passes, while "++7" keeps a "+" that the digit loop refuses.
  if (segment.starts_with('+')) segment.remove_prefix(1);
  if (segment.empty()) return false;
  for (const char c : segment) {
    if (c < '0' || c > '9') return false;
  }
  // The loop has left nothing but digits, so the conversion can fail by overflow alone:
  // 18446744073709551615 is an index, and one more makes the segment count as a property name.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), value);
  return error == std::errc() && end == segment.data() + segment.size();
}

// Searches from the end of the pointer for the nearest segment that is neither empty nor an index:
// "/allOf/0" skips "0" and gives "allOf". A property whose name is all digits is skipped as well.
// The result is a view into `pointer` and must not outlive its text.
std::optional<std::string_view> property_segment(std::string_view pointer) {
  while (!pointer.empty()) {
    const std::size_t slash = pointer.rfind('/');
    const std::string_view segment =
        slash == std::string_view::npos ? pointer : pointer.substr(slash + 1);
    if (!segment.empty() && !is_array_index(segment)) return segment;
    if (slash == std::string_view::npos) break;
    // Cutting before the slash shortens the pointer each round; a slash at position 0 leaves it
    // empty, which ends the loop.
    pointer = pointer.substr(0, slash);
  }
  return std::nullopt;
}

std::string_view type_phrase(numbers::JsonType type) {
  switch (type) {
    case numbers::JsonType::Null: return "null";
    case numbers::JsonType::Boolean: return "a boolean";
    case numbers::JsonType::Integer: return "an integer";
    case numbers::JsonType::Number: return "a number";
    case numbers::JsonType::String: return "a string";
    case numbers::JsonType::Array: return "an array";
    case numbers::JsonType::Object: return "an object";
  }
  return "";
}

std::string types_phrase(const ExpectedTypes& expected) {
  if (expected.variant == ExpectedTypes::Variant::Single) return std::string(type_phrase(expected.single));
  std::string phrase;
  // Reads the set one bit at a time, 1, 2, 4 up to 64, so the types are named in the order of
  // their bit values, whatever order the schema listed them in.
  for (std::uint8_t bit = 1; bit != 0 && bit <= 64; bit <<= 1) {
    const auto type = static_cast<numbers::JsonType>(bit);
    if (!expected.multiple.contains(type)) continue;
    if (!phrase.empty()) phrase += " or ";
    phrase += type_phrase(type);
  }
  return phrase;
}

std::string json_text(const json::Value& value) { return json::to_compact(value); }

// The phrases of the first errors of each branch, each once, joined with " or ".
std::optional<std::string> branches_phrase(const SubschemaErrors& branches) {
  std::vector<std::string> taken;
  for (const ErrorList& errors : branches) {
    if (errors.empty()) continue;
    // One error speaks for a whole branch. The call may come back here for a nested anyOf, and a
    // kind without a phrase adds nothing.
    std::optional<std::string> phrase = describe_expected(errors.front()->kind());
    // Comparing with what was taken keeps first-seen order: branches wanting a string, an integer
    // and a string again give "a string or an integer".
    if (!phrase || std::find(taken.begin(), taken.end(), *phrase) != taken.end()) continue;
    taken.push_back(std::move(*phrase));
  }
  // No phrase at all must be nullopt rather than empty text, so that explain falls back to "is not
  // valid here".
  if (taken.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& phrase : taken) {
    if (!joined.empty()) joined += " or ";
    joined += phrase;
  }
  return joined;
}

std::string enum_phrase(const json::Value& options) {
  const json::Array* items = options.if_array();
  if (items == nullptr) return "one of " + render_expected_value(options);
  // Twelve options are still written out; thirteen become "one of 13 listed values".
  if (items->size() > kListedEnumOptions) {
    return "one of " + std::to_string(items->size()) + " listed values";
  }
  std::string listed;
  for (const json::Value& item : *items) {
    if (!listed.empty()) listed += ", ";
    // Options are shortened one by one, so a summary can stand among quoted neighbours.
    listed += render_expected_value(item);
  }
  return "one of " + listed;
}

// Null when the payload holds another alternative. The pointer reaches into `kind`, so it is valid
// no longer than `kind` is.
template <class T>
const T* payload_as(const ValidationErrorKind& kind) {
  return std::get_if<T>(&kind.payload());
}

// Like count_of and string_of below, falls back to an empty or zero value on a payload of another
// type, so describe_expected can build its phrase without a check.
std::string limit_text(const ValidationErrorKind& kind) {
  const json::Value* limit = payload_as<json::Value>(kind);
  return limit ? json_text(*limit) : std::string();
}

std::uint64_t count_of(const ValidationErrorKind& kind) {
  const std::uint64_t* count = payload_as<std::uint64_t>(kind);
  return count ? *count : 0;
}

std::string string_of(const ValidationErrorKind& kind) {
  const std::string* text = payload_as<std::string>(kind);
  return text ? *text : std::string();
}

}  // namespace

// Does not test the length itself; callers do that first and pass the text they already have,
// which saves writing the JSON again.
std::string summarize_long_value(const json::Value& value, std::string_view json_text) {
  switch (value.kind()) {
    case json::Kind::String:
      // Counts code points, not bytes: a string of 30 three-byte characters is over the byte limit
      // and is still reported as 30.
      return "a string of " + std::to_string(core::code_point_count(value.as_string())) +
             " characters";
    case json::Kind::Array: {
      const std::size_t count = value.as_array().size();
      return "an array of " + std::to_string(count) + " item" + std::string(plural(count));
    }
    case json::Kind::Object: {
      const std::size_t count = value.as_object().size();
      return "an object with " + std::to_string(count) + " key" + std::string(plural(count));
    }
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::Number: break;
  }
  // Scalars have no shorter wording, so a number of more than 80 digits comes back whole. The
  // parameter hides the helper function of the same name here.
  return std::string(json_text);
}

std::string render_expected_value(const json::Value& value) {
  std::string text = json_text(value);
  if (text.size() < kLongValueBytes) return text;
  return summarize_long_value(value, text);
}

std::optional<std::string> describe_expected(const ValidationErrorKind& kind) {
  // branches_phrase calls this function directly, so the test cannot be left to explain.
  if (kind.is_referencing()) return std::nullopt;
  switch (static_cast<ErrorCode>(kind.code())) {
    case ErrorCode::AnyOf:
    case ErrorCode::OneOfNotValid:
      if (const auto* branches = payload_as<SubschemaErrors>(kind)) return branches_phrase(*branches);
      return std::nullopt;
    case ErrorCode::Const:
      if (const auto* expected = payload_as<json::Value>(kind)) return render_expected_value(*expected);
      return std::nullopt;
    case ErrorCode::Enum:
      if (const auto* options = payload_as<json::Value>(kind)) return enum_phrase(*options);
      return std::nullopt;
    case ErrorCode::ExclusiveMaximum: return "less than " + limit_text(kind);
    case ErrorCode::ExclusiveMinimum: return "greater than " + limit_text(kind);
    case ErrorCode::Format: return "a valid " + string_of(kind);
    case ErrorCode::MaxItems: {
      const std::uint64_t n = count_of(kind);
      return "an array of at most " + std::to_string(n) + " item" + std::string(plural(n));
    }
    case ErrorCode::Maximum: return "at most " + limit_text(kind);
    case ErrorCode::MaxLength: {
      const std::uint64_t n = count_of(kind);
      return "a string of at most " + std::to_string(n) + " character" + std::string(plural(n));
    }
    case ErrorCode::MinItems: {
      const std::uint64_t n = count_of(kind);
      return "an array of at least " + std::to_string(n) + " item" + std::string(plural(n));
    }
    case ErrorCode::Minimum: return "at least " + limit_text(kind);
    case ErrorCode::MinLength: {
      const std::uint64_t n = count_of(kind);
      return "a string of at least " + std::to_string(n) + " character" + std::string(plural(n));
    }
    case ErrorCode::MultipleOf: return "a multiple of " + limit_text(kind);
    case ErrorCode::Pattern: return "a string matching `" + string_of(kind) + "`";
    case ErrorCode::Type:
      if (const auto* expected = payload_as<ExpectedTypes>(kind)) return types_phrase(*expected);
      return std::nullopt;
    case ErrorCode::UniqueItems: return std::string("an array without repeats");
    // Required lands here: explain words it itself, while a branch whose first error is Required
    // contributes no phrase to its anyOf.
    default: return std::nullopt;
  }
}

namespace {

// `location` is where the value at fault sits in the schema.
template <class ValueOf>
std::string explain(const ValidationErrorKind& kind, std::string_view location,
                    const ValueOf& value_of) {
  if (const auto* reference = payload_as<referencing::ReferenceError>(kind)) {
    if (const auto* missing =
            std::get_if<referencing::ReferenceError::Unretrievable>(&reference->kind())) {
      return "Resource '" + missing->uri + "' is not in the specification";
    }
    std::string message;
    referencing::display_reference_error(*reference, message);
    return message;
  }

  // Asked for after the reference errors have returned, so their sentences need no value.
  const json::Value& instance = value_of();
  // A lambda, so that the JSON text is written just for sentences that end with it; a Required
  // error does without. Backticks mark a literal quotation, and a summary goes without them.
  const auto found = [&instance] {
    const std::string text = json_text(instance);
    return "; found " +
           (text.size() < kLongValueBytes ? "`" + text + "`" : summarize_long_value(instance, text));
  };
  // A compile that refuses a schema for a reason of its own (a nesting bound, an unknown format or
  // vocabulary) says the reason in its message; it may quote outside input, so it is clipped.
  if (const auto* custom = payload_as<CustomErrorPayload>(kind); custom && !custom->message.empty()) {
    std::string sentence(core::quoted_input(custom->message).view());
    // A null value is left out of a custom message, even where null is what the schema really
    // held.
    if (!instance.is_null()) sentence += found();
    return sentence;
  }

  const std::optional<std::string_view> segment = property_segment(location);
  // The property named first is the one that lacks something: location "/properties/age" and the
  // name "type" give "`age` is missing `type`".
  if (static_cast<ErrorCode>(kind.code()) == ErrorCode::Required) {
    const json::Value* name = payload_as<json::Value>(kind);
    const std::string missing = name && name->is_string() ? name->as_string() : std::string();
    if (segment) return "`" + std::string(*segment) + "` is missing `" + missing + "`";
    return "The value is missing `" + missing + "`";
  }

  // For a Type error wanting a string at "/properties/age" with the value 5, the parts join to
  // "`age` must be a string; found `5`".
  std::string sentence = segment ? "`" + std::string(*segment) + "` " : std::string("The value ");
  if (std::optional<std::string> expected = describe_expected(kind)) {
    sentence += "must be " + *expected;
  } else {
    sentence += "is not valid here";
  }
  return sentence + found();
}

}  // namespace

// The lambda spells out its reference return type because a deduced one would copy the value.
std::string explain_error(const ValidationError& error) {
  return explain(error.kind(), error.instance_location().text(),
                 [&error]() -> const json::Value& { return error.instance(); });
}

std::string explain_error(const SchemaFailure& failure) {
  return explain(failure.kind(), failure.schema_location().text(),
                 [&failure]() -> const json::Value& { return failure.value(); });
}

}  // namespace kestrova::validator
