// The requests recorder: a hook in a Session's "response" hook list, and RequestsPlugin.record for
// a prepared request and response a test already holds.
#include <array>

#include "python/adapter_calls.h"
#include "python/adapter_object.h"
#include "python/binder.h"
#include "python/boundary.h"
#include "python/interactions.h"
#include "python/recording_entry.h"

namespace kestrova::python {

namespace {

// Records traffic of the Python requests library into a coverage map, either through a hook on a
// session or from objects passed in directly. requests_track_session checks the session and hands
// its hooks to install_response_hook, which adds a hook carrying the plugin's own coverage object.
// When requests calls that hook, response_hook_call takes the request off the response and may
// drop it before recording; requests_record has no such step. Both end in
// record_requests_response, which builds the interaction locally and records it last, so a failed
// read records nothing.
constexpr char kRecordDoc[] = "record($self, request, response=None, timestamp=None)\n--\n\n";
constexpr Signature kTrackSession = parse_signature("RequestsPlugin", "track_session($self, session)");
constexpr Signature kRecord = parse_signature("RequestsPlugin", kRecordDoc);
constexpr Signature kHookCall = parse_signature("ResponseHook", "__call__($self, response, timestamp=None)");

// A prepared request's body: None, bytes (subclasses too) or a str; a generator or a file object
// (a streamed upload) is refused.
bool read_prepared_body(PyObject* request, std::optional<std::string>& out) {
  PyHandle body = PyHandle::steal(PyObject_GetAttrString(request, "body"));
  if (!body) return false;
  // None leaves out empty, while b"" gives an engaged empty string, so "no body" and "empty body"
  // stay distinct.
  if (body.get() == Py_None) return true;
  if (PyBytes_Check(body.get())) {
    out.emplace(PyBytes_AS_STRING(body.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(body.get())));
    return true;
  }
  std::string_view text;
  if (!strict_text(body.get(), text)) return false;
  // text is only a view, so it is copied while the handle still holds the body object.
  out.emplace(text);
  return true;
}

// Reads the prepared request and the response (when given) and records them with the current
// labels.
bool record_requests_response(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp) {
  http::Interaction interaction;
  http::Method method = http::Method::None;
  // url is a view that relies on url_value, so the handle is declared at function scope to live
  // until build_request has used it.
  PyHandle url_value;
  std::string_view url;
  if (!read_method_attribute(request, method) || !read_text_attribute(request, "url", url_value, url)) return false;
  http::HeaderMap headers;
  std::optional<std::string> body;
  if (!read_headers(request, headers) || !read_prepared_body(request, body) ||
      !build_request(method, url, std::move(headers), std::move(body), interaction.request)) {
    return false;
  }
  // Without a response, interaction.response stays disengaged and the request is recorded alone.
  if (response != nullptr) {
    http::RecordedResponse& recorded = interaction.response.emplace();
    if (!read_status_code(response, recorded.status) || !read_total_seconds(response, recorded.elapsed)) return false;
    // Reading content makes requests load the whole body and cache it, so a response opened with
    // stream=True is read to its end here.
    PyHandle content = PyHandle::steal(PyObject_GetAttrString(response, "content"));
    if (!content || !exact_bytes_or_none(content.get(), recorded.body) || !read_headers(response, recorded.headers)) {
      return false;
    }
  }
  // The timestamp is read first: if that fails, && stops before the map is touched.
  return read_timestamp_or_now(timestamp, interaction.timestamp) && record_under_map_lock(coverage, interaction);
}

}  // namespace

// Also used by the httpx recorder: the list under "response" (created when missing) with a hook of
// the map appended unless one is there already, stored back under "response".
bool install_response_hook(PyObject* hooks, PyObject* coverage, ClassId hook_class, const char* not_a_list) {
  PyHandle key = PyHandle::steal(PyUnicode_FromString("response"));
  if (!key) return false;
  PyHandle list = PyHandle::steal(PyObject_GetItem(hooks, key.get()));
  if (!list) {
    // The failed lookup left an exception pending, which must be cleared before further Python
    // calls are made.
    PyErr_Clear();
    list = PyHandle::steal(PyList_New(0));
    if (!list) return false;
  } else if (!PyList_Check(list.get())) {
    raise_with_message(PyExc_TypeError, not_a_list);
    return false;
  }
  // A hook of this map already in the list records every response: a second one would count each
  // response twice.
  PyHandle snapshot = PyHandle::steal(PySequence_Tuple(list.get()));
  if (!snapshot) return false;
  bool present = false;
  // The scan walks a tuple copy, which holds its own references and cannot change length, so the
  // borrowed items stay valid even if the list is edited meanwhile.
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(snapshot.get()); ++i) {
    if (is_adapter_of(PyTuple_GET_ITEM(snapshot.get(), i), hook_class, coverage)) present = true;
  }
  if (!present) {
    PyHandle hook = PyHandle::steal(new_adapter_with(hook_class, {coverage}));
    // The list is changed in place, with the new hook after those already there.
    if (!hook || PyList_Append(list.get(), hook.get()) < 0) return false;
  }
  // A list created above enters the mapping only here; one that was found is stored back as the
  // same object.
  return PyObject_SetItem(hooks, key.get(), list.get()) == 0;
}

// Returns a new reference to the session it was given, so the call can be used as an expression.
// Tracking the same session twice with one map adds no second hook, because install_response_hook
// looks for one first.
PyObject* requests_track_session(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kTrackSession> slots{};
    if (!bind_arguments(kTrackSession, args, nargsf, kwnames, slots)) return nullptr;
    // The receiver takes no slot, so index 0 is session; it is required, so a successful bind
    // guarantees it is not null.
    PyObject* session = slots[0];
    PyHandle module = PyHandle::steal(PyImport_ImportModule("requests"));
    if (!module) return nullptr;
    PyHandle session_class = PyHandle::steal(PyObject_GetAttrString(module.get(), "Session"));
    if (!session_class) return nullptr;
    // Subclasses of Session pass too. The answer has three states, and -1 means the check itself
    // raised, so that exception is passed on instead of being replaced by the TypeError below.
    const int is_session = PyObject_IsInstance(session, session_class.get());
    if (is_session < 0) return nullptr;
    if (is_session == 0) {
      raise_with_message(PyExc_TypeError, "Expected a `requests.Session` instance");
      return nullptr;
    }
    PyHandle hooks = PyHandle::steal(PyObject_GetAttrString(session, "hooks"));
    if (!hooks) return nullptr;
    const int is_dict = PyObject_IsInstance(hooks.get(), reinterpret_cast<PyObject*>(&PyDict_Type));
    if (is_dict < 0) return nullptr;
    if (is_dict == 0) {
      raise_with_message(PyExc_TypeError, "Session hooks must be a dictionary");
      return nullptr;
    }
    if (!install_response_hook(hooks.get(), as_adapter(self)->fields[kCoverage], ClassId::ResponseHook,
                               "Session response hooks must be a list")) {
      return nullptr;
    }
    return Py_NewRef(session);
  });
}

PyObject* requests_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecord> slots{};
    if (!bind_arguments(kRecord, args, nargsf, kwnames, slots)) return nullptr;
    // Slots follow the signature: 0 is request, 1 response and 2 timestamp. The last two are null
    // when the caller leaves them out.
    if (!record_requests_response(as_adapter(self)->fields[kCoverage], slots[0], given_or_null(slots[1]),
                                  given_or_null(slots[2]))) {
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

PyObject* response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // requests passes its send() options as further keywords: only these two are ours.
    PyHandle ours;
    // For a call such as hook(r, timeout=5, verify=True), ours ends up empty and r binds by
    // position; passing kwargs straight on would fail with an unexpected keyword error.
    if (kwargs != nullptr) {
      ours = PyHandle::steal(PyDict_New());
      if (!ours) return nullptr;
      for (const char* name : {"response", "timestamp"}) {
        PyObject* value = nullptr;
        if (PyDict_GetItemStringRef(kwargs, name, &value) < 0) return nullptr;
        // The lookup returns a new reference, or null for an absent key. held releases it each
        // round, after the dict has taken its own.
        PyHandle held = PyHandle::steal(value);
        if (held && PyDict_SetItemString(ours.get(), name, held.get()) < 0) return nullptr;
      }
    }
    BoundArguments<kHookCall> slots{};
    // The slots borrow from ours, which is why it is declared outside the if and must live until
    // recording is done. It is null when the call had no keywords.
    if (!bind_arguments(kHookCall, args, ours.get(), slots)) return nullptr;
    PyHandle request = PyHandle::steal(PyObject_GetAttrString(slots[0], "request"));
    if (!request) return nullptr;
    bool dropped = false;
    if (!drop_unmeasured_method(as_adapter(self)->fields[kCoverage], request.get(), dropped)) return nullptr;
    // Returning None tells requests to keep the response as it is; any other value would replace
    // it. A dropped request ends here, before its response content is read.
    if (dropped) Py_RETURN_NONE;
    if (!record_requests_response(as_adapter(self)->fields[kCoverage], request.get(), slots[0],
                                  given_or_null(slots[1]))) {
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

}  // namespace kestrova::python
