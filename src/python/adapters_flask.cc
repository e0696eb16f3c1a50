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

namespace kestrova::python {

namespace {

constexpr std::string_view kWerkzeugOrigin = "http://localhost";

constexpr Signature kTrackClient = parse_signature("FlaskPlugin", "track_client($self, client)");
constexpr Signature kRecord =
    parse_signature("FlaskPlugin", "record($self, request, response=None, timestamp=None, elapsed=None)");

bool given(PyObject* argument) { return argument != nullptr && argument != Py_None; }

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
                              float elapsed) {
  http::Interaction interaction;
  PyHandle method_value = PyHandle::steal(PyObject_GetAttrString(request, "method"));
  http::Method method = http::Method::None;
  if (!method_value || !read_method(method_value.get(), method)) return false;
  PyHandle path_value = PyHandle::steal(PyObject_GetAttrString(request, "path"));
  std::string_view path;
  if (!path_value || !strict_text(path_value.get(), path)) return false;
  PyHandle query = PyHandle::steal(PyObject_GetAttrString(request, "query_string"));
  if (!query) return false;
  if (!PyBytes_Check(query.get())) {
    raise_type_mismatch(query.get(), "bytes");
    return false;
  }
  std::string url(kWerkzeugOrigin);
  url += path;
  if (PyBytes_GET_SIZE(query.get()) > 0) {
    PyHandle decoded = PyHandle::steal(
        PyUnicode_DecodeUTF8(PyBytes_AS_STRING(query.get()), PyBytes_GET_SIZE(query.get()), "replace"));
    std::string query_text;
    if (!decoded || !lossy_text(decoded.get(), query_text)) return false;
    url += '?';
    url += query_text;
  }
  PyHandle header_object = PyHandle::steal(PyObject_GetAttrString(request, "headers"));
  http::HeaderMap headers;
  if (!header_object || !read_header_pairs(header_object.get(), headers, [](std::string&) { return true; })) {
    return false;
  }
  std::optional<std::string> body;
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
  if (timestamp != nullptr) {
    if (!read_float_value(timestamp, interaction.timestamp)) return false;
  } else {
    interaction.timestamp = unix_timestamp_now();
  }
  return record_under_map_lock(coverage, interaction);
}

}  // namespace

PyObject* flask_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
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
    PyHandle open = PyHandle::steal(PyObject_GetAttrString(client, "open"));
    if (!open) return nullptr;
    // An `open` this map already wraps records every call: wrapping it again would count twice.
    if (!is_adapter_of(open.get(), ClassId::OpenWrapper, coverage)) {
      PyHandle wrapped = PyHandle::steal(new_adapter_with(ClassId::OpenWrapper, {coverage, open.get()}));
      if (!wrapped || PyObject_SetAttrString(client, "open", wrapped.get()) < 0) return nullptr;
    }
    return Py_NewRef(client);
  });
}

PyObject* flask_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecord> slots{};
    if (!bind_arguments(kRecord, args, nargsf, kwnames, slots)) return nullptr;
    float elapsed = 0.0f;
    if (!elapsed_argument(slots[3], elapsed)) return nullptr;
    if (!record_werkzeug_response(as_adapter(self)->fields[kCoverage], slots[0], given(slots[1]) ? slots[1] : nullptr,
                                  given(slots[2]) ? slots[2] : nullptr, elapsed)) {
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

PyObject* open_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    AdapterObject* wrapper = as_adapter(self);
    const std::int64_t started = monotonic_ns();
    PyHandle response = PyHandle::steal(PyObject_Call(wrapper->fields[kWrapped], args, kwargs));
    if (!response) return nullptr;
    const float elapsed = seconds_since(started);
    // After redirects, the first response of the history is the one the request was answered with.
    PyHandle history = PyHandle::steal(PyObject_GetAttrString(response.get(), "history"));
    if (!history) return nullptr;
    const int redirected = PyObject_IsTrue(history.get());
    if (redirected < 0) return nullptr;
    PyHandle recorded = redirected ? PyHandle::steal(PySequence_GetItem(history.get(), 0))
                                   : PyHandle::borrow(response.get());
    if (!recorded) return nullptr;
    PyHandle request = PyHandle::steal(PyObject_GetAttrString(recorded.get(), "request"));
    if (!request ||
        !record_werkzeug_response(wrapper->fields[kCoverage], request.get(), recorded.get(), nullptr, elapsed)) {
      return nullptr;
    }
    return response.release();
  });
}

}  // namespace kestrova::python
