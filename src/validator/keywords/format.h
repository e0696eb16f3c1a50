// Compilation of the "format" keyword: whether it asserts, and what its name stands for (a
// registered format, a built-in format of the draft, or an unrecognised name that is skipped or
// refused).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.h"
#include "json/value.h"
#include "validator/node/error.h"
#include "validator/formats/builtin_format.h"
#include "validator/formats/email.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/location.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::formats {

using FormatCompileResult = core::Result<BoxedValidator, BoxedCompileError>;  // null box: no validator

using RegisteredFormats = std::unordered_map<std::string, core::Ref<const FormatChecker>>;

// Everything the "format" compile reads from its compile context and the build's configuration.
// The keyword table's "format" row fills it from the compile context, so that the format compile
// (and its tests) need no compiler around them.
struct FormatCompileSettings {
  Location location;  // the schema object holding "format"
  referencing::Draft draft = referencing::Draft::Draft202012;
  bool format_assertion_vocabulary = false;  // 2020-12 format-assertion
  bool format_vocabulary = false;            // 2019-09 format
  std::optional<bool> assert_formats;        // unset: decided by vocabularies and draft
  bool skip_unknown_formats = true;
  const RegisteredFormats* registered_formats = nullptr;  // not owned; may be null
  std::optional<EmailCheckOptions> email_check_options;
};

[[nodiscard]] FormatCompileResult compile_format(const FormatCompileSettings& settings,
                                                 const json::Value& value);

// Whether "format" asserts under the settings.
[[nodiscard]] bool format_asserts(const FormatCompileSettings& settings) noexcept;
// Whether an unrecognised name is skipped (never when a format vocabulary is enabled).
[[nodiscard]] bool ignores_unknown_formats(const FormatCompileSettings& settings) noexcept;
// Whether the vocabularies make "format" an assertion; chooses the unknown-name message.
[[nodiscard]] bool meta_schema_asserts_formats(const FormatCompileSettings& settings) noexcept;

// The compile error for a format name nothing checks.
[[nodiscard]] BoxedCompileError unknown_format_error(const Location& keyword_location,
                                                     const json::Value& value, std::string message);

// The validator of a built-in format at the settings' location joined with "format", from the
// format's own compile function below. The e-mail formats take the settings' e-mail options.
[[nodiscard]] BoxedValidator compile_builtin_format(BuiltinFormat format, const FormatCompileSettings& settings);

[[nodiscard]] BoxedValidator compile_format_date(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_date_time(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_duration(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_email(const FormatCompileSettings& settings);
[[nodiscard]] BoxedValidator compile_format_hostname(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_hostname_draft4(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_idn_email(const FormatCompileSettings& settings);
[[nodiscard]] BoxedValidator compile_format_idn_hostname(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_ipv4(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_ipv6(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_iri(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_iri_reference(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_json_pointer(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_regex(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_relative_json_pointer(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_time(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_uri(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_uri_reference(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_uri_template(const Location& context_location);
[[nodiscard]] BoxedValidator compile_format_uuid(const Location& context_location);

}  // namespace kestrova::validator::formats
