// The twelve classes a CoverageMap hands out to HTTP client libraries: the four plugins, the three
// response hooks, and the wrappers and awaitables that the Django and Flask plugins install.
//
// Every instance holds a strong reference to its map (so a map outlives everything it handed out)
// and up to three more Python objects, in one fixed layout shared by all twelve classes; the
// garbage-collector hooks are shared too. Creating the objects, binding their arguments and the
// properties that only forward to a wrapped callable work now. What records traffic (track_*,
// record, __call__, __next__, send, throw) is registered with its final signature and refuses
// through a stand-in (`unavailable`) until recording exists.
#include <array>

#include <fmt/format.h>

#include "python/binder.h"
#include "python/classes.h"
#include "python/coverage_map.h"

namespace kestrova::python {

namespace {

struct AdapterObject {
  PyObject_HEAD
  // [0] the map; then what the class keeps: the wrapped callable, or request, response and result.
  std::array<PyObject*, 4> fields;
};

enum Field : std::size_t { kCoverage = 0, kWrapped = 1 };

AdapterObject* as_adapter(PyObject* self) noexcept { return reinterpret_cast<AdapterObject*>(self); }

int adapter_traverse(PyObject* self, visitproc visit, void* arg) noexcept {
  Py_VISIT(Py_TYPE(self));
  for (PyObject* field : as_adapter(self)->fields) Py_VISIT(field);
  return 0;
}

int adapter_clear(PyObject* self) noexcept {
  for (PyObject*& field : as_adapter(self)->fields) Py_CLEAR(field);
  return 0;
}

void adapter_dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  adapter_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// Allocates an instance holding new references to the given objects.
PyObject* allocate_adapter(PyTypeObject* type, std::initializer_list<PyObject*> objects) noexcept {
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  std::size_t index = 0;
  for (PyObject* object : objects) as_adapter(self)->fields[index++] = Py_XNewRef(object);
  return self;
}

consteval Signature constructor_signature(std::string_view owner, std::string_view text) {
  Signature signature = parse_signature(owner, text);
  signature.name = "__new__";
  return signature;
}

// Every constructor: bind, check the map argument, keep what was passed.
template <const Signature& S>
PyObject* adapter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    std::array<PyObject*, S.count> slots{};
    if (!bind_arguments(S, args, kwargs, slots)) return nullptr;
    PyHandle coverage;
    if (!extract_coverage_argument(slots[0], coverage)) return nullptr;
    PyObject* self = allocate_adapter(type, {});
    if (self == nullptr) return nullptr;
    for (std::size_t i = 0; i < S.count; ++i) as_adapter(self)->fields[i] = Py_NewRef(slots[i]);
    return self;
  });
}

void raise_unavailable(std::string_view owner, std::string_view name) {
  raise_with_message(PyExc_NotImplementedError,
                     fmt::format("{}.{}() is not available yet", owner, name));
}

// Stand-in for the recording methods still to come: binds like the real method, then refuses.
template <const Signature& S>
PyObject* unavailable(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    std::array<PyObject*, S.count> slots{};
    if (!bind_arguments(S, args, nargsf, kwnames, slots)) return nullptr;
    raise_unavailable(S.owner, S.name);
    return nullptr;
  });
}

// Stand-in for __call__ of hooks and wrappers, whose parameters come with recording.
template <const char* Owner>
PyObject* unavailable_call(PyObject*, PyObject*, PyObject*) noexcept {
  return guarded([&]() -> PyObject* {
    raise_unavailable(Owner, "__call__");
    return nullptr;
  });
}

// Stand-in for __next__ of the awaitables, which drive recording.
template <const char* Owner>
PyObject* unavailable_next(PyObject*) noexcept {
  return guarded([&]() -> PyObject* {
    raise_unavailable(Owner, "__next__");
    return nullptr;
  });
}

PyObject* return_self(PyObject* self) noexcept { return Py_NewRef(self); }

template <ClassId Id>
PyObject* new_hook(PyObject* self, PyObject*) noexcept {
  return new_adapter_object(Id, as_adapter(self)->fields[kCoverage]);
}

// The wrappers stand in for a client method, so they show its name and documentation.
PyObject* wrapped_attribute(PyObject* self, const char* name) noexcept {
  PyObject* wrapped = as_adapter(self)->fields[kWrapped];
  if (wrapped == nullptr) Py_RETURN_NONE;
  return PyObject_GetAttrString(wrapped, name);
}
PyObject* wrapper_name(PyObject* self, void*) noexcept { return wrapped_attribute(self, "__name__"); }
PyObject* wrapper_doc(PyObject* self, void*) noexcept { return wrapped_attribute(self, "__doc__"); }
PyObject* wrapper_wrapped(PyObject* self, void*) noexcept {
  PyObject* wrapped = as_adapter(self)->fields[kWrapped];
  return Py_NewRef(wrapped != nullptr ? wrapped : Py_None);
}

PyGetSetDef wrapper_properties[] = {
    {"__name__", &wrapper_name, nullptr, nullptr, nullptr},
    {"__doc__", &wrapper_doc, nullptr, nullptr, nullptr},
    {"__wrapped__", &wrapper_wrapped, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <auto Function>
PyCFunction as_cfunction() noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

template <auto Function>
void* as_slot() noexcept {
  return reinterpret_cast<void*>(Function);
}

constexpr int kWithArguments = METH_FASTCALL | METH_KEYWORDS;
constexpr unsigned kAdapterFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC;
constexpr unsigned kMadeByPlugins = kAdapterFlags | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// ---- RequestsPlugin ----
constexpr char kRequestsPlugin[] = "RequestsPlugin";
constexpr char kRequestsPluginDoc[] = "RequestsPlugin(coverage)\n--\n\n";
constexpr char kTrackSessionDoc[] = "track_session($self, session)\n--\n\n";
constexpr char kRecordDoc[] = "record($self, request, response=None, timestamp=None)\n--\n\n";
constexpr char kRecordElapsedDoc[] =
    "record($self, request, response=None, timestamp=None, elapsed=None)\n--\n\n";
constexpr char kResponseHookDoc[] = "response_hook($self)\n--\n\n";
constexpr char kAsyncResponseHookDoc[] = "async_response_hook($self)\n--\n\n";
constexpr char kTrackClientDoc[] = "track_client($self, client)\n--\n\n";

constexpr Signature kRequestsPluginNew = constructor_signature(kRequestsPlugin, kRequestsPluginDoc);
constexpr Signature kRequestsTrackSession = parse_signature(kRequestsPlugin, kTrackSessionDoc);
constexpr Signature kRequestsRecord = parse_signature(kRequestsPlugin, kRecordDoc);

PyMethodDef requests_plugin_methods[] = {
    {"track_session", as_cfunction<&unavailable<kRequestsTrackSession>>(), kWithArguments,
     kTrackSessionDoc},
    {"record", as_cfunction<&unavailable<kRequestsRecord>>(), kWithArguments, kRecordDoc},
    {"response_hook", as_cfunction<&new_hook<ClassId::ResponseHook>>(), METH_NOARGS, kResponseHookDoc},
    {nullptr, nullptr, 0, nullptr},
};

// ---- HttpxPlugin ----
constexpr char kHttpxPlugin[] = "HttpxPlugin";
constexpr char kHttpxPluginDoc[] = "HttpxPlugin(coverage)\n--\n\n";
constexpr Signature kHttpxPluginNew = constructor_signature(kHttpxPlugin, kHttpxPluginDoc);
constexpr Signature kHttpxTrackClient = parse_signature(kHttpxPlugin, kTrackClientDoc);
constexpr Signature kHttpxRecord = parse_signature(kHttpxPlugin, kRecordDoc);

PyMethodDef httpx_plugin_methods[] = {
    {"track_client", as_cfunction<&unavailable<kHttpxTrackClient>>(), kWithArguments, kTrackClientDoc},
    {"record", as_cfunction<&unavailable<kHttpxRecord>>(), kWithArguments, kRecordDoc},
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
constexpr Signature kDjangoTrackClient = parse_signature(kDjangoPlugin, kTrackClientDoc);
constexpr Signature kDjangoRecord = parse_signature(kDjangoPlugin, kRecordElapsedDoc);

PyMethodDef django_plugin_methods[] = {
    {"track_client", as_cfunction<&unavailable<kDjangoTrackClient>>(), kWithArguments, kTrackClientDoc},
    {"record", as_cfunction<&unavailable<kDjangoRecord>>(), kWithArguments, kRecordElapsedDoc},
    {nullptr, nullptr, 0, nullptr},
};

// ---- FlaskPlugin ----
constexpr char kFlaskPlugin[] = "FlaskPlugin";
constexpr char kFlaskPluginDoc[] = "FlaskPlugin(coverage)\n--\n\n";
constexpr Signature kFlaskPluginNew = constructor_signature(kFlaskPlugin, kFlaskPluginDoc);
constexpr Signature kFlaskTrackClient = parse_signature(kFlaskPlugin, kTrackClientDoc);
constexpr Signature kFlaskRecord = parse_signature(kFlaskPlugin, kRecordElapsedDoc);

PyMethodDef flask_plugin_methods[] = {
    {"track_client", as_cfunction<&unavailable<kFlaskTrackClient>>(), kWithArguments, kTrackClientDoc},
    {"record", as_cfunction<&unavailable<kFlaskRecord>>(), kWithArguments, kRecordElapsedDoc},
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
constexpr Signature kAsyncResponseHookAwaitableNew =
    constructor_signature(kAsyncResponseHookAwaitable, kAsyncResponseHookAwaitableDoc);

// ---- made by the Django and Flask plugins ----
constexpr char kMethodWrapper[] = "MethodWrapper";
constexpr char kAsyncMethodWrapper[] = "AsyncMethodWrapper";
constexpr char kOpenWrapper[] = "OpenWrapper";
constexpr char kAsyncMethodCallAwaitable[] = "AsyncMethodCallAwaitable";
constexpr char kAsyncMethodCallAwaitableDoc[] =
    "Awaitable that delegates to the underlying async Django test client coroutine,\n"
    "then records coverage when the coroutine completes.";
constexpr char kSendDoc[] = "send($self, value)\n--\n\n";
constexpr char kThrowDoc[] = "throw($self, exc)\n--\n\n";
constexpr Signature kAwaitableSend = parse_signature(kAsyncMethodCallAwaitable, kSendDoc);
constexpr Signature kAwaitableThrow = parse_signature(kAsyncMethodCallAwaitable, kThrowDoc);

PyMethodDef call_awaitable_methods[] = {
    {"send", as_cfunction<&unavailable<kAwaitableSend>>(), kWithArguments, kSendDoc},
    {"throw", as_cfunction<&unavailable<kAwaitableThrow>>(), kWithArguments, kThrowDoc},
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
    {Py_tp_call, as_slot<&unavailable_call<kResponseHook>>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot sync_response_hook_slots[] = {
    {Py_tp_doc, const_cast<char*>(kSyncResponseHookClassDoc)},
    {Py_tp_new, as_slot<&adapter_new<kSyncResponseHookNew>>()},
    {Py_tp_call, as_slot<&unavailable_call<kSyncResponseHook>>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot async_response_hook_slots[] = {
    {Py_tp_doc, const_cast<char*>(kAsyncResponseHookClassDoc)},
    {Py_tp_new, as_slot<&adapter_new<kAsyncResponseHookNew>>()},
    {Py_tp_call, as_slot<&unavailable_call<kAsyncResponseHook>>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot hook_awaitable_slots[] = {
    {Py_tp_doc, const_cast<char*>(kAsyncResponseHookAwaitableDoc)},
    {Py_tp_new, as_slot<&adapter_new<kAsyncResponseHookAwaitableNew>>()},
    {Py_am_await, as_slot<&return_self>()},
    {Py_tp_iter, as_slot<&return_self>()},
    {Py_tp_iternext, as_slot<&unavailable_next<kAsyncResponseHookAwaitable>>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
// The wrappers have no class docstring of their own: __doc__ is the wrapped callable's.
PyType_Slot method_wrapper_slots[] = {
    {Py_tp_getset, wrapper_properties},
    {Py_tp_call, as_slot<&unavailable_call<kMethodWrapper>>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot async_method_wrapper_slots[] = {
    {Py_tp_getset, wrapper_properties},
    {Py_tp_call, as_slot<&unavailable_call<kAsyncMethodWrapper>>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot open_wrapper_slots[] = {
    {Py_tp_getset, wrapper_properties},
    {Py_tp_call, as_slot<&unavailable_call<kOpenWrapper>>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};
PyType_Slot call_awaitable_slots[] = {
    {Py_tp_doc, const_cast<char*>(kAsyncMethodCallAwaitableDoc)},
    {Py_tp_methods, call_awaitable_methods},
    {Py_am_await, as_slot<&return_self>()},
    {Py_tp_iter, as_slot<&return_self>()},
    {Py_tp_iternext, as_slot<&unavailable_next<kAsyncMethodCallAwaitable>>()},
    {Py_tp_dealloc, as_slot<&adapter_dealloc>()},
    {Py_tp_traverse, as_slot<&adapter_traverse>()},
    {Py_tp_clear, as_slot<&adapter_clear>()},
    {0, nullptr},
};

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
static_assert(std::size(adapter_specs) == kClassCount - 1);

}  // namespace

PyType_Spec& adapter_class_spec(ClassId id) noexcept {
  // CoverageMap (index 0) has its own spec; the table starts with the class after it.
  return adapter_specs[static_cast<std::size_t>(id) - 1];
}

PyObject* new_adapter_object(ClassId id, PyObject* coverage) noexcept {
  return guarded([&]() -> PyObject* {
    PyTypeObject* type = class_type(id);
    if (type == nullptr) return nullptr;
    return allocate_adapter(type, {coverage});
  });
}

}  // namespace kestrova::python
