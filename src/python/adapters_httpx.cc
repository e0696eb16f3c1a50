// The httpx recorder (and that of httpx2, a module of the same shape): a hook in a client's
// "response" event hooks, synchronous or asynchronous by the client's class, and HttpxPlugin.record.
//
// The client calls its hooks before it reads the body, and a body the user streams may never be
// read. So the hooks never read a response: one that is closed already is recorded as it stands;
// any other is recorded once its body has been read or it has been closed, through a subclass of
// its own type that the package's kestrova._httpx_responses gives it. The asynchronous hook
// returns an AsyncResponseHookAwaitable, which does this in the first step of its await and
// completes at once.
#include <array>

#include "python/adapter_calls.h"
#include "python/adapter_object.h"
#include "python/binder.h"
#include "python/boundary.h"
#include "python/interactions.h"
#include "python/recording_entry.h"

namespace kestrova::python {

namespace {

constexpr Signature kTrackClient = parse_signature("HttpxPlugin", "track_client($self, client)");
constexpr Signature kRecord = parse_signature("HttpxPlugin", "record($self, request, response=None, timestamp=None)");
constexpr Signature kSyncHookCall = parse_signature("SyncResponseHook", "__call__($self, response)");
constexpr Signature kAsyncHookCall = parse_signature("AsyncResponseHook", "__call__($self, response)");

bool call_read(PyObject* object) {
  PyHandle ignored = PyHandle::steal(PyObject_CallMethod(object, "read", nullptr));
  return static_cast<bool>(ignored);
}

// Method, URL (the str() of request.url, through its own __str__), headers and the read body.
bool read_httpx_request(PyObject* request, http::RecordedRequest& out) {
  http::Method method = http::Method::None;
  if (!read_method_attribute(request, method)) return false;
  PyHandle url_object = PyHandle::steal(PyObject_GetAttrString(request, "url"));
  if (!url_object) return false;
  PyHandle url_value = PyHandle::steal(PyObject_CallMethod(url_object.get(), "__str__", nullptr));
  std::string_view url;
  if (!url_value || !strict_text(url_value.get(), url)) return false;
  http::HeaderMap headers;
  if (!read_headers(request, headers) || !call_read(request)) return false;
  PyHandle content = PyHandle::steal(PyObject_GetAttrString(request, "content"));
  std::optional<std::string> body;
  if (!content || !exact_bytes_or_none(content.get(), body)) return false;
  return build_request(method, url, std::move(headers), std::move(body), out);
}

// The elapsed time of a response. httpx refuses `elapsed` with RuntimeError until the response's
// own stream has been closed, and a response whose content was given up front (every
// MockTransport response) never gets one: letting that error through would fail the user's
// request, so such a response records 0 seconds. Other errors pass through.
bool read_httpx_elapsed(PyObject* response, float& out) {
  PyHandle elapsed = PyHandle::steal(PyObject_GetAttrString(response, "elapsed"));
  if (!elapsed) {
    if (!PyErr_ExceptionMatches(PyExc_RuntimeError)) return false;
    PyErr_Clear();
    out = 0.0f;
    return true;
  }
  PyHandle seconds = PyHandle::steal(PyObject_CallMethod(elapsed.get(), "total_seconds", nullptr));
  return seconds && elapsed_from_value(seconds.get(), out);
}

bool record_httpx_response(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp) {
  http::Interaction interaction;
  if (!read_httpx_request(request, interaction.request)) return false;
  if (response != nullptr) {
    http::RecordedResponse& recorded = interaction.response.emplace();
    if (!read_status_code(response, recorded.status) || !call_read(response) ||
        !read_httpx_elapsed(response, recorded.elapsed) || !call_read(response)) {
      return false;
    }
    PyHandle content = PyHandle::steal(PyObject_GetAttrString(response, "content"));
    if (!content || !exact_bytes_or_none(content.get(), recorded.body) || !read_headers(response, recorded.headers)) {
      return false;
    }
  }
  return read_timestamp_or_now(timestamp, interaction.timestamp) && record_under_map_lock(coverage, interaction);
}

// response.is_closed, a bool (NumPy's boolean scalar too).
bool read_is_closed(PyObject* response, bool& out) {
  PyHandle value = PyHandle::steal(PyObject_GetAttrString(response, "is_closed"));
  return value && read_bool_value(value.get(), out);
}

// A hook's recording: the request as record() reads it; of the response what it already holds.
// Never calls the response's read().
bool record_closed_response(PyObject* coverage, PyObject* request, PyObject* response) {
  http::Interaction interaction;
  if (!read_httpx_request(request, interaction.request)) return false;
  http::RecordedResponse& recorded = interaction.response.emplace();
  if (!read_status_code(response, recorded.status)) return false;
  bool closed = false;
  if (!read_is_closed(response, closed)) return false;
  if (closed && !read_httpx_elapsed(response, recorded.elapsed)) return false;
  if (!read_is_closed(response, closed)) return false;
  if (closed) {
    // A response closed without being read (a stream left unread) refuses `content`
    // (ResponseNotRead): it has no body to record.
    PyHandle content = PyHandle::steal(PyObject_GetAttrString(response, "content"));
    if (!content) {
      if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
      PyErr_Clear();
    } else if (!exact_bytes_or_none(content.get(), recorded.body)) {
      return false;
    }
  }
  if (!read_headers(response, recorded.headers)) return false;
  interaction.timestamp = unix_timestamp_now();
  return record_under_map_lock(coverage, interaction);
}

// What a hook does with a response: nothing for a method outside the measured set (counted as
// dropped); a closed response is recorded now; any other once it is read or closed, by
// `recorder` (a SyncResponseHook of the map, which then finds it closed).
bool record_response_when_done(PyObject* coverage, PyObject* request, PyObject* response, PyObject* recorder) {
  bool dropped = false;
  if (!drop_unmeasured_method(coverage, request, dropped)) return false;
  if (dropped) return true;
  bool closed = false;
  if (!read_is_closed(response, closed)) return false;
  if (!closed) {
    PyHandle module = PyHandle::steal(PyImport_ImportModule("kestrova._httpx_responses"));
    if (!module) return false;
    PyHandle deferred =
        PyHandle::steal(PyObject_CallMethod(module.get(), "record_when_done", "OO", response, recorder));
    if (!deferred) return false;
    if (deferred.get() == Py_True) return true;
  }
  return record_closed_response(coverage, request, response);
}

// Ends a step with StopIteration whose value is `result`. The exception is made with `result` as its
// one argument and raised as it is: handing a tuple to the interpreter's error setter would unpack
// it into several arguments, and the await would see only its first item.
void raise_stop_iteration(PyObject* result) {
  PyObject* stop = PyObject_CallOneArg(PyExc_StopIteration, result);
  if (stop != nullptr) PyErr_SetRaisedException(stop);
}

}  // namespace

void raise_stop_iteration_with(PyObject* result) { raise_stop_iteration(result); }

PyObject* httpx_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kTrackClient> slots{};
    if (!bind_arguments(kTrackClient, args, nargsf, kwnames, slots)) return nullptr;
    PyObject* client = slots[0];
    bool synchronous = false;
    bool asynchronous = false;
    for (const char* name : {"httpx2", "httpx"}) {
      PyHandle module = PyHandle::steal(PyImport_ImportModule(name));
      if (!module) {
        PyErr_Clear();
        continue;
      }
      for (auto [class_name, found] : {std::pair{"Client", &synchronous}, std::pair{"AsyncClient", &asynchronous}}) {
        if (*found) continue;
        PyHandle cls = PyHandle::steal(PyObject_GetAttrString(module.get(), class_name));
        if (!cls) return nullptr;
        const int is_instance = PyObject_IsInstance(client, cls.get());
        if (is_instance < 0) return nullptr;
        *found = is_instance == 1;
      }
    }
    if (!synchronous && !asynchronous) {
      raise_with_message(PyExc_TypeError, "Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`");
      return nullptr;
    }
    PyHandle hooks = PyHandle::steal(PyObject_GetAttrString(client, "event_hooks"));
    if (!hooks) return nullptr;
    const int is_dict = PyObject_IsInstance(hooks.get(), reinterpret_cast<PyObject*>(&PyDict_Type));
    if (is_dict < 0) return nullptr;
    if (is_dict == 0) {
      raise_with_message(PyExc_TypeError, "Client event_hooks must be a dictionary");
      return nullptr;
    }
    const ClassId hook = asynchronous ? ClassId::AsyncResponseHook : ClassId::SyncResponseHook;
    if (!install_response_hook(hooks.get(), as_adapter(self)->fields[kCoverage], hook,
                               "Client response hooks must be a list")) {
      return nullptr;
    }
    return Py_NewRef(client);
  });
}

PyObject* httpx_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecord> slots{};
    if (!bind_arguments(kRecord, args, nargsf, kwnames, slots)) return nullptr;
    if (!record_httpx_response(as_adapter(self)->fields[kCoverage], slots[0], given_or_null(slots[1]),
                               given_or_null(slots[2]))) {
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

PyObject* sync_response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kSyncHookCall> slots{};
    if (!bind_arguments(kSyncHookCall, args, kwargs, slots)) return nullptr;
    PyHandle request = PyHandle::steal(PyObject_GetAttrString(slots[0], "request"));
    if (!request || !record_response_when_done(as_adapter(self)->fields[kCoverage], request.get(), slots[0], self)) {
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

PyObject* async_response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kAsyncHookCall> slots{};
    if (!bind_arguments(kAsyncHookCall, args, kwargs, slots)) return nullptr;
    PyHandle request = PyHandle::steal(PyObject_GetAttrString(slots[0], "request"));
    if (!request) return nullptr;
    return new_adapter_with(ClassId::AsyncResponseHookAwaitable,
                            {as_adapter(self)->fields[kCoverage], request.get(), slots[0], Py_None});
  });
}

PyObject* hook_awaitable_share(PyObject* self) {
  std::atomic<int>& use = as_adapter(self)->use;
  int seen = use.load(std::memory_order_acquire);
  do {
    if (seen < 0) {
      raise_with_message(PyExc_RuntimeError, "Already mutably borrowed");
      return nullptr;
    }
  } while (!use.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel));
  PyObject* result = Py_NewRef(self);
  use.fetch_sub(1, std::memory_order_acq_rel);
  return result;
}

PyObject* hook_awaitable_next(PyObject* self) {
  return guarded([&]() -> PyObject* {
    AdapterObject* awaitable = as_adapter(self);
    int expected = 0;
    if (!awaitable->use.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
      raise_with_message(PyExc_RuntimeError, "Already borrowed");
      return nullptr;
    }
    struct Release {
      std::atomic<int>& use;
      ~Release() { use.store(0, std::memory_order_release); }
    } release{awaitable->use};
    PyHandle result = PyHandle::steal(std::exchange(awaitable->fields[kResult], nullptr));
    if (!result) return Py_NewRef(self);  // finished: nothing more to record
    PyObject* coverage = awaitable->fields[kCoverage];
    PyHandle recorder = PyHandle::steal(new_adapter_with(ClassId::SyncResponseHook, {coverage}));
    if (!recorder || !record_response_when_done(coverage, awaitable->fields[kRequest], awaitable->fields[kResponse],
                                                recorder.get())) {
      return nullptr;
    }
    raise_stop_iteration(result.get());
    return nullptr;
  });
}

}  // namespace kestrova::python
