// The "uri", "uri-reference", "iri", "iri-reference", "uri-template", "json-pointer" and
// "relative-json-pointer" formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrova::validator::formats {

enum class UriScan : std::uint8_t { Invalid = 0, Valid = 1, Undecided = 2 };

// One pass over an RFC 3986 URI (reference); Undecided when the authority holds an IP literal in
// brackets, which only the full parser judges.
[[nodiscard]] UriScan scan_uri(std::string_view text, bool scheme_required) noexcept;

[[nodiscard]] bool is_valid_uri(std::string_view text);
[[nodiscard]] bool is_valid_uri_reference(std::string_view text);
[[nodiscard]] bool is_valid_iri(std::string_view text);
[[nodiscard]] bool is_valid_iri_reference(std::string_view text);

// RFC 6570 template syntax, except that an apostrophe is accepted in literals.
[[nodiscard]] bool is_valid_uri_template(std::string_view text) noexcept;
// One varspec (a variable name with its modifier) of an expression starting at `at`, which is advanced past it.
[[nodiscard]] bool read_template_varspec(std::string_view text, std::size_t& at) noexcept;

// RFC 6901.
[[nodiscard]] bool is_valid_json_pointer(std::string_view text) noexcept;
// A non-negative integer followed by nothing, "#", or a JSON pointer.
[[nodiscard]] bool is_valid_relative_json_pointer(std::string_view text) noexcept;

}  // namespace kestrova::validator::formats
