// The product's identity as reports name it: its web site, the address of the JSON report's
// schema, and the package version (one source: pyproject.toml, passed in by the build).
#pragma once

#include <string_view>

namespace kestrova::reports {

inline constexpr std::string_view kProductSite = "https://kestrova.dev";
inline constexpr std::string_view kReportSchemaUri = "https://kestrova.dev/schemas/coverage-report.v1.json";
inline constexpr std::string_view kReportFormatVersion = "1.0";

// The package version text ("0.1.0").
[[nodiscard]] std::string_view product_version() noexcept;

}  // namespace kestrova::reports
