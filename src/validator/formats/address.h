// The "ipv4", "ipv6" and "uuid" formats. The IP rules also judge the address literals of the
// e-mail formats.
#pragma once

#include <string_view>

namespace kestrova::validator::formats {

// Dotted quad, strict octets (no leading zeros), at most 15 bytes.
[[nodiscard]] bool is_valid_ipv4(std::string_view text) noexcept;
// RFC 4291 section 2.2 text forms, without zone index, brackets or prefix length.
[[nodiscard]] bool is_valid_ipv6(std::string_view text) noexcept;
// 36-character hyphenated hexadecimal form; version and variant are not examined.
[[nodiscard]] bool is_valid_uuid(std::string_view text) noexcept;
// A UUID as above with version digit 4 and variant 8, 9, a or b (either case): OpenAPI's "uuid4".
[[nodiscard]] bool is_valid_uuid4(std::string_view text) noexcept;

}  // namespace kestrova::validator::formats
