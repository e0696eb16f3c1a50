/*
 * Checks the Python arguments of the text and Markdown report methods, turns them into plain C++
 * option structs and renders from those. The argument readers share one convention: they return
 * false with a Python exception set, and the caller then returns null at once. Reading comes first
 * because it needs the interpreter, while rendering runs inside with_state_detached and works from
 * the finished options. The resulting text is converted to a Python str, or handed to
 * write_report_file by the saving method.
 */
#include "python/report_options.h"

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/quoted_input.h"
#include "python/binder.h"
#include "python/boundary.h"
#include "python/convert.h"
#include "python/coverage_map.h"
#include "python/coverage_map_docs.h"
#include "python/result_methods.h"

namespace kestrova::python {
namespace {

// Parsed at compile time from the doc texts. The methods below look slots up by parameter name, so
// reordering parameters in a doc text does not shift the values, but renaming one must be matched
// here.
constexpr Signature kTextReport = parse_signature("CoverageMap", docs::kGenerateTextReport);
constexpr Signature kTextSummary = parse_signature("CoverageMap", docs::kGenerateTextSummary);
constexpr Signature kMarkdownReport = parse_signature("CoverageMap", docs::kGenerateMarkdownReport);
constexpr Signature kSaveMarkdownReport = parse_signature("CoverageMap", docs::kSaveMarkdownReport);
// The one item show_missing accepts; the error message for an unknown item prints it too.
constexpr std::string_view kReportItem = "parameter";

// The items of a list argument as a tuple snapshot, so that another thread changing the list
// cannot disturb the walk. A str is refused although it is a sequence.
PyHandle sequence_snapshot(PyObject* value, std::string_view argument) {
  // Without the str test, "url" would be walked as "u", "r" and "l"; bytes would yield ints.
  // Tuples pass, while sets and generators fail the sequence check.
  if (PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value)) {
    raise_type_mismatch(value, "list");
    add_argument_note(argument);
    return {};
  }
  // The tuple owns a reference to each item, which also keeps alive the text views that item_text
  // hands out.
  PyHandle items = PyHandle::steal(PySequence_Tuple(value));
  if (!items) add_argument_note(argument);
  return items;
}

// The UTF-8 text of one str item of a list argument.
bool item_text(PyObject* item, std::string_view argument, std::string_view& out) {
  // The view points into the UTF-8 buffer cached in the str itself, so it is valid only while the
  // item lives; callers use it while they hold the snapshot. A str with lone surrogates has no
  // UTF-8 form and fails at the conversion.
  if (!PyUnicode_Check(item)) {
    raise_type_mismatch(item, "str");
    add_argument_note(argument);
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(item, &size);
  if (data == nullptr) {
    add_argument_note(argument);
    return false;
  }
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

// Takes an int or an object with __index__, so True counts as 1 while 80.0 is refused. Zero passes
// through to the renderer.
bool width_argument(PyObject* value, std::uint64_t& out) {
  PyHandle index = PyHandle::steal(PyNumber_Index(value));
  if (!index) {
    // Drops the error from the failed index conversion, so the caller sees the same type-mismatch
    // wording as for other arguments.
    PyErr_Clear();
    raise_type_mismatch(value, "int");
    add_argument_note("width");
    return false;
  }
  const unsigned long long width = PyLong_AsUnsignedLongLong(index.get());
  // The all-ones value is both the error marker and the legitimate result for 2^64-1, so only a
  // pending exception tells them apart. Negative ints and those beyond 64 bits end here with an
  // OverflowError.
  if (width == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    add_argument_note("width");
    return false;
  }
  if (width > reports::kMaxTextReportWidth) {
    raise_with_message(PyExc_ValueError, fmt::format("`width` is {}; it must be at most {}", width,
                                                     reports::kMaxTextReportWidth));
    return false;
  }
  out = width;
  return true;
}

// Reduces the list to a flag. Omitted, None and an empty list all give false; ["Parameter",
// "parameter"] gives true, since case is ignored and repeats are harmless. An unknown item is an
// error even after a valid one.
bool show_missing_argument(PyObject* value, bool& out) {
  out = false;
  if (value == nullptr || value == Py_None) return true;
  PyHandle items = sequence_snapshot(value, "show_missing");
  if (!items) return false;
  const Py_ssize_t count = PyTuple_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    std::string_view item;
    if (!item_text(PyTuple_GET_ITEM(items.get(), i), "show_missing", item)) return false;
    if (!core::ascii_equal_ignore_case(item, kReportItem)) {
      raise_with_message(PyExc_ValueError,
                         fmt::format("Unknown report item `{}`; expected one of: {}", core::quoted_input(item), kReportItem));
      return false;
    }
  }
  out = count > 0;
  return true;
}

// Built from the full column mask, so the names in error messages follow the column table rather
// than a second list kept here.
std::string all_column_names() {
  std::string names;
  reports::write_column_names(reports::kAllMarkdownColumns, names);
  return names;
}

// Omitted or None selects all columns, but an empty list is an error, unlike in show_missing.
bool columns_argument(PyObject* value, reports::MarkdownColumns& out) {
  out = reports::kAllMarkdownColumns;
  if (value == nullptr || value == Py_None) return true;
  PyHandle items = sequence_snapshot(value, "columns");
  if (!items) return false;
  const Py_ssize_t count = PyTuple_GET_SIZE(items.get());
  if (count == 0) {
    raise_with_message(PyExc_ValueError,
                       fmt::format("`columns` is empty; expected one or more of: {}", all_column_names()));
    return false;
  }
  // Collected in a local, so a bad name halfway through leaves out at the full set and not at a
  // partial one.
  reports::MarkdownColumns columns = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    std::string_view name;
    if (!item_text(PyTuple_GET_ITEM(items.get(), i), "columns", name)) return false;
    const std::optional<reports::MarkdownColumn> column = reports::find_markdown_column(name);
    if (!column) {
      raise_with_message(PyExc_ValueError,
                         fmt::format("Unknown column `{}`; expected one of: {}", core::quoted_input(name), all_column_names()));
      return false;
    }
    // Each column is a bit in the mask, so repeats and the order of the list make no difference to
    // the result.
    columns |= static_cast<reports::MarkdownColumns>(*column);
  }
  out = columns;
  return true;
}

bool weak_threshold_argument(PyObject* value, double& out) {
  out = 1.0;
  if (value == nullptr || value == Py_None) return true;
  const double threshold = PyFloat_AsDouble(value);
  // PyFloat_AsDouble returns -1.0 on failure, which is also a value a caller may pass; the pending
  // exception decides. An int such as 2 is accepted and becomes 2.0.
  if (threshold == -1.0 && PyErr_Occurred()) {
    add_argument_note("weak_threshold");
    return false;
  }
  out = threshold;
  return true;
}

}  // namespace

// Only True and False are accepted: 1 and None raise the type mismatch. The fallback applies
// solely to an argument that was not passed, so None is no way to ask for the default here.
bool bool_argument(PyObject* value, std::string_view argument, bool fallback, bool& out) {
  if (value == nullptr) {
    out = fallback;
    return true;
  }
  if (!PyBool_Check(value)) {
    raise_type_mismatch(value, "bool");
    add_argument_note(argument);
    return false;
  }
  // bool has just two instances and cannot be subclassed, so comparing identity is enough.
  out = value == Py_True;
  return true;
}

// A report_url or sub_text that was not given leaves the renderer's own default in place. The
// other three fields are plain values that their readers have already set, default included.
reports::MarkdownReportOptions MarkdownArguments::options() const {
  reports::MarkdownReportOptions options;
  if (report_url) options.report_url = *report_url;
  if (sub_text) options.sub_text = *sub_text;
  options.weak_threshold = weak_threshold;
  options.columns = columns;
  options.is_pull_request = is_pull_request;
  return options;
}

// The && chain stops at the first bad argument, so its order decides which error is reported when
// several are wrong. On false the earlier fields of out may already be filled, and the callers
// discard them.
bool read_markdown_arguments(PyObject* report_url, PyObject* weak_threshold, PyObject* is_pull_request,
                             PyObject* sub_text, PyObject* columns, MarkdownArguments& out) {
  return optional_text_argument(report_url, "report_url", out.report_url) &&
         weak_threshold_argument(weak_threshold, out.weak_threshold) &&
         bool_argument(is_pull_request, "is_pull_request", false, out.is_pull_request) &&
         optional_text_argument(sub_text, "sub_text", out.sub_text) && columns_argument(columns, out.columns);
}

PyObject* generate_text_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kTextReport> slots{};
    if (!bind_arguments(kTextReport, args, nargsf, kwnames, slots)) return nullptr;
    reports::TextReportOptions options;
    // Here colored defaults to true and both skip flags to false. The options end up as numbers
    // and flags with no Python object in them, so the detached render can read them.
    if (!width_argument(slots[kTextReport.index_of("width")], options.width) ||
        !bool_argument(slots[kTextReport.index_of("colored")], "colored", true, options.colored) ||
        !bool_argument(slots[kTextReport.index_of("skip_covered")], "skip_covered", false, options.skip_covered) ||
        !bool_argument(slots[kTextReport.index_of("skip_empty")], "skip_empty", false, options.skip_empty) ||
        !show_missing_argument(slots[kTextReport.index_of("show_missing")], options.show_missing_parameters)) {
      return nullptr;
    }
    const std::string text = with_state_detached(
        map_record(self), [&](const openapi::CoverageState& state) { return reports::render_text_report(state, options); });
    return text_to_python(text).release();
  });
}

PyObject* generate_text_summary(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kTextSummary> slots{};
    if (!bind_arguments(kTextSummary, args, nargsf, kwnames, slots)) return nullptr;
    // bool_argument sets the value on success, so the default in effect is the true passed to it,
    // not this initializer.
    bool colored = true;
    if (!bool_argument(slots[kTextSummary.index_of("colored")], "colored", true, colored)) return nullptr;
    const std::string text = with_state_detached(
        map_record(self), [&](const openapi::CoverageState& state) { return reports::render_text_summary(state, colored); });
    return text_to_python(text).release();
  });
}

PyObject* generate_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kMarkdownReport> slots{};
    if (!bind_arguments(kMarkdownReport, args, nargsf, kwnames, slots)) return nullptr;
    // Stays in scope until the render has finished, as do the options made from it.
    MarkdownArguments arguments;
    if (!read_markdown_arguments(slots[kMarkdownReport.index_of("report_url")],
                                 slots[kMarkdownReport.index_of("weak_threshold")],
                                 slots[kMarkdownReport.index_of("is_pull_request")],
                                 slots[kMarkdownReport.index_of("sub_text")], slots[kMarkdownReport.index_of("columns")],
                                 arguments)) {
      return nullptr;
    }
    const reports::MarkdownReportOptions options = arguments.options();
    const std::string text = with_state_detached(
        map_record(self), [&](const openapi::CoverageState& state) { return reports::render_markdown_report(state, options); });
    return text_to_python(text).release();
  });
}

PyObject* save_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kSaveMarkdownReport> slots{};
    if (!bind_arguments(kSaveMarkdownReport, args, nargsf, kwnames, slots)) return nullptr;
    std::optional<std::string> output_file;
    // Read before the Markdown arguments, so a bad output_file is the error reported when others
    // are wrong too.
    if (!optional_path_argument(slots[kSaveMarkdownReport.index_of("output_file")], "output_file", output_file)) {
      return nullptr;
    }
    MarkdownArguments arguments;
    if (!read_markdown_arguments(slots[kSaveMarkdownReport.index_of("report_url")],
                                 slots[kSaveMarkdownReport.index_of("weak_threshold")],
                                 slots[kSaveMarkdownReport.index_of("is_pull_request")],
                                 slots[kSaveMarkdownReport.index_of("sub_text")],
                                 slots[kSaveMarkdownReport.index_of("columns")], arguments)) {
      return nullptr;
    }
    const reports::MarkdownReportOptions options = arguments.options();
    const std::string text = with_state_detached(
        map_record(self), [&](const openapi::CoverageState& state) { return reports::render_markdown_report(state, options); });
    // The state is no longer in use at this point: the write works on the finished text alone. The
    // fallback name matches the one save_report uses for Markdown, so the two must be changed
    // together.
    if (!write_report_file(output_file ? std::string_view(*output_file) : std::string_view("coverage.md"), text)) {
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

}  // namespace kestrova::python
