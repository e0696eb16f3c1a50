// The twelve classes a CoverageMap hands out to HTTP client libraries: the four plugins, the three
// response hooks, and the wrappers and awaitables that the Django and Flask plugins install.
//
// Every instance holds a strong reference to its map (so a map outlives everything it handed out)
// and up to three more Python objects, in one fixed layout shared by all twelve classes; the
// garbage-collector hooks are shared too (adapter_object.h). This file holds the classes' type
// specs and what they share; what each library's classes do is in adapters_<library>.cc.
#include <array>
#include <chrono>

#include "python/adapter_calls.h"
#include "python/adapter_object.h"
#include "python/binder.h"
#include "python/classes.h"
#include "python/coverage_map.h"
#include "python/recording_entry.h"

namespace kestrova::python {

namespace {

// Instances of a heap type own a reference to the type, so the type is reported together with the
// fields. Py_VISIT skips null fields and returns at once when the visitor gives a non-zero result.
int adapter_traverse(PyObject* self, visitproc visit, void* arg) noexcept {
  Py_VISIT(Py_TYPE(self));
  for (PyObject* field : as_adapter(self)->fields) Py_VISIT(field);
  return 0;
}

// Iterates by reference because Py_CLEAR has to null the stored pointer, and it does so before
// dropping the reference, so Python code run by that drop never meets a dying object. After the
// collector has called this, an instance may still be reachable with null fields, which is why the
// readers of kWrapped test for null.
int adapter_clear(PyObject* self) {
  for (PyObject*& field : as_adapter(self)->fields) Py_CLEAR(field);
  return 0;
}

// The order matters: the type is read first because tp_free releases the memory holding it,
// tracking ends before the fields are cleared so the collector cannot visit a half-torn object,
// and the instance's reference to its type is dropped last.
void adapter_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  adapter_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// Allocates an instance holding new references to the given objects.
PyObject* allocate_adapter(PyTypeObject* type, std::initializer_list<PyObject*> objects) {
  // tp_alloc returns zeroed memory, so fields that are not filled below stay null, and the use
  // counter starts at 0, meaning free.
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  std::size_t index = 0;
  // The position in the list picks the field: {coverage, method} puts the method at index 1,
  // kWrapped. Null entries are allowed and stay null. The index is not checked, so a caller may
  // pass at most four objects.
  for (PyObject* object : objects) as_adapter(self)->fields[index++] = Py_XNewRef(object);
  return self;
}

// Reads the parameters from the same text that serves as the class docstring, at compile time, so
// the documented signature and the accepted arguments cannot drift apart. The parsed name is
// replaced because the binding happens in `__new__`.
consteval Signature constructor_signature(std::string_view owner, std::string_view text) {
  Signature signature = parse_signature(owner, text);
  signature.name = "__new__";
  return signature;
}

// Every constructor: bind, check the map argument, keep what was passed.
template <const Signature& S>
PyObject* adapter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::array<PyObject*, S.count> slots{};
    // Null means a Python exception is already set; no instance has been allocated at this point,
    // so there is nothing to undo.
    if (!bind_arguments(S, args, kwargs, slots)) return nullptr;
    PyHandle coverage;
    // The handle serves only this check and is released on return; field 0 takes its own reference
    // from slots[0] below.
    if (!extract_coverage_argument(slots[0], coverage)) return nullptr;
    PyObject* self = allocate_adapter(type, {});
    if (self == nullptr) return nullptr;
    // Parameter order is field order: AsyncResponseHookAwaitable(coverage, request, response,
    // result) fills indices 0 to 3, matching kRequest, kResponse and kResult, while a plugin or
    // hook fills only index 0. Reordering a signature would therefore silently move the fields.
    for (std::size_t i = 0; i < S.count; ++i) as_adapter(self)->fields[i] = Py_NewRef(slots[i]);
    return self;
  });
}

// Serves AsyncMethodCallAwaitable, which is its own iterator. The hook awaitable uses
// hook_awaitable_share instead, because its handed-out iterators are counted in `use`.
PyObject* return_self(PyObject* self) noexcept { return Py_NewRef(self); }

// Registered with METH_NOARGS, so the second argument carries nothing. The new hook refers to the
// plugin's map and not to the plugin, which may be dropped while the hook stays in use.
template <ClassId Id>
PyObject* new_hook(PyObject* self, PyObject*) {
  return new_adapter_object(Id, as_adapter(self)->fields[kCoverage]);
}

// The wrappers stand in for a client method, so they show its name and documentation.
PyObject* wrapped_attribute(PyObject* self, const char* name) {
  PyObject* wrapped = as_adapter(self)->fields[kWrapped];
  // The field is null once adapter_clear has run on a wrapper that is part of a collected cycle.
  if (wrapped == nullptr) Py_RETURN_NONE;
  // The lookup happens on each access, so an error of the wrapped callable, such as a missing
  // attribute, reaches the caller unchanged.
  return PyObject_GetAttrString(wrapped, name);
}
PyObject* wrapper_name(PyObject* self, void*) { return wrapped_attribute(self, "__name__"); }
PyObject* wrapper_doc(PyObject* self, void*) { return wrapped_attribute(self, "__doc__"); }
// Follows the convention of functools.wraps, so tools such as inspect.unwrap can get from the
// wrapper to the client's own method.
PyObject* wrapper_wrapped(PyObject* self, void*) noexcept {
  PyObject* wrapped = as_adapter(self)->fields[kWrapped];
  return Py_NewRef(wrapped != nullptr ? wrapped : Py_None);
}

// The null setters make these attributes read-only, and the all-null row ends the table.
PyGetSetDef wrapper_properties[] = {
    {"__name__", &wrapper_name, nullptr, nullptr, nullptr},
    {"__doc__", &wrapper_doc, nullptr, nullptr, nullptr},
    {"__wrapped__", &wrapper_wrapped, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cast discards the real parameter list, so the compiler no longer checks it against the METH_
// flags: each table row must pair a function with the flags of its calling convention. Going
// through `void (*)()` avoids compiler warnings about mismatched function types.
template <auto Function>
PyCFunction as_cfunction() noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

// PyType_Slot stores every entry as void*, so here too nothing checks that a function has the
// signature its slot expects.
template <auto Function>
void* as_slot() noexcept {
  return reinterpret_cast<void*>(Function);
}

// Functions with these flags receive an array of arguments, the positional count and a tuple of
// keyword names, the four-parameter form declared in adapter_calls.h.
constexpr int kWithArguments = METH_FASTCALL | METH_KEYWORDS;
// Py_TPFLAGS_BASETYPE is left out, so Python code cannot subclass these classes and is_adapter_of
// may compare exact types. HAVE_GC obliges each class to supply the traverse slot.
constexpr unsigned kAdapterFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC;
// Calling such a class from Python raises TypeError. Instances come from new_adapter_with, where
// the C++ caller supplies the wrapped callable or coroutine.
constexpr unsigned kMadeByPlugins = kAdapterFlags | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// ---- RequestsPlugin ----
constexpr char kRequestsPlugin[] = "RequestsPlugin";
// CPython takes the text up to the "--" line as `__text_signature__`, provided it starts with the
// class's own name, and constructor_signature parses the same text. Both depend on this exact
// form.
constexpr char kRequestsPluginDoc[] = "RequestsPlugin(coverage)\n--\n\n";
constexpr char kTrackSessionDoc[] = "track_session($self, session)\n--\n\n";
constexpr char kRecordDoc[] = "record($self, request, response=None, timestamp=None)\n--\n\n";
// Used by the Django and Flask plugins, whose caller may pass the duration; record_bound_exchange
// expects these four parameters in this order.
constexpr char kRecordElapsedDoc[] =
    "record($self, request, response=None, timestamp=None, elapsed=None)\n--\n\n";
constexpr char kResponseHookDoc[] = "response_hook($self)\n--\n\n";
constexpr char kAsyncResponseHookDoc[] = "async_response_hook($self)\n--\n\n";
constexpr char kTrackClientDoc[] = "track_client($self, client)\n--\n\n";

// Has to be a constexpr object at namespace scope, because adapter_new takes it by reference as a
// template argument and sizes its slot array from its count, here 1.
constexpr Signature kRequestsPluginNew = constructor_signature(kRequestsPlugin, kRequestsPluginDoc);

PyMethodDef requests_plugin_methods[] = {
    {"track_session", as_cfunction<&requests_track_session>(), kWithArguments,
     kTrackSessionDoc},
    {"record", as_cfunction<&requests_record>(), kWithArguments, kRecordDoc},
    {"response_hook", as_cfunction<&new_hook<ClassId::ResponseHook>>(), METH_NOARGS, kResponseHookDoc},
    {nullptr, nullptr, 0, nullptr},
};

// ---- HttpxPlugin ----
constexpr char kHttpxPlugin[] = "HttpxPlugin";
constexpr char kHttpxPluginDoc[] = "HttpxPlugin(coverage)\n--\n\n";
constexpr Signature kHttpxPluginNew = constructor_signature(kHttpxPlugin, kHttpxPluginDoc);

// Two hooks are offered because httpx calls the event hooks of a Client directly but awaits what
// the hooks of an AsyncClient return.
PyMethodDef httpx_plugin_methods[] = {
    {"track_client", as_cfunction<&httpx_track_client>(), kWithArguments, kTrackClientDoc},
    {"record", as_cfunction<&httpx_record>(), kWithArguments, kRecordDoc},
    {"response_hook", as_cfunction<&new_hook<ClassId::SyncResponseHook>>(), METH_NOARGS,
     kResponseHookDoc},
    {"async_response_hook", as_cfunction<&new_hook<ClassId::AsyncResponseHook>>(), METH_NOARGS,
     kAsyncResponseHookDoc},
    {nullptr, nullptr, 0, nullptr},
};

// ---- DjangoPlugin ----
constexpr char kDjangoPlugin[] = "DjangoPlugin";
constexpr char kDjangoPluginDoc[] = "DjangoPlugin(coverage)\n--\n\n";
constexpr Signature kDjangoPluginNew = constructor_signature(kDjangoPlugin, kDjangoPluginDoc);

PyMethodDef django_plugin_methods[] = {
    {"track_client", as_cfunction<&django_track_client>(), kWithArguments, kTrackClientDoc},
    {"record", as_cfunction<&django_record>(), kWithArguments, kRecordElapsedDoc},
    {nullptr, nullptr, 0, nullptr},
};

// ---- FlaskPlugin ----
constexpr char kFlaskPlugin[] = "FlaskPlugin";
constexpr char kFlaskPluginDoc[] = "FlaskPlugin(coverage)\n--\n\n";
constexpr Signature kFlaskPluginNew = constructor_signature(kFlaskPlugin, kFlaskPluginDoc);

PyMethodDef flask_plugin_methods[] = {
    {"track_client", as_cfunction<&flask_track_client>(), kWithArguments, kTrackClientDoc},
    {"record", as_cfunction<&flask_record>(), kWithArguments, kRecordElapsedDoc},
    {nullptr, nullptr, 0, nullptr},
};

// ---- the hooks ----
constexpr char kResponseHook[] = "ResponseHook";
constexpr char kResponseHookClassDoc[] = "ResponseHook(coverage)\n--\n\n";
constexpr Signature kResponseHookNew = constructor_signature(kResponseHook, kResponseHookClassDoc);
constexpr char kSyncResponseHook[] = "SyncResponseHook";
constexpr char kSyncResponseHookClassDoc[] = "SyncResponseHook(coverage)\n--\n\n";
constexpr Signature kSyncResponseHookNew =
    constructor_signature(kSyncResponseHook, kSyncResponseHookClassDoc);
constexpr char kAsyncResponseHook[] = "AsyncResponseHook";
constexpr char kAsyncResponseHookClassDoc[] = "AsyncResponseHook(coverage)\n--\n\n";
constexpr Signature kAsyncResponseHookNew =
    constructor_signature(kAsyncResponseHook, kAsyncResponseHookClassDoc);

constexpr char kAsyncResponseHookAwaitable[] = "AsyncResponseHookAwaitable";
constexpr char kAsyncResponseHookAwaitableDoc[] =
    "AsyncResponseHookAwaitable(coverage, request, response, result)\n--\n\n";
// These four parameters use up AdapterObject::fields; a fifth would need a larger array.
constexpr Signature kAsyncResponseHookAwaitableNew =
    constructor_signature(kAsyncResponseHookAwaitable, kAsyncResponseHookAwaitableDoc);

// ---- made by the Django and Flask plugins ----
constexpr char kMethodWrapper[] = "MethodWrapper";
constexpr char kAsyncMethodWrapper[] = "AsyncMethodWrapper";
constexpr char kOpenWrapper[] = "OpenWrapper";
constexpr char kAsyncMethodCallAwaitable[] = "AsyncMethodCallAwaitable";
// Plain prose without a signature line, since the class cannot be constructed from Python and
// nothing parses this text.
constexpr char kAsyncMethodCallAwaitableDoc[] =
    "Awaitable that delegates to the underlying async Django test client coroutine,\n"
    "then records coverage when the coroutine completes.";
constexpr char kSendDoc[] = "send($self, value)\n--\n\n";
constexpr char kThrowDoc[] = "throw($self, exc)\n--\n\n";

// Together with tp_iternext these complete the await protocol: `await` forwards a sent value other
// than None through send and an injected exception through throw.
PyMethodDef call_awaitable_methods[] = {
    {"send", as_cfunction<&call_awaitable_send>(), kWithArguments, kSendDoc},
    {"throw", as_cfunction<&call_awaitable_throw>(), kWithArguments, kThrowDoc},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot requests_plugin_slots[] = {
    {Py_tp_doc, const_cast<char*>(kRequestsPluginDoc)},
    {Py_tp_new, as_slot<&adapter_new<kRequestsPluginNew>>()},
    {Py_tp_methods, requests_plugin_methods},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot httpx_plugin_slots[] = {
    {Py_tp_doc, const_cast<char*>(kHttpxPluginDoc)},
    {Py_tp_new, as_slot<&adapter_new<kHttpxPluginNew>>()},
    {Py_tp_methods, httpx_plugin_methods},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot django_plugin_slots[] = {
    {Py_tp_doc, const_cast<char*>(kDjangoPluginDoc)},
    {Py_tp_new, as_slot<&adapter_new<kDjangoPluginNew>>()},
    {Py_tp_methods, django_plugin_methods},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot flask_plugin_slots[] = {
    {Py_tp_doc, const_cast<char*>(kFlaskPluginDoc)},
    {Py_tp_new, as_slot<&adapter_new<kFlaskPluginNew>>()},
    {Py_tp_methods, flask_plugin_methods},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot response_hook_slots[] = {
    {Py_tp_doc, const_cast<char*>(kResponseHookClassDoc)},
    {Py_tp_new, as_slot<&adapter_new<kResponseHookNew>>()},
    {Py_tp_call, as_slot<&response_hook_call>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot sync_response_hook_slots[] = {
    {Py_tp_doc, const_cast<char*>(kSyncResponseHookClassDoc)},
    {Py_tp_new, as_slot<&adapter_new<kSyncResponseHookNew>>()},
    {Py_tp_call, as_slot<&sync_response_hook_call>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot async_response_hook_slots[] = {
    {Py_tp_doc, const_cast<char*>(kAsyncResponseHookClassDoc)},
    {Py_tp_new, as_slot<&adapter_new<kAsyncResponseHookNew>>()},
    {Py_tp_call, as_slot<&async_response_hook_call>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
// Awaiting and iterating share one function, so both ways of taking the iterator are counted in
// `use`.
PyType_Slot hook_awaitable_slots[] = {
    {Py_tp_doc, const_cast<char*>(kAsyncResponseHookAwaitableDoc)},
    {Py_tp_new, as_slot<&adapter_new<kAsyncResponseHookAwaitableNew>>()},
    {Py_am_await, as_slot<&hook_awaitable_share>()},
    {Py_tp_iter, as_slot<&hook_awaitable_share>()},
    {Py_tp_iternext, as_slot<&hook_awaitable_next>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
// The wrappers have no class docstring of their own: __doc__ is the wrapped callable's.
PyType_Slot method_wrapper_slots[] = {
    {Py_tp_getset, wrapper_properties},
    {Py_tp_call, as_slot<&method_wrapper_call>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot async_method_wrapper_slots[] = {
    {Py_tp_getset, wrapper_properties},
    {Py_tp_call, as_slot<&async_method_wrapper_call>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot open_wrapper_slots[] = {
    {Py_tp_getset, wrapper_properties},
    {Py_tp_call, as_slot<&open_wrapper_call>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
// Has no Py_tp_new, in keeping with kMadeByPlugins in its spec.
PyType_Slot call_awaitable_slots[] = {
    {Py_tp_doc, const_cast<char*>(kAsyncMethodCallAwaitableDoc)},
    {Py_tp_methods, call_awaitable_methods},
    {Py_am_await, as_slot<&return_self>()},
    {Py_tp_iter, as_slot<&return_self>()},
    {Py_tp_iternext, as_slot<&call_awaitable_next>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};

// One size fits all twelve classes because they share AdapterObject, including the members that
// only the awaitables use.
constexpr int kSize = sizeof(AdapterObject);

// In ClassId order, from RequestsPlugin on.
PyType_Spec adapter_specs[] = {
    {"builtins.RequestsPlugin", kSize, 0, kAdapterFlags, requests_plugin_slots},
    {"builtins.HttpxPlugin", kSize, 0, kAdapterFlags, httpx_plugin_slots},
    {"builtins.DjangoPlugin", kSize, 0, kAdapterFlags, django_plugin_slots},
    {"builtins.FlaskPlugin", kSize, 0, kAdapterFlags, flask_plugin_slots},
    {"builtins.ResponseHook", kSize, 0, kAdapterFlags, response_hook_slots},
    {"builtins.SyncResponseHook", kSize, 0, kAdapterFlags, sync_response_hook_slots},
    {"builtins.AsyncResponseHook", kSize, 0, kAdapterFlags, async_response_hook_slots},
    {"builtins.AsyncResponseHookAwaitable", kSize, 0, kAdapterFlags, hook_awaitable_slots},
    {"builtins.MethodWrapper", kSize, 0, kMadeByPlugins, method_wrapper_slots},
    {"builtins.AsyncMethodWrapper", kSize, 0, kMadeByPlugins, async_method_wrapper_slots},
    {"builtins.AsyncMethodCallAwaitable", kSize, 0, kMadeByPlugins, call_awaitable_slots},
    {"builtins.OpenWrapper", kSize, 0, kMadeByPlugins, open_wrapper_slots},
};
// Catches a missing or surplus row, but not two rows in the wrong order. The one class left out of
// the count is CoverageMap.
static_assert(std::size(adapter_specs) == kClassCount - 1);

}  // namespace

// Must not be called for CoverageMap: index 0 minus 1 wraps around to a huge unsigned value.
// RequestsPlugin, at index 1, gives row 0.
PyType_Spec& adapter_class_spec(ClassId id) noexcept {
  // CoverageMap (index 0) has its own spec; the table starts with the class after it.
  return adapter_specs[static_cast<std::size_t>(id) - 1];
}

// Fills only the map field, which is all a hook needs.
PyObject* new_adapter_object(ClassId id, PyObject* coverage) { return new_adapter_with(id, {coverage}); }

PyObject* new_adapter_with(ClassId id, std::initializer_list<PyObject*> objects) {
  return guarded([&]() -> PyObject* {
    PyTypeObject* type = class_type(id);
    if (type == nullptr) return nullptr;
    return allocate_adapter(type, objects);
  });
}

// Compares the map by identity, so a wrapper recording into another map does not count, and one
// client can be tracked by two maps with nested wrappers.
bool is_adapter_of(PyObject* object, ClassId id, PyObject* coverage) {
  PyTypeObject* type = class_type(id);
  if (type == nullptr) {
    // The bool result cannot report an error, so a failed class lookup is cleared and answered as
    // "no".
    PyErr_Clear();
    return false;
  }
  // The type test has to come first: only then does the object have the AdapterObject layout that
  // the field access relies on.
  return Py_TYPE(object) == type && as_adapter(object)->fields[kCoverage] == coverage;
}

// steady_clock never runs backwards, but its starting point is arbitrary, so a reading is
// meaningful only as a difference from another one.
std::int64_t monotonic_ns() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

float seconds_since(std::int64_t started_ns) noexcept {
  const std::int64_t now = monotonic_ns();
  if (now <= started_ns) return 0.0f;
  const std::int64_t elapsed = now - started_ns;
  // Whole seconds and the remainder are converted separately, which keeps large nanosecond counts
  // from losing digits before the final rounding to float. For example, 2'500'000'000 ns gives 2 +
  // 0.5 = 2.5.
  return static_cast<float>(static_cast<double>(elapsed / 1'000'000'000) +
                            static_cast<double>(elapsed % 1'000'000'000) / 1e9);
}

bool read_total_seconds(PyObject* response, float& out) {
  PyHandle elapsed = PyHandle::steal(PyObject_GetAttrString(response, "elapsed"));
  if (!elapsed) return false;
  PyHandle seconds = PyHandle::steal(PyObject_CallMethod(elapsed.get(), "total_seconds", nullptr));
  // The null test short-circuits, so a failed total_seconds() call returns false with its own
  // exception still set.
  return seconds && elapsed_from_value(seconds.get(), out);
}

// None leaves `out` untouched, so the caller has to pass it empty. Subclasses of bytes are refused
// as well.
bool exact_bytes_or_none(PyObject* value, std::optional<std::string>& out) {
  if (value == Py_None) return true;
  if (!PyBytes_CheckExact(value)) {
    raise_type_mismatch(value, "bytes");
    return false;
  }
  // The explicit length keeps embedded zero bytes. Empty bytes give a present but empty body here,
  // whereas sequence_to_body gives none.
  out.emplace(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
  return true;
}

bool elapsed_argument(PyObject* value, float& out) {
  if (value == nullptr || value == Py_None) {
    out = 0.0f;
    return true;
  }
  if (elapsed_from_value(value, out)) return true;
  // Reached only after a failed conversion, when there is a pending exception for the note to
  // attach to.
  add_argument_note("elapsed");
  return false;
}

// Needs four slots in the order request, response, timestamp, elapsed. The elapsed value is
// converted first, so an unusable one raises before anything is recorded. The final null argument
// makes the recorder read the body from the request itself.
PyObject* record_bound_exchange(PyObject* self, std::span<PyObject* const> slots, RecordExchange record) {
  float elapsed = 0.0f;
  if (!elapsed_argument(slots[3], elapsed) ||
      !record(as_adapter(self)->fields[kCoverage], slots[0], given_or_null(slots[1]), given_or_null(slots[2]),
              elapsed, nullptr)) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

bool wrap_client_method(PyObject* client, const char* name, ClassId wrapper, PyObject* coverage) {
  PyHandle method = PyHandle::steal(PyObject_GetAttrString(client, name));
  if (!method) return false;
  // After an earlier wrapping, the lookup above finds the wrapper stored on the client, so
  // tracking the same client again changes nothing and still succeeds.
  if (is_adapter_of(method.get(), wrapper, coverage)) return true;
  // The order matches kCoverage and kWrapped. The wrapper holds the bound method, which holds the
  // client, which will hold the wrapper: a reference cycle that only the garbage collector can
  // free, through adapter_traverse and adapter_clear.
  PyHandle wrapped = PyHandle::steal(new_adapter_with(wrapper, {coverage, method.get()}));
  return wrapped && PyObject_SetAttrString(client, name, wrapped.get()) == 0;
}

PyObject* call_wrapped_and_record(PyObject* self, PyObject* args, PyObject* kwargs, PickRecorded pick,
                                  RecordExchange record, PyObject* sent_body) {
  AdapterObject* wrapper = as_adapter(self);
  const std::int64_t started = monotonic_ns();
  PyHandle returned = PyHandle::steal(PyObject_Call(wrapper->fields[kWrapped], args, kwargs));
  // The wrapped method's own exception passes through unchanged, before anything is picked or
  // recorded.
  if (!returned) return nullptr;
  // Read before picking and recording, so that their cost does not count towards the request's
  // duration.
  const float elapsed = seconds_since(started);
  PyHandle response;
  PyHandle request;
  if (!pick(returned.get(), response, request)) return nullptr;
  bool dropped = false;
  if (!drop_unmeasured_method(wrapper->fields[kCoverage], request.get(), dropped)) return nullptr;
  // A dropped request skips only the recording; the caller still gets the method's result. The
  // null timestamp stands for the current time.
  if (!dropped && !record(wrapper->fields[kCoverage], request.get(), response.get(), nullptr, elapsed, sent_body)) {
    return nullptr;
  }
  // Hands the reference over to the caller; on the earlier returns the handle releases it instead.
  return returned.release();
}

bool sequence_to_body(PyObject* value, std::optional<std::string>& out) {
  std::string bytes;
  // Unlike exact_bytes_or_none, this accepts subclasses of bytes too.
  if (PyBytes_Check(value)) {
    bytes.assign(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
  } else if (PyByteArray_Check(value)) {
    // A bytearray can change size, so its content is read from an immutable copy.
    PyHandle copy = PyHandle::steal(PyBytes_FromObject(value));
    if (!copy) return false;
    bytes.assign(PyBytes_AS_STRING(copy.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(copy.get())));
  } else if (PyUnicode_Check(value)) {
    // A str also passes PySequence_Check, so it has to be refused before the general branch.
    raise_with_message(PyExc_TypeError, "a str cannot be taken as a sequence of bytes");
    return false;
  } else {
    if (!PySequence_Check(value)) {
      raise_type_mismatch(value, "Sequence");
      return false;
    }
    // The tuple is a snapshot: converting an item may run its `__index__`, which could otherwise
    // change the sequence during the loop.
    PyHandle items = PyHandle::steal(PySequence_Tuple(value));
    if (!items) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
      PyObject* item = PyTuple_GET_ITEM(items.get(), i);
      const long byte = PyLong_AsLong(item);
      // -1 is both PyLong_AsLong's error marker and a possible value. Without a pending exception
      // it is a real -1 and falls to the range check.
      if (byte == -1 && PyErr_Occurred()) return false;
      // For example, 255 is kept, 256 is too large and -1 too small. An integer beyond the range
      // of long has already raised OverflowError in PyLong_AsLong.
      if (byte < 0 || byte > 255) {
        raise_with_message(PyExc_OverflowError, byte < 0 ? "number too small to fit in target type"
                                                         : "number too large to fit in target type");
        return false;
      }
      bytes.push_back(static_cast<char>(byte));
    }
  }
  // `out` is written only here, after every item has converted, so a failure leaves it as it was.
  // An empty list or b"" leaves it untouched too, which means no body if the caller passed it
  // empty.
  if (!bytes.empty()) out.emplace(std::move(bytes));
  return true;
}

}  // namespace kestrova::python
