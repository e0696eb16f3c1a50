// The one way an Interaction reaches a map's recording core from Python: the labels are resolved
// and converted while the thread is attached, then the thread detaches, takes the map's lock,
// records, lets go and re-attaches (map_recording.h holds the detached part). No Python code runs
// while the lock is held.
//
// Labels come from an explicit argument or, without one, from the current labels of the calling
// context: `kestrova._labels.CURRENT.get()`, which must return a tuple of str. The CURRENT object
// is looked up when the module loads (load_current_labels), so that the first recording imports
// nothing: a recording thread may run on a stack too small for the interpreter's parser. A failed
// lookup, at load or later, leaves it unset (the module loads all the same) and is tried again by
// the next recording without explicit labels, which raises the lookup's error when it fails.
#pragma once

#include <string>
#include <vector>

#include "http/recorded.h"
#include "python/py_handle.h"

namespace kestrova::python {

// The label names of one recording, each a copy of a label str's UTF-8 text, in the given order
// with repeats kept.
struct LabelNames {
  std::vector<std::string> names;
};

// The names of a list or tuple of labels: every item must be a str without lone surrogates (the
// interpreter's TypeError or UnicodeEncodeError otherwise).
[[nodiscard]] bool convert_label_names(PyObject* labels, LabelNames& out);

// Looks up the CURRENT object of kestrova._labels, importing it; false with a Python exception set
// when that fails. The module's execution slot calls it once it has added CoverageMap (the
// package imports that name).
[[nodiscard]] bool load_current_labels();

// The labels of the calling context, converted.
[[nodiscard]] bool current_label_names(LabelNames& out);

// `labels` when given (not null and not None), else the current labels.
[[nodiscard]] bool resolve_label_names(PyObject* labels, LabelNames& out);

// Records the interaction into the CoverageMap `coverage` with the current labels. False with a
// Python exception set when the labels cannot be resolved; nothing is recorded then.
[[nodiscard]] bool record_under_map_lock(PyObject* coverage, const http::Interaction& interaction);

// What the recorders installed in a client do before converting an exchange: a request whose
// `method` is a str naming no measured method (PROPFIND, REPORT) is not the user's error, so it is
// counted among the map's dropped requests instead of failing the user's call. `dropped` says
// whether that happened; false with an exception set only when the attribute cannot be read. A
// method that is no str is left for the conversion to refuse.
[[nodiscard]] bool drop_unmeasured_method(PyObject* coverage, PyObject* request, bool& dropped);

// Records with names already resolved.
void record_with_labels(PyObject* coverage, const http::Interaction& interaction, const LabelNames& labels);

}  // namespace kestrova::python
