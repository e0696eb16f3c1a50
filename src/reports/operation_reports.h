// The per-operation view of what a map recorded: hits, coverage figures, the keyword locations that
// still lack outcomes, each response and response body, the statuses the description does not
// document, and the messages recorded with record_error. Texts are borrowed from the state (status
// texts aside), so a report lives no longer than the caller's hold on the map's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/model/state.h"

namespace kestrova::reports {

// percent is covered * 100 / total (multiplication first), present exactly when total is not 0.
struct CountGroup {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  std::optional<double> percent;
};
struct PartialGroup {
  std::uint64_t covered = 0;
  std::uint64_t partial = 0;
  std::uint64_t total = 0;
  std::optional<double> percent;
};
struct ReachGroup {
  std::uint64_t reached = 0;
  std::uint64_t violated = 0;
  std::uint64_t total = 0;
  std::optional<double> percent;
};

// Fills `percent` from the counts.
void complete_group(CountGroup& group) noexcept;
void complete_group(PartialGroup& group) noexcept;
void complete_group(ReachGroup& group) noexcept;

struct OperationSummary {
  PartialGroup parameters;
  PartialGroup keywords;
  CountGroup examples;
  CountGroup responses;
  ReachGroup response_keywords;
};

struct OperationWarning {
  std::string_view kind = "shadowed";
  std::string_view by;
};

enum class KeywordState : std::uint8_t { Full = 0, Partial = 1, Miss = 2, Unsupported = 3 };

// "full", "partial", "miss", "unsupported".
[[nodiscard]] std::string_view keyword_state_name(KeywordState state) noexcept;

struct KeywordReport {
  std::string_view schema_path;
  KeywordState state = KeywordState::Miss;
  std::optional<std::uint64_t> valid;
  std::optional<std::uint64_t> invalid;
  std::optional<std::string_view> reason;  // unsupported entries only
};

struct ParameterReport {
  openapi::ParameterLocation location = openapi::ParameterLocation::Query;
  bool is_media_type = false;
  std::string_view name;
  std::uint64_t hits = 0;
  PartialGroup coverage;
  std::vector<KeywordReport> keywords;  // ascending by schema_path
};

enum class ResponseKeywordState : std::uint8_t { NotReached = 0, Conforming = 1, Violating = 2, Mixed = 3 };

// "not_reached", "conforming", "violating", "mixed".
[[nodiscard]] std::string_view response_keyword_state_name(ResponseKeywordState state) noexcept;

struct ResponseKeywordReport {
  std::string_view schema_path;
  ResponseKeywordState state = ResponseKeywordState::Violating;
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
};

struct BodyReport {
  std::string_view media_type;
  std::uint64_t hits = 0;
  ReachGroup coverage;
  std::vector<ResponseKeywordReport> keywords;  // ascending by schema_path
};

struct ResponseReport {
  std::string status;
  std::uint64_t hits = 0;
  // The mean of the elapsed times counted (openapi::average_elapsed_ms): nothing where none was.
  std::optional<float> avg_elapsed_ms;
  std::vector<BodyReport> bodies;
};

struct OperationReport {
  std::string_view method;
  std::string_view path;
  std::optional<std::string_view> operation_id;
  std::uint64_t hits = 0;
  std::vector<OperationWarning> warnings;
  OperationSummary coverage;
  std::vector<ParameterReport> parameters;
  std::vector<ResponseReport> responses;
  std::vector<ResponseReport> unexpected_responses;
  std::vector<std::string_view> errors;  // ascending byte by byte
};

[[nodiscard]] OperationReport build_operation_report(std::string_view method, std::string_view path,
                                                     const openapi::OperationCoverage& operation);

// The report of every operation: path items in table order, each item's operations in the order
// its methods were declared, with the method's upper-case name and the table key. Operations the
// statistics leave out are reported too.
[[nodiscard]] std::vector<OperationReport> build_operation_reports(const openapi::CoverageState& state);

}  // namespace kestrova::reports
