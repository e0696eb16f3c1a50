/*
 * Names the gap kinds and decides the order of two lists: gaps compare through a key holding
 * borrowed texts and the kind's number, uncovered keywords compare directly. Because the key
 * borrows, the gap must outlive it.
 */
#include "reports/orderings.h"

namespace kestrova::reports {

std::string_view coverage_gap_kind_name(CoverageGapKind kind) noexcept {
  switch (kind) {
    case CoverageGapKind::OperationUnseen: return "operation_unseen";
    case CoverageGapKind::ResponseUncovered: return "response_uncovered";
    case CoverageGapKind::ParameterUncovered: return "parameter_uncovered";
    case CoverageGapKind::KeywordMiss: return "keyword_miss";
    case CoverageGapKind::KeywordNeedsValid: return "keyword_needs_valid";
    case CoverageGapKind::KeywordNeedsInvalid: return "keyword_needs_invalid";
    case CoverageGapKind::ExampleUnseen: break;
  }
  return "example_unseen";
}

CoverageGapKey coverage_gap_key(const CoverageGap& gap) noexcept {
  CoverageGapKey key{gap.path, http::reported_method_name(static_cast<std::uint8_t>(gap.method)), static_cast<std::uint8_t>(gap.kind), {}, {}};
  // Parts a kind does not use stay empty. Two uncovered responses of one operation therefore have
  // equal keys, as the status code takes no part, and keep their incoming order under a stable
  // sort.
  switch (gap.kind) {
    case CoverageGapKind::OperationUnseen:
    case CoverageGapKind::ResponseUncovered: break;
    case CoverageGapKind::KeywordMiss:
    case CoverageGapKind::KeywordNeedsValid:
    case CoverageGapKind::KeywordNeedsInvalid: key.schema_path = gap.schema_path; [[fallthrough]];
    case CoverageGapKind::ParameterUncovered:
    case CoverageGapKind::ExampleUnseen: key.parameter = gap.parameter; break;
  }
  return key;
}

bool compare_uncovered_keywords(const UncoveredKeyword& a, const UncoveredKeyword& b) noexcept {
  return std::tie(a.path, a.method, a.parameter, a.schema_path) <
         std::tie(b.path, b.method, b.parameter, b.schema_path);
}

}  // namespace kestrova::reports
