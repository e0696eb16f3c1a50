// The Django recorder: the `request` method of one django.test.Client (or AsyncClient) instance is
// replaced by a wrapper that calls the original and records the response it returns with the
// request Django attaches to it ("wsgi_request", or "asgi_request" for the asynchronous client).
// Every verb method (get, post, ..., generic) sends through `request`, and so does each hop of a
// followed redirect, so every response the client receives is recorded once: a wrapper around the
// verb methods would see only the last response of a redirect chain, and that one twice.
//
// The asynchronous wrapper returns an AsyncMethodCallAwaitable that passes every step of the await
// through to the client's coroutine and records when the coroutine completes with its response.
#include <string_view>

#include "python/adapter_calls.h"
#include "python/adapter_object.h"
#include "python/binder.h"
#include "python/boundary.h"
#include "python/interactions.h"
#include "python/recording_entry.h"

namespace kestrova::python {

namespace {

constexpr std::string_view kDjangoOrigin = "http://testserver";

constexpr Signature kTrackClient = parse_signature("DjangoPlugin", "track_client($self, client)");
constexpr Signature kRecord =
    parse_signature("DjangoPlugin", "record($self, request, response=None, timestamp=None, elapsed=None)");
constexpr Signature kSend = parse_signature("AsyncMethodCallAwaitable", "send($self, value)");
constexpr Signature kThrow = parse_signature("AsyncMethodCallAwaitable", "throw($self, exc)");

// META keys: HTTP_X_NAME is the header X-NAME; CONTENT_TYPE and CONTENT_LENGTH are headers without
// the prefix; every other key is a server variable.
bool meta_header_name(std::string& key) {
  if (key.starts_with("HTTP_")) {
    key.erase(0, 5);
  } else if (key != "CONTENT_TYPE" && key != "CONTENT_LENGTH") {
    return false;
  }
  for (char& c : key) {
    if (c == '_') c = '-';
  }
  return true;
}

bool pick_wsgi_request(PyObject* returned, PyHandle& response, PyHandle& request) {
  response = PyHandle::borrow(returned);
  request = PyHandle::steal(PyObject_GetAttrString(returned, "wsgi_request"));
  return static_cast<bool>(request);
}

// request.body. Once the view has parsed a streamed body (a multipart form through request.POST or
// request.FILES), Django refuses to hand out the raw bytes (RawPostDataException), and the test
// client's input cannot be read again. A recorder must not fail the user's test over that: such a
// request is recorded with an empty body, which its body target books as received but untraced.
bool read_django_body(PyObject* request, std::optional<std::string>& out) {
  PyHandle body = PyHandle::steal(PyObject_GetAttrString(request, "body"));
  if (!body) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
    out.emplace();
    return true;
  }
  return sequence_to_body(body.get(), out);
}

bool read_django_content(PyObject* response, std::optional<std::string>& out) {
  PyHandle content = PyHandle::steal(PyObject_GetAttrString(response, "content"));
  return content && sequence_to_body(content.get(), out);
}

}  // namespace

bool record_django_response(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                            float elapsed) {
  http::Interaction interaction;
  http::Method method = http::Method::None;
  PyHandle path_value;
  std::string_view path;
  if (!read_method_attribute(request, method) || !read_text_attribute(request, "path", path_value, path)) return false;
  PyHandle meta = PyHandle::steal(PyObject_GetAttrString(request, "META"));
  if (!meta) return false;
  PyHandle query_key = PyHandle::steal(PyUnicode_FromString("QUERY_STRING"));
  if (!query_key) return false;
  PyHandle query = PyHandle::steal(PyObject_GetItem(meta.get(), query_key.get()));
  if (!query) return false;
  std::string url(kDjangoOrigin);
  url += path;
  std::string query_text;
  if (PyUnicode_Check(query.get())) {
    if (!lossy_text(query.get(), query_text)) return false;
  }
  if (!query_text.empty()) {
    url += '?';
    url += query_text;
  }
  http::HeaderMap headers;
  meta = PyHandle::steal(PyObject_GetAttrString(request, "META"));
  if (!meta || !read_header_pairs(meta.get(), headers, meta_header_name)) return false;
  std::optional<std::string> body;
  if (!read_django_body(request, body)) return false;
  if (!build_request(method, url, std::move(headers), std::move(body), interaction.request)) return false;
  if (response != nullptr) {
    http::RecordedResponse& recorded = interaction.response.emplace();
    if (!read_status_code(response, recorded.status) || !read_django_content(response, recorded.body) ||
        !read_headers(response, recorded.headers)) {
      return false;
    }
    recorded.elapsed = elapsed;
  }
  return read_timestamp_or_now(timestamp, interaction.timestamp) && record_under_map_lock(coverage, interaction);
}

PyObject* django_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    BoundArguments<kTrackClient> slots{};
    if (!bind_arguments(kTrackClient, args, nargsf, kwnames, slots)) return nullptr;
    PyObject* client = slots[0];
    PyObject* coverage = as_adapter(self)->fields[kCoverage];
    PyHandle module = PyHandle::steal(PyImport_ImportModule("django.test"));
    if (!module) return nullptr;
    PyHandle async_client = PyHandle::steal(PyObject_GetAttrString(module.get(), "AsyncClient"));
    if (!async_client) return nullptr;
    PyHandle sync_client = PyHandle::steal(PyObject_GetAttrString(module.get(), "Client"));
    if (!sync_client) return nullptr;
    ClassId wrapper = ClassId::AsyncMethodWrapper;
    const int is_async = PyObject_IsInstance(client, async_client.get());
    if (is_async < 0) return nullptr;
    if (is_async == 0) {
      const int is_sync = PyObject_IsInstance(client, sync_client.get());
      if (is_sync < 0) return nullptr;
      if (is_sync == 0) {
        raise_with_message(PyExc_TypeError,
                           "Expected an instance of `django.test.Client`, `django.test.AsyncClient`, or their "
                           "subclasses");
        return nullptr;
      }
      wrapper = ClassId::MethodWrapper;
    }
    if (!wrap_client_method(client, "request", wrapper, coverage)) return nullptr;
    return Py_NewRef(client);
  });
}

PyObject* django_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecord> slots{};
    if (!bind_arguments(kRecord, args, nargsf, kwnames, slots)) return nullptr;
    return record_bound_exchange(self, slots, &record_django_response);
  });
}

PyObject* method_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    return call_wrapped_and_record(self, args, kwargs, &pick_wsgi_request, &record_django_response);
  });
}

PyObject* async_method_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    AdapterObject* wrapper = as_adapter(self);
    const std::int64_t started = monotonic_ns();
    PyHandle coroutine = PyHandle::steal(PyObject_Call(wrapper->fields[kWrapped], args, kwargs));
    if (!coroutine) return nullptr;
    PyObject* awaitable =
        new_adapter_with(ClassId::AsyncMethodCallAwaitable, {wrapper->fields[kCoverage], coroutine.get()});
    if (awaitable != nullptr) as_adapter(awaitable)->started_ns = started;
    return awaitable;
  });
}

namespace {

// The end of a step: the coroutine's value passes up, its errors pass through, and its completion
// is recorded before the awaitable completes with the same response.
PyObject* after_coroutine_step(PyObject* self, PyObject* stepped) {
  if (stepped != nullptr) return stepped;
  if (!PyErr_ExceptionMatches(PyExc_StopIteration)) return nullptr;
  PyHandle stop = PyHandle::steal(PyErr_GetRaisedException());
  AdapterObject* awaitable = as_adapter(self);
  PyHandle response = PyHandle::steal(PyObject_GetAttrString(stop.get(), "value"));
  if (!response) return nullptr;
  const float elapsed = seconds_since(awaitable->started_ns);
  PyHandle request = PyHandle::steal(PyObject_GetAttrString(response.get(), "asgi_request"));
  if (!request) return nullptr;
  bool dropped = false;
  if (!drop_unmeasured_method(awaitable->fields[kCoverage], request.get(), dropped)) return nullptr;
  if (!dropped &&
      !record_django_response(awaitable->fields[kCoverage], request.get(), response.get(), nullptr, elapsed)) {
    return nullptr;
  }
  raise_stop_iteration_with(response.get());
  return nullptr;
}

}  // namespace

PyObject* call_awaitable_next(PyObject* self) noexcept {
  return guarded([&]() -> PyObject* {
    return after_coroutine_step(self, PyObject_CallMethod(as_adapter(self)->fields[kCoroutine], "send", "O", Py_None));
  });
}

PyObject* call_awaitable_send(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    BoundArguments<kSend> slots{};
    if (!bind_arguments(kSend, args, nargsf, kwnames, slots)) return nullptr;
    return after_coroutine_step(self, PyObject_CallMethod(as_adapter(self)->fields[kCoroutine], "send", "O", slots[0]));
  });
}

PyObject* call_awaitable_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    BoundArguments<kThrow> slots{};
    if (!bind_arguments(kThrow, args, nargsf, kwnames, slots)) return nullptr;
    return after_coroutine_step(self,
                                PyObject_CallMethod(as_adapter(self)->fields[kCoroutine], "throw", "O", slots[0]));
  });
}

}  // namespace kestrova::python
