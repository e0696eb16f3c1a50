// The documentation strings of CoverageMap. Each begins with the text signature, which CPython turns
// into __text_signature__ and which the argument binder reads (binder.h), so both come from here.
#pragma once

namespace kestrova::python::docs {

// The class text has no signature line, and the type cannot be called to make an instance:
// from_dict, from_path and from_url do that. The texts for methods start with "name(parameters)",
// then a line "--" and a blank line. CPython cuts there, giving the first part to
// __text_signature__ and the rest to __doc__.
inline constexpr char kCoverageMap[] =
    "Tracks API test coverage against an `OpenAPI` specification.\n"
    "\n"
    "The main entry point for `Kestrova`. Load your `OpenAPI` spec, record HTTP\n"
    "traffic, and generate coverage reports.\n"
    "\n"
    "Example:\n"
    "```python\n"
    ">>> import kestrova\n"
    ">>> import requests\n"
    ">>>\n"
    ">>> coverage = kestrova.CoverageMap.from_path(\"openapi.json\")\n"
    ">>> session = coverage.requests.track_session(requests.Session())\n"
    ">>> session.get(\"http://localhost/users\")\n"
    ">>> coverage.save_report(output_file=\"coverage.html\")\n"
    "```";

// $cls marks the parameter that is already bound, so inspect leaves it out. Parameters after the
// bare * are keyword-only: from_dict(spec, base_path="/v1") is accepted by this signature,
// from_dict(spec, "/v1") is not.
inline constexpr char kFromDict[] =
    "from_dict($cls, schema, *, base_path=None, location=None)\n--\n\n"
    "Create a coverage map from a parsed OpenAPI specification.\n"
    "\n"
    "Args:\n"
    "    schema: The OpenAPI specification as a dictionary.\n"
    "    base_path: Base path prefix for all operations.\n"
    "    location: File path or URL of the specification; `$ref`s to other files resolve\n"
    "        against its directory, or the working directory without it.\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.";

// Nothing follows the blank line, so __doc__ is None while __text_signature__ still works. The
// closing marker must stay even with no description, as CPython recognises a signature by it.
inline constexpr char kFromPath[] = "from_path($cls, path, *, base_path=None)\n--\n\n";

// Takes no location, unlike from_dict, since the URL already says where the document came from.
inline constexpr char kFromUrl[] =
    "from_url($cls, url, *, base_path=None)\n--\n\n"
    "Create a coverage map from an OpenAPI specification URL.\n"
    "\n"
    "Fetches the schema from the given URL and parses it as JSON or YAML.\n"
    "\n"
    "Args:\n"
    "    url: URL to fetch the OpenAPI specification from.\n"
    "    base_path: Base path prefix for all operations.\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.";

// The three parameters have no default, so a call must give them all.
inline constexpr char kRecordError[] = "record_error($self, method, path, message)\n--\n\n";

// The name must stay the same as in the method table of coverage_map.cc. Here labels may be given
// by position, while events comes after the * and needs its keyword.
inline constexpr char kRecordBatchInteractions[] =
    "record_dravinquolet_interactions($self, method, path, interactions, labels=None, *, events=True)"
    "\n--\n\n";

// Only request is required. The other three may be given by position, so their order is part of
// the interface.
inline constexpr char kRecord[] =
    "record($self, request, response=None, timestamp=None, labels=None)\n--\n\n";

inline constexpr char kLabelOverflow[] = "label_overflow($self)\n--\n\n";

inline constexpr char kStatistic[] = "statistic($self)\n--\n\n";

inline constexpr char kUncoveredKeywords[] =
    "uncovered_keywords($self)\n--\n\n"
    "Returns keywords without full coverage.";

inline constexpr char kBuildJsonReport[] =
    "build_json_report($self)\n--\n\n"
    "Returns the full coverage report as a Python dict.";

// An unknown operation is answered with None and not an exception, so callers must test the result
// before indexing it.
inline constexpr char kOperationReport[] =
    "operation_report($self, method, path)\n--\n\n"
    "Returns the report for a single operation as a Python dict, or None if not found.";

inline constexpr char kOperationReports[] =
    "operation_reports($self)\n--\n\n"
    "Returns per-operation report data for all operations as a Python list.";

inline constexpr char kCoverageGaps[] =
    "coverage_gaps($self)\n--\n\n"
    "Returns all coverage gaps as a flat list of dicts.\n"
    "\n"
    "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.";

inline constexpr char kUnmatchedRequests[] =
    "unmatched_requests($self)\n--\n\n"
    "Requests that matched no documented operation, most frequent first.\n"
    "\n"
    "Returns:\n"
    "    A list of dicts with keys ``method``, ``host``, ``path``, ``reason``\n"
    "    (``no_matching_path`` or ``method_not_documented``), ``count``, ``first_seen_at``.";

inline constexpr char kDiagnostics[] =
    "diagnostics($self)\n--\n\n"
    "Everything worth telling the reader, as a list of dicts with keys: severity (str),\n"
    "kind (str), the fields that kind carries, and at (dict naming the position).";

// Counts a different loss from dropped_requests: these requests were matched against the
// specification and found no place in the list, while those never got as far as matching.
inline constexpr char kUnmatchedOverflow[] =
    "unmatched_overflow($self)\n--\n\n"
    "Requests dropped after the distinct-group cap; non-zero means `unmatched_requests`\n"
    "is truncated.";

inline constexpr char kDroppedRequests[] =
    "dropped_requests($self)\n--\n\n"
    "Requests discarded before matching (unparsable URL or unknown method).";

inline constexpr char kCheckThresholds[] =
    "check_thresholds($self, *, operations=None, parameters=None, keywords=None, examples=None, "
    "responses=None, response_keywords=None)\n--\n\n"
    "Check per-dimension coverage thresholds.\n"
    "\n"
    "All threshold values are percentages (0\u2013100). Dimensions with no data (total == 0)\n"
    "are silently skipped. Returns an empty list if all configured thresholds are met.\n"
    "\n"
    "`response_keywords` is not covered by any other threshold \u2014 it must be set explicitly.\n"
    "\n"
    "Returns:\n"
    "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).";

// width stands after the * without a default, so it is required and must be named; the other
// parameters may be left out.
inline constexpr char kGenerateTextReport[] =
    "generate_text_report($self, *, width, colored=True, skip_covered=False, skip_empty=False, "
    "show_missing=None)\n--\n\n";

inline constexpr char kGenerateTextSummary[] =
    "generate_text_summary($self, *, colored=True)\n--\n\n"
    "Generate a compact per-metric coverage summary for terminal output.";

// The signature shows weak_threshold=None, and the text gives 1.0 as the default that None stands
// for. Change the two together with the code that applies it.
inline constexpr char kGenerateMarkdownReport[] =
    "generate_markdown_report($self, *, report_url=None, weak_threshold=None, is_pull_request=False, "
    "sub_text=None, columns=None)\n--\n\n"
    "Generate a Markdown coverage report.\n"
    "\n"
    "Args:\n"
    "    `report_url`: Optional URL to link to the full HTML report\n"
    "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged (0.0\u20131.0, "
    "default 1.0)\n"
    "    `columns`: List of columns to include (default: all). Valid values: parameters, keywords, "
    "responses, examples\n"
    "\n"
    "Returns: Markdown report content as a string";

inline constexpr char kGenerateReport[] =
    "generate_report($self, *, format=\"html\", title=None)\n--\n\n"
    "Generate a coverage report.\n"
    "\n"
    "Args:\n"
    "    format: Output format - \"html\" (default) or \"json\"\n"
    "    title: Custom title for HTML reports\n"
    "\n"
    "Returns: Report content as a string";

// output_file=None does not mean one fixed file: the default depends on format, so a caller who
// passes only format="json" gets another path than with "html".
inline constexpr char kSaveReport[] =
    "save_report($self, *, output_file=None, format=\"html\", title=None)\n--\n\n"
    "Save a coverage report to a file.\n"
    "\n"
    "Args:\n"
    "    `output_file`: Output file path. Defaults based on format.\n"
    "    `format`: Output format - \"html\" (default) or \"json\"\n"
    "    `title`: Custom title for HTML reports";

inline constexpr char kGenerateHtmlReport[] = "generate_html_report($self, *, title=None)\n--\n\n";

inline constexpr char kGenerateJsonReport[] = "generate_json_report($self)\n--\n\n";

inline constexpr char kSaveHtmlReport[] =
    "save_html_report($self, *, output_file=None, title=None)\n--\n\n";

inline constexpr char kSaveJsonReport[] = "save_json_report($self, *, output_file=None)\n--\n\n";

// Takes the same five options as generate_markdown_report, with output_file in front. An option
// added to one signature is normally needed in the other.
inline constexpr char kSaveMarkdownReport[] =
    "save_markdown_report($self, *, output_file=None, report_url=None, weak_threshold=None, "
    "is_pull_request=False, sub_text=None, columns=None)\n--\n\n";

// The bytes have no promised layout, so callers should pass them on to merge_counts untouched.
inline constexpr char kExportCounts[] =
    "export_counts($self)\n--\n\n"
    "Everything this map recorded, as opaque bytes for `merge_counts` on a map of the same\n"
    "specification in another process.";

// The parameter name is also looked up as text in merge_counts in coverage_map.cc, and appears in
// the note on a type error. A value that is not bytes raises TypeError, before the ValueError
// cases listed here.
inline constexpr char kMergeCounts[] =
    "merge_counts($self, counts)\n--\n\n"
    "Add counts another map of the same specification exported, as if this map had recorded\n"
    "their traffic too.\n"
    "\n"
    "Raises:\n"
    "    ValueError: When `counts` is malformed or does not fit this map's specification.";

// The two keys are also keyword names of from_dict, so the dict can be passed on as
// from_dict(schema, **options).
inline constexpr char kGetOptions[] =
    "get_options($self)\n--\n\n"
    "Return the arguments this map was built with, as a dict with keys `base_path`\n"
    "and location (both str | None). Empty values outside a pytest-xdist worker.\n"
    "\n"
    "Used by xdist workers so the controller can rebuild an equivalent map.";

// Numbers in the result are not Python numbers: json_to_python writes 1.10 as {"$kestrova_number":
// "1.10"}, which keeps its exact text. from_dict reads that form back, so the result can be handed
// to it as it is, but other readers must unwrap it.
inline constexpr char kGetSchema[] =
    "get_schema($self)\n--\n\n"
    "Return the stored `OpenAPI` schema dict, or None outside a pytest-xdist worker.\n"
    "\n"
    "Used by xdist workers to send the schema to the controller process.";

}  // namespace kestrova::python::docs
