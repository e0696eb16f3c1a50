// The report methods of CoverageMap: generate_report and save_report, which pick the format by name,
// and the per-format methods. A report is rendered under the map's lock with the thread state
// released (the detached protocol); a saving method then writes it with the thread state released
// again and no lock held, so recording goes on while the file is written and the file holds the
// counts of the moment the render ended. Writing is a wait (a FIFO waits for its reader), not work
// in flight (boundary.h).
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/file_write.h"
#include "core/quoted_input.h"
#include "python/binder.h"
#include "python/convert.h"
#include "python/coverage_map.h"
#include "python/coverage_map_docs.h"
#include "python/result_methods.h"
#include "reports/html_report.h"
#include "reports/json_report.h"
#include "reports/markdown_report.h"

namespace kestrova::python {

namespace {

// Each signature is parsed at compile time from the method's doc text, so parameter names and
// their order come from there. read_request takes one as a reference template argument, which
// needs a constant with static storage such as these.
constexpr Signature kGenerateReport = parse_signature("CoverageMap", docs::kGenerateReport);
constexpr Signature kSaveReport = parse_signature("CoverageMap", docs::kSaveReport);
constexpr Signature kGenerateHtmlReport = parse_signature("CoverageMap", docs::kGenerateHtmlReport);
constexpr Signature kSaveHtmlReport = parse_signature("CoverageMap", docs::kSaveHtmlReport);
constexpr Signature kSaveJsonReport = parse_signature("CoverageMap", docs::kSaveJsonReport);

enum class ReportFormat : std::uint8_t { Html, Json, Markdown };

// The match is exact and case-sensitive: "json" gives Json, while "JSON" gives nothing, which
// read_request turns into a ValueError.
std::optional<ReportFormat> parse_format(std::string_view name) noexcept {
  if (name == "markdown") return ReportFormat::Markdown;
  if (name == "html") return ReportFormat::Html;
  if (name == "json") return ReportFormat::Json;
  return std::nullopt;
}

// The names carry no directory, so a save without output_file is relative to the process's working
// directory. Html leaves the switch by break and is served by the final return.
std::string_view default_file_name(ReportFormat format) noexcept {
  switch (format) {
    case ReportFormat::Json: return "coverage.json";
    case ReportFormat::Markdown: return "coverage.md";
    case ReportFormat::Html: break;
  }
  return "coverage.html";
}

// What a report method was asked for. Every argument is read and type-checked, in declared order,
// before anything is rendered; the title is read for every format and used by HTML alone.
struct ReportRequest {
  // Holds for a method whose signature has no format parameter, which is why the HTML methods set
  // nothing while the JSON ones preset Json.
  ReportFormat format = ReportFormat::Html;
  std::optional<std::string> title;
  // Unset means that save picks the default name of the format.
  std::optional<std::string> output_file;
};

// Fills the request from the parameters that signature S declares, so one function serves methods
// with different argument lists. Fields without a matching parameter keep what the caller put
// there. On false an exception is set and the request may be partly filled.
template <const Signature& S>
bool read_request(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, ReportRequest& request) {
  BoundArguments<S> slots{};
  if (!bind_arguments(S, args, nargsf, kwnames, slots)) return false;
  // Slots run parallel to S.parameters, so slot i belongs to the name at i. A name that matches
  // none of the branches is passed over without an error, so a new parameter needs its own branch
  // here.
  for (std::size_t i = 0; i < S.count; ++i) {
    const std::string_view name = S.parameters[i].name;
    PyObject* value = slots[i];
    if (name == "output_file") {
      if (!optional_path_argument(value, name, request.output_file)) return false;
    } else if (name == "title") {
      if (!optional_text_argument(value, name, request.title)) return false;
    } else if (name == "format") {
      // An omitted format goes through parse_format as "html" and so overwrites any preset format;
      // a preset survives only when S declares no format.
      std::string text = "html";
      if (value != nullptr && !text_argument(value, name, text)) return false;
      const std::optional<ReportFormat> format = parse_format(text);
      if (!format) {
        raise_with_message(PyExc_ValueError,
                           fmt::format("Unknown format `{}`; expected one of: html, json, markdown", core::quoted_input(text)));
        return false;
      }
      request.format = *format;
    }
  }
  return true;
}

// The report text, or nothing with an exception set.
std::optional<std::string> render(PyObject* self, const ReportRequest& request) {
  switch (request.format) {
    case ReportFormat::Json:
      // The JSON writer takes the state by non-const reference, unlike the Markdown and HTML
      // renderers, so this lambda cannot take it as const.
      return with_state_detached(map_record(self),
                                 [](openapi::CoverageState& state) { return reports::write_json_report(state); });
    case ReportFormat::Markdown:
      return with_state_detached(map_record(self), [](const openapi::CoverageState& state) {
        return reports::render_markdown_report(state, reports::MarkdownReportOptions{});
      });
    case ReportFormat::Html: break;
  }
  reports::HtmlReportOptions options;
  // The fallback replaces only a title that was not given; an empty title that was given is kept.
  options.title = request.title.value_or("Kestrova Report");
  return with_state_detached(map_record(self), [&](const openapi::CoverageState& state) {
    return reports::render_html_report(state, options);
  });
}

// The text is complete before it becomes a Python str, which happens after the detached render has
// returned. release hands the new reference to the caller.
PyObject* generate(PyObject* self, const ReportRequest& request) {
  const std::optional<std::string> report = render(self, request);
  if (!report) return nullptr;
  return text_to_python(*report).release();
}

PyObject* save(PyObject* self, const ReportRequest& request) {
  const std::optional<std::string> report = render(self, request);
  if (!report) return nullptr;
  // The test asks whether a path was given, not whether it has characters. The view points into
  // the request or at a string literal, and both outlast the write below.
  const std::string_view path = request.output_file ? std::string_view(*request.output_file)
                                                    : default_file_name(request.format);
  if (!write_report_file(path, *report)) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

// Also used by save_markdown_report. Both arguments are views that are read while the thread is
// detached, so the caller must keep the strings behind them alive until this returns; the shown
// callers hold them in locals.
bool write_report_file(std::string_view path, std::string_view text) {
  const core::Result<void, core::FileWriteError> written =
      waiting_detached([&] { return core::write_file_atomically(path, text); });
  if (written) return true;
  // The creation message is the default and stands for a step other than Write or Flush. A full
  // disk met while writing, for example, would be reported through the Write pattern if the writer
  // names that step.
  std::string_view pattern = "Failed to create file {}: {}";
  if (written.error().step == core::FileWriteError::Step::Write) pattern = "Failed to write to file {}: {}";
  if (written.error().step == core::FileWriteError::Step::Flush) pattern = "Failed to flush data to file {}: {}";
  // The pattern is picked at run time, so fmt::runtime is needed to get past the compile-time
  // format check. The exception is raised here, after waiting_detached has returned, because
  // setting one needs an attached thread.
  raise_with_message(PyExc_OSError, fmt::format(fmt::runtime(pattern), core::quoted_input(path), written.error().message));
  return false;
}

PyObject* coverage_map_generate_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                       PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    ReportRequest request;
    if (!read_request<kGenerateReport>(args, nargsf, kwnames, request)) return nullptr;
    return generate(self, request);
  });
}

PyObject* coverage_map_save_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    ReportRequest request;
    if (!read_request<kSaveReport>(args, nargsf, kwnames, request)) return nullptr;
    // Reached only when all arguments were accepted, so a bad one leaves an existing report file
    // as it was.
    return save(self, request);
  });
}

PyObject* coverage_map_generate_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    ReportRequest request;
    if (!read_request<kGenerateHtmlReport>(args, nargsf, kwnames, request)) return nullptr;
    return generate(self, request);
  });
}

PyObject* coverage_map_save_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    ReportRequest request;
    if (!read_request<kSaveHtmlReport>(args, nargsf, kwnames, request)) return nullptr;
    return save(self, request);
  });
}

PyObject* coverage_map_generate_json_report(PyObject* self, PyObject*) {
  // There are no arguments to bind, hence no signature: the request is built directly, with
  // neither title nor file name.
  return guarded([&]() -> PyObject* { return generate(self, ReportRequest{ReportFormat::Json, {}, {}}); });
}

PyObject* coverage_map_save_json_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // Json is set before the arguments are read, and it decides both the renderer and the default
    // name coverage.json.
    ReportRequest request{ReportFormat::Json, {}, {}};
    if (!read_request<kSaveJsonReport>(args, nargsf, kwnames, request)) return nullptr;
    return save(self, request);
  });
}

}  // namespace kestrova::python
