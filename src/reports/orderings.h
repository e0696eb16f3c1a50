// The fixed orders of the coverage-gap and uncovered-keyword lists: by path, then method name (so
// DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT, QUERY, TRACE), then per list the kind's rank,
// parameter and schema path. Texts compare byte by byte, a prefix first. Callers sort with a
// stable sort, so records equal on every part keep the order they were produced in.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include <optional>

#include "coverage/keyword_map.h"
#include "http/methods.h"
#include "json/value.h"
#include "openapi/model/coverage_records.h"

namespace kestrova::reports {

// The kinds of gap, in rank order.
enum class CoverageGapKind : std::uint8_t {
  OperationUnseen = 0,
  ResponseUncovered = 1,
  ParameterUncovered = 2,
  KeywordMiss = 3,
  KeywordNeedsValid = 4,
  KeywordNeedsInvalid = 5,
  ExampleUnseen = 6,
};

// "operation_unseen", "response_uncovered", ...
[[nodiscard]] std::string_view coverage_gap_kind_name(CoverageGapKind kind) noexcept;

struct CoverageGap {
  CoverageGapKind kind = CoverageGapKind::OperationUnseen;
  http::Method method = http::Method::None;
  std::string path;
  std::string status_code;  // response_uncovered
  openapi::ParameterLocation location = openapi::ParameterLocation::Path;
  std::string parameter;    // parameter, keyword and example kinds
  std::string schema_path;  // keyword kinds
  std::optional<json::Value> example;  // example_unseen: the value at the entry's pointer, if any
  coverage::NeededSides needs = coverage::NeededSides::Both;  // keyword kinds
};

struct CoverageGapKey {
  std::string_view path;
  std::string_view method_name;
  std::uint8_t rank = 0;
  std::string_view parameter;
  std::string_view schema_path;

  friend auto operator<=>(const CoverageGapKey& a, const CoverageGapKey& b) noexcept {
    return std::tie(a.path, a.method_name, a.rank, a.parameter, a.schema_path) <=>
           std::tie(b.path, b.method_name, b.rank, b.parameter, b.schema_path);
  }
  friend bool operator==(const CoverageGapKey&, const CoverageGapKey&) = default;
};

// Borrows the gap's texts.
[[nodiscard]] CoverageGapKey coverage_gap_key(const CoverageGap& gap) noexcept;

// "miss", "needs_invalid", "needs_valid".
enum class UncoveredState : std::uint8_t { Miss = 0, NeedsInvalid = 1, NeedsValid = 2 };

struct UncoveredKeyword {
  std::string_view method;  // the method's name as http::reported_method_name gives it
  std::string path;
  std::string parameter;
  std::string schema_path;
  openapi::ParameterLocation location = openapi::ParameterLocation::Path;
  UncoveredState state = UncoveredState::Miss;
  coverage::NeededSides needs = coverage::NeededSides::Both;
};

// Whether a sorts before b: path, method name, parameter, schema path; location and state take no part.
[[nodiscard]] bool compare_uncovered_keywords(const UncoveredKeyword& a, const UncoveredKeyword& b) noexcept;

}  // namespace kestrova::reports
