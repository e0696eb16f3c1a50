// A request target's entries are classified with the statistics' helper; what makes a whole target
// covered differs here: a target counts once it received any value (its traced count), where the
// statistics go by the outcomes of its root schema.
#include "reports/operation_reports.h"

#include <algorithm>

#include "openapi/model/operation_iteration.h"
#include "reports/entry_classes.h"

namespace kestrova::reports {

namespace {

using coverage::saturating_add;

// The report's counters grow through this helper, by one unless an amount is given, so
// saturating_add alone decides what happens at the top of the range.
void add(std::uint64_t& counter, std::uint64_t amount = 1) { counter = saturating_add(counter, amount); }

// Nothing for a total of zero, which keeps "nothing to cover" apart from 0 percent. The conversion
// to double comes before the multiplication, so a large count cannot overflow at the factor 100.
// The result is not rounded: 3 of 8 gives 37.5.
std::optional<double> percent_of(std::uint64_t covered, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  return static_cast<double>(covered) * 100.0 / static_cast<double>(total);
}

// For an entry classed as untraceable, report_target passes the needs field here, where its number
// is read as a reason code and not as a set of outcomes. Values from 2 upwards share one reason.
std::string_view untraceable_reason(coverage::NeededSides code) {
  switch (static_cast<std::uint8_t>(code)) {
    case 0: return "invalid_pattern";
    case 1: return "untraceable_media_type";
    default: return "annotation";
  }
}

// Paths compare as text, so "/items/10" comes before "/items/2". The sort is stable: entries with
// equal paths keep the order of the coverage map.
template <typename Report>
void sort_by_schema_path(std::vector<Report>& keywords) {
  std::stable_sort(keywords.begin(), keywords.end(),
                   [](const Report& a, const Report& b) { return a.schema_path < b.schema_path; });
}

// Builds one target's report and adds its counts to the operation's summary in the same pass. The
// summary's percentages are still open afterwards; build_operation_report fills them once every
// target is in.
ParameterReport report_target(const openapi::RequestPartCoverage& target, OperationSummary& summary) {
  ParameterReport report;
  report.location = target.location;
  // An OpenAPI 3 body target is a request-body media type; a Swagger 2.0 body parameter has a name.
  report.is_media_type =
      target.location == openapi::ParameterLocation::Body && target.family == openapi::TargetFamily::OpenApi3;
  report.name = target.name;
  report.hits = target.coverage.traced_count;
  const coverage::KeywordCoverageMap& map = target.coverage.map.get();
  for (std::uint32_t index = 0; index < map.entry_count(); ++index) {
    const coverage::CoverageEntry& entry = map.entry(index);
    const std::string_view key = map.key(index);
    const RequestEntryClass c = classify_request_entry(key, entry);
    switch (c.role) {
      case RequestEntryRole::Keyword:
        add(report.coverage.total);
        // A full keyword is only counted, never listed, so the list holds the gaps. With five
        // keywords, three full, one touched and one untouched, the counts are total 5, covered 3,
        // partial 1, the list has two entries and the percentage is 60.
        if (c.full) {
          add(report.coverage.covered);
        } else if (c.touched) {
          add(report.coverage.partial);
          report.keywords.push_back(KeywordReport{key, KeywordState::Partial, entry.satisfied, entry.violated, {}});
        } else {
          report.keywords.push_back(KeywordReport{key, KeywordState::Miss, {}, {}, {}});
        }
        break;
      case RequestEntryRole::Example:
        // Examples count only towards the operation's summary; the target's own report does not
        // show them.
        add(summary.examples.total);
        if (c.touched) add(summary.examples.covered);
        break;
      case RequestEntryRole::Untraceable:
        // Listed with its reason but left out of the total, so a keyword that cannot be traced
        // does not lower the percentage.
        report.keywords.push_back(KeywordReport{key, KeywordState::Unsupported, {}, {}, untraceable_reason(entry.needs)});
        break;
      default: break;
    }
  }
  sort_by_schema_path(report.keywords);
  complete_group(report.coverage);

  add(summary.parameters.total);
  // The conditional picks which counter to raise. A target with hits but no keywords compares 0
  // with 0 and is covered; one without hits raises only the total above.
  if (report.hits > 0) add(report.coverage.covered == report.coverage.total ? summary.parameters.covered
                                                                            : summary.parameters.partial);
  add(summary.keywords.total, report.coverage.total);
  add(summary.keywords.covered, report.coverage.covered);
  add(summary.keywords.partial, report.coverage.partial);
  return report;
}

BodyReport report_body(const openapi::ResponseBodyCoverage& body, ReachGroup& totals) {
  BodyReport report;
  const std::string_view source = body.media_type.source();
  // Parameters are cut off: "application/json; charset=utf-8" becomes "application/json". Without
  // a semicolon, find returns npos and substr keeps the whole text.
  report.media_type = source.substr(0, source.find(';'));
  report.hits = body.coverage.traced_count;
  const coverage::KeywordCoverageMap& map = body.coverage.map.get();
  for (std::uint32_t index = 0; index < map.entry_count(); ++index) {
    const coverage::CoverageEntry& entry = map.entry(index);
    const std::string_view key = map.key(index);
    if (!is_response_keyword(key, entry)) continue;
    add(report.coverage.total);
    // Reached means evaluated with either outcome, so violated keywords are a subset of the
    // reached ones. With 4 satisfied and 1 violated, a keyword counts in both and is listed as
    // Mixed; one that was never violated is counted but not listed.
    if (entry.satisfied > 0 || entry.violated > 0) add(report.coverage.reached);
    if (entry.violated > 0) {
      add(report.coverage.violated);
      report.keywords.push_back(ResponseKeywordReport{
          key, entry.satisfied > 0 ? ResponseKeywordState::Mixed : ResponseKeywordState::Violating, entry.satisfied,
          entry.violated});
    }
  }
  sort_by_schema_path(report.keywords);
  complete_group(report.coverage);
  add(totals.total, report.coverage.total);
  add(totals.reached, report.coverage.reached);
  add(totals.violated, report.coverage.violated);
  return report;
}

ResponseReport report_response(std::string status, const openapi::ResponseCoverage& response,
                               OperationSummary& summary) {
  ResponseReport report{std::move(status), response.hits, openapi::average_elapsed_ms(response), {}};
  for (const openapi::ResponseBodyCoverage& body : response.bodies) {
    report.bodies.push_back(report_body(body, summary.response_keywords));
  }
  add(summary.responses.total);
  // One hit covers a response, whatever its body keywords show; those are tallied separately in
  // response_keywords.
  if (response.hits > 0) add(summary.responses.covered);
  return report;
}

}  // namespace

void complete_group(CountGroup& group) noexcept { group.percent = percent_of(group.covered, group.total); }
void complete_group(PartialGroup& group) noexcept { group.percent = percent_of(group.covered, group.total); }
// Violations do not lower this percentage: 6 reached of 8, 2 of them violated, gives 75.
void complete_group(ReachGroup& group) noexcept { group.percent = percent_of(group.reached, group.total); }

std::string_view keyword_state_name(KeywordState state) noexcept {
  switch (state) {
    case KeywordState::Full: return "full";
    case KeywordState::Partial: return "partial";
    case KeywordState::Miss: return "miss";
    case KeywordState::Unsupported: break;
  }
  return "unsupported";
}

std::string_view response_keyword_state_name(ResponseKeywordState state) noexcept {
  switch (state) {
    case ResponseKeywordState::NotReached: return "not_reached";
    case ResponseKeywordState::Conforming: return "conforming";
    case ResponseKeywordState::Violating: return "violating";
    case ResponseKeywordState::Mixed: break;
  }
  return "mixed";
}

OperationReport build_operation_report(std::string_view method, std::string_view path,
                                       const openapi::OperationCoverage& operation) {
  OperationReport report;
  report.method = method;
  report.path = path;
  if (operation.operation_id) report.operation_id = *operation.operation_id;
  report.hits = operation.hits;
  // An operation that did receive hits gets no warning, even when another one shadows it.
  if (operation.shadowed_by && operation.hits == 0) report.warnings.push_back(OperationWarning{"shadowed", *operation.shadowed_by});

  for (const openapi::RequestPartCoverage& target : operation.targets) {
    report.parameters.push_back(report_target(target, report.coverage));
  }
  for (const openapi::ResponseCoverage& response : operation.responses) {
    report.responses.push_back(report_response(std::string(openapi::status_pattern_text(response.status)), response, report.coverage));
  }
  if (operation.has_default_response) {
    report.responses.push_back(report_response("default", operation.default_response, report.coverage));
  }
  // These responses are listed without bodies and stay out of the summary, so they change neither
  // the total nor the covered count of responses.
  for (const openapi::UnexpectedResponse& unexpected : operation.unexpected_responses) {
    report.unexpected_responses.push_back(
        ResponseReport{std::to_string(unexpected.status), unexpected.hits, openapi::average_elapsed_ms(unexpected), {}});
  }
  report.errors.assign(operation.errors.begin(), operation.errors.end());
  std::sort(report.errors.begin(), report.errors.end());

  // Must follow the loops above, because each percentage is computed once from the counts as they
  // stand and later additions would not update it.
  complete_group(report.coverage.parameters);
  complete_group(report.coverage.keywords);
  complete_group(report.coverage.examples);
  complete_group(report.coverage.responses);
  complete_group(report.coverage.response_keywords);
  return report;
}

// Reports follow the order of the state's operations and, within one path, the order in which the
// cursor yields its methods; nothing is sorted here.
std::vector<OperationReport> build_operation_reports(const openapi::CoverageState& state) {
  std::vector<OperationReport> reports;
  for (const auto& [key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      reports.push_back(build_operation_report(http::method_name(step->method), key, step->operation));
    }
  }
  return reports;
}

}  // namespace kestrova::reports
