// The CoverageMap methods that hand results to Python: statistics, diagnostics, gaps, thresholds,
// the operation, keyword and request queries (queries.cc) and the generated and saved reports
// (report_methods.cc). coverage_map.cc registers them.
#pragma once

#include <string_view>

#include "python/py_handle.h"

namespace kestrova::python {

PyObject* coverage_map_statistic(PyObject* self, PyObject*);
PyObject* coverage_map_diagnostics(PyObject* self, PyObject*);
PyObject* coverage_map_label_overflow(PyObject* self, PyObject*);
PyObject* coverage_map_coverage_gaps(PyObject* self, PyObject*);
PyObject* coverage_map_check_thresholds(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames);
PyObject* coverage_map_operation_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames);
PyObject* coverage_map_operation_reports(PyObject* self, PyObject*);
PyObject* coverage_map_build_json_report(PyObject* self, PyObject*);
PyObject* coverage_map_uncovered_keywords(PyObject* self, PyObject*);
PyObject* coverage_map_unmatched_requests(PyObject* self, PyObject*);
PyObject* coverage_map_unmatched_overflow(PyObject* self, PyObject*);
PyObject* coverage_map_dropped_requests(PyObject* self, PyObject*);

PyObject* coverage_map_generate_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                       PyObject* kwnames);
PyObject* coverage_map_save_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames);
PyObject* coverage_map_generate_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames);
PyObject* coverage_map_save_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames);
PyObject* coverage_map_generate_json_report(PyObject* self, PyObject*);
PyObject* coverage_map_save_json_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames);

// Writes a report file (atomically, creating missing parent directories) with the thread state
// released; false with OSError set when the file system refuses: "Failed to create file {}: {}",
// "Failed to write to file {}: {}" or "Failed to flush data to file {}: {}".
[[nodiscard]] bool write_report_file(std::string_view path, std::string_view text);

}  // namespace kestrova::python
