// The Werkzeug recorder, and so Flask's (its test client derives from Werkzeug's): the `open`
// method of one werkzeug.test.Client instance is replaced by a wrapper that calls the original and
// records one interaction from the response it returns.
#include <array>
#include <string_view>

#include "python/adapter_calls.h"
#include "python/adapter_object.h"
#include "python/binder.h"
#include "python/boundary.h"
#include "python/interactions.h"
#include "python/recording_entry.h"
#include "text/encoding_utf8.h"

namespace kestrova::python {

namespace {

constexpr std::string_view kWerkzeugOrigin = "http://localhost";

constexpr Signature kTrackClient = parse_signature("FlaskPlugin", "track_client($self, client)");
constexpr Signature kRecord =
    parse_signature("FlaskPlugin", "record($self, request, response=None, timestamp=None, elapsed=None)");

// The application has read the request's input stream by the time the client returns, so a fresh
// read of it would find nothing (Werkzeug then raises "client disconnected"). The test client's
// input is an in-memory stream: rewind it when it can be rewound. Anything that fails here leaves the
// stream as it is.
void rewind_request_input(PyObject* request) {
  PyHandle environ = PyHandle::steal(PyObject_GetAttrString(request, "environ"));
  if (!environ || !PyDict_Check(environ.get())) {
    PyErr_Clear();
    return;
  }
  PyObject* input = nullptr;
  if (PyDict_GetItemStringRef(environ.get(), "wsgi.input", &input) <= 0) {
    PyErr_Clear();
    return;
  }
  PyHandle stream = PyHandle::steal(input);
  PyHandle seekable = PyHandle::steal(PyObject_CallMethod(stream.get(), "seekable", nullptr));
  if (!seekable || PyObject_IsTrue(seekable.get()) != 1) {
    PyErr_Clear();
    return;
  }
  PyHandle position = PyHandle::steal(PyObject_CallMethod(stream.get(), "seek", "i", 0));
  if (!position) PyErr_Clear();
}

// The result of `owner.get_data()` as a body; a get_data() that raises gives no body.
bool read_werkzeug_data(PyObject* owner, std::optional<std::string>& out) {
  PyHandle data = PyHandle::steal(PyObject_CallMethod(owner, "get_data", nullptr));
  if (!data) {
    PyErr_Clear();
    return true;
  }
  return sequence_to_body(data.get(), out);
}

bool record_werkzeug_response(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                              float elapsed, PyObject* /*sent_body: never taken*/) {
  http::Interaction interaction;
  http::Method method = http::Method::None;
  PyHandle path_value;
  std::string_view path;
  if (!read_method_attribute(request, method) || !read_text_attribute(request, "path", path_value, path)) return false;
  PyHandle query = PyHandle::steal(PyObject_GetAttrString(request, "query_string"));
  if (!query) return false;
  if (!PyBytes_Check(query.get())) {
    raise_type_mismatch(query.get(), "bytes");
    return false;
  }
  std::string url(kWerkzeugOrigin);
  url += path;
  if (PyBytes_GET_SIZE(query.get()) > 0) {
    url += '?';
    text::append_utf8_with_replacement(
        url, std::string_view(PyBytes_AS_STRING(query.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(query.get()))));
  }
  PyHandle header_object = PyHandle::steal(PyObject_GetAttrString(request, "headers"));
  http::HeaderMap headers;
  if (!header_object || !read_header_pairs(header_object.get(), headers, [](std::string&) { return true; })) {
    return false;
  }
  std::optional<std::string> body;
  rewind_request_input(request);
  if (!read_werkzeug_data(request, body) ||
      !build_request(method, url, std::move(headers), std::move(body), interaction.request)) {
    return false;
  }
  if (response != nullptr) {
    http::RecordedResponse& recorded = interaction.response.emplace();
    if (!read_status_code(response, recorded.status) || !read_werkzeug_data(response, recorded.body) ||
        !read_headers(response, recorded.headers)) {
      return false;
    }
    recorded.elapsed = elapsed;
  }
  return read_timestamp_or_now(timestamp, interaction.timestamp) && record_under_map_lock(coverage, interaction);
}

// After redirects, the first response of the history is the one the request was answered with.
bool pick_first_of_history(PyObject* returned, PyHandle& response, PyHandle& request) {
  PyHandle history = PyHandle::steal(PyObject_GetAttrString(returned, "history"));
  if (!history) return false;
  const int redirected = PyObject_IsTrue(history.get());
  if (redirected < 0) return false;
  response = redirected ? PyHandle::steal(PySequence_GetItem(history.get(), 0)) : PyHandle::borrow(returned);
  if (!response) return false;
  request = PyHandle::steal(PyObject_GetAttrString(response.get(), "request"));
  return static_cast<bool>(request);
}

}  // namespace

PyObject* flask_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kTrackClient> slots{};
    if (!bind_arguments(kTrackClient, args, nargsf, kwnames, slots)) return nullptr;
    PyObject* client = slots[0];
    PyObject* coverage = as_adapter(self)->fields[kCoverage];
    PyHandle module = PyHandle::steal(PyImport_ImportModule("werkzeug.test"));
    if (!module) return nullptr;
    PyHandle client_class = PyHandle::steal(PyObject_GetAttrString(module.get(), "Client"));
    if (!client_class) return nullptr;
    const int is_client = PyObject_IsInstance(client, client_class.get());
    if (is_client < 0) return nullptr;
    if (is_client == 0) {
      raise_with_message(PyExc_TypeError,
                         "Expected an instance of `werkzeug.test.Client` or its subclass (e.g., "
                         "`flask.testing.FlaskClient`)");
      return nullptr;
    }
    if (!wrap_client_method(client, "open", ClassId::OpenWrapper, coverage)) return nullptr;
    return Py_NewRef(client);
  });
}

PyObject* flask_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecord> slots{};
    if (!bind_arguments(kRecord, args, nargsf, kwnames, slots)) return nullptr;
    return record_bound_exchange(self, slots, &record_werkzeug_response);
  });
}

PyObject* open_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    return call_wrapped_and_record(self, args, kwargs, &pick_first_of_history, &record_werkzeug_response);
  });
}

}  // namespace kestrova::python
