// The twenty built-in formats, which of them each draft defines, and their checks over a text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "validator/formats/email.h"
#include "validator/formats/regex_format.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::formats {

enum class BuiltinFormat : std::uint8_t {
  Date = 0,
  DateTime = 1,
  Duration = 2,
  Email = 3,
  Hostname = 4,
  HostnameDraft4 = 5,
  IdnEmail = 6,
  IdnHostname = 7,
  Ipv4 = 8,
  Ipv6 = 9,
  Iri = 10,
  IriReference = 11,
  JsonPointer = 12,
  Regex = 13,
  RelativeJsonPointer = 14,
  Time = 15,
  Uri = 16,
  UriReference = 17,
  UriTemplate = 18,
  Uuid = 19,
};

inline constexpr std::size_t kBuiltinFormatCount = 20;

// The value of "format" that selects it ("hostname" for both hostname rules).
[[nodiscard]] std::string_view format_name(BuiltinFormat format) noexcept;
// The enumerator's name, for debugging output.
[[nodiscard]] std::string_view debug_name(BuiltinFormat format) noexcept;

// The built-in format `name` selects in `draft` (byte-exact), or none.
[[nodiscard]] std::optional<BuiltinFormat> builtin_format_for_draft(referencing::Draft draft,
                                                                    std::string_view name) noexcept;

// The check of a format that reads nothing but the text (every format except the two e-mail
// formats and "regex").
using TextCheck = bool (*)(std::string_view);
[[nodiscard]] TextCheck text_check(BuiltinFormat format) noexcept;

// Whether `text` satisfies `format`. The e-mail formats read `email_options`; "regex" remembers
// its verdicts in `regex_cache`.
[[nodiscard]] bool check_builtin_format(BuiltinFormat format, std::string_view text,
                                        const std::optional<EmailCheckOptions>& email_options,
                                        RegexCheckCache& regex_cache);

}  // namespace kestrova::validator::formats
