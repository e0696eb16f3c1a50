// The draft table of the built-in formats. The lookup dispatches on the name's length first and
// then compares at most five whole names, so it allocates nothing and needs no lookup structure.
#include "validator/formats/builtin_format.h"

#include <array>

#include "validator/formats/address.h"
#include "validator/formats/date_time.h"
#include "validator/formats/hostname.h"
#include "validator/formats/uri_formats.h"
#include "validator/regex/syntax_check.h"

namespace kestrova::validator::formats {
namespace {

using referencing::Draft;

// Indexed by the enumerator's value, so the order must follow BuiltinFormat exactly: Date is 0,
// Uuid is 19. "hostname" stands at both 4 and 5. A forgotten entry at the end would still compile
// and leave an empty name.
constexpr std::array<std::string_view, kBuiltinFormatCount> kNames = {
    "date",          "date-time",    "duration",  "email", "hostname",
    "hostname",      "idn-email",    "idn-hostname", "ipv4", "ipv6",
    "iri",           "iri-reference", "json-pointer", "regex", "relative-json-pointer",
    "time",          "uri",          "uri-reference", "uri-template", "uuid"};

// Same indexing as kNames, but the two hostname rules stay distinct here, so debugging output
// shows which one was chosen.
constexpr std::array<std::string_view, kBuiltinFormatCount> kDebugNames = {
    "Date",  "DateTime",     "Duration",    "Email",       "Hostname",
    "HostnameDraft4", "IdnEmail", "IdnHostname", "Ipv4",   "Ipv6",
    "Iri",   "IriReference", "JsonPointer", "Regex",       "RelativeJsonPointer",
    "Time",  "Uri",          "UriReference", "UriTemplate", "Uuid"};

// The comparisons in builtin_format_for_draft rest on Draft's numeric values rising with newer
// drafts; reordering that enum would silently change which formats are defined.
[[nodiscard]] constexpr std::uint8_t code(Draft draft) noexcept {
  return static_cast<std::uint8_t>(draft);
}

// A format the draft lacks gives the same empty result as an unknown name, so callers cannot tell
// the two apart.
[[nodiscard]] std::optional<BuiltinFormat> if_draft(bool defined, BuiltinFormat format) noexcept {
  if (!defined) return std::nullopt;
  return format;
}

}  // namespace

std::string_view format_name(BuiltinFormat format) noexcept {
  // The index is not checked, so `format` must be one of the enumerators. The view refers to a
  // string literal and never dangles.
  return kNames[static_cast<std::size_t>(format)];
}

std::string_view debug_name(BuiltinFormat format) noexcept {
  return kDebugNames[static_cast<std::size_t>(format)];
}

std::optional<BuiltinFormat> builtin_format_for_draft(Draft draft, std::string_view name) noexcept {
  // The flags are cumulative: a draft with code 2 sets draft6 and draft7 but not draft2019, so it
  // has "iri" and lacks "uuid". Names returned without a flag are available in every draft.
  const bool draft6 = code(draft) >= 1;
  const bool draft7 = code(draft) >= 2;
  const bool draft2019 = code(draft) >= 3;
  // A name is compared only under its own byte length, so a new format has to go into the matching
  // case; "date-time", for example, is found only under 9.
  switch (name.size()) {
    case 3:
      if (name == "iri") return if_draft(draft7, BuiltinFormat::Iri);
      if (name == "uri") return BuiltinFormat::Uri;
      return std::nullopt;
    case 4:
      if (name == "date") return BuiltinFormat::Date;
      if (name == "ipv4") return BuiltinFormat::Ipv4;
      if (name == "ipv6") return BuiltinFormat::Ipv6;
      if (name == "time") return BuiltinFormat::Time;
      if (name == "uuid") return if_draft(draft2019, BuiltinFormat::Uuid);
      return std::nullopt;
    case 5:
      if (name == "email") return BuiltinFormat::Email;
      if (name == "regex") return BuiltinFormat::Regex;
      return std::nullopt;
    case 8:
      if (name == "duration") return if_draft(draft2019, BuiltinFormat::Duration);
      // Never empty: codes 0 and 1 get the HostnameDraft4 rule, later ones the Hostname rule.
      if (name == "hostname") return draft7 ? BuiltinFormat::Hostname : BuiltinFormat::HostnameDraft4;
      return std::nullopt;
    case 9:
      if (name == "date-time") return BuiltinFormat::DateTime;
      // Not tied to a draft, unlike "idn-hostname" below, which needs code 2 or higher.
      if (name == "idn-email") return BuiltinFormat::IdnEmail;
      return std::nullopt;
    case 12:
      if (name == "idn-hostname") return if_draft(draft7, BuiltinFormat::IdnHostname);
      if (name == "json-pointer") return if_draft(draft6, BuiltinFormat::JsonPointer);
      if (name == "uri-template") return if_draft(draft6, BuiltinFormat::UriTemplate);
      return std::nullopt;
    case 13:
      if (name == "iri-reference") return if_draft(draft7, BuiltinFormat::IriReference);
      if (name == "uri-reference") return if_draft(draft6, BuiltinFormat::UriReference);
      return std::nullopt;
    case 21:
      if (name == "relative-json-pointer") return if_draft(draft7, BuiltinFormat::RelativeJsonPointer);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Lambdas without captures convert to plain function pointers, so the result holds no state and
// can be stored or called at any time. The switch has no default, which lets compilers warn when a
// new enumerator is not handled.
TextCheck text_check(BuiltinFormat format) noexcept {
  switch (format) {
    case BuiltinFormat::Date: return [](std::string_view t) { return is_valid_date(t); };
    case BuiltinFormat::DateTime: return [](std::string_view t) { return is_valid_date_time(t); };
    case BuiltinFormat::Duration: return [](std::string_view t) { return is_valid_duration(t); };
    case BuiltinFormat::Time: return [](std::string_view t) { return is_valid_time(t); };
    case BuiltinFormat::Hostname: return &is_valid_hostname;
    case BuiltinFormat::HostnameDraft4:
      return [](std::string_view t) { return is_valid_hostname_draft4(t); };
    case BuiltinFormat::IdnHostname: return &is_valid_idn_hostname;
    case BuiltinFormat::Ipv4: return [](std::string_view t) { return is_valid_ipv4(t); };
    case BuiltinFormat::Ipv6: return [](std::string_view t) { return is_valid_ipv6(t); };
    case BuiltinFormat::Uuid: return [](std::string_view t) { return is_valid_uuid(t); };
    case BuiltinFormat::Uri: return &is_valid_uri;
    case BuiltinFormat::UriReference: return &is_valid_uri_reference;
    case BuiltinFormat::Iri: return &is_valid_iri;
    case BuiltinFormat::IriReference: return &is_valid_iri_reference;
    case BuiltinFormat::JsonPointer:
      return [](std::string_view t) { return is_valid_json_pointer(t); };
    case BuiltinFormat::RelativeJsonPointer:
      return [](std::string_view t) { return is_valid_relative_json_pointer(t); };
    case BuiltinFormat::UriTemplate:
      return [](std::string_view t) { return is_valid_uri_template(t); };
    // The e-mail checks can also take options, which a TextCheck has no room for. The lambda
    // passes the text alone, so a caller with options must use check_builtin_format.
    case BuiltinFormat::Email:
      return [](std::string_view t) { return is_valid_email(t); };
    case BuiltinFormat::IdnEmail:
      return [](std::string_view t) { return is_valid_idn_email(t); };
    case BuiltinFormat::Regex:
      // Checks the syntax anew on each call; the cached path is in check_builtin_format.
      return [](std::string_view t) { return regex::check_ecma_regex_syntax(t); };
  }
  // Reached only with a value that is no enumerator, as each of the twenty returns above.
  return nullptr;
}

bool check_builtin_format(BuiltinFormat format, std::string_view text,
                          const std::optional<EmailCheckOptions>& email_options,
                          RegexCheckCache& regex_cache) {
  // The three formats that need more than the text are picked out first, so the options and the
  // cache reach them.
  switch (format) {
    case BuiltinFormat::Email: return is_valid_email(text, email_options);
    case BuiltinFormat::IdnEmail: return is_valid_idn_email(text, email_options);
    case BuiltinFormat::Regex: return is_valid_regex_cached(regex_cache, text);
    // The pointer is called without a null test. This relies on text_check covering every
    // enumerator, so a new format must be added there too.
    default: return text_check(format)(text);
  }
}

}  // namespace kestrova::validator::formats
