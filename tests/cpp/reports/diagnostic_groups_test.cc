/*
 * Checks how a flat list of diagnostics is turned into what a reader sees. Rendering sorts them
 * into groups by severity, title and suggestion, then into subgroups by detail text, and limits
 * how many subgroups a group keeps. Two helpers are tested apart from that: one joins the spans of
 * a detail into a line, the other splits a location into segments, path and method.
 */
#include "reports/diagnostic_groups.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::ParameterLocation;

// Only the path varies. Location is not part of the grouping, so diagnostics at /a and /b can
// share a group.
DiagnosticLocation operation_at(std::string_view path) {
  return DiagnosticLocation{DiagnosticPlace::Operation, Method::Get, ParameterLocation::Path, {}, {}, path};
}

TEST(RenderDiagnostics, EmptyListGivesNoGroup) {
  const DiagnosticGroups groups = render_diagnostics({});
  EXPECT_TRUE(groups.groups.empty());
  EXPECT_EQ(groups.errors, 0u);
  EXPECT_EQ(groups.warnings, 0u);
}

TEST(RenderDiagnostics, GroupsBySeverityTitleAndSuggestionThenByDetail) {
  const std::vector<ReportedDiagnostic> list = {
      {kinds::UnresolvableReference{"#/x"}, operation_at("/a"), Severity::Warning},  // warning group of 1
      {kinds::MissingField{"name"}, operation_at("/a"), Severity::Error},           // group of 2, one subgroup
      {kinds::MissingField{"in"}, operation_at("/a"), Severity::Error},             // other suggestion: own group
      {kinds::MissingField{"name"}, operation_at("/b"), Severity::Error},
      {kinds::UnresolvableReference{"#/x"}, operation_at("/b"), Severity::Error},   // error, same texts: own group
      {kinds::ReferenceLoop{"#/1"}, operation_at("/a"), Severity::Error},           // group of 3, two subgroups
      {kinds::ReferenceLoop{"#/2"}, operation_at("/a"), Severity::Error},
      {kinds::ReferenceLoop{"#/1"}, operation_at("/c"), Severity::Error},
      {kinds::UnresolvableReference{"#/y"}, operation_at("/b"), Severity::Error},
  };
  const DiagnosticGroups groups = render_diagnostics(list);
  // Counts diagnostics, not groups: the eight errors end up in four groups.
  EXPECT_EQ(groups.errors, 8u);
  EXPECT_EQ(groups.warnings, 1u);
  std::vector<std::string> printed;
  for (const DiagnosticGroup& group : groups.groups) {
    std::string line = fmt::format("{} {} x{}", severity_name(group.severity), group.text.title, group.count);
    for (const DiagnosticSubgroup& subgroup : group.subgroups) {
      line += fmt::format(" [{}:", subgroup.detail);
      // Subgroups point into the caller's list instead of holding copies, so the list has to
      // outlive the groups. Subtracting the start of the list gives the index of the entry, which
      // is what the expected lines show.
      for (const ReportedDiagnostic* d : subgroup.diagnostics) line += fmt::format(" {}", d - list.data());
      line += "]";
    }
    printed.push_back(line);
  }
  // Errors first, larger groups first; two groups of 2 keep the order they appeared in.
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "error $ref chain loops back on itself x3 [#/1: 5 7] [#/2: 6]",
                         "error Missing field x2 [name: 1 3]",
                         "error Reference cannot be resolved x2 [#/x: 4] [#/y: 8]",
                         "error Missing field x1 [in: 2]",
                         "warning Reference cannot be resolved x1 [#/x: 0]",
                     }));
}

TEST(RenderDiagnostics, KeepsFiftySubgroupsAndCountsTheRest) {
  std::vector<std::string> patterns;
  // Doubled braces are literal in fmt, so this yields a{1,9000} up to a{1,9059}: sixty different
  // details, each a subgroup of its own.
  for (int i = 0; i < 60; ++i) patterns.push_back(fmt::format("a{{1,{}}}", 9000 + i));
  std::vector<ReportedDiagnostic> list;
  for (const std::string& pattern : patterns) {
    list.push_back({kinds::InvalidPattern{pattern}, operation_at("/a"), Severity::Warning});
  }
  // Added last and alone in its group, yet it has to come first: severity goes before group size,
  // even at 1 against 60.
  list.push_back({kinds::MissingField{"in"}, operation_at("/a"), Severity::Error});
  const DiagnosticGroups groups = render_diagnostics(list);
  ASSERT_EQ(groups.groups.size(), 2u);
  EXPECT_EQ(groups.groups[0].severity, Severity::Error);
  const DiagnosticGroup& patterns_group = groups.groups[1];
  // The count covers the whole group, including what was cut: 50 subgroups kept and 10 left out
  // make 60. The subgroups kept are the first ones to appear, so the last is patterns[49].
  EXPECT_EQ(patterns_group.count, 60u);
  EXPECT_EQ(patterns_group.subgroups.size(), 50u);
  EXPECT_EQ(patterns_group.left_out, 10u);
  EXPECT_EQ(patterns_group.subgroups.back().detail, patterns[49]);
}

TEST(JoinDetailSpans, LeadsAreWrittenAfterTheFirstSpan) {
  const DiagnosticText text = describe_diagnostic(
      {kinds::UnknownDialect{"https://x/d", "https://json-schema.org/draft/2020-12/schema", "/items"}, operation_at("/a"),
       Severity::Warning});
  EXPECT_EQ(join_detail_spans(text.spans), "https://x/d — read as https://json-schema.org/draft/2020-12/schema at /items");
  // The second string of a span is its lead, written in front of that span's text. Without a lead,
  // as in the next check, a single space separates the spans.
  EXPECT_EQ(join_detail_spans({DetailSpan{"style", ""}, DetailSpan{"object", "— expected"}}), "style — expected object");
  EXPECT_EQ(join_detail_spans({DetailSpan{"a", ""}, DetailSpan{"b", ""}}), "a b");
  EXPECT_EQ(join_detail_spans({}), "");
}

TEST(DiagnosticLocationSegments, EachPlaceGivesItsBreadcrumb) {
  // Prints segments, path and method with a dash for a path or method that is absent. An empty
  // segment list leaves nothing before the first bar.
  const auto print = [](const DiagnosticLocation& location) {
    const LocationSegments s = diagnostic_location_segments(location);
    return fmt::format("{} | {} | {}", fmt::join(s.segments, "/"), s.path.value_or("-"),
                       s.method == Method::None ? "-" : http::method_name(s.method));
  };
  EXPECT_EQ(print(DiagnosticLocation{}), "document | - | -");
  // A path item and an operation have no segments, since path and method already say where they
  // are. They differ only in the method.
  EXPECT_EQ(print({DiagnosticPlace::PathItem, Method::None, {}, {}, {}, "/p"}), " | /p | -");
  EXPECT_EQ(print({DiagnosticPlace::Operation, Method::Get, {}, {}, {}, "/p"}), " | /p | GET");
  EXPECT_EQ(print({DiagnosticPlace::RequestBody, Method::Post, {}, {}, {}, "/p"}), "body | /p | POST");
  EXPECT_EQ(print({DiagnosticPlace::Parameter, Method::Get, ParameterLocation::Header, "X-Id", {}, "/p"}),
            "header/X-Id | /p | GET");
  // A parameter gives its location and its name, so a body parameter reads body/pet, whereas the
  // RequestBody place above gives body alone.
  EXPECT_EQ(print({DiagnosticPlace::Parameter, Method::Post, ParameterLocation::Body, "pet", {}, "/p"}),
            "body/pet | /p | POST");
  EXPECT_EQ(print({DiagnosticPlace::Parameter, Method::Post, ParameterLocation::FormData, "f", {}, "/p"}),
            "form_data/f | /p | POST");
  // The field that holds a parameter's name holds the status here, and ResponseBody adds the media
  // type as a second segment.
  EXPECT_EQ(print({DiagnosticPlace::Response, Method::Get, {}, "404", {}, "/p"}), "404 | /p | GET");
  EXPECT_EQ(print({DiagnosticPlace::ResponseBody, Method::Get, {}, "2XX", "application/json", "/p"}),
            "2XX/application/json | /p | GET");
}

}  // namespace
}  // namespace kestrova::reports
