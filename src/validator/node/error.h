// ValidationError: the one record every keyword validator returns from `validate`, pushes from
// `iter_errors` and turns into evaluation output. Compile failures have a record of their own
// (CompileError, compile_error.h) that shares the kinds and their messages.
//
// An error usually borrows the caller's instance and keeps the parts of its evaluation path apart
// until somebody asks. `finalize_error_paths` settles the path; `into_owned_error` additionally
// copies every borrowed instance, nested branch errors included, so that the error may outlive the
// instance it was built from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "validator/node/absolute_location.h"
#include "validator/node/location.h"
#include "validator/numbers/json_type.h"
#include "validator/referencing/reference_error.h"
#include "validator/regex/engine_error.h"

namespace kestrova::validator {

class ValidationError;
using BoxedError = std::unique_ptr<ValidationError>;
using ErrorList = std::vector<BoxedError>;
// Per subschema, in order, the errors that subschema produced (anyOf, oneOf).
using SubschemaErrors = std::vector<ErrorList>;

// Codes 0-8 are the nine kinds of reference-resolution error, carried as `Referencing`.
enum class ErrorCode : std::uint8_t {
  AdditionalItems = 9,
  AdditionalProperties = 10,
  AnyOf = 11,
  PatternError = 12,
  PatternEvaluationFailed = 13,
  Const = 14,
  Contains = 15,
  ContentEncoding = 16,
  ContentMediaType = 17,
  Custom = 18,
  Enum = 19,
  ExclusiveMaximum = 20,
  ExclusiveMinimum = 21,
  FalseSchema = 22,
  Format = 23,
  ContentNotUtf8 = 24,
  MaxItems = 25,
  Maximum = 26,
  MaxLength = 27,
  MaxProperties = 28,
  MinItems = 29,
  Minimum = 30,
  MinLength = 31,
  MinProperties = 32,
  MultipleOf = 33,
  Not = 34,
  OneOfMultipleValid = 35,
  OneOfNotValid = 36,
  Pattern = 37,
  PropertyNames = 38,
  Required = 39,
  Type = 40,
  UnevaluatedItems = 41,
  UnevaluatedProperties = 42,
  UniqueItems = 43,
};

// The payload of a `type` error: one type, or a set of them.
struct ExpectedTypes {
  enum class Variant : std::uint8_t { Single = 0, Multiple = 1 };

  Variant variant = Variant::Single;
  numbers::JsonType single = numbers::JsonType::Null;
  numbers::JsonTypeSet multiple;

  [[nodiscard]] static ExpectedTypes one(numbers::JsonType type) noexcept {
    return {Variant::Single, type, {}};
  }
  [[nodiscard]] static ExpectedTypes several(numbers::JsonTypeSet set) noexcept {
    return {Variant::Multiple, numbers::JsonType::Null, set};
  }
  friend bool operator==(const ExpectedTypes&, const ExpectedTypes&) = default;
};

struct CustomErrorPayload {
  std::string keyword;  // may be empty
  std::string message;
};

struct Utf8ErrorPayload {
  std::string bytes;                            // the decoded bytes
  std::uint64_t valid_prefix = 0;               // length of their valid UTF-8 prefix
  std::optional<std::uint8_t> sequence_length;  // length of the bad sequence, when known
};

class ValidationErrorKind {
 public:
  using Payload = std::variant<std::monostate, std::uint64_t, std::string, json::Value,
                               std::vector<std::string>, SubschemaErrors, CustomErrorPayload,
                               Utf8ErrorPayload, ExpectedTypes, BoxedError,
                               regex::PatternEngineError, referencing::ReferenceError>;

  [[nodiscard]] static ValidationErrorKind referencing(referencing::ReferenceError error);
  [[nodiscard]] static ValidationErrorKind additional_items(std::uint64_t allowed);
  [[nodiscard]] static ValidationErrorKind additional_properties(std::vector<std::string> names);
  [[nodiscard]] static ValidationErrorKind any_of(SubschemaErrors branches);
  [[nodiscard]] static ValidationErrorKind pattern_error(regex::PatternEngineError error);
  [[nodiscard]] static ValidationErrorKind pattern_evaluation_failed(std::string message);
  [[nodiscard]] static ValidationErrorKind constant(json::Value expected);
  [[nodiscard]] static ValidationErrorKind contains();
  [[nodiscard]] static ValidationErrorKind content_encoding(std::string encoding);
  [[nodiscard]] static ValidationErrorKind content_media_type(std::string media_type);
  [[nodiscard]] static ValidationErrorKind custom(std::string keyword, std::string message);
  // `options` is always a JSON array.
  [[nodiscard]] static ValidationErrorKind enumeration(json::Value options);
  [[nodiscard]] static ValidationErrorKind exclusive_maximum(json::Value limit);
  [[nodiscard]] static ValidationErrorKind exclusive_minimum(json::Value limit);
  [[nodiscard]] static ValidationErrorKind false_schema();
  [[nodiscard]] static ValidationErrorKind format(std::string format_name);
  [[nodiscard]] static ValidationErrorKind content_not_utf8(Utf8ErrorPayload payload);
  [[nodiscard]] static ValidationErrorKind max_items(std::uint64_t limit);
  [[nodiscard]] static ValidationErrorKind maximum(json::Value limit);
  [[nodiscard]] static ValidationErrorKind max_length(std::uint64_t limit);
  [[nodiscard]] static ValidationErrorKind max_properties(std::uint64_t limit);
  [[nodiscard]] static ValidationErrorKind min_items(std::uint64_t limit);
  [[nodiscard]] static ValidationErrorKind minimum(json::Value limit);
  [[nodiscard]] static ValidationErrorKind min_length(std::uint64_t limit);
  [[nodiscard]] static ValidationErrorKind min_properties(std::uint64_t limit);
  [[nodiscard]] static ValidationErrorKind multiple_of(json::Value divisor);
  [[nodiscard]] static ValidationErrorKind negation(json::Value schema);
  [[nodiscard]] static ValidationErrorKind one_of_multiple_valid(SubschemaErrors branches);
  [[nodiscard]] static ValidationErrorKind one_of_not_valid(SubschemaErrors branches);
  [[nodiscard]] static ValidationErrorKind pattern(std::string pattern);
  [[nodiscard]] static ValidationErrorKind property_names(BoxedError inner);
  // The missing name as a JSON string.
  [[nodiscard]] static ValidationErrorKind required(json::Value name);
  [[nodiscard]] static ValidationErrorKind type(ExpectedTypes expected);
  [[nodiscard]] static ValidationErrorKind unevaluated_items(std::vector<std::string> items);
  [[nodiscard]] static ValidationErrorKind unevaluated_properties(std::vector<std::string> names);
  [[nodiscard]] static ValidationErrorKind unique_items();

  // 0-8 for reference errors (the variant), else the kind's code.
  [[nodiscard]] std::uint8_t code() const noexcept;
  [[nodiscard]] bool is_referencing() const noexcept {
    return std::holds_alternative<referencing::ReferenceError>(payload_);
  }
  // The keyword evaluation output names ("$ref" for reference errors, the stored keyword for
  // `Custom`).
  [[nodiscard]] std::string_view output_keyword() const noexcept;

  [[nodiscard]] const Payload& payload() const noexcept { return payload_; }
  [[nodiscard]] Payload& payload() noexcept { return payload_; }

 private:
  // Defined out of line: the payload's move needs ValidationError complete.
  ValidationErrorKind(ErrorCode code, Payload payload) noexcept;
  ErrorCode code_;
  Payload payload_;
};

// The evaluation path of an error: none (the keyword location stands for it), settled, or deferred
// until somebody asks.
struct DeferredErrorPath {
  Location path;
  Location relative;
  OnceLocation joined;
};
using ErrorEvaluationPath = std::variant<std::monostate, Location, DeferredErrorPath>;

// A value produced on first use by a stored producer.
struct DeferredInstance {
  std::function<json::Value()> produce;
  std::optional<json::Value> value;
};
using ErrorInstance = std::variant<const json::Value*, json::Value, DeferredInstance>;

class ValidationError {
 public:
  ValidationError(ValidationErrorKind kind, ErrorInstance instance, Location instance_location,
                  Location keyword_location, ErrorEvaluationPath evaluation_path = {});
  ValidationError(const ValidationError&) = delete;
  ValidationError& operator=(const ValidationError&) = delete;
  // Takes nested errors apart without recursion.
  ~ValidationError();

  [[nodiscard]] const ValidationErrorKind& kind() const noexcept { return kind_; }
  [[nodiscard]] ValidationErrorKind& kind() noexcept { return kind_; }
  [[nodiscard]] const json::Value& instance() const;
  [[nodiscard]] bool owns_instance() const noexcept {
    return !std::holds_alternative<const json::Value*>(instance_);
  }
  [[nodiscard]] const Location& instance_location() const noexcept { return instance_location_; }
  [[nodiscard]] const Location& keyword_location() const noexcept { return keyword_location_; }
  [[nodiscard]] const AbsoluteLocation& absolute_keyword_location() const noexcept {
    return absolute_;
  }
  [[nodiscard]] const ErrorEvaluationPath& raw_evaluation_path() const noexcept { return path_; }
  // The evaluation path as one Location, whatever form it is kept in.
  [[nodiscard]] Location evaluation_path() const;

  // Writes the message. `alternate` indents the JSON values in it by two spaces per level.
  void display(std::string& out, bool alternate = false) const;
  [[nodiscard]] std::string message(bool alternate = false) const;

 private:
  friend void set_absolute_location(ValidationError& error, AbsoluteLocation uri);
  friend BoxedError finalize_error_paths(BoxedError error);
  friend BoxedError into_owned_error(BoxedError error);
  friend void prefix_instance_locations(ValidationError& error, const Location& prefix);
  void settle();

  ValidationErrorKind kind_;
  mutable ErrorInstance instance_;
  Location instance_location_;
  Location keyword_location_;
  ErrorEvaluationPath path_;
  AbsoluteLocation absolute_;
};

// The error as evaluation output shows it.
struct OutputEntry {
  std::string keyword;
  std::string message;

  friend bool operator==(const OutputEntry&, const OutputEntry&) = default;
};

void display_validation_error(const ValidationError& error, std::string& out,
                              bool alternate = false);
// The message of `kind` about `value`, as ValidationError::display writes it for an error whose
// instance is `value`.
void display_error_kind(const ValidationErrorKind& kind, const json::Value& value, std::string& out,
                        bool alternate = false);
[[nodiscard]] OutputEntry error_to_output_entry(const ValidationError& error);
[[nodiscard]] std::vector<OutputEntry> errors_to_output_entries(const ErrorList& errors);

// Stores `uri` unless the error already has one: the innermost known location stays.
void set_absolute_location(ValidationError& error, AbsoluteLocation uri);
// The evaluation path settled into one Location and a deferred instance produced; a borrowed
// instance stays borrowed.
[[nodiscard]] BoxedError finalize_error_paths(BoxedError error);
// As finalize_error_paths, and every borrowed instance (nested errors included) copied, so the
// error no longer refers to anything the caller owns.
[[nodiscard]] BoxedError into_owned_error(BoxedError error);
// Puts `prefix` before the instance location of the error and of every error nested in it (the
// branch lists of anyOf and oneOf errors included): for an error found in a value that stands at
// `prefix` inside a larger document.
void prefix_instance_locations(ValidationError& error, const Location& prefix);

// The common construction: keyword Location shared, evaluation path deferred when a crossing is
// given, instance location materialised, instance borrowed, `absolute` set when present.
[[nodiscard]] BoxedError make_error(ValidationErrorKind kind, const Location& keyword_location,
                                    const json::Value& instance, const LazyLocation& location,
                                    const EvaluationPathNode* path,
                                    const AbsoluteLocation& absolute = {});

[[nodiscard]] BoxedError false_schema_error(const Location& keyword_location,
                                            const json::Value& instance,
                                            const LazyLocation& location,
                                            const EvaluationPathNode* path,
                                            const AbsoluteLocation& absolute = {});
[[nodiscard]] BoxedError contains_error(const Location& keyword_location,
                                        const json::Value& instance, const LazyLocation& location,
                                        const EvaluationPathNode* path,
                                        const AbsoluteLocation& absolute = {});
[[nodiscard]] BoxedError required_error(const Location& keyword_location,
                                        const json::Value& instance, const LazyLocation& location,
                                        const EvaluationPathNode* path, std::string_view name,
                                        const AbsoluteLocation& absolute = {});
// Takes the instance Location and the evaluation path already built.
[[nodiscard]] BoxedError format_error(const Location& keyword_location,
                                      ErrorEvaluationPath evaluation_path,
                                      Location instance_location, const json::Value& instance,
                                      std::string_view format_name);

}  // namespace kestrova::validator
