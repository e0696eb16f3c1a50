// Messages and settling of validation errors.
//
// Every message is rendered from the kind's template with the values written as compact JSON (or
// indented by two spaces with the alternate flag). Settling and owning walk nested errors (the
// branches of anyOf/oneOf, the inner error of propertyNames) with an explicit stack.
#include "validator/node/error.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/internal_error.h"
#include "json/shared_value.h"
#include "json/writer.h"

namespace kestrova::validator {

// The code says which alternative the payload must hold. The factories below keep the two in step,
// and payload_as checks the match when a message is written.
ValidationErrorKind::ValidationErrorKind(ErrorCode code, Payload payload) noexcept
    : code_(code), payload_(std::move(payload)) {}

namespace {

void append_value(std::string& out, const json::Value& value, bool alternate) {
  if (alternate) {
    json::append_pretty(out, value, 2);
  } else {
    json::append_compact(out, value);
  }
}

// "item"/"items", "character"/"characters": the last placeholder of those messages.
std::string_view plural_s(std::uint64_t limit) noexcept { return limit == 1 ? "" : "s"; }
std::string_view plural_y(std::uint64_t limit) noexcept { return limit == 1 ? "y" : "ies"; }

// Writes the names in single quotes and closes the bracket that the caller's text has opened. One
// name a gives 'a' was unexpected), two give 'a', 'b' were unexpected), and an empty list gives
// only the plural ending. The names go in unescaped.
void append_quoted_names(std::string& out, const std::vector<std::string>& names) {
  bool first = true;
  for (const std::string& name : names) {
    if (!first) out.append(", ");
    first = false;
    out.push_back('\'');
    out.append(name);
    out.push_back('\'');
  }
  out.append(names.size() == 1 ? " was unexpected)" : " were unexpected)");
}

void append_enum_options(std::string& out, const json::Value& options, bool alternate) {
  const json::Array* list = options.if_array();
  core::check_invariant(list != nullptr, "enum options are always an array");
  const std::size_t n = list->size();
  if (n == 0) return;
  // Up to three options are all shown: 1, 2, 3 reads "1, 2 or 3", because " or " goes before the
  // last one only. A single option gets no separator.
  if (n <= 3) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out.append(i + 1 == n ? " or " : ", ");
      append_value(out, (*list)[i], alternate);
    }
    return;
  }
  // From four on, two are shown and the rest counted, so the text does not grow with the enum:
  // five options 1 to 5 read "1, 2 or 3 other candidates".
  append_value(out, (*list)[0], alternate);
  out.append(", ");
  append_value(out, (*list)[1], alternate);
  fmt::format_to(std::back_inserter(out), " or {} other candidates", n - 2);
}

template <class T>
const T& payload_as(const ValidationErrorKind& kind) {
  const T* payload = std::get_if<T>(&kind.payload());
  core::check_invariant(payload != nullptr, "error payload does not match its kind");
  return *payload;
}

// The nested errors of one error, for the walks that settle or own them.
template <class Visit>
void for_each_nested(ValidationErrorKind& kind, Visit&& visit) {
  // Only anyOf/oneOf kinds hold branch lists and only propertyNames holds a single boxed error;
  // with other payloads nothing is visited. Just the direct children are passed on, and
  // walk_error_tree repeats the step for deeper ones.
  if (auto* branches = std::get_if<SubschemaErrors>(&kind.payload())) {
    for (ErrorList& list : *branches) {
      for (BoxedError& error : list) visit(*error);
    }
  } else if (auto* inner = std::get_if<BoxedError>(&kind.payload())) {
    if (*inner) visit(**inner);
  }
}

// Visits `root` and every error nested in it, with an explicit stack (nesting may be deep).
template <class Visit>
void walk_error_tree(ValidationError& root, Visit&& visit) {
  // Raw pointers suffice because each nested error sits in its own box and keeps its address as
  // long as the visitor leaves the boxes alone. The stack takes the last entry first, so siblings
  // come out in reverse, but a parent always comes before its children.
  std::vector<ValidationError*> pending{&root};
  while (!pending.empty()) {
    ValidationError* current = pending.back();
    pending.pop_back();
    // The root is visited first; into_owned_error relies on that to tell whether the outermost
    // error borrows its instance.
    visit(*current);
    for_each_nested(current->kind(), [&](ValidationError& nested) { pending.push_back(&nested); });
  }
}

}  // namespace

// ---- kinds ----

ValidationErrorKind ValidationErrorKind::referencing(referencing::ReferenceError error) {
  // The code comes from the reference error's own variant (see code()).
  return {ErrorCode::AdditionalItems, Payload(std::move(error))};
}

ValidationErrorKind ValidationErrorKind::additional_items(std::uint64_t allowed) {
  // The alternative is named outright instead of being left to the variant's overload resolution,
  // here and in the other factories with a number, string or JSON value. The number counts the
  // leading items that are allowed, so it is also the index of the first one the message lists.
  return {ErrorCode::AdditionalItems, Payload(std::in_place_type<std::uint64_t>, allowed)};
}
ValidationErrorKind ValidationErrorKind::additional_properties(std::vector<std::string> names) {
  return {ErrorCode::AdditionalProperties, Payload(std::move(names))};
}
ValidationErrorKind ValidationErrorKind::any_of(SubschemaErrors branches) {
  return {ErrorCode::AnyOf, Payload(std::move(branches))};
}
ValidationErrorKind ValidationErrorKind::pattern_error(regex::PatternEngineError error) {
  return {ErrorCode::PatternError, Payload(std::move(error))};
}
ValidationErrorKind ValidationErrorKind::pattern_evaluation_failed(std::string message) {
  return {ErrorCode::PatternEvaluationFailed,
          Payload(std::in_place_type<std::string>, std::move(message))};
}
ValidationErrorKind ValidationErrorKind::constant(json::Value expected) {
  return {ErrorCode::Const, Payload(std::in_place_type<json::Value>, std::move(expected))};
}
ValidationErrorKind ValidationErrorKind::contains() { return {ErrorCode::Contains, Payload()}; }
ValidationErrorKind ValidationErrorKind::content_encoding(std::string encoding) {
  return {ErrorCode::ContentEncoding, Payload(std::in_place_type<std::string>, std::move(encoding))};
}
ValidationErrorKind ValidationErrorKind::content_media_type(std::string media_type) {
  return {ErrorCode::ContentMediaType,
          Payload(std::in_place_type<std::string>, std::move(media_type))};
}
ValidationErrorKind ValidationErrorKind::custom(std::string keyword, std::string message) {
  return {ErrorCode::Custom, Payload(CustomErrorPayload{std::move(keyword), std::move(message)})};
}
ValidationErrorKind ValidationErrorKind::enumeration(json::Value options) {
  // Checked when the error is made, so that a wrong value fails here and not later in
  // append_enum_options, which reads the options as an array.
  core::check_invariant(options.is_array(), "enum options are always an array");
  return {ErrorCode::Enum, Payload(std::in_place_type<json::Value>, std::move(options))};
}
ValidationErrorKind ValidationErrorKind::exclusive_maximum(json::Value limit) {
  return {ErrorCode::ExclusiveMaximum, Payload(std::in_place_type<json::Value>, std::move(limit))};
}
ValidationErrorKind ValidationErrorKind::exclusive_minimum(json::Value limit) {
  return {ErrorCode::ExclusiveMinimum, Payload(std::in_place_type<json::Value>, std::move(limit))};
}
ValidationErrorKind ValidationErrorKind::false_schema() {
  return {ErrorCode::FalseSchema, Payload()};
}
ValidationErrorKind ValidationErrorKind::format(std::string format_name) {
  return {ErrorCode::Format, Payload(std::in_place_type<std::string>, std::move(format_name))};
}
ValidationErrorKind ValidationErrorKind::content_not_utf8(Utf8ErrorPayload payload) {
  return {ErrorCode::ContentNotUtf8, Payload(std::move(payload))};
}
ValidationErrorKind ValidationErrorKind::max_items(std::uint64_t limit) {
  return {ErrorCode::MaxItems, Payload(std::in_place_type<std::uint64_t>, limit)};
}
ValidationErrorKind ValidationErrorKind::maximum(json::Value limit) {
  return {ErrorCode::Maximum, Payload(std::in_place_type<json::Value>, std::move(limit))};
}
ValidationErrorKind ValidationErrorKind::max_length(std::uint64_t limit) {
  return {ErrorCode::MaxLength, Payload(std::in_place_type<std::uint64_t>, limit)};
}
ValidationErrorKind ValidationErrorKind::max_properties(std::uint64_t limit) {
  return {ErrorCode::MaxProperties, Payload(std::in_place_type<std::uint64_t>, limit)};
}
ValidationErrorKind ValidationErrorKind::min_items(std::uint64_t limit) {
  return {ErrorCode::MinItems, Payload(std::in_place_type<std::uint64_t>, limit)};
}
ValidationErrorKind ValidationErrorKind::minimum(json::Value limit) {
  return {ErrorCode::Minimum, Payload(std::in_place_type<json::Value>, std::move(limit))};
}
ValidationErrorKind ValidationErrorKind::min_length(std::uint64_t limit) {
  return {ErrorCode::MinLength, Payload(std::in_place_type<std::uint64_t>, limit)};
}
ValidationErrorKind ValidationErrorKind::min_properties(std::uint64_t limit) {
  return {ErrorCode::MinProperties, Payload(std::in_place_type<std::uint64_t>, limit)};
}
ValidationErrorKind ValidationErrorKind::multiple_of(json::Value divisor) {
  return {ErrorCode::MultipleOf, Payload(std::in_place_type<json::Value>, std::move(divisor))};
}
ValidationErrorKind ValidationErrorKind::negation(json::Value schema) {
  return {ErrorCode::Not, Payload(std::in_place_type<json::Value>, std::move(schema))};
}
ValidationErrorKind ValidationErrorKind::one_of_multiple_valid(SubschemaErrors branches) {
  return {ErrorCode::OneOfMultipleValid, Payload(std::move(branches))};
}
ValidationErrorKind ValidationErrorKind::one_of_not_valid(SubschemaErrors branches) {
  return {ErrorCode::OneOfNotValid, Payload(std::move(branches))};
}
ValidationErrorKind ValidationErrorKind::pattern(std::string pattern) {
  return {ErrorCode::Pattern, Payload(std::in_place_type<std::string>, std::move(pattern))};
}
ValidationErrorKind ValidationErrorKind::property_names(BoxedError inner) {
  // display() follows this box without a null check, so an empty one must not get in.
  core::check_invariant(inner != nullptr, "propertyNames error without its inner error");
  return {ErrorCode::PropertyNames, Payload(std::move(inner))};
}
ValidationErrorKind ValidationErrorKind::required(json::Value name) {
  return {ErrorCode::Required, Payload(std::in_place_type<json::Value>, std::move(name))};
}
ValidationErrorKind ValidationErrorKind::type(ExpectedTypes expected) {
  core::check_invariant((expected.multiple.bits() & 0x80) == 0, "type set with bit 7");
  return {ErrorCode::Type, Payload(expected)};
}
ValidationErrorKind ValidationErrorKind::unevaluated_items(std::vector<std::string> items) {
  return {ErrorCode::UnevaluatedItems, Payload(std::move(items))};
}
ValidationErrorKind ValidationErrorKind::unevaluated_properties(std::vector<std::string> names) {
  return {ErrorCode::UnevaluatedProperties, Payload(std::move(names))};
}
ValidationErrorKind ValidationErrorKind::unique_items() {
  return {ErrorCode::UniqueItems, Payload()};
}

std::uint8_t ValidationErrorKind::code() const noexcept {
  // A reference payload outranks code_, which referencing() fills with AdditionalItems just to
  // have a value. Reading code_ first would report a reference error as an additionalItems
  // failure.
  if (const auto* reference = std::get_if<referencing::ReferenceError>(&payload_)) {
    return reference->code();
  }
  return static_cast<std::uint8_t>(code_);
}

std::string_view ValidationErrorKind::output_keyword() const noexcept {
  if (is_referencing()) return "$ref";
  switch (code_) {
    case ErrorCode::AdditionalItems: return "additionalItems";
    case ErrorCode::AdditionalProperties: return "additionalProperties";
    case ErrorCode::AnyOf: return "anyOf";
    // PatternError, PatternEvaluationFailed and Pattern all give pattern, and both oneOf codes
    // give oneOf, so a keyword cannot be turned back into a code.
    case ErrorCode::PatternError: return "pattern";
    case ErrorCode::PatternEvaluationFailed: return "pattern";
    case ErrorCode::Const: return "const";
    case ErrorCode::Contains: return "contains";
    case ErrorCode::ContentEncoding: return "contentEncoding";
    case ErrorCode::ContentMediaType: return "contentMediaType";
    // A view into this kind's own payload, unlike the literals around it, so it is valid only
    // while the kind lives unchanged. error_to_output_entry copies it into a string.
    case ErrorCode::Custom: return std::get<CustomErrorPayload>(payload_).keyword;
    case ErrorCode::Enum: return "enum";
    case ErrorCode::ExclusiveMaximum: return "exclusiveMaximum";
    case ErrorCode::ExclusiveMinimum: return "exclusiveMinimum";
    case ErrorCode::FalseSchema: return "falseSchema";
    case ErrorCode::Format: return "format";
    case ErrorCode::ContentNotUtf8: return "contentEncoding";
    case ErrorCode::MaxItems: return "maxItems";
    case ErrorCode::Maximum: return "maximum";
    case ErrorCode::MaxLength: return "maxLength";
    case ErrorCode::MaxProperties: return "maxProperties";
    case ErrorCode::MinItems: return "minItems";
    case ErrorCode::Minimum: return "minimum";
    case ErrorCode::MinLength: return "minLength";
    case ErrorCode::MinProperties: return "minProperties";
    case ErrorCode::MultipleOf: return "multipleOf";
    case ErrorCode::Not: return "not";
    case ErrorCode::OneOfMultipleValid: return "oneOf";
    case ErrorCode::OneOfNotValid: return "oneOf";
    case ErrorCode::Pattern: return "pattern";
    case ErrorCode::PropertyNames: return "propertyNames";
    case ErrorCode::Required: return "required";
    case ErrorCode::Type: return "type";
    case ErrorCode::UnevaluatedItems: return "unevaluatedItems";
    case ErrorCode::UnevaluatedProperties: return "unevaluatedProperties";
    case ErrorCode::UniqueItems: return "uniqueItems";
  }
  return "";
}

// ---- the error record ----

ValidationError::ValidationError(ValidationErrorKind kind, ErrorInstance instance,
                                 Location instance_location, Location keyword_location,
                                 ErrorEvaluationPath evaluation_path)
    : kind_(std::move(kind)),
      instance_(std::move(instance)),
      instance_location_(std::move(instance_location)),
      keyword_location_(std::move(keyword_location)),
      path_(std::move(evaluation_path)) {}

namespace {

// Moves the errors nested directly in `kind` to `out`.
void take_nested(ValidationErrorKind& kind, std::vector<BoxedError>& out) {
  // Leaves null boxes behind in the kind, so its owner can then be destroyed without reaching its
  // former children.
  if (auto* branches = std::get_if<SubschemaErrors>(&kind.payload())) {
    for (ErrorList& list : *branches) {
      for (BoxedError& error : list) {
        if (error) out.push_back(std::move(error));
      }
    }
  } else if (auto* inner = std::get_if<BoxedError>(&kind.payload())) {
    if (*inner) out.push_back(std::move(*inner));
  }
}

bool has_nested(const ValidationErrorKind& kind) noexcept {
  // Only looks whether there are branch lists, not whether they hold errors. True can thus come
  // back with nothing to take, and the destructor's loop then ends at once.
  if (const auto* branches = std::get_if<SubschemaErrors>(&kind.payload())) return !branches->empty();
  if (const auto* inner = std::get_if<BoxedError>(&kind.payload())) return *inner != nullptr;
  return false;
}

}  // namespace

ValidationError::~ValidationError() {
  // A tree as deep as a chain of subschemas is taken apart one error at a time, so that dropping
  // it never takes a stack frame per level.
  if (!has_nested(kind_)) return;
  std::vector<BoxedError> pending;
  take_nested(kind_, pending);
  while (!pending.empty()) {
    BoxedError next = std::move(pending.back());
    pending.pop_back();
    // Taking the children out before next goes out of scope is what keeps the stack flat: next is
    // destroyed with null boxes only, so its own destructor finds nothing to take. For a chain A >
    // B > C, A takes B, then C out of B, and B dies childless before C is handled.
    take_nested(next->kind_, pending);
  }
}

const json::Value& ValidationError::instance() const {
  // The borrowed value belongs to the caller and must still be alive here; settle() does not
  // change that, into_owned_error does.
  if (const auto* borrowed = std::get_if<const json::Value*>(&instance_)) return **borrowed;
  if (const auto* owned = std::get_if<json::Value>(&instance_)) return *owned;
  auto& deferred = std::get<DeferredInstance>(instance_);
  // Produced on the first request and kept, so later calls return the same value. This writes from
  // a const method without a lock, so two threads must not make the first call at the same time.
  if (!deferred.value) deferred.value = deferred.produce();
  return *deferred.value;
}

Location ValidationError::evaluation_path() const {
  // No stored path means that it equals the keyword location; make_error leaves it so when it is
  // given no path.
  if (std::holds_alternative<std::monostate>(path_)) return keyword_location_;
  if (const auto* settled = std::get_if<Location>(&path_)) return *settled;
  const auto& deferred = std::get<DeferredErrorPath>(path_);
  return deferred.joined.get_or_init(
      [&] { return concat_location(deferred.path, deferred.relative.text()); });
}

void ValidationError::settle() {
  // evaluation_path() returns by value, so the result no longer depends on the deferred parts that
  // this assignment destroys. A second settle() finds a plain Location and stores the same path
  // again.
  path_ = evaluation_path();
  if (auto* deferred = std::get_if<DeferredInstance>(&instance_)) {
    // Moved to a local first, because assigning instance_ destroys the deferred object the value
    // comes from. A value already produced is used instead of calling produce() again. A borrowed
    // instance stays borrowed.
    json::Value produced = deferred->value ? std::move(*deferred->value) : deferred->produce();
    instance_ = std::move(produced);
  }
}

namespace {

// The message of `kind` about the value `value_of()` gives; the value is asked for only by the kinds
// whose message shows it, so a deferred instance stays unproduced otherwise.
template <class ValueOf>
void write_message(const ValidationErrorKind& kind, const ValueOf& value_of, std::string& out,
                   bool alternate) {
  // Taken out before the switch, as kind.code() would give the reference error's own code, and no
  // case below reads such a payload.
  if (const auto* reference = std::get_if<referencing::ReferenceError>(&kind.payload())) {
    referencing::display_reference_error(*reference, out);
    return;
  }
  // The iterator refers to the string and not to a position in it, so formatting through sink and
  // calls of out.append can alternate freely.
  auto sink = std::back_inserter(out);
  const auto instance = [&] { append_value(out, value_of(), alternate); };
  const auto value_payload = [&] { append_value(out, payload_as<json::Value>(kind), alternate); };
  const auto count = [&] { return payload_as<std::uint64_t>(kind); };
  const auto text = [&]() -> const std::string& { return payload_as<std::string>(kind); };

  switch (static_cast<ErrorCode>(kind.code())) {
    case ErrorCode::AdditionalItems: {
      const json::Array* items = value_of().if_array();
      core::check_invariant(items != nullptr, "additionalItems error on a non-array");
      const std::uint64_t allowed = count();
      out.append("Additional items are not allowed (");
      // With 2 allowed, [1, 2, 3, 4] lists "3, 4 were unexpected)" and [1, 2, 3] lists "3 was
      // unexpected)".
      for (std::size_t i = allowed; i < items->size(); ++i) {
        if (i > allowed) out.append(", ");
        append_value(out, (*items)[i], alternate);
      }
      // Sizes are compared before they are subtracted, so the unsigned difference cannot wrap; an
      // array with no extra items gets the plural.
      out.append(items->size() > allowed && items->size() - allowed == 1 ? " was unexpected)"
                                                                         : " were unexpected)");
      return;
    }
    case ErrorCode::AdditionalProperties:
      out.append("Additional properties are not allowed (");
      append_quoted_names(out, payload_as<std::vector<std::string>>(kind));
      return;
    case ErrorCode::AnyOf:
      instance();
      out.append(" is not valid under any of the schemas listed in the 'anyOf' keyword");
      return;
    case ErrorCode::PatternError:
      regex::append_engine_error(out, payload_as<regex::PatternEngineError>(kind));
      return;
    case ErrorCode::PatternEvaluationFailed:
      out.append(text());
      return;
    case ErrorCode::Const:
      value_payload();
      out.append(" was expected");
      return;
    case ErrorCode::Contains:
      out.append("None of ");
      instance();
      out.append(" are valid under the given schema");
      return;
    case ErrorCode::ContentEncoding:
      instance();
      fmt::format_to(sink, " is not compliant with \"{}\" content encoding", text());
      return;
    case ErrorCode::ContentMediaType:
      instance();
      fmt::format_to(sink, " is not compliant with \"{}\" media type", text());
      return;
    case ErrorCode::Custom:
      out.append(payload_as<CustomErrorPayload>(kind).message);
      return;
    case ErrorCode::Enum:
      instance();
      out.append(" is not one of ");
      append_enum_options(out, payload_as<json::Value>(kind), alternate);
      return;
    case ErrorCode::ExclusiveMaximum:
      instance();
      out.append(" is greater than or equal to the maximum of ");
      value_payload();
      return;
    case ErrorCode::ExclusiveMinimum:
      instance();
      out.append(" is less than or equal to the minimum of ");
      value_payload();
      return;
    case ErrorCode::FalseSchema:
      out.append("False schema does not allow ");
      instance();
      return;
    case ErrorCode::Format:
      instance();
      fmt::format_to(sink, " is not a \"{}\"", text());
      return;
    case ErrorCode::ContentNotUtf8: {
      const auto& utf8 = payload_as<Utf8ErrorPayload>(kind);
      // No length means that the input ended inside a sequence that could still have been
      // completed. With a valid prefix of 3 bytes and a length of 2 the text is "invalid utf-8
      // sequence of 2 bytes from index 3"; the word bytes stays plural for 1 as well.
      if (utf8.sequence_length) {
        fmt::format_to(sink, "invalid utf-8 sequence of {} bytes from index {}",
                       *utf8.sequence_length, utf8.valid_prefix);
      } else {
        fmt::format_to(sink, "incomplete utf-8 byte sequence from index {}", utf8.valid_prefix);
      }
      return;
    }
    case ErrorCode::MaxItems:
      instance();
      fmt::format_to(sink, " has more than {} item{}", count(), plural_s(count()));
      return;
    case ErrorCode::Maximum:
      instance();
      out.append(" is greater than the maximum of ");
      value_payload();
      return;
    case ErrorCode::MaxLength:
      instance();
      fmt::format_to(sink, " is longer than {} character{}", count(), plural_s(count()));
      return;
    case ErrorCode::MaxProperties:
      instance();
      fmt::format_to(sink, " has more than {} propert{}", count(), plural_y(count()));
      return;
    case ErrorCode::MinItems:
      instance();
      fmt::format_to(sink, " has less than {} item{}", count(), plural_s(count()));
      return;
    case ErrorCode::Minimum:
      instance();
      out.append(" is less than the minimum of ");
      value_payload();
      return;
    case ErrorCode::MinLength:
      instance();
      fmt::format_to(sink, " is shorter than {} character{}", count(), plural_s(count()));
      return;
    case ErrorCode::MinProperties:
      instance();
      fmt::format_to(sink, " has less than {} propert{}", count(), plural_y(count()));
      return;
    case ErrorCode::MultipleOf:
      instance();
      out.append(" is not a multiple of ");
      value_payload();
      return;
    case ErrorCode::Not:
      // Payload first, instance second, the other way round from the limit messages: the string
      // "a" under a not of {"type":"string"} reads {"type":"string"} is not allowed for "a".
      value_payload();
      out.append(" is not allowed for ");
      instance();
      return;
    case ErrorCode::OneOfMultipleValid:
      instance();
      out.append(" is valid under more than one of the schemas listed in the 'oneOf' keyword");
      return;
    case ErrorCode::OneOfNotValid:
      instance();
      out.append(" is not valid under any of the schemas listed in the 'oneOf' keyword");
      return;
    case ErrorCode::Pattern:
      instance();
      fmt::format_to(sink, " does not match \"{}\"", text());
      return;
    case ErrorCode::PropertyNames:
      return;  // unwrapped above
    case ErrorCode::Required:
      value_payload();
      out.append(" is a required property");
      return;
    case ErrorCode::Type: {
      const auto& expected = payload_as<ExpectedTypes>(kind);
      instance();
      if (expected.variant == ExpectedTypes::Variant::Single) {
        fmt::format_to(sink, " is not of type \"{}\"", numbers::json_type_name(expected.single));
        return;
      }
      out.append(" is not of types ");
      // A copy, because next_json_type has to take each type out of the set for the loop to end,
      // and the kind is const.
      numbers::JsonTypeSet set = expected.multiple;
      bool first = true;
      while (const auto type = numbers::next_json_type(set)) {
        if (!first) out.append(", ");
        first = false;
        fmt::format_to(sink, "\"{}\"", numbers::json_type_name(*type));
      }
      return;
    }
    case ErrorCode::UnevaluatedItems:
      out.append("Unevaluated items are not allowed (");
      append_quoted_names(out, payload_as<std::vector<std::string>>(kind));
      return;
    case ErrorCode::UnevaluatedProperties:
      out.append("Unevaluated properties are not allowed (");
      append_quoted_names(out, payload_as<std::vector<std::string>>(kind));
      return;
    case ErrorCode::UniqueItems:
      instance();
      out.append(" has non-unique elements");
      return;
  }
}

}  // namespace

void ValidationError::display(std::string& out, bool alternate) const {
  // propertyNames shows its innermost non-propertyNames error.
  const ValidationError* shown = this;
  // Only a propertyNames kind holds a BoxedError, so the loop goes down through nested ones and
  // stops at the first error of another kind. Both the text and the instance then come from that
  // error: a name "ab" that breaks a minLength of 3 reads "ab" is shorter than 3 characters.
  while (const auto* inner = std::get_if<BoxedError>(&shown->kind_.payload())) {
    shown = inner->get();
  }
  write_message(
      shown->kind_, [shown]() -> const json::Value& { return shown->instance(); }, out, alternate);
}

void display_error_kind(const ValidationErrorKind& kind, const json::Value& value, std::string& out,
                        bool alternate) {
  // Serves callers that have a kind and a value but no ValidationError, such as CompileError. The
  // kind is used as it is, without the step down through propertyNames that display() makes.
  write_message(kind, [&value]() -> const json::Value& { return value; }, out, alternate);
}

std::string ValidationError::message(bool alternate) const {
  std::string out;
  display_validation_error(*this, out, alternate);
  return out;
}

void display_validation_error(const ValidationError& error, std::string& out, bool alternate) {
  error.display(out, alternate);
}

OutputEntry error_to_output_entry(const ValidationError& error) {
  // The keyword is the outer error's and the message may be an inner one's: a propertyNames
  // failure is listed under propertyNames with the text of the error inside it.
  return {std::string(error.kind().output_keyword()), error.message()};
}

std::vector<OutputEntry> errors_to_output_entries(const ErrorList& errors) {
  std::vector<OutputEntry> entries;
  if (errors.empty()) return entries;
  entries.reserve(errors.size());
  for (const BoxedError& error : errors) entries.push_back(error_to_output_entry(*error));
  return entries;
}

void set_absolute_location(ValidationError& error, AbsoluteLocation uri) {
  // The first location set stays: a later call changes nothing, and neither does a null uri.
  if (!error.absolute_ && uri) error.absolute_ = std::move(uri);
}

BoxedError finalize_error_paths(BoxedError error) {
  // Nested errors are settled too, in place, and the same box goes back. Instances that are
  // borrowed remain so, and the validated value must go on living; into_owned_error is the call
  // that ends this.
  walk_error_tree(*error, [](ValidationError& current) { current.settle(); });
  return error;
}

namespace {

// For each address of `wanted` that lies inside `original` (itself included), the value at the
// same place in `copy`, a copy of `original`. One walk over `original`, with an explicit stack.
void find_copied_places(const json::Value& original, const json::Value& copy,
                        std::unordered_map<const json::Value*, const json::Value*>& wanted) {
  // Counts the addresses still to be found, so the walk can stop early. It starts at the full
  // size, which requires that every entry comes in with a null value. An address outside original
  // is not met, keeps its null and makes the walk run to the end.
  std::size_t left = wanted.size();
  std::vector<std::pair<const json::Value*, const json::Value*>> pending{{&original, &copy}};
  while (!pending.empty() && left > 0) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    if (const auto found = wanted.find(from); found != wanted.end() && found->second == nullptr) {
      found->second = to;
      --left;
    }
    if (const json::Array* elements = from->if_array()) {
      const json::Array& copied = to->as_array();
      for (std::size_t i = 0; i < elements->size(); ++i) pending.emplace_back(&(*elements)[i], &copied[i]);
    } else if (const json::Object* members = from->if_object()) {
      const json::Object& copied = to->as_object();
      // Members are paired by position and not by name, which needs the copy to keep their number
      // and order.
      auto at = copied.begin();
      for (const json::Member& member : *members) {
        pending.emplace_back(&member.value, &at->value);
        ++at;
      }
    }
  }
}

}  // namespace

BoxedError into_owned_error(BoxedError error) {
  std::vector<ValidationError*> borrowing;
  walk_error_tree(*error, [&](ValidationError& current) {
    // Settling first turns deferred instances into owned ones, so the test below finds just the
    // errors that point into a value held elsewhere.
    current.settle();
    if (std::holds_alternative<const json::Value*>(current.instance_)) borrowing.push_back(&current);
  });
  if (borrowing.empty()) return error;
  // Nested errors (the branches of an anyOf down a chain of subschemas) mostly borrow values inside
  // the outermost error's instance: that one is copied once, and each of them holds its place in
  // the copy by reference, instead of a copy of its own (which would copy a chain n deep n times).
  const json::Value* outer = borrowing.front() == error.get()
                                 ? std::get<const json::Value*>(error->instance_)
                                 : nullptr;
  std::unordered_map<const json::Value*, const json::Value*> places;
  json::ValueRef shared;
  // The shared copy pays off only with several borrowers and a container. A lone error or a scalar
  // is copied directly in the last loop, with places left empty.
  if (outer != nullptr && borrowing.size() > 1 && (outer->is_array() || outer->is_object())) {
    for (const ValidationError* current : borrowing) {
      // Errors about the same value share one entry, as emplace ignores a repeated key. An anyOf
      // whose two branches fail on the anyOf's own instance gives three borrowers but one place.
      places.emplace(std::get<const json::Value*>(current->instance_), nullptr);
    }
    shared = json::make_shared_value(*outer);
    // For an instance {"a":[1]} with one error about the whole and one about a, this maps the
    // object to the root of the copy and the array to the copied array; the walk then stops
    // without looking at the 1.
    find_copied_places(*outer, shared->value(), places);
  }
  for (ValidationError* current : borrowing) {
    const json::Value* borrowed = std::get<const json::Value*>(current->instance_);
    const auto place = places.find(borrowed);
    if (place != places.end() && place->second != nullptr) {
      current->instance_ = json::Value::share_subtree(*shared, *place->second);
    } else {
      // Reached for values outside the outermost instance and when no shared copy was made. The
      // value is copied while the error still holds the pointer, then replaces it.
      json::Value copy = *borrowed;
      current->instance_ = std::move(copy);
    }
  }
  return error;
}

void prefix_instance_locations(ValidationError& error, const Location& prefix) {
  if (prefix.empty()) return;
  // Nested errors store their instance locations in full and not relative to their parent, so each
  // one gets the prefix, not only the root. Keyword locations and evaluation paths describe the
  // schema side and stay as they are.
  walk_error_tree(error, [&](ValidationError& current) {
    current.instance_location_ = concat_location(prefix, current.instance_location_.text());
  });
}

// ---- constructors ----

BoxedError make_error(ValidationErrorKind kind, const Location& keyword_location,
                      const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, const AbsoluteLocation& absolute) {
  // Stays empty when path is null, which evaluation_path() reads as the keyword location.
  ErrorEvaluationPath evaluation_path;
  if (path != nullptr) {
    DeferredEvaluationPath deferred = build_evaluation_path(*path, keyword_location);
    // Keeps the two parts and an empty cache; joining them waits until evaluation_path() is
    // called, so an error whose path is not asked for skips that work.
    evaluation_path.emplace<DeferredErrorPath>(
        DeferredErrorPath{std::move(deferred.path), std::move(deferred.relative), {}});
  }
  // Passes the address of instance, so the error borrows it and the caller must keep it alive
  // until into_owned_error or the error's end. The location is made a real Location here, since
  // the error has no place for the lazy form.
  auto error = std::make_unique<ValidationError>(std::move(kind), &instance,
                                                 materialize_location(location), keyword_location,
                                                 std::move(evaluation_path));
  set_absolute_location(*error, absolute);
  return error;
}

BoxedError false_schema_error(const Location& keyword_location, const json::Value& instance,
                              const LazyLocation& location, const EvaluationPathNode* path,
                              const AbsoluteLocation& absolute) {
  return make_error(ValidationErrorKind::false_schema(), keyword_location, instance, location, path,
                    absolute);
}

BoxedError contains_error(const Location& keyword_location, const json::Value& instance,
                          const LazyLocation& location, const EvaluationPathNode* path,
                          const AbsoluteLocation& absolute) {
  return make_error(ValidationErrorKind::contains(), keyword_location, instance, location, path,
                    absolute);
}

BoxedError required_error(const Location& keyword_location, const json::Value& instance,
                          const LazyLocation& location, const EvaluationPathNode* path,
                          std::string_view name, const AbsoluteLocation& absolute) {
  // The name is copied into a JSON string, so the error does not depend on the caller's view, and
  // the message shows it with JSON quotes: "id" is a required property.
  return make_error(ValidationErrorKind::required(json::Value::string(std::string(name))),
                    keyword_location, instance, location, path, absolute);
}

BoxedError format_error(const Location& keyword_location, ErrorEvaluationPath evaluation_path,
                        Location instance_location, const json::Value& instance,
                        std::string_view format_name) {
  // Takes a ready evaluation path and instance location where make_error builds them, and sets no
  // absolute location; a default-constructed path again stands for the keyword location. The
  // instance is borrowed here too.
  return std::make_unique<ValidationError>(ValidationErrorKind::format(std::string(format_name)),
                                           &instance, std::move(instance_location),
                                           keyword_location, std::move(evaluation_path));
}

}  // namespace kestrova::validator
