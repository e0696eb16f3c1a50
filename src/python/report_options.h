// The options of the text and Markdown reports as Python passes them, and the two text methods of
// CoverageMap built on them (generate_text_report, generate_text_summary). Every argument is read
// and checked before the map is locked; a refused argument leaves the map untouched.
#pragma once

#include <optional>
#include <string>

#include "python/py_handle.h"
#include "reports/markdown_report.h"
#include "reports/text_report.h"

namespace kestrova::python {

// CoverageMap.generate_text_report(*, width, colored=True, skip_covered=False, skip_empty=False,
// show_missing=None). A width above 65535 is refused with ValueError: the rules of the report are
// `width` characters long, so an unbounded width would ask for memory without limit.
PyObject* generate_text_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// CoverageMap.generate_text_summary(*, colored=True).
PyObject* generate_text_summary(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// CoverageMap.generate_markdown_report(*, report_url=None, weak_threshold=None, is_pull_request=False,
// sub_text=None, columns=None).
PyObject* generate_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames);

// CoverageMap.save_markdown_report(*, output_file=None, report_url=None, weak_threshold=None,
// is_pull_request=False, sub_text=None, columns=None): the Markdown report written to output_file
// (default "coverage.md") through write_report_file.
PyObject* save_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames);

// The arguments of generate_markdown_report and save_markdown_report, owning their texts.
struct MarkdownArguments {
  std::optional<std::string> report_url;
  std::optional<std::string> sub_text;
  double weak_threshold = 1.0;
  reports::MarkdownColumns columns = reports::kAllMarkdownColumns;
  bool is_pull_request = false;

  // Options that borrow this record's texts, with no threshold results.
  [[nodiscard]] reports::MarkdownReportOptions options() const;
};

// Reads report_url, weak_threshold, is_pull_request, sub_text and columns in that order (null for an
// absent argument); false with the Python exception of the first that fails.
[[nodiscard]] bool read_markdown_arguments(PyObject* report_url, PyObject* weak_threshold, PyObject* is_pull_request,
                                           PyObject* sub_text, PyObject* columns, MarkdownArguments& out);

// A bool argument: absent gives `fallback`, anything but True or False a TypeError naming it.
[[nodiscard]] bool bool_argument(PyObject* value, std::string_view argument, bool fallback, bool& out);

}  // namespace kestrova::python
