// What the adapter classes do when Python calls them, registered in their slot tables (adapters.cc)
// and implemented per library: adapters_requests.cc, adapters_httpx.cc, adapters_django.cc,
// adapters_flask.cc.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "http/headers.h"
#include "python/classes.h"
#include "python/py_handle.h"

namespace kestrova::python {

// requests
PyObject* requests_track_session(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* requests_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs);

// httpx
PyObject* httpx_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* httpx_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* sync_response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* async_response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* hook_awaitable_share(PyObject* self);  // __await__ and __iter__
PyObject* hook_awaitable_next(PyObject* self);

// Django
PyObject* django_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* django_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* method_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* async_method_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* call_awaitable_next(PyObject* self);
PyObject* call_awaitable_send(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* call_awaitable_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// Werkzeug and Flask
PyObject* flask_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* flask_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* open_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs);

// Shared by the Django and Werkzeug recorders.

// Records one exchange (response may be null, timestamp null for now). `sent_body`, when not null,
// holds the request body's bytes as a wrapper took them before the call; otherwise the body is read
// from the request.
using RecordExchange = bool (*)(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                                float elapsed, PyObject* sent_body);

// The body of record($self, request, response=None, timestamp=None, elapsed=None), the four
// arguments bound.
[[nodiscard]] PyObject* record_bound_exchange(PyObject* self, std::span<PyObject* const> slots, RecordExchange record);

// Replaces the client's attribute `name` (a bound method) by a wrapper of class `wrapper` recording
// into `coverage`, unless it is such a wrapper already: wrapping twice would count every call twice.
[[nodiscard]] bool wrap_client_method(PyObject* client, const char* name, ClassId wrapper, PyObject* coverage);

// Chooses, from what the wrapped client method returned, the response to record and its request.
using PickRecorded = bool (*)(PyObject* returned, PyHandle& response, PyHandle& request);

// A wrapper's call: times the wrapped method, records what `pick` chooses (with `sent_body`, which
// may be null), and returns what the method returned. An error of the method or of the recording is
// raised; nothing is recorded then.
[[nodiscard]] PyObject* call_wrapped_and_record(PyObject* self, PyObject* args, PyObject* kwargs, PickRecorded pick,
                                                RecordExchange record, PyObject* sent_body = nullptr);

// bytes and bytearray as they are; a str refused; any other sequence item by item, each an integer
// from 0 to 255. An empty result is no body.
[[nodiscard]] bool sequence_to_body(PyObject* value, std::optional<std::string>& out);

// Inserts the (name, value) pairs that `mapping.items()` yields; items that are not a tuple of two
// str are skipped. A failing items() call gives no headers; an error while iterating is raised.
// `rename` turns a name into the header name to insert, or returns false to skip the pair.
template <class Rename>
[[nodiscard]] bool read_header_pairs(PyObject* mapping, http::HeaderMap& out, Rename&& rename);

// The `total_seconds()` of the object's `elapsed` attribute.
[[nodiscard]] bool read_total_seconds(PyObject* response, float& out);

// None gives no body; exactly bytes their bytes; anything else the type-mismatch TypeError "bytes".
[[nodiscard]] bool exact_bytes_or_none(PyObject* value, std::optional<std::string>& out);

// An elapsed argument of a plugin's record(): None or absent 0, else a number of seconds (its
// conversion error noted with the argument's name).
[[nodiscard]] bool elapsed_argument(PyObject* value, float& out);

}  // namespace kestrova::python

#include "python/interactions.h"

namespace kestrova::python {

template <class Rename>
bool read_header_pairs(PyObject* mapping, http::HeaderMap& out, Rename&& rename) {
  PyHandle items = PyHandle::steal(PyObject_CallMethod(mapping, "items", nullptr));
  if (!items) {
    PyErr_Clear();
    return true;
  }
  PyHandle iterator = PyHandle::steal(PyObject_GetIter(items.get()));
  if (!iterator) return false;
  std::string name;
  std::string value;
  while (PyHandle item = PyHandle::steal(PyIter_Next(iterator.get()))) {
    PyObject* pair = item.get();
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2 || !PyUnicode_Check(PyTuple_GET_ITEM(pair, 0)) ||
        !PyUnicode_Check(PyTuple_GET_ITEM(pair, 1))) {
      continue;
    }
    if (!lossy_text(PyTuple_GET_ITEM(pair, 0), name) || !lossy_text(PyTuple_GET_ITEM(pair, 1), value)) return false;
    if (rename(name)) out.insert(std::move(name), std::move(value));
  }
  return !PyErr_Occurred();
}

}  // namespace kestrova::python

namespace kestrova::python {

// Puts a hook of class `hook_class` recording into `coverage` into the "response" list of a hooks
// dict (a new list when the key is missing or its lookup fails), unless a hook of that map is there
// already; a "response" item that is not a list raises TypeError `not_a_list`.
[[nodiscard]] bool install_response_hook(PyObject* hooks, PyObject* coverage, ClassId hook_class, const char* not_a_list);

}  // namespace kestrova::python

namespace kestrova::python {

// Sets StopIteration carrying `result` as its value, whatever its type (a tuple included).
void raise_stop_iteration_with(PyObject* result);

}  // namespace kestrova::python

namespace kestrova::python {

// Records a Django request and its response (when not null) with the current labels; the body is
// `sent_body` when not null, else the request's own.
[[nodiscard]] bool record_django_response(PyObject* coverage, PyObject* request, PyObject* response,
                                          PyObject* timestamp, float elapsed, PyObject* sent_body);

}  // namespace kestrova::python
