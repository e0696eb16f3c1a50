// The Django recorder: the `request` method of one django.test.Client (or AsyncClient) instance is
// replaced by a wrapper that calls the original and records the response it returns with the
// request Django attaches to it ("wsgi_request", or "asgi_request" for the asynchronous client).
// Every verb method (get, post, ..., generic) sends through `request`, and so does each hop of a
// followed redirect, so every response the client receives is recorded once: a wrapper around the
// verb methods would see only the last response of a redirect chain, and that one twice. The body
// is taken from what the client encoded before the view runs (take_sent_payload): a view that parses
// a form leaves no raw bytes behind.
//
// The asynchronous wrapper returns an AsyncMethodCallAwaitable that passes every step of the await
// through to the client's coroutine and records when the coroutine completes with its response.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// What a report says of a body the recorder could not read back.
constexpr std::string_view kUnreadBody =
    "request body not traced: Django no longer held its bytes when it was recorded (the view had parsed the "
    "form through request.POST or request.FILES before)";

// request.body. Once the view has parsed a streamed body (a multipart form through request.POST or
// request.FILES), Django refuses to hand out the raw bytes (RawPostDataException), and the request's
// input cannot be read again; Django may refuse it for other reasons too (RequestDataTooBig). A
// recorder must not fail the user's test over that: such a request is recorded with an empty body,
// which its body target books as received but untraced, and with the reason, which the operation's
// report gives (`unread`).
bool read_django_body(PyObject* request, std::optional<std::string>& out, std::optional<std::string>& unread) {
  PyHandle body = PyHandle::steal(PyObject_GetAttrString(request, "body"));
  if (!body) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    const PyHandle raised = PyHandle::steal(PyErr_GetRaisedException());
    const std::string_view raised_name = Py_TYPE(raised.get())->tp_name;
    out.emplace();
    if (raised_name == "RawPostDataException") {
      unread.emplace(kUnreadBody);
    } else {
      unread.emplace("request body not traced: reading request.body raised ");
      unread->append(raised_name);
    }
    return true;
  }
  return sequence_to_body(body.get(), out);
}

// The test clients hand the body they encoded to the handler as a django.test.client.FakePayload
// (the WSGI environ's "wsgi.input" for Client, the scope's "_body_file" for AsyncClient), which the
// view reads once and which Django keeps from everyone once a form has been parsed from it. So the
// wrapper takes the bytes before the call: it reads that payload and passes the call, in its place, a
// fresh payload of the same bytes, so the view reads exactly what it would have read. `call_kwargs`
// is what to call with (`kwargs` itself when nothing was taken) and `sent` the bytes, or null when
// the key holds anything else (a stream the caller built, a payload already read): the body is then
// read from the request after the call.
bool take_sent_payload(PyObject* kwargs, const char* key, PyHandle& call_kwargs, PyHandle& sent) {
  call_kwargs = PyHandle::borrow(kwargs);
  if (kwargs == nullptr || !PyDict_Check(kwargs)) return true;
  PyObject* found = nullptr;
  const int present = PyDict_GetItemStringRef(kwargs, key, &found);
  if (present <= 0) return present == 0;
  PyHandle payload = PyHandle::steal(found);
  PyHandle module = PyHandle::steal(PyImport_ImportModule("django.test.client"));
  if (!module) return false;
  PyHandle payload_class = PyHandle::steal(PyObject_GetAttrString(module.get(), "FakePayload"));
  if (!payload_class) return false;
  if (reinterpret_cast<PyObject*>(Py_TYPE(payload.get())) != payload_class.get()) return true;
  PyHandle started = PyHandle::steal(PyObject_GetAttrString(payload.get(), "read_started"));
  if (!started) return false;
  const int was_read = PyObject_IsTrue(started.get());
  if (was_read != 0) return was_read == 1;
  PyHandle bytes = PyHandle::steal(PyObject_CallMethod(payload.get(), "read", nullptr));
  if (!bytes) return false;
  PyHandle fresh = PyHandle::steal(PyObject_CallOneArg(payload_class.get(), bytes.get()));
  if (!fresh) return false;
  PyHandle copy = PyHandle::steal(PyDict_Copy(kwargs));
  if (!copy || PyDict_SetItemString(copy.get(), key, fresh.get()) < 0) return false;
  call_kwargs = std::move(copy);
  sent = std::move(bytes);
  return true;
}

bool read_django_content(PyObject* response, std::optional<std::string>& out) {
  PyHandle content = PyHandle::steal(PyObject_GetAttrString(response, "content"));
  return content && sequence_to_body(content.get(), out);
}

}  // namespace

bool record_django_response(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                            float elapsed, PyObject* sent_body) {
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
  std::optional<std::string> unread;
  const bool read = sent_body != nullptr ? sequence_to_body(sent_body, body) : read_django_body(request, body, unread);
  if (!read) return false;
  if (!build_request(method, url, std::move(headers), std::move(body), interaction.request)) return false;
  interaction.request.unread_body = std::move(unread);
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

PyObject* django_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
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

PyObject* django_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecord> slots{};
    if (!bind_arguments(kRecord, args, nargsf, kwnames, slots)) return nullptr;
    return record_bound_exchange(self, slots, &record_django_response);
  });
}

PyObject* method_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyHandle call_kwargs;
    PyHandle sent;
    if (!take_sent_payload(kwargs, "wsgi.input", call_kwargs, sent)) return nullptr;
    return call_wrapped_and_record(self, args, call_kwargs.get(), &pick_wsgi_request, &record_django_response,
                                   sent.get());
  });
}

PyObject* async_method_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    AdapterObject* wrapper = as_adapter(self);
    PyHandle call_kwargs;
    PyHandle sent;
    if (!take_sent_payload(kwargs, "_body_file", call_kwargs, sent)) return nullptr;
    const std::int64_t started = monotonic_ns();
    PyHandle coroutine = PyHandle::steal(PyObject_Call(wrapper->fields[kWrapped], args, call_kwargs.get()));
    if (!coroutine) return nullptr;
    PyObject* awaitable = new_adapter_with(ClassId::AsyncMethodCallAwaitable,
                                           {wrapper->fields[kCoverage], coroutine.get(), sent.get()});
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
      !record_django_response(awaitable->fields[kCoverage], request.get(), response.get(), nullptr, elapsed,
                              awaitable->fields[kSentBody])) {
    return nullptr;
  }
  raise_stop_iteration_with(response.get());
  return nullptr;
}

}  // namespace

PyObject* call_awaitable_next(PyObject* self) {
  return guarded([&]() -> PyObject* {
    return after_coroutine_step(self, PyObject_CallMethod(as_adapter(self)->fields[kCoroutine], "send", "O", Py_None));
  });
}

PyObject* call_awaitable_send(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kSend> slots{};
    if (!bind_arguments(kSend, args, nargsf, kwnames, slots)) return nullptr;
    return after_coroutine_step(self, PyObject_CallMethod(as_adapter(self)->fields[kCoroutine], "send", "O", slots[0]));
  });
}

PyObject* call_awaitable_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kThrow> slots{};
    if (!bind_arguments(kThrow, args, nargsf, kwnames, slots)) return nullptr;
    return after_coroutine_step(self,
                                PyObject_CallMethod(as_adapter(self)->fields[kCoroutine], "throw", "O", slots[0]));
  });
}

}  // namespace kestrova::python
