// The "date", "time", "date-time" and "duration" formats: RFC 3339 full-date, full-time and
// date-time, and the ISO 8601 duration grammar of RFC 3339 Appendix A.
#pragma once

#include <string_view>

namespace kestrova::validator::formats {

[[nodiscard]] bool is_valid_date(std::string_view text) noexcept;
// A full-time: the offset ("Z", "z" or +hh:mm / -hh:mm) is mandatory.
[[nodiscard]] bool is_valid_time(std::string_view text) noexcept;
[[nodiscard]] bool is_valid_date_time(std::string_view text) noexcept;
[[nodiscard]] bool is_valid_duration(std::string_view text) noexcept;

}  // namespace kestrova::validator::formats
