// The "format" compile decides in a fixed order: a non-string value is refused wherever it stands;
// then whether format asserts (the configuration when it says so, else the format vocabularies,
// else drafts 4 to 7 assert and later drafts annotate); an annotating format gets the
// annotation-only validator whatever its name; an asserting one looks at registered formats first,
// then the draft's built-in formats, and an unrecognised name is skipped or refused.
#include "validator/keywords/format.h"

#include <fmt/format.h>

#include <memory>

#include "core/internal_error.h"
#include "validator/keywords/format_validators.h"

namespace kestrova::validator::formats {
namespace {

using referencing::Draft;

// Appends "format" to the location it is given, so callers pass the location of the enclosing
// schema and not that of the keyword.
[[nodiscard]] BoxedValidator builtin(BuiltinFormat format, const Location& context_location) {
  return std::make_unique<BuiltinFormatValidator>(format, join_location(context_location, "format"));
}

// The e-mail formats take the configuration's e-mail options.
[[nodiscard]] BoxedValidator email(BuiltinFormat format, const FormatCompileSettings& settings) {
  return std::make_unique<EmailFormatValidator>(format, join_location(settings.location, "format"),
                                                settings.email_check_options);
}

// Reports a "format" whose value is not a string as a type error at the keyword's own location,
// with string as the one expected type.
[[nodiscard]] BoxedCompileError format_type_error(const Location& keyword_location,
                                           const json::Value& value) {
  return make_compile_error(ValidationErrorKind::type(ExpectedTypes::one(numbers::JsonType::String)),
                            value, keyword_location);
}

}  // namespace

// Either vocabulary flag is enough. The answer is used twice: as the fallback when the
// configuration does not say whether formats assert, and to forbid skipping unknown names.
bool meta_schema_asserts_formats(const FormatCompileSettings& settings) noexcept {
  return settings.format_assertion_vocabulary || settings.format_vocabulary;
}

// The meta-schema wins over the configuration here: with either format vocabulary set,
// skip_unknown_formats has no effect and an unknown name is refused.
bool ignores_unknown_formats(const FormatCompileSettings& settings) noexcept {
  if (meta_schema_asserts_formats(settings)) return false;
  return settings.skip_unknown_formats;
}

bool format_asserts(const FormatCompileSettings& settings) noexcept {
  // An explicit setting decides in both directions. With assert_formats set to false, formats only
  // annotate even under a vocabulary that asserts them; with true, they assert in the later drafts
  // too.
  if (settings.assert_formats) return *settings.assert_formats;
  if (meta_schema_asserts_formats(settings)) return true;
  // Compares the enumerators' underlying values, so it relies on the drafts being declared in
  // chronological order. A draft added out of order would get the wrong default.
  return static_cast<std::uint8_t>(settings.draft) < static_cast<std::uint8_t>(Draft::Draft201909);
}

// Takes the keyword's full location, with "format" already appended, unlike the compile functions,
// which append it themselves.
BoxedCompileError unknown_format_error(const Location& keyword_location, const json::Value& value,
                                       std::string message) {
  return make_compile_error(ValidationErrorKind::custom(std::string(), std::move(message)), value,
                            keyword_location);
}

// The result has three outcomes: a validator, a compile error, or success with an empty pointer,
// which means the keyword adds no check. Callers must allow for the empty pointer.
FormatCompileResult compile_format(const FormatCompileSettings& settings,
                                   const json::Value& value) {
  const Location keyword_location = join_location(settings.location, "format");
  const std::string* name = value.if_string();
  if (name == nullptr) return core::fail(format_type_error(keyword_location, value));

  // Returning here means that an annotating format is never looked up, so an unknown name cannot
  // fail the compile in this mode.
  if (!format_asserts(settings)) {
    return BoxedValidator(
        std::make_unique<AnnotationOnlyValidator>(format_annotation(*name), keyword_location));
  }

  // Registered names are searched before the built-in ones, so registering "date" replaces the
  // built-in check of that name. The pointer may be null when no formats are registered.
  if (settings.registered_formats != nullptr && !settings.registered_formats->empty()) {
    const auto found = settings.registered_formats->find(*name);
    if (found != settings.registered_formats->end()) {
      return BoxedValidator(std::make_unique<RegisteredFormatValidator>(
          found->first, keyword_location, found->second));
    }
  }

  // The lookup takes the draft as well as the name, so a name the draft does not define falls
  // through to the handling of unknown formats even when another draft has it.
  if (const std::optional<BuiltinFormat> format = builtin_format_for_draft(settings.draft, *name)) {
    return compile_builtin_format(*format, settings);
  }

  if (ignores_unknown_formats(settings)) return BoxedValidator();
  // The two messages differ because the remedies do: under a meta-schema that asserts formats, the
  // setting for skipping unknown names would not help, so the first message does not suggest it.
  std::string message =
      meta_schema_asserts_formats(settings)
          ? fmt::format("Unknown format: '{}'. The meta-schema asserts formats, so unrecognized "
                        "ones cannot be ignored. Register a check for it or disable format "
                        "validation",
                        *name)
          : fmt::format("Unknown format: '{}'. Adjust configuration to ignore unrecognized formats",
                        *name);
  return core::fail(
      unknown_format_error(keyword_location, value, std::move(message)));
}

BoxedValidator compile_builtin_format(BuiltinFormat format, const FormatCompileSettings& settings) {
  const Location& at = settings.location;
  // The switch has no default, which lets the compiler warn when a new enumerator has no case. The
  // e-mail formats receive the whole settings, the others only the location.
  switch (format) {
    case BuiltinFormat::Date: return compile_format_date(at);
    case BuiltinFormat::DateTime: return compile_format_date_time(at);
    case BuiltinFormat::Duration: return compile_format_duration(at);
    case BuiltinFormat::Email: return compile_format_email(settings);
    case BuiltinFormat::Hostname: return compile_format_hostname(at);
    case BuiltinFormat::HostnameDraft4: return compile_format_hostname_draft4(at);
    case BuiltinFormat::IdnEmail: return compile_format_idn_email(settings);
    case BuiltinFormat::IdnHostname: return compile_format_idn_hostname(at);
    case BuiltinFormat::Ipv4: return compile_format_ipv4(at);
    case BuiltinFormat::Ipv6: return compile_format_ipv6(at);
    case BuiltinFormat::Iri: return compile_format_iri(at);
    case BuiltinFormat::IriReference: return compile_format_iri_reference(at);
    case BuiltinFormat::JsonPointer: return compile_format_json_pointer(at);
    case BuiltinFormat::Regex: return compile_format_regex(at);
    case BuiltinFormat::RelativeJsonPointer: return compile_format_relative_json_pointer(at);
    case BuiltinFormat::Time: return compile_format_time(at);
    case BuiltinFormat::Uri: return compile_format_uri(at);
    case BuiltinFormat::UriReference: return compile_format_uri_reference(at);
    case BuiltinFormat::UriTemplate: return compile_format_uri_template(at);
    case BuiltinFormat::Uuid: return compile_format_uuid(at);
  }
  // Reached only by a value that matches none of the cases, which is an internal error and not a
  // fault in the schema.
  core::raise_internal_error("a built-in format without a compile function");
}

// This function and those after it each bind one enumerator to the shared helper. A new built-in
// format needs such a function, a case in the switch above and an entry in the lookup by draft.
BoxedValidator compile_format_date(const Location& l) { return builtin(BuiltinFormat::Date, l); }
BoxedValidator compile_format_date_time(const Location& l) {
  return builtin(BuiltinFormat::DateTime, l);
}
BoxedValidator compile_format_duration(const Location& l) {
  return builtin(BuiltinFormat::Duration, l);
}
// Takes the settings instead of a location, because the validator also needs email_check_options;
// the same holds for the internationalised form below.
BoxedValidator compile_format_email(const FormatCompileSettings& settings) {
  return email(BuiltinFormat::Email, settings);
}
BoxedValidator compile_format_hostname(const Location& l) {
  return builtin(BuiltinFormat::Hostname, l);
}
// A separate enumerator from Hostname, so draft 4 can have its own host name check while the
// reported location stays the same "format" keyword.
BoxedValidator compile_format_hostname_draft4(const Location& l) {
  return builtin(BuiltinFormat::HostnameDraft4, l);
}
BoxedValidator compile_format_idn_email(const FormatCompileSettings& settings) {
  return email(BuiltinFormat::IdnEmail, settings);
}
BoxedValidator compile_format_idn_hostname(const Location& l) {
  return builtin(BuiltinFormat::IdnHostname, l);
}
BoxedValidator compile_format_ipv4(const Location& l) { return builtin(BuiltinFormat::Ipv4, l); }
BoxedValidator compile_format_ipv6(const Location& l) { return builtin(BuiltinFormat::Ipv6, l); }
BoxedValidator compile_format_iri(const Location& l) { return builtin(BuiltinFormat::Iri, l); }
BoxedValidator compile_format_iri_reference(const Location& l) {
  return builtin(BuiltinFormat::IriReference, l);
}
BoxedValidator compile_format_json_pointer(const Location& l) {
  return builtin(BuiltinFormat::JsonPointer, l);
}
BoxedValidator compile_format_regex(const Location& l) { return builtin(BuiltinFormat::Regex, l); }
BoxedValidator compile_format_relative_json_pointer(const Location& l) {
  return builtin(BuiltinFormat::RelativeJsonPointer, l);
}
BoxedValidator compile_format_time(const Location& l) { return builtin(BuiltinFormat::Time, l); }
BoxedValidator compile_format_uri(const Location& l) { return builtin(BuiltinFormat::Uri, l); }
BoxedValidator compile_format_uri_reference(const Location& l) {
  return builtin(BuiltinFormat::UriReference, l);
}
BoxedValidator compile_format_uri_template(const Location& l) {
  return builtin(BuiltinFormat::UriTemplate, l);
}
BoxedValidator compile_format_uuid(const Location& l) { return builtin(BuiltinFormat::Uuid, l); }

}  // namespace kestrova::validator::formats
