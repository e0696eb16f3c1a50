#include "python/recording_entry.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "core/quoted_input.h"
#include "coverage/keyword_map.h"
#include "http/methods.h"
#include "map/map_recording.h"
#include "python/boundary.h"
#include "python/coverage_map.h"
#include "python/interactions.h"

namespace kestrova::python {

namespace {

// The CURRENT object of kestrova._labels, kept for the life of the process once found. Concurrent
// first uses are serialised by `lookup_mutex`; a thread waiting for it is detached, so the thread
// doing the import (which may need other threads to make progress) is never blocked by a waiter.
std::atomic<PyObject*> current_labels_source{nullptr};
std::mutex lookup_mutex;

PyObject* current_labels_object() {
  if (PyObject* known = current_labels_source.load(std::memory_order_acquire)) return known;
  lock_detached(lookup_mutex);
  std::lock_guard<std::mutex> held(lookup_mutex, std::adopt_lock);
  if (PyObject* known = current_labels_source.load(std::memory_order_acquire)) return known;
  PyHandle module = PyHandle::steal(PyImport_ImportModule("kestrova._labels"));
  if (!module) return nullptr;
  PyHandle current = PyHandle::steal(PyObject_GetAttrString(module.get(), "CURRENT"));
  if (!current) return nullptr;
  PyObject* kept = current.release();  // never released: it lives as long as the process
  current_labels_source.store(kept, std::memory_order_release);
  return kept;
}

// TypeError "label {repr} is of type '{type}', not str": the interpreter's own message for a
// non-str ("bad argument type for built-in operation") says neither which label nor what it was.
// The repr is quoted like every other input, clipped, so a label with a huge repr makes no huge
// message.
void raise_label_type_error(PyObject* label) {
  std::string shown = "<repr() failed>";
  PyHandle repr = PyHandle::steal(PyObject_Repr(label));
  std::string_view text;
  if (repr && strict_text(repr.get(), text)) shown.assign(core::quoted_input(text).view());
  PyErr_Clear();
  raise_with_message(PyExc_TypeError, fmt::format("label {} is of type '{}', not str", shown, type_name_of(label)));
}

bool convert_tuple(PyObject* tuple, LabelNames& out) {
  const Py_ssize_t size = PyTuple_GET_SIZE(tuple);
  out.names.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* label = PyTuple_GET_ITEM(tuple, i);
    if (!PyUnicode_Check(label)) {
      raise_label_type_error(label);
      return false;
    }
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(label, &length);
    if (text == nullptr) return false;
    out.names.emplace_back(text, static_cast<std::size_t>(length));
  }
  return true;
}

}  // namespace

bool load_current_labels() { return current_labels_object() != nullptr; }

bool convert_label_names(PyObject* labels, LabelNames& out) {
  if (!PyList_Check(labels) && !PyTuple_Check(labels)) {
    raise_type_mismatch(labels, "list or tuple");
    return false;
  }
  // A tuple snapshot keeps the walk safe from other threads changing a list meanwhile.
  PyHandle items = PyHandle::steal(PySequence_Tuple(labels));
  return items && convert_tuple(items.get(), out);
}

bool current_label_names(LabelNames& out) {
  PyObject* current = current_labels_object();
  if (current == nullptr) return false;
  // CURRENT is a context variable: its value is read directly, without a method call, when it is
  // one exactly and holds a value (else get() answers, with its own error).
  PyHandle labels;
  if (PyContextVar_CheckExact(current)) {
    PyObject* value = nullptr;
    if (PyContextVar_Get(current, nullptr, &value) < 0) return false;
    labels = PyHandle::steal(value);
  }
  if (!labels) labels = PyHandle::steal(PyObject_CallMethod(current, "get", nullptr));
  if (!labels) return false;
  if (!PyTuple_Check(labels.get())) {
    raise_type_mismatch(labels.get(), "tuple");
    return false;
  }
  return convert_tuple(labels.get(), out);
}

bool resolve_label_names(PyObject* labels, LabelNames& out) {
  if (labels == nullptr || labels == Py_None) return current_label_names(out);
  return convert_label_names(labels, out);
}

void record_with_labels(PyObject* coverage, const http::Interaction& interaction, const LabelNames& labels) {
  map::MapRecord& record = map_record(coverage);
  detached([&] { map::record_into_map(record, interaction, labels.names); });
}

bool drop_unmeasured_method(PyObject* coverage, PyObject* request, bool& dropped) {
  dropped = false;
  PyHandle method = PyHandle::steal(PyObject_GetAttrString(request, "method"));
  if (!method) return false;
  std::string text;
  if (!PyUnicode_Check(method.get()) || !lossy_text(method.get(), text)) return true;
  if (http::parse_method(text) != http::Method::None) return true;
  map::MapRecord& record = map_record(coverage);
  // Adding one under the lock reads nothing else: the whole of it waits, uncounted (boundary.h).
  waiting_detached([&] {
    map::MapLockGuard guard(record.lock);
    record.state.dropped_requests = coverage::saturating_add(record.state.dropped_requests, 1);
  });
  dropped = true;
  return true;
}

bool record_under_map_lock(PyObject* coverage, const http::Interaction& interaction) {
  LabelNames labels;
  if (!current_label_names(labels)) return false;
  record_with_labels(coverage, interaction, labels);
  return true;
}

}  // namespace kestrova::python
