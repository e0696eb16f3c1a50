// The page is written into one buffer sized ahead. The operation list is rendered first into a
// buffer of its own, because the filter chips above it show its row counts; the pieces are then
// joined in page order. Every text from the description or from recorded traffic goes through the
// escapers of html_markup.h, which show what would reorder the text or break its line as U+FFFD:
// prose (response descriptions, recorded errors, problem messages) through escape_text (element
// content) or escape_attr (attribute values); paths, and everything shown as one name or one value
// (hosts, group, parameter and property names, media types, status keys, the title, the values a
// problem quotes), through escape_path_text and escape_path_attr, which show white space too.
#include "reports/html_report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/embedded.h"
#include "core/internal_error.h"
#include "coverage/keyword_map.h"
#include "coverage/schema_lines.h"
#include "json/writer.h"
#include "openapi/model/operation_iteration.h"
#include "openapi/model/path_keys.h"
#include "reports/diagnostic_groups.h"
#include "reports/diagnostic_texts.h"
#include "reports/html_markup.h"
#include "reports/html_schema_viewer.h"
#include "reports/markdown_report.h"
#include "reports/product.h"
#include "reports/unmatched_listing.h"
#include "text/encoding_utf8.h"
#include "validator/referencing/pointer.h"

namespace kestrova::reports {

// The stylesheet, the icon sprite and the script, in that order (generated at build time).
std::span<const core::EmbeddedFile> html_report_assets();

namespace {

using coverage::saturating_add;
using openapi::ParameterLocation;

// Goes into the footer's href without an escaper, so the text must hold no double quote, ampersand
// or angle bracket.
constexpr std::string_view kFeedbackForm = "https://kestrova.dev/feedback";
// Holds raw ampersands between its query fields. The page writes it through escape_attr, which
// turns them into entities, so escaping them here as well would double them and break the link.
constexpr std::string_view kFontStylesheet =
    "https://fonts.googleapis.com/css2?family=Poppins:ital,wght@0,300;0,400;0,500;0,600;0,700;1,400;1,700"
    "&display=swap";

// Finds an embedded file by its exact name with a linear search, which is enough for the three
// lookups a page makes. A name that the list lacks raises an internal error, so a page is not
// written without its style, icons or script. Callers put the text into the page unescaped.
std::string_view asset(std::string_view name) {
  for (const core::EmbeddedFile& file : html_report_assets()) {
    if (file.name == name) return file.text;
  }
  core::raise_internal_error("Missing report asset");
}

// Gives the method name in ASCII lower case. The result is both the CSS class of the method label
// and the first part of the operation's anchor, so changing it moves existing links to a row.
std::string lower_method(http::Method method) {
  std::string name(http::method_name(method));
  for (char& c : name) c = core::to_ascii_lower(c);
  return name;
}

// Zero takes the plural form: "0 keywords", "1 keyword", "2 keywords".
std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

// Diagnostics name a path item by its key; any other path text is read as a template.
std::string path_key_of(const openapi::CoverageState& state, std::string_view path) {
  // The table is asked first, so text that is already a key comes back unchanged. Prefixing it
  // without this test could put the base path in front of a key a second time.
  if (openapi::find_path_item(state.operations, path)) return std::string(path);
  return std::string(openapi::prefix_base_path(state, path).view());
}

// Compares for equality alone, so a diagnostic that carries no method matches no operation's
// method.
bool same_method(const DiagnosticLocation& location, http::Method method) noexcept {
  return location.method == method;
}

// ---------------------------------------------------------------- operation details

struct TargetTally {
  // Number of counted keywords whose needed sides were seen; it cannot exceed total, since both
  // grow in the same loop pass.
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
};

// Walks the target's keyword map once and counts the entries that stand for schema keywords.
// render_parameter_section prints the result beside the target's name and adds it to the section's
// sum.
TargetTally tally_target(const openapi::RequestPartCoverage& target) {
  TargetTally tally;
  const coverage::KeywordCoverageMap& map = *target.coverage.map;
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    const coverage::CoverageEntry& entry = map.entry(i);
    // Example data and other entries that are not keywords stay out of both figures, and so does a
    // reference at the very root of the schema. tally_operation leaves out the same entries; the
    // two must agree, or the totals in the panel would not add up to those on the row.
    if (entry.status != coverage::TargetStatus::Keyword || map.key(i) == "/$ref") continue;
    ++tally.total;
    // A keyword that needs both sides is covered once a satisfying and a violating value have been
    // seen: 5 satisfied and 0 violated is not covered, 5 and 1 is. For a keyword with another
    // need, one non-zero counter of the two is enough, so 5 and 0 counts.
    const bool covered = entry.needs == coverage::NeededSides::Both ? entry.satisfied > 0 && entry.violated > 0
                                                                    : entry.satisfied > 0 || entry.violated > 0;
    if (covered) ++tally.covered;
  }
  return tally;
}

// Writes the target's schema rows, or an empty element that points to an earlier block with the
// same rows. It renders the block first into a string that serves as the lookup key, and a second
// time into the page if that key is new. It also advances the page-wide block counter and marks
// the panel's column head as written.
void render_target_schema(const SectionContext& context, std::string& out, const openapi::RequestPartCoverage& target,
                          bool& head_written) {
  const json::Value& schema = target.schema->value();
  SchemaBlock block = split_schema_block(coverage::render_schema_lines(schema, *target.coverage.map), schema);
  // Operations often share a schema (a query parameter that every operation takes, a body that
  // refers to the same component), and then the page would carry the same rows once per operation.
  // Each block goes into a "svb" element; one that reads like an earlier block (apart from its
  // block id) is left empty and names that block in `data-copy`, and the page's script copies the
  // rows, renaming the ids and links to its own block, when its operation is opened.
  const std::uint64_t id = context.block_counter;
  std::string reading;
  // Each trial rendering uses the same block id, the largest 64-bit value, so that ids cannot make
  // two otherwise equal blocks differ. The head flag does take part: a block rendered with the
  // column head gets a different key from the same block without it, if the head changes its text.
  render_schema_block(reading, block, !head_written, std::numeric_limits<std::uint64_t>::max());
  // try_emplace keeps the id already stored when the key exists, so copies point to the block that
  // holds the rows and not to another copy. If blocks 0, 3 and 7 read alike, 3 and 7 are both
  // written empty with svb0 as their source.
  const auto [first, inserted] = context.written_blocks.try_emplace(std::move(reading), id);
  if (inserted) {
    out += fmt::format("<div class=\"svb\" id=\"svb{}\">", id);
    // The component record is passed here and not in the trial rendering above, because a trial
    // that ends as an empty copy puts no component on the page and must not be recorded as if it
    // did.
    render_schema_block(out, block, !head_written, id, &context.written_components);
    out += "</div>";
  } else {
    out += fmt::format("<div class=\"svb\" id=\"svb{}\" data-copy=\"svb{}\"></div>", id, first->second);
  }
  // The counter moves on for an empty copy too. The script gives the copied rows the ids of their
  // own block, so a copy needs a number that no other block on the page has.
  ++context.block_counter;
  head_written = true;
}

// Writes what follows a target's name line: first the diagnostics found for this parameter, then
// its schema block. Called and uncalled operations share it, so both show the declared schema.
void render_target_tail(const SectionContext& context, std::string& out, const openapi::RequestPartCoverage& target,
                        bool& head_written) {
  render_inline_diagnostics(
      out, target_diagnostics(context.diagnostics, context.path_key, context.method, target.location, target.name));
  render_target_schema(context, out, target, head_written);
}

// ---------------------------------------------------------------- detail panel

constexpr std::string_view kSectionTitles[] = {"Path Parameters", "Query Parameters", "Query String", "Headers",
                                               "Cookies",         "Form Parameters",  "Body"};

// Returns the standard phrase for the listed status codes and an empty view for others, which
// leaves the description cell of an undocumented response blank. The caller puts the phrase into
// an attribute and into element content without escaping, so a phrase added here must hold no
// markup characters or quotes.
std::string_view reason_phrase(std::uint16_t code) noexcept {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

// Lower-case words for the small label beside a diagnostic's subject. The query string case leaves
// the switch and shares the last return, so the function has a result for a value outside the
// enumeration as well.
std::string_view location_label(ParameterLocation location) noexcept {
  switch (location) {
    case ParameterLocation::Path: return "path";
    case ParameterLocation::Query: return "query";
    case ParameterLocation::Header: return "header";
    case ParameterLocation::Cookie: return "cookie";
    case ParameterLocation::Body: return "body";
    case ParameterLocation::FormData: return "form";
    case ParameterLocation::Querystring: break;
  }
  return "query string";
}

// Builds the heading under which an example is listed. Entries with the same text form one block
// after sorting, and write_examples recognises the "Body: " prefix, so the two must change
// together.
std::string example_location(const openapi::RequestPartCoverage& target) {
  switch (target.location) {
    case ParameterLocation::Path: return "Path";
    case ParameterLocation::Query: return "Query";
    case ParameterLocation::Header: return "Header";
    case ParameterLocation::Cookie: return "Cookie";
    case ParameterLocation::FormData: return "Form Data";
    case ParameterLocation::Querystring: return "Query String";
    case ParameterLocation::Body: break;
  }
  // A body target is named by its media type when it has body data and by its own name otherwise,
  // so two media types of one operation get separate headings.
  return "Body: " + (target.body ? target.body->media_type : target.name);
}

// The average column of a received response: the mean of its times counted, or "-" where none was.
template <class Response>
std::string average_cell(const Response& response) {
  const std::optional<float> ms = openapi::average_elapsed_ms(response);
  if (!ms) return "<span class=\"avg\">-</span>";
  // Rounds to whole milliseconds: a mean of 12.6 is shown as 13, and a mean of 0.2 as 0. A zero
  // therefore still means that a time was measured, unlike the dash above.
  return fmt::format("<span class=\"avg\">{:.0f}<span class=\"unit\">ms</span></span>", *ms);
}

void write_column_head(std::string& out) {
  out += "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description</span>"
         "<span class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>";
}

// Writes one documented response. The caller passes called as false for an operation without hits,
// which forces the count to 0; a numbered status without hits is then marked as never seen. The
// description goes in twice, once as an attribute and once as content, each time through the
// escaper for that place.
void write_response_row(std::string& out, std::string_view status, const openapi::ResponseCoverage& response,
                        bool called) {
  const bool is_default = core::ascii_equal_ignore_case(status, "default");
  const std::uint64_t hits = called ? response.hits : 0;
  // The default response stands for statuses that are not listed, so having no hits is not
  // reported as a gap: it gets a plain dash, where a documented 404 without hits gets "never
  // seen".
  const bool never = hits == 0 && !is_default;
  out += fmt::format("<div class=\"op-resp-row {} {}\"><span class=\"code\">", status_class(status),
                     never ? "never" : "");
  escape_path_text(out, status);
  out += "</span><span class=\"desc\" title=\"";
  escape_attr(out, response.description);
  out += "\">";
  escape_text(out, response.description);
  out += fmt::format("</span><span class=\"hits\">{}</span>", hits);
  if (never) {
    out += "<span class=\"avg\">never seen</span>";
  } else if (hits != 0) {
    out += average_cell(response);
  } else {
    out += "<span class=\"avg\">-</span>";
  }
  out += "</div>";
}

void write_recorded_errors(std::string& out, const openapi::OperationCoverage& operation) {
  // The messages are copied as views and sorted by bytes, so the page doesn't depend on the order
  // in which the operation's container yields them. The views borrow from the operation, which
  // outlives this call.
  std::vector<std::string_view> messages(operation.errors.begin(), operation.errors.end());
  std::sort(messages.begin(), messages.end());
  out += "<div class=\"op-errors\">";
  bool first = true;
  for (std::string_view message : messages) {
    // Cuts the message at its line feeds. For "a\nb\n" the passes write "a" and "b" and then stop
    // on the empty rest, so a trailing line feed adds no blank line, while an empty line in the
    // middle is kept. An empty message writes nothing.
    while (!message.empty()) {
      const std::size_t feed = message.find('\n');
      std::string_view line = message.substr(0, feed);
      // A carriage return in front of the line feed belongs to the line ending; left in, it would
      // become part of the shown text.
      if (line.ends_with('\r')) line.remove_suffix(1);
      // The flag outlives the inner loop, so a break also separates one message from the next, and
      // none comes before the first line.
      if (!first) out += "<br>";
      first = false;
      escape_with_code_spans(out, line);
      if (feed == std::string_view::npos) break;
      message.remove_prefix(feed + 1);
    }
  }
  out += "</div>";
}

// The subject of a panel diagnostic: (name, label), or nothing at operation level.
std::optional<std::pair<std::string, std::string>> diagnostic_subject(const DiagnosticLocation& location) {
  switch (location.place) {
    case DiagnosticPlace::RequestBody: return std::pair<std::string, std::string>{"requestBody", "body"};
    case DiagnosticPlace::Parameter:
      return std::pair{std::string(location.name_or_status), std::string(location_label(location.parameter_location))};
    case DiagnosticPlace::Response: return std::pair{std::string(location.name_or_status), std::string("response")};
    case DiagnosticPlace::ResponseBody:
      return std::pair{std::string(location.media_type), fmt::format("{} response", location.name_or_status)};
    default: return std::nullopt;
  }
}

// Writes the diagnostics in runs of neighbours with the same subject, under one name line for each
// run. The list isn't sorted here: subjects in the order id, id, body, id give three name lines,
// two of them for id. Diagnostics at operation level have no subject; their run is written without
// a name line.
void write_problem_runs(std::string& out, const std::vector<const ReportedDiagnostic*>& list) {
  std::size_t i = 0;
  while (i < list.size()) {
    const auto subject = diagnostic_subject(list[i]->location);
    std::size_t end = i + 1;
    while (end < list.size() && diagnostic_subject(list[end]->location) == subject) ++end;
    if (subject) {
      out += "<div class=\"op-item\"><span class=\"op-item-name\">";
      escape_path_text(out, subject->first);
      out += "</span><span class=\"op-item-meta muted\">";
      escape_path_text(out, subject->second);
      out += "</span></div>";
    }
    render_inline_diagnostics(out, std::vector<const ReportedDiagnostic*>(list.begin() + static_cast<std::ptrdiff_t>(i),
                                                                          list.begin() + static_cast<std::ptrdiff_t>(end)));
    i = end;
  }
}

// The source without a closing "example" or "default" (the title keeps it), its last name as the
// leaf. The names are split by the pointer, so a "." inside a property name stays in that name.
void write_source_html(std::string& out, const ExampleSource& source) {
  // Traced on three sources: owner, name, example drops the last word and shows "owner." with
  // "name" as the leaf; tags, examples[1] keeps both, as the index tells the examples apart;
  // default alone is kept, because dropping it would leave nothing to show.
  std::size_t shown = source.parts.size();
  if (shown > 1 && (source.parts.back() == "example" || source.parts.back() == "default")) --shown;
  for (std::size_t i = 0; i + 1 < shown; ++i) {
    escape_path_text(out, source.parts[i]);
    out += '.';
  }
  out += "<span class=\"leaf\">";
  if (shown != 0) escape_path_text(out, source.parts[shown - 1]);
  out += "</span>";
}

// Takes the entries by value because it sorts them. It counts the used ones first for the heading,
// then walks the sorted list and writes a group head whenever the location changes, which works
// only because sorting has put equal locations next to each other.
void write_examples(std::string& out, std::vector<ExampleEntry> entries) {
  std::size_t used = 0;
  for (const ExampleEntry& entry : entries) used += entry.used ? 1 : 0;
  // All used gives the good mark and none used the bad one; 2 of 5 gets neither. An empty list
  // would count as all used, but the caller skips the section when there are no entries.
  const std::string_view mark = used == entries.size() ? " ok" : used == 0 ? " bad" : "";
  out += fmt::format(
      "<div class=\"op-section\"><span>Examples</span><span class=\"op-section-meta{}\">{} / {} used</span></div>",
      mark, used, entries.size());
  sort_example_entries(entries);
  // Points into the sorted vector, which isn't changed after this, so the address stays good from
  // one pass to the next.
  const std::string* previous = nullptr;
  for (const ExampleEntry& entry : entries) {
    if (previous == nullptr || *previous != entry.location) {
      out += "<div class=\"op-examples-group-head\">";
      if (entry.location.starts_with("Body: ")) {
        out += "Body: <b>";
        // Six is the length of "Body: ", which is written outside the bold element; the media type
        // alone is bold. Change it together with the prefix made in example_location.
        escape_path_text(out, std::string_view(entry.location).substr(6));
      } else {
        out += "<b>";
        escape_path_text(out, entry.location);
      }
      out += "</b></div>";
    }
    previous = &entry.location;
    // The compact form goes into the title for arrays and objects too, so that the hover text
    // stays on one line while the cell shows the indented form.
    const std::string compact = json::to_compact(*entry.value);
    out += fmt::format("<div class=\"op-example{}\"><span class=\"dot\"></span><span class=\"value\" title=\"",
                       entry.used ? "" : " unused");
    escape_attr(out, compact);
    out += "\">";
    if (entry.value->is_array() || entry.value->is_object()) {
      escape_text(out, json::to_pretty(*entry.value, 2));
    } else {
      escape_text(out, compact);
    }
    out += "</span><span class=\"source\" title=\"";
    escape_path_attr(out, entry.source.text());
    out += "\">";
    write_source_html(out, entry.source);
    out += "</span></div>";
  }
}

// What one detail panel needs. Apart from the method, the key view and the examples, the members
// are references into the caller's state: the block counter and the two records of written blocks
// are shared by the whole page, so a panel must not get fresh ones.
struct PanelInput {
  const openapi::CoverageState& state;
  std::string_view path_key;
  http::Method method;
  const openapi::OperationCoverage& operation;
  const PageDiagnostics& diagnostics;
  // Owned by the panel and moved out when the Examples section is written, so one PanelInput
  // serves for a single rendering.
  std::vector<ExampleEntry> examples;
  std::uint64_t& block_counter;
  WrittenComponents& written_components;
  WrittenBlocks& written_blocks;
};

// Writes the body of one operation in a fixed order: recorded errors, then diagnostics split by
// severity, then the request sections and the responses. An operation with hits gets coverage
// figures, undocumented responses and examples; one without hits gets the declared schemas and the
// expected responses alone.
void render_detail_panel(std::string& out, PanelInput& input) {
  const openapi::OperationCoverage& operation = input.operation;
  if (!operation.errors.empty()) write_recorded_errors(out, operation);

  std::vector<const ReportedDiagnostic*> errors;
  // Takes what is not an Error, so a severity added later would land here and not be dropped.
  std::vector<const ReportedDiagnostic*> warnings;
  for (const ReportedDiagnostic* diagnostic : input.diagnostics.at_path_key(input.path_key)) {
    const DiagnosticLocation& location = diagnostic->location;
    // A diagnostic on the whole path item belongs to no single method. It still affects the flag
    // on the operation's row, where render_operation_list counts it for each method of the path.
    if (location.place == DiagnosticPlace::PathItem) continue;
    if (!same_method(location, input.method)) continue;
    if (location.place == DiagnosticPlace::Parameter) {
      // Location and name must both match, since one operation may declare an "id" in the path and
      // another in the query.
      const bool is_target = std::any_of(operation.targets.begin(), operation.targets.end(), [&](const auto& target) {
        return target.location == location.parameter_location && target.name == location.name_or_status;
      });
      if (is_target) continue;
    }
    (diagnostic->severity == Severity::Error ? errors : warnings).push_back(diagnostic);
  }
  if (!errors.empty()) {
    out += "<div class=\"op-section\"><span>Not measured</span><span class=\"op-section-meta\">declared, but could "
           "not be read</span></div>";
    write_problem_runs(out, errors);
  }
  if (!warnings.empty()) {
    out += "<div class=\"op-section\"><span>Measured with problems</span><span class=\"op-section-meta\">coverage is "
           "recorded</span></div>";
    write_problem_runs(out, warnings);
  }

  LocationGroups groups;
  for (const openapi::RequestPartCoverage& target : operation.targets) group_targets_by_location(groups, target);
  const SectionContext context{input.diagnostics,   input.path_key,           input.method,
                               input.block_counter, input.written_components, input.written_blocks};
  // One flag for all sections of this panel: the first schema block is rendered with the column
  // head and the later ones without, whichever section they fall in.
  bool head_written = false;
  const bool called = operation.hits != 0;
  if (called) {
    for (std::size_t i = 0; i < groups.lists.size(); ++i) {
      render_parameter_section(context, out, kSectionTitles[i], groups.lists[i], head_written);
    }
    // The default response counts as one documented response. With three listed statuses and a
    // default, of which two have hits, the heading reads "2 of 4".
    std::uint64_t total = operation.responses.size() + (operation.has_default_response ? 1 : 0);
    std::uint64_t seen = 0;
    for (const openapi::ResponseCoverage& response : operation.responses) seen += response.hits != 0 ? 1 : 0;
    if (operation.has_default_response && operation.default_response.hits != 0) ++seen;
    out += fmt::format("<div class=\"op-section\"><span>Responses</span><span class=\"op-section-meta\"><b>{} of "
                       "{}</b> documented received</span></div>",
                       seen, total);
    write_column_head(out);
    for (const openapi::ResponseCoverage& response : operation.responses) {
      write_response_row(out, openapi::status_pattern_text(response.status), response, true);
    }
    if (operation.has_default_response) write_response_row(out, "default", operation.default_response, true);
    if (!operation.unexpected_responses.empty()) {
      out += "<div class=\"op-subsection\">Undocumented <span class=\"hint\">- not in spec</span></div>";
      write_column_head(out);
      for (const openapi::UnexpectedResponse& response : operation.unexpected_responses) {
        const std::string code = std::to_string(response.status);
        const std::string_view reason = reason_phrase(response.status);
        // Nothing here is escaped: the status is a number turned into digits, the phrase comes
        // from the fixed list in reason_phrase, and the class is one of the words of status_class.
        out += fmt::format(
            "<div class=\"op-resp-row undocumented {}\"><span class=\"code\">{}</span><span class=\"desc\" "
            "title=\"{}\">{}</span><span class=\"hits\">{}</span>{}</div>",
            status_class(code), code, reason, reason, response.hits, average_cell(response));
      }
    }
    // Moving the entries leaves the input's list empty; nothing reads it after this point.
    if (!input.examples.empty()) write_examples(out, std::move(input.examples));
    return;
  }
  const bool has_responses = !operation.responses.empty() || operation.has_default_response;
  // Nothing is declared, so there is nothing to list as uncovered and the panel ends after the
  // diagnostics.
  if (operation.targets.empty() && !has_responses) return;
  for (std::size_t i = 0; i < groups.lists.size(); ++i) {
    render_uncalled_parameter_section(context, out, kSectionTitles[i], groups.lists[i], head_written);
  }
  const std::uint64_t n = operation.responses.size() + (operation.has_default_response ? 1 : 0);
  if (n == 0) return;
  out += fmt::format("<div class=\"op-section\"><span>Expected Responses</span><span class=\"op-section-meta "
                     "bad\"><b>0 of {}</b> documented received</span></div>",
                     n);
  write_column_head(out);
  for (const openapi::ResponseCoverage& response : operation.responses) {
    write_response_row(out, openapi::status_pattern_text(response.status), response, false);
  }
  if (operation.has_default_response) write_response_row(out, "default", operation.default_response, false);
}

// ---------------------------------------------------------------- operation list

enum class RowState : std::uint8_t { Covered, Partial, Uncovered, Unmeasurable };

// These words are used in the row's data-covered attribute and in its CSS class, and write_tools
// gives the filter chips the same ones. A renamed word must change in both places and in the
// page's assets.
std::string_view row_state_word(RowState state) noexcept {
  switch (state) {
    case RowState::Covered: return "covered";
    case RowState::Partial: return "partial";
    case RowState::Uncovered: return "uncovered";
    case RowState::Unmeasurable: break;
  }
  return "unmeasurable";
}

// Rows and figures of one group, gathered while the operations are walked and written afterwards.
// The four state counts add up to operations, as each row raises exactly one of them. The measured
// figures cover a subset: rows shown as "not measured" are left out of them.
struct OperationGroup {
  std::string slug;
  std::string name;
  std::string rows;
  std::uint64_t keywords_covered = 0;
  std::uint64_t keywords_total = 0;
  std::uint32_t operations = 0;
  std::uint32_t covered = 0;
  std::uint32_t partial = 0;
  std::uint32_t uncovered = 0;
  std::uint32_t unmeasurable = 0;
  // Covered rows among the measured ones. It gives the bar a length when none of the group's
  // measured operations has a keyword.
  std::uint32_t measured_covered = 0;
  std::uint32_t measured = 0;
};

struct KeywordTally {
  std::uint64_t parameters = 0;
  std::uint64_t keywords = 0;
  std::uint64_t covered = 0;
  // Stays at 100 when the operation has no keywords, so readers of this value must look at
  // keywords first to tell full coverage from nothing to cover.
  float percent = 100.0f;
};

// Goes through all targets once and does two jobs: it counts the keywords for the row and appends
// each example value it meets to the caller's list for the panel.
KeywordTally tally_operation(const openapi::OperationCoverage& operation, std::vector<ExampleEntry>& examples) {
  KeywordTally tally;
  for (const openapi::RequestPartCoverage& target : operation.targets) {
    ++tally.parameters;
    const coverage::KeywordCoverageMap& map = *target.coverage.map;
    for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
      const coverage::CoverageEntry& entry = map.entry(i);
      const std::string_view key = map.key(i);
      if (entry.status == coverage::TargetStatus::Keyword && key != "/$ref") {
        ++tally.keywords;
        if (entry.has_needed_sides()) ++tally.covered;
      } else if (entry.status == coverage::TargetStatus::ExampleData) {
        // The map's key is a JSON pointer within this target's schema. The value found stays owned
        // by that schema, and the entry keeps a bare pointer to it, so the schema must outlive the
        // panel's rendering.
        const json::Value* value = validator::referencing::resolve_pointer(target.schema->value(), key);
        // The key was recorded for a value of this schema, so a failed lookup means that map and
        // schema no longer belong together. Going on would dereference null in write_examples.
        core::check_invariant(value != nullptr, "Should be present");
        examples.push_back(ExampleEntry{example_location(target), example_source(key), value, entry.satisfied > 0});
      }
    }
  }
  // Without keywords the division would be by zero; the default of 100 stands instead.
  if (tally.keywords > 0) {
    tally.percent = static_cast<float>(tally.covered) * 100.0f / static_cast<float>(tally.keywords);
  }
  return tally;
}

// A zero count is still written, but dimmed, so the columns of the list stay aligned from row to
// row.
void write_stat_stack(std::string& out, std::uint64_t count, std::string_view one, std::string_view many) {
  out += fmt::format("<div class=\"stat-stack{}\"><span class=\"n\">{}</span><span class=\"l\">{}</span></div>",
                     count == 0 ? " dim" : "", count, plural(count, one, many));
}

// Writes one group with the rows already rendered for it. Its slug must have been made unique
// before the call, because it becomes the element id, the filter key and the target of the group's
// own link.
void write_group(std::string& out, const OperationGroup& group) {
  double pct = 100.0;
  std::string bar;
  if (group.measured > 0 && group.keywords_total > 0) {
    // With 2 of 3 keywords covered the style gets the full 66.66..., while the text is cut down to
    // 66. Cutting instead of rounding keeps 299 of 300 at 99, so the text doesn't claim 100 before
    // the last keyword is covered.
    pct = static_cast<double>(group.keywords_covered) * 100.0 / static_cast<double>(group.keywords_total);
    bar = fmt::format("<span class=\"group-bar\"><span class=\"fill\"></span></span><span class=\"group-pct\">{}%</span>",
                      static_cast<std::uint64_t>(std::floor(pct)));
  } else if (group.measured > 0) {
    // No measured operation has keywords, so the bar falls back to the share of covered
    // operations: 3 of 4 fills 75 percent. The text shows a dash, as there is no keyword
    // percentage to print.
    pct = static_cast<double>(group.measured_covered) * 100.0 / static_cast<double>(group.measured);
    bar = "<span class=\"group-bar\"><span class=\"fill\"></span></span><span class=\"group-pct\">\u2014</span>";
  }
  out += "<details class=\"group\" id=\"group-";
  escape_attr(out, group.slug);
  out += "\" data-group=\"";
  escape_attr(out, group.slug);
  out += "\" open><summary class=\"group-head magnitude\" style=\"--pct: ";
  append_shortest_decimal(out, pct);
  out += "\"><span class=\"group-chev\" aria-hidden=\"true\"><svg width=\"10\" height=\"10\"><use "
         "href=\"#icon-arrow\"/></svg></span><span class=\"group-name\" title=\"";
  // A name too long for its row ends in an ellipsis; the title shows it whole on hover.
  escape_path_attr(out, group.name);
  out += "\">";
  escape_path_text(out, group.name);
  const auto zero = [](std::uint32_t n) { return n == 0 ? " zero" : ""; };
  out += fmt::format(
      "</span><span class=\"group-count\"><span class=\"ops\">{} {}</span><span class=\"b ok{}\">{} covered</span>"
      "<span class=\"b wn{}\">{} partial</span><span class=\"b bd{}\">{} uncovered</span><span class=\"b na{}\">{} "
      "not measured</span></span>",
      group.operations, plural(group.operations, "operation", "operations"), zero(group.covered), group.covered,
      zero(group.partial), group.partial, zero(group.uncovered), group.uncovered, zero(group.unmeasurable),
      group.unmeasurable);
  out += bar;
  out += "</summary><a class=\"anchor\" href=\"#group-";
  escape_attr(out, group.slug);
  out += "\" aria-label=\"Link to ";
  escape_path_attr(out, group.name);
  out += "\">#</a><div class=\"group-body\">";
  // The rows are finished HTML, escaped when they were built; escaping them again would show their
  // tags as text.
  out += group.rows;
  out += "</div></details>";
}

// ---------------------------------------------------------------- problems section

void write_position(std::string& out, const openapi::CoverageState& state, const ReportedDiagnostic& diagnostic,
                    const OperationAnchors& anchors) {
  // Writes where a diagnostic applies, in one of three forms: qualifiers alone when it has no
  // path, path and qualifiers as plain text when no method can be found, and otherwise a link to
  // an operation's row.
  const LocationSegments crumb = diagnostic_location_segments(diagnostic.location);
  const auto qualifiers = [&] {
    for (std::string_view qualifier : crumb.segments) {
      out += "<span class=\"q\">";
      escape_path_text(out, qualifier);
      out += "</span>";
    }
  };
  if (!crumb.path) {
    out += "<span class=\"at\">";
    qualifiers();
    out += "</span>";
    return;
  }
  const std::string key = path_key_of(state, *crumb.path);
  http::Method method = crumb.method;
  // A diagnostic on a whole path item has no method, but the page has rows for operations only.
  // The link then goes to the path's first operation, and that operation's method is shown.
  if (method == http::Method::None) {
    const auto item = state.operations.find(key);
    if (item != state.operations.end() && item->second.method_count() > 0) {
      method = http::method_from_code(item->second.method_codes[0]);
      if (method == http::Method::None) openapi::detail::raise_invalid_method_index();
    }
  }
  if (method == http::Method::None) {
    out += "<span class=\"at\"><span class=\"p\">";
    escape_path_text(out, key);
    out += "</span>";
    qualifiers();
    out += "</span>";
    return;
  }
  const auto anchor = anchors.find({std::string_view(key), method});
  // Anchors may carry a suffix that made them unique, so the recorded one is preferred. Without an
  // entry the link text is built by the same rule as the row ids, before any suffix.
  const std::string href = anchor != anchors.end() ? anchor->second : operation_anchor(lower_method(method), key);
  out += "<a class=\"at\" href=\"#";
  escape_attr(out, href);
  out += fmt::format("\"><span class=\"m\">{}</span> <span class=\"p\">", http::method_name(method));
  escape_path_text(out, key);
  out += "</span>";
  qualifiers();
  out += "</a>";
}

// ---------------------------------------------------------------- page

void write_card(std::string& out, CoverageDimension dimension, std::string_view title, std::string_view description,
                std::uint64_t covered, std::uint64_t total, std::string_view done, std::string_view empty,
                const std::vector<ThresholdResult>& thresholds) {
  // Writes one summary card. The figures, the label and the state class come from card_state; a
  // threshold for the same dimension adds the pass or miss class and the ring with its minimum.
  const CardState card = card_state(covered, total, done, empty);
  const ThresholdResult* threshold = nullptr;
  for (const ThresholdResult& result : thresholds) {
    if (result.dimension == dimension) {
      threshold = &result;
      // The first threshold given for a dimension wins; further ones for the same dimension don't
      // show on the card.
      break;
    }
  }
  out += "<div class=\"mc magnitude ";
  out += card.state_class;
  if (threshold != nullptr) {
    out += threshold_missed(*threshold) ? " t-miss" : " t-pass";
  }
  out += "\" style=\"--pct: ";
  append_shortest_decimal(out, card.ratio);
  // The minimum is formatted once and used both in the style and in the label, so the mark on the
  // ring and the printed number cannot differ.
  std::string minimum;
  if (threshold != nullptr) {
    append_shortest_decimal(minimum, threshold->minimum);
    out += "; --req: ";
    out += minimum;
  }
  out += "\"><div class=\"mc-head\"><span class=\"mc-title\">";
  // Title and description go in unescaped, so callers must pass fixed text without markup
  // characters.
  out += title;
  out += "</span><span class=\"mc-state\"></span></div><div class=\"mc-desc\">";
  out += description;
  out += "</div><div class=\"mc-body\">";
  if (threshold != nullptr) {
    out += fmt::format("<div class=\"mc-ring\"><div class=\"mc-arc\"></div><span class=\"mc-min\">min {}%</span></div>",
                       minimum);
  } else {
    out += "<div class=\"mc-arc\"></div>";
  }
  out += "<div class=\"mc-num\"><span class=\"big\">";
  out += card_percent_text(card);
  out += "<span class=\"unit\">%</span></span><span class=\"sub\">";
  escape_text(out, card_subtitle_text(card));
  out += "</span></div></div><div class=\"mc-accent\"><span class=\"fill\"></span></div></div>";
}

// The filter word is both the CSS class and the data-filter value, and must equal the
// row_state_word of the rows it controls; the label is free text, as in "Not measured" for
// unmeasurable. The chip starts pressed, in step with the attributes that the page sets on its
// body element.
void write_chip(std::string& out, std::string_view filter, std::string_view label, std::uint32_t count) {
  out += fmt::format("<button type=\"button\" class=\"filter-chip {0} on\" data-filter=\"{0}\" aria-pressed=\"true\">"
                     "<span class=\"dot\"></span>{1}<span class=\"ct\">{2}</span></button>",
                     filter, label, count);
}

void write_tools(std::string& out, const RowCounters& counters) {
  out += "<div class=\"coverage-tools\"><div class=\"search-bar\"><svg class=\"search-icon\" width=\"13\" "
         "height=\"13\" aria-hidden=\"true\"><use href=\"#icon-search\"/></svg><label for=\"search-input\" "
         "class=\"sr-only\">Search</label><input type=\"text\" id=\"search-input\" class=\"search-input\" "
         "placeholder=\"Search operations...\" /><button type=\"button\" class=\"clear-btn\" aria-label=\"Clear "
         "search\"><svg width=\"10\" height=\"10\"><use href=\"#icon-close\"/></svg></button></div>";
  out += "<div class=\"filter-group\" role=\"group\" aria-label=\"Coverage filters\"><span "
         "class=\"filter-group-label\">Show</span>";
  write_chip(out, "covered", "Covered", counters.covered);
  write_chip(out, "partial", "Partial", counters.partial);
  write_chip(out, "uncovered", "Uncovered", counters.uncovered);
  write_chip(out, "unmeasurable", "Not measured", counters.unmeasurable);
  // Deprecation is a mark beside the four states, not a fifth one, so this chip starts unpressed.
  // It is left out when no row carries the mark.
  if (counters.deprecated > 0) {
    out += fmt::format("<span class=\"filter-divider\" aria-hidden=\"true\"></span><button type=\"button\" "
                       "class=\"filter-chip deprecated\" data-filter=\"deprecated\" aria-pressed=\"false\"><span "
                       "class=\"dot\"></span>Deprecated<span class=\"ct\">{}</span></button>",
                       counters.deprecated);
  }
  out += "</div><button type=\"button\" class=\"toggle-all-btn\" id=\"toggle-all\"><svg id=\"toggle-icon\" "
         "class=\"toggle-icon\" width=\"13\" height=\"13\"><use href=\"#icon-arrow\"/></svg><span "
         "id=\"toggle-text\">Expand all</span></button></div>";
  out += "<div id=\"empty-state\" class=\"empty-state\" style=\"display:none\"><b id=\"empty-state-title\">Nothing to "
         "show</b><span id=\"empty-state-msg\">Turn on at least one filter to see operations.</span></div>";
}

}  // namespace

// ---------------------------------------------------------------- operation details (public)

void group_targets_by_location(LocationGroups& groups, const openapi::RequestPartCoverage& target) {
  // The index is the position in kSectionTitles, so the numbers below and the titles there must
  // keep the same order. Starting at 6 puts a location without a case among the bodies and keeps
  // the index within the lists.
  std::size_t index = 6;
  switch (target.location) {
    case ParameterLocation::Path: index = 0; break;
    case ParameterLocation::Query: index = 1; break;
    case ParameterLocation::Querystring: index = 2; break;
    case ParameterLocation::Header: index = 3; break;
    case ParameterLocation::Cookie: index = 4; break;
    case ParameterLocation::FormData: index = 5; break;
    case ParameterLocation::Body: index = 6; break;
  }
  groups.lists[index].push_back(&target);
}

// Writes one section of a called operation. Two passes are needed: the heading shows the sum over
// the targets and comes before the first of them. Targets of 2 of 3 and 0 of 1 keywords give "2 of
// 4".
void render_parameter_section(const SectionContext& context, std::string& out, std::string_view title,
                              const std::vector<const openapi::RequestPartCoverage*>& targets, bool& head_written) {
  if (targets.empty()) return;
  std::vector<TargetTally> tallies;
  TargetTally sum;
  for (const openapi::RequestPartCoverage* target : targets) {
    tallies.push_back(tally_target(*target));
    // Saturating addition stops at the largest value where plain addition would wrap round to a
    // small one.
    sum.covered = saturating_add(sum.covered, tallies.back().covered);
    sum.total = saturating_add(sum.total, tallies.back().total);
  }
  out += "<div class=\"op-section\"><span>";
  escape_text(out, title);
  out += fmt::format("</span><span class=\"op-section-meta\"><b>{} of {}</b> keywords covered</span></div>", sum.covered,
                     sum.total);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const TargetTally& tally = tallies[i];
    out += "<div class=\"op-item\"><span class=\"op-item-name\">";
    escape_path_text(out, targets[i]->name);
    out += "</span><span class=\"op-item-meta";
    // A target without keywords is checked first, because 0 of 0 would otherwise pass as fully
    // covered.
    out += tally.total == 0 ? " muted" : tally.covered == tally.total ? " ok" : " bad";
    out += "\">";
    out += tally.total == 0 ? std::string("no keywords") : fmt::format("{} / {}", tally.covered, tally.total);
    out += "</span></div>";
    render_target_tail(context, out, *targets[i], head_written);
  }
}

// The counterpart for an operation without hits: no tallies are taken, as there is no traffic to
// count, but diagnostics and schema are still shown for each target.
void render_uncalled_parameter_section(const SectionContext& context, std::string& out, std::string_view title,
                                       const std::vector<const openapi::RequestPartCoverage*>& targets,
                                       bool& head_written) {
  if (targets.empty()) return;
  out += "<div class=\"op-section\"><span>";
  escape_text(out, title);
  out += "</span><span class=\"op-section-meta bad\">not covered</span></div>";
  for (const openapi::RequestPartCoverage* target : targets) {
    out += "<div class=\"op-item\"><span class=\"op-item-name\">";
    escape_path_text(out, target->name);
    out += "</span><span class=\"op-item-meta bad\">no coverage data</span></div>";
    render_target_tail(context, out, *target, head_written);
  }
}

// Files pointers to the diagnostics, not copies. The vector passed in must outlive this object and
// must not grow or be reordered meanwhile. Order within a list is the order of the vector.
PageDiagnostics::PageDiagnostics(const openapi::CoverageState& state,
                                 const std::vector<ReportedDiagnostic>& diagnostics) {
  for (const ReportedDiagnostic& diagnostic : diagnostics) {
    const DiagnosticLocation& location = diagnostic.location;
    // These concern no path, so they cannot belong to a row; the problems section still lists
    // them.
    if (is_pathless(location.place)) continue;
    // The path text is first turned into a table key, so a diagnostic that names a path as a
    // template lands beside those that name the same path by its key.
    by_path_key_[path_key_of(state, location.path)].push_back(&diagnostic);
    if (location.place == DiagnosticPlace::Parameter) parameters_by_path_[location.path].push_back(&diagnostic);
  }
}

const PageDiagnostics::List& PageDiagnostics::at_path_key(std::string_view path_key) const {
  // A path without diagnostics gets one shared empty list, so callers can loop over the result
  // without a test and the returned reference stays valid.
  static const List kNone;
  const auto found = by_path_key_.find(path_key);
  return found == by_path_key_.end() ? kNone : found->second;
}

const PageDiagnostics::List& PageDiagnostics::parameters_at(std::string_view path) const {
  static const List kNone;
  const auto found = parameters_by_path_.find(path);
  return found == parameters_by_path_.end() ? kNone : found->second;
}

std::vector<const ReportedDiagnostic*> target_diagnostics(const PageDiagnostics& diagnostics, std::string_view path,
                                                          http::Method method, openapi::ParameterLocation location,
                                                          std::string_view name) {
  std::vector<const ReportedDiagnostic*> found;
  for (const ReportedDiagnostic* diagnostic : diagnostics.parameters_at(path)) {
    const DiagnosticLocation& at = diagnostic->location;
    // All three must agree: the same name may be declared for another method of the path, or in
    // another location of the same operation.
    if (at.method == method && at.parameter_location == location && at.name_or_status == name) {
      found.push_back(diagnostic);
    }
  }
  return found;
}

// Writes one box for the whole list, with an entry for each diagnostic: title, quoted values, an
// optional explanation and the advice. An empty list writes nothing, so callers need no check of
// their own.
void render_inline_diagnostics(std::string& out, const std::vector<const ReportedDiagnostic*>& diagnostics) {
  if (diagnostics.empty()) return;
  // One error is enough to give the whole box the error look. The early return above matters here
  // too: on an empty list this test would be true.
  const bool warnings_only = std::all_of(diagnostics.begin(), diagnostics.end(),
                                         [](const ReportedDiagnostic* d) { return d->severity == Severity::Warning; });
  out += warnings_only ? "<div class=\"dg-inline warnonly\">" : "<div class=\"dg-inline\">";
  for (const ReportedDiagnostic* diagnostic : diagnostics) {
    const DiagnosticText text = describe_diagnostic(*diagnostic);
    const std::string_view severity = severity_name(diagnostic->severity);
    out += fmt::format("<div class=\"dg {0}\"><span class=\"dg-mark\" aria-hidden=\"true\"><svg width=\"12\" "
                       "height=\"12\"><use href=\"#icon-diag-{0}\"/></svg></span><div class=\"dg-body\"><div "
                       "class=\"dg-line\"><span class=\"what\">",
                       severity);
    escape_text(out, text.title);
    out += "</span>";
    for (const DetailSpan& span : text.spans) {
      if (!span.lead.empty()) {
        out += ' ';
        escape_text(out, span.lead);
      }
      out += " <code>";
      // A span's text is a value quoted from the description or the traffic, so it goes through
      // the path escaper, which also makes a tab or a line break visible; the lead before it is
      // prose.
      escape_path_text(out, span.text);
      out += "</code>";
    }
    out += "</div>";
    if (text.detail) {
      out += "<div class=\"dg-why\">";
      escape_with_code_spans(out, *text.detail);
      out += "</div>";
    }
    out += "<div class=\"dg-fix\">";
    escape_with_code_spans(out, text.text);
    out += "</div></div></div>";
  }
  out += "</div>";
}

// ---------------------------------------------------------------- operation list (public)

std::string operation_group_name(const openapi::OperationCoverage& operation, std::string_view path_key) {
  for (const std::string& tag : operation.tags) {
    const std::string_view trimmed = text::trim_unicode_white_space(tag);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::size_t start = 0;
  // The bound includes the length itself, so a path that ends in a slash yields one last empty
  // segment, which is skipped, and then the loop ends at the missing slash.
  while (start <= path_key.size()) {
    const std::size_t slash = path_key.find('/', start);
    const std::string_view segment =
        path_key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Exactly two characters with a digit from 1 to 3 count as a version. "v4" and "v10" do not
    // and would become group names.
    const bool version = segment.size() == 2 && (segment[0] == 'v' || segment[0] == 'V') &&
                         (segment[1] == '1' || segment[1] == '2' || segment[1] == '3');
    const bool parameter = segment.starts_with('{') && segment.ends_with('}');
    if (!segment.empty() && !version && !core::ascii_equal_ignore_case(segment, "api") && !parameter) {
      std::string name(segment);
      // Names from paths are lower-cased, so "/Users" and "/users" share a group. A tag "Users"
      // stays apart from both, and the two groups then have the same slug until unique_anchor
      // separates them.
      for (char& c : name) c = core::to_ascii_lower(c);
      return name;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return "other";
}

// Gives each operation in the table its page-unique id before any row is written, so that rows and
// problem links use the same one. GET on "/a/b" and on "/a-b" both yield "op-get--a-b"; the one
// met second becomes "op-get--a-b-2". The result's keys are views of the table's keys, so the
// table must stay unchanged while it is in use.
OperationAnchors build_operation_anchors(const openapi::OperationTable& table) {
  OperationAnchors anchors;
  std::unordered_set<std::string> used;
  for (const auto& [key, item] : table) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      anchors.emplace(std::pair{std::string_view(key), step->method},
                      unique_anchor(operation_anchor(lower_method(step->method), key), used));
    }
  }
  return anchors;
}

// Renders each operation's row together with its panel, adds it to its group, and writes the
// groups once all rows are known. It also raises the caller's counters, which write_tools needs,
// so it must run before the filter chips are written. The anchors must come from the same table.
void render_operation_list(std::string& out, const openapi::CoverageState& state,
                           const PageDiagnostics& diagnostics,
                           const UnmeasurableOperations& unmeasurable, const OperationAnchors& anchors,
                           RowCounters& counters) {
  std::unordered_map<std::string, OperationGroup> by_name;
  // Numbers the rows from 1 across all groups, so each checkbox has its own id and the label on
  // the same row finds it.
  std::uint64_t row_number = 0;
  // This counter and the two records below span all operations. Block ids must be unique on the
  // page, and a block may be a copy of one written for an earlier operation.
  std::uint64_t block_counter = 0;
  WrittenComponents written_components;
  WrittenBlocks written_blocks;
  for (const auto& [key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      const openapi::OperationCoverage& operation = step->operation;
      const http::Method method = step->method;
      std::vector<ExampleEntry> examples;
      const KeywordTally tally = tally_operation(operation, examples);

      bool any_error = false;
      bool any_warning = false;
      for (const ReportedDiagnostic* diagnostic : diagnostics.at_path_key(key)) {
        const DiagnosticLocation& location = diagnostic->location;
        // A diagnostic on the path item counts for each method of the path; any other counts for
        // its own method alone.
        if (location.place != DiagnosticPlace::PathItem && location.method != method) continue;
        (diagnostic->severity == Severity::Error ? any_error : any_warning) = true;
      }

      RowState row_state;
      std::string_view icon;
      // The order of these tests matters: an operation that cannot be measured has to be caught
      // before its lack of hits would class it as uncovered, and hits are tested before keywords,
      // because an operation without keywords would otherwise pass as covered without a single
      // call.
      if (unmeasurable.contains({std::string_view(key), method})) {
        row_state = RowState::Unmeasurable;
        icon = "x";
      } else if (operation.hits == 0) {
        // An uncalled operation that is marked as shadowed by another is shown as partial with the
        // half icon and not as plainly uncovered.
        row_state = operation.shadowed_by ? RowState::Partial : RowState::Uncovered;
        icon = operation.shadowed_by ? "half" : "x";
      } else if (tally.keywords == 0 || tally.covered == tally.keywords) {
        row_state = RowState::Covered;
        icon = "check";
      } else if (tally.percent > 0.0f) {
        row_state = RowState::Partial;
        icon = "half";
      } else {
        row_state = RowState::Uncovered;
        icon = "x";
      }
      // Also true for a row with errors and no keywords, whatever its state: there is no figure to
      // show, and a dash or 100 percent would hide that something went unread. Such a row keeps
      // its state for the filters, but is left out of the group's percentage.
      const bool not_measured = row_state == RowState::Unmeasurable || (any_error && tally.keywords == 0);

      float pct = 0.0f;
      if (row_state == RowState::Uncovered) {
        pct = 0.0f;
      } else if (tally.keywords > 0) {
        pct = tally.percent;
      } else {
        // A row without keywords has no percentage of its own, so the bar is full for a covered
        // one and empty for the rest.
        pct = row_state == RowState::Covered ? 100.0f : 0.0f;
      }

      const auto anchor = anchors.find({std::string_view(key), method});
      // The anchors were built from the same table, so a missing one means that the caller passed
      // anchors of another state.
      core::check_invariant(anchor != anchors.end(), "Missing operation anchor");
      const std::string_view state_word = row_state_word(row_state);
      const std::string lower = lower_method(method);
      ++row_number;

      std::string row;
      row += "<div class=\"accordion\" id=\"";
      escape_attr(row, anchor->second);
      row += fmt::format("\" data-covered=\"{}\"{}>", state_word, operation.deprecated ? " data-deprecated=\"true\"" : "");
      row += fmt::format("<input type=\"checkbox\" id=\"acc-toggle{}\">", row_number);
      row += fmt::format("<label for=\"acc-toggle{}\" class=\"accordion-header magnitude state-{}{}\" style=\"--pct: ",
                         row_number, state_word, operation.deprecated ? " deprecated" : "");
      append_shortest_decimal(row, pct);
      row += fmt::format("\"><span class=\"row-status\" aria-hidden=\"true\"><svg width=\"11\" height=\"11\"><use "
                         "href=\"#icon-{}\"/></svg></span><span class=\"method {}\">{}</span>",
                         icon, lower, http::method_name(method));
      row += "<span class=\"operation path\" data-search=\"";
      // The key is written twice in full, for the search and for the hover text, because the
      // visible path below is split by the elements that mark its parameters.
      escape_path_attr(row, key);
      row += "\" title=\"";
      escape_path_attr(row, key);
      row += "\">";
      render_path_template(row, key);
      row += "</span>";
      write_stat_stack(row, tally.parameters, "parameter", "parameters");
      write_stat_stack(row, tally.keywords, "keyword", "keywords");
      // Errors recorded from traffic count as well as diagnostics, and an error hides a warning.
      // The empty element in the last branch keeps the column in place.
      if (!operation.errors.empty() || any_error) {
        row += "<span class=\"dg-flag\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
               "href=\"#icon-diag-error\"/></svg></span>";
      } else if (any_warning) {
        row += "<span class=\"dg-flag warning\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
               "href=\"#icon-diag-warning\"/></svg></span>";
      } else {
        row += "<span class=\"dg-flag\"></span>";
      }
      row += "<div class=\"coverage-cell\">";
      if (not_measured) {
        row += "<span class=\"pct-na\">not measured</span>";
      } else if (tally.keywords > 0) {
        // Rounded down, so 99.7 shows as 99 and the text reaches 100 only with full coverage; the
        // style above keeps the fraction.
        row += fmt::format("<div class=\"progress-bar\"><div class=\"progress-fill\"></div></div><span "
                           "class=\"progress-text\">{}<span class=\"unit\">%</span></span>",
                           static_cast<std::uint64_t>(std::floor(tally.percent)));
      } else {
        row += "<div class=\"progress-bar\"><div class=\"progress-fill\"></div></div><span "
               "class=\"progress-text\">\u2014</span>";
      }
      row += "</div><span class=\"accordion-arrow\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
             "href=\"#icon-arrow\"/></svg></span></label><div class=\"accordion-content\"><div class=\"op-detail\">";
      // The examples are moved into the panel, so the local list must not be read after this line.
      PanelInput panel{state,         key,           method, operation, diagnostics, std::move(examples),
                       block_counter, written_components, written_blocks};
      render_detail_panel(row, panel);
      row += "</div></div></div>";

      switch (row_state) {
        case RowState::Covered: ++counters.covered; break;
        case RowState::Partial: ++counters.partial; break;
        case RowState::Uncovered: ++counters.uncovered; break;
        case RowState::Unmeasurable: ++counters.unmeasurable; break;
      }
      if (operation.deprecated) ++counters.deprecated;

      std::string name = operation_group_name(operation, key);
      // The first use of a name creates the group with zeroed counts. The name is copied as the
      // key, which is why it can still be moved into the group on the next line; later rows find
      // it set and leave it.
      OperationGroup& group = by_name[name];
      if (group.name.empty()) group.name = std::move(name);
      group.rows += row;
      ++group.operations;
      switch (row_state) {
        case RowState::Covered: ++group.covered; break;
        case RowState::Partial: ++group.partial; break;
        case RowState::Uncovered: ++group.uncovered; break;
        case RowState::Unmeasurable: ++group.unmeasurable; break;
      }
      // Rows without a measurement would pull the group's percentage down or up without cause, so
      // they add to its state counts but not to these sums.
      if (!not_measured) {
        ++group.measured;
        if (row_state == RowState::Covered) ++group.measured_covered;
        group.keywords_covered = saturating_add(group.keywords_covered, tally.covered);
        group.keywords_total = saturating_add(group.keywords_total, tally.keywords);
      }
    }
  }
  std::vector<OperationGroup> groups;
  groups.reserve(by_name.size());
  for (auto& [name, group] : by_name) {
    group.slug = group_slug(group.name);
    // Moves the groups out of the map, which isn't used again; from here on the name lives in the
    // group alone.
    groups.push_back(std::move(group));
  }
  // The map's order is arbitrary; group names are distinct, so the sort decides every pair.
  std::sort(groups.begin(), groups.end(), [](const OperationGroup& a, const OperationGroup& b) {
    return group_less(a.slug, a.name, b.slug, b.name);
  });
  std::unordered_set<std::string> used_slugs;
  // Done after sorting, so which of two equal slugs gets the suffix depends on the names and not
  // on the map's order. Doing it earlier could give different links for the same input.
  for (OperationGroup& group : groups) group.slug = unique_anchor(std::move(group.slug), used_slugs);
  out += "<div class=\"operation-list\">";
  for (const OperationGroup& group : groups) write_group(out, group);
  out += "</div>";
}

// ---------------------------------------------------------------- sections (public)

void render_problems_section(std::string& out, const openapi::CoverageState& state,
                             const std::vector<ReportedDiagnostic>& diagnostics, const OperationAnchors& anchors,
                             bool recording) {
  // Groups the diagnostics and writes them as nested foldable lists, with a link to the operation
  // for each place. It is used twice on a page, and the recording flag chooses the id and the
  // title, so the two sections do not share an id. Without groups it writes nothing.
  const DiagnosticGroups groups = render_diagnostics(diagnostics);
  if (groups.groups.empty()) return;
  out += fmt::format("<details class=\"dg-collected{}\" id=\"{}\"><summary><span class=\"chev\"><svg "
                     "width=\"10\" height=\"10\"><use href=\"#icon-arrow\"/></svg></span><span>{} "
                     "problems</span><span class=\"spacer\"></span>",
                     groups.errors == 0 ? " warnonly" : "", recording ? "recording-problems" : "diagnostics",
                     recording ? "Recording" : "Specification");
  if (groups.errors != 0) {
    out += fmt::format("<span class=\"dg-count err\">{} {}</span>", groups.errors,
                       plural(groups.errors, "error", "errors"));
  }
  if (groups.warnings != 0) {
    out += fmt::format("<span class=\"dg-count wrn\">{} {}</span>", groups.warnings,
                       plural(groups.warnings, "warning", "warnings"));
  }
  out += "</summary><div class=\"dg-collected-body\">";
  // Counts the lines that will be listed over all groups: with up to 12 every group starts open,
  // from 13 on they all start folded.
  std::size_t rows = 0;
  for (const DiagnosticGroup& group : groups.groups) rows += group.subgroups.size();
  const std::string_view open = rows < 13 ? " open" : "";
  for (const DiagnosticGroup& group : groups.groups) {
    out += fmt::format("<details class=\"dg-kind {}\"{}><summary><span class=\"chev\"><svg width=\"9\" height=\"9\"><use "
                       "href=\"#icon-arrow\"/></svg></span><span class=\"dg-kind-dot\"></span><span "
                       "class=\"dg-kind-name\">",
                       severity_name(group.severity), open);
    escape_text(out, group.text.title);
    out += "</span><span class=\"dg-kind-hint\">";
    escape_text(out, group.text.effect);
    out += fmt::format("</span><span class=\"dg-kind-n\">{}</span></summary><div class=\"dg-kind-body\"><p "
                       "class=\"dg-action\">",
                       group.count);
    // The advice comes in pieces of prose and code, in order; the code pieces may quote names from
    // the description, so they get the path escaper.
    for_each_suggestion_piece(
        group.text, [&](std::string_view plain) { escape_text(out, plain); },
        [&](std::string_view code) {
          out += "<code>";
          escape_path_text(out, code);
          out += "</code>";
        });
    out += "</p>";
    for (const DiagnosticSubgroup& subgroup : group.subgroups) {
      // The whole detail, wrapped over as many lines as it needs.
      out += "<div class=\"dg-loc\"><span class=\"detail\">";
      escape_path_text(out, subgroup.detail);
      out += "</span><span class=\"ats\">";
      // One line stands for all diagnostics with the same detail and message, so each of their
      // places is listed here.
      for (const ReportedDiagnostic* diagnostic : subgroup.diagnostics) write_position(out, state, *diagnostic, anchors);
      out += "</span>";
      if (!subgroup.message.empty()) {
        out += "<span class=\"why\">";
        escape_with_code_spans(out, subgroup.message);
        out += "</span>";
      }
      out += "</div>";
    }
    if (group.left_out != 0) out += fmt::format("<div class=\"dg-more\">+{} more of this kind</div>", group.left_out);
    out += "</div></details>";
  }
  out += "</div></details>";
}

void render_unmatched_section(std::string& out, const openapi::CoverageState& state) {
  const std::vector<openapi::UnmatchedRequest> entries = list_unmatched_requests(state.unmatched);
  // Dropped requests alone are reason enough for the section: the heading then reads "0 unmatched
  // requests" and the note at the end explains what was dropped.
  if (entries.empty() && state.dropped_requests == 0) return;
  std::uint64_t total = 0;
  // Sums over all listed groups, including those past the tenth that get no row. Untracked and
  // dropped requests are not in this figure; they have notes of their own below.
  for (const openapi::UnmatchedRequest& entry : entries) total = saturating_add(total, entry.count);
  out += fmt::format(
      "<details class=\"unmatched-section\" open><summary class=\"unmatched-head\"><span class=\"unmatched-chev\" "
      "aria-hidden=\"true\"><svg width=\"10\" height=\"10\"><use href=\"#icon-arrow\"/></svg></span><span "
      "class=\"unmatched-title\">{} unmatched {}</span><span class=\"unmatched-hint\">Not counted in coverage "
      "above</span></summary><div class=\"unmatched-scroll\"><table class=\"unmatched-table\"><thead><tr><th "
      "scope=\"col\">Method</th><th scope=\"col\">Host</th><th scope=\"col\">Path</th><th scope=\"col\">Reason</th><th "
      "scope=\"col\">Count</th></tr></thead><tbody>",
      total, plural(total, "request", "requests"));
  // Shows the first ten entries in the order of the listing. With 12 entries the table has ten
  // rows and the note below says "2 more groups"; both tens must change together.
  for (std::size_t i = 0; i < std::min<std::size_t>(entries.size(), 10); ++i) {
    const openapi::UnmatchedRequest& entry = entries[i];
    const std::string_view upper = http::reported_method_name(entry.method);
    std::string lower(upper);
    for (char& c : lower) c = core::to_ascii_lower(c);
    out += fmt::format("<tr><td><span class=\"method {}\">{}</span></td><td class=\"unmatched-host\">", lower, upper);
    escape_path_text(out, entry.host);
    out += "</td><td class=\"unmatched-path\"><span title=\"";
    escape_path_attr(out, entry.path);
    out += "\">";
    render_path_template(out, entry.path);
    out += fmt::format("</span></td><td class=\"unmatched-reason\">{}</td><td class=\"unmatched-count\">{}</td></tr>",
                       entry.reason == openapi::UnmatchedReason::NoMatchingPath ? "no matching path"
                                                                                : "method not documented",
                       entry.count);
  }
  out += "</tbody></table></div>";
  if (entries.size() > 10) {
    out += fmt::format("<p class=\"unmatched-note\">... and {} more groups</p>", entries.size() - 10);
  }
  if (const std::uint64_t overflow = state.unmatched.overflow(); overflow != 0) {
    out += fmt::format("<p class=\"unmatched-note\">{} further requests not tracked (1000 distinct groups max).</p>",
                       overflow);
  }
  if (state.dropped_requests != 0) {
    out += fmt::format("<p class=\"unmatched-note\">{} requests dropped before matching: unparsable URL or unknown "
                       "method.</p>",
                       state.dropped_requests);
  }
  out += "</details>";
}

// ---------------------------------------------------------------- page (public)

std::string render_html_report(const openapi::CoverageState& state, const HtmlReportOptions& options) {
  // One instant per page, in UTC and to the second.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The two formats need 20 and 19 characters and the closing null for a four-digit year, so 32
  // bytes leave room.
  char iso[32];
  char absolute[32];
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::strftime(absolute, sizeof absolute, "%Y-%m-%d %H:%M:%S", &utc);

  // Used only to size the buffer below, so a wrong count would cost time or memory but not change
  // the page.
  std::size_t operation_count = 0;
  for (const auto& [key, item] : state.operations) {
    for (const auto& slot : item.slots) operation_count += slot.has_value() ? 1 : 0;
  }

  // The order of these steps follows their use: the statistics need the set of unmeasurable
  // operations, and the list needs that set, the filed diagnostics and the anchors.
  const UnmeasurableOperations unmeasurable = collect_unmeasurable_operations(state);
  const CoverageStatistics statistics = compute_statistics(state.operations, unmeasurable);
  const FiledDiagnostics diagnostics = file_diagnostics(collect_diagnostics(state));
  const OperationAnchors anchors = build_operation_anchors(state.operations);

  std::string list;
  RowCounters counters;
  // The list gets the diagnostics about the description, not those about the recording, which have
  // their own section further down. The temporary index lives until the call returns, and the list
  // keeps no pointer into it.
  render_operation_list(list, state, PageDiagnostics(state, diagnostics.description), unmeasurable, anchors, counters);

  const std::string_view title = options.title ? std::string_view(*options.title) : "Kestrova Report";
  std::string out;
  // For 100 operations this sets aside 32768 + 409600 = 442368 bytes and the finished list. It is
  // an estimate: a longer page still works, the string just grows again.
  out.reserve(32768 + 4096 * operation_count + list.size());
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n<meta name=\"viewport\" "
         "content=\"width=device-width, initial-scale=1.0\">\n<title>";
  escape_path_text(out, title);
  out += "</title>\n<link rel=\"icon\" type=\"image/svg+xml\" href=\"data:image/svg+xml,<svg "
         "xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><rect x='2' y='4.5' width='20' height='3' rx='1.5' "
         "fill='%2351cd78'/><rect x='2' y='10.5' width='14' height='3' rx='1.5' fill='%23f5b74c'/><rect x='2' "
         "y='16.5' width='9' height='3' rx='1.5' fill='%23f76f61'/></svg>\">\n";
  out += "<link rel=\"preconnect\" href=\"https://fonts.googleapis.com\">\n<link rel=\"preconnect\" "
         "href=\"https://fonts.gstatic.com\" crossorigin>\n<link rel=\"stylesheet\" href=\"";
  escape_attr(out, kFontStylesheet);
  out += "\">\n<style>\n";
  // The text of a style element is not decoded for entities, so the stylesheet goes in as it is
  // and must not contain the closing tag of that element.
  out += asset("html-report.css");
  // The four attributes match the four chips that write_tools writes as pressed. Deprecated has
  // none, as its chip starts unpressed.
  out += "</style>\n</head>\n<body data-show-covered data-show-partial data-show-uncovered data-show-unmeasurable>\n";
  out += asset("html-report-icons.svg");
  out += "\n<header class=\"container\"><div class=\"header-title\"><div class=\"logotype\"><svg "
         "class=\"ks-header-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\"><use href='#ks-mark'/></svg>";
  escape_path_text(out, title);
  out += "</div><div class=\"subtitle\">API Coverage Report</div></div>";
  // The machine-readable time goes into the attribute and the readable one into the text, both
  // from the same instant; the element for the relative time is left empty here.
  out += fmt::format("<div class=\"time\" data-iso=\"{}\"><span class=\"rel\"></span><span class=\"abs\">{}</span>",
                     iso, absolute);
  if (!options.thresholds.empty()) {
    // One missed threshold is enough to show the whole run as failed.
    const bool missed = std::any_of(options.thresholds.begin(), options.thresholds.end(), threshold_missed);
    out += fmt::format("<span class=\"tv {}\"><svg class=\"tv-glyph\" width=\"12\" height=\"12\" "
                       "aria-hidden=\"true\"><use href=\"#{}\"/></svg> ",
                       missed ? "fail" : "pass", missed ? "icon-x" : "icon-check");
    write_threshold_summary(options.thresholds, out);
    out += "</span>";
  }
  out += "</div></header>\n<div class=\"container\">\n<div class=\"charts\">";
  const auto& s = statistics;
  write_card(out, CoverageDimension::Operations, "Operations", "Operations called at least once", s.operations.seen,
             s.operations.total, "called", "no operations called", options.thresholds);
  // This card and the next count what is fully covered, while the other three count what was seen
  // at least once.
  write_card(out, CoverageDimension::Parameters, "Parameters", "Tested with valid and invalid values",
             s.parameters.full, s.parameters.total, "covered", "no parameters covered", options.thresholds);
  write_card(out, CoverageDimension::Keywords, "Keywords", "Constraints tested both ways", s.keywords.full,
             s.keywords.total, "covered", "no keywords covered", options.thresholds);
  write_card(out, CoverageDimension::Examples, "Examples", "Schema examples sent in tests", s.examples.seen,
             s.examples.total, "used", "no examples used", options.thresholds);
  write_card(out, CoverageDimension::Responses, "Responses", "Documented response codes hit", s.responses.seen,
             s.responses.total, "received", "no responses recorded", options.thresholds);
  out += "</div>\n";
  write_tools(out, counters);
  out += '\n';
  // Uses the default for the last argument, which gives the section about the specification; the
  // call after the list passes true for the one about the recording.
  render_problems_section(out, state, diagnostics.description, anchors);
  out += '\n';
  out += list;
  out += '\n';
  render_problems_section(out, state, diagnostics.recording, anchors, true);
  render_unmatched_section(out, state);
  out += "\n</div>\n<footer class=\"report-footer\"><a href=\"";
  out += kFeedbackForm;
  out += "\" target=\"_blank\" rel=\"noopener\">Help improve Kestrova: Share feedback</a><a "
         "class=\"report-footer-brand\" href=\"";
  out += kProductSite;
  out += "\" target=\"_blank\" rel=\"noopener\"><svg class=\"ks-footer-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 "
         "24\"><use href='#ks-mark'/></svg>Kestrova<span class=\"report-footer-version\">v";
  escape_text(out, product_version());
  out += "</span></a></footer>\n<script>\n";
  // Like the stylesheet, the script is written unescaped, because entities are not decoded inside
  // a script element; its text must not contain that element's closing tag. It stands at the end
  // of the body, so the rows it works on have been parsed when it runs.
  out += asset("html-report.js");
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace kestrova::reports
