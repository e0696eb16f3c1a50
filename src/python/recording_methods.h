// CoverageMap's recording methods (recording_methods.cc), registered in its method table.
#pragma once

#include "python/py_handle.h"

namespace kestrova::python {

// Reads the request, the response, the timestamp and the labels in that order, then returns None.
PyObject* coverage_map_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_record_error(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                    PyObject* kwnames);
// Returns a list of (text, word) tuples, where word is valid, invalid or skipped.
PyObject* coverage_map_record_batch_interactions(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                        PyObject* kwnames);

}  // namespace kestrova::python
