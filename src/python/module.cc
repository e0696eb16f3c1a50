// The kestrova_community extension module: multi-phase initialisation, declared safe to run without
// the global interpreter lock. The module keeps no state and no functions of its own; its execution
// slot adds the class CoverageMap, lists it in __all__, registers with `atexit` the note that the
// interpreter is exiting (py_handle.h) and which thread finalizes it (boundary.h), registers once
// per process the exit hook that waits for the work in flight (boundary.h), and imports what
// recording needs (a failed import is left for recording to try again). Every other class is made
// the first time a map hands one out (classes.h).
#include <atomic>
#include <chrono>

#include "python/boundary.h"
#include "python/classes.h"
#include "python/recording_entry.h"

namespace kestrova::python {

namespace {

// How long the exit hook waits for work in flight: far longer than any stopped work takes to end (a
// load ends at its next path item), so only work stuck waiting for a thread CPython stopped for good
// (a lock it held) is left behind.
constexpr std::chrono::seconds kExitWaitLimit{30};

// Run by `atexit`, on the thread that finalizes the interpreter, before CPython ends any daemon
// thread.
PyObject* note_exit(PyObject*, PyObject*) {
  detail::interpreter_exiting.store(true, std::memory_order_relaxed);
  note_finalizing_thread();
  Py_RETURN_NONE;
}

constinit std::atomic<bool> g_exit_hook_registered{false};

// Run by Py_FinalizeEx once the interpreter has finalized, before the process destroys its static
// objects. A process that goes on to initialise an interpreter again imports the module again,
// which registers the hook anew (CPython forgets it) and takes work again.
void wait_at_exit() {
  wait_for_work_in_flight(kExitWaitLimit);
  g_exit_hook_registered.store(false, std::memory_order_release);
}

// Once per interpreter of the process that runs at a time. Where CPython's table of such hooks is
// full (32), the process exits as it would without the module's hook.
void register_exit_hook() {
  if (g_exit_hook_registered.exchange(true, std::memory_order_acq_rel)) return;
  take_work_again();
  Py_AtExit(&wait_at_exit);
}

PyMethodDef note_exit_definition = {"_note_exit", &note_exit, METH_NOARGS, nullptr};

bool register_exit_note() {
  PyHandle atexit = PyHandle::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return false;
  PyHandle function = PyHandle::steal(PyCFunction_New(&note_exit_definition, nullptr));
  if (!function) return false;
  return static_cast<bool>(PyHandle::steal(PyObject_CallMethod(atexit.get(), "register", "O", function.get())));
}

int module_exec(PyObject* module) {
  return guarded([&]() -> int {
    if (!PyModule_Check(module)) {
      raise_type_mismatch(module, "module");
      return -1;
    }
    PyTypeObject* type = class_type(ClassId::CoverageMap);
    if (type == nullptr) return -1;
    PyHandle name = PyHandle::steal(PyUnicode_FromString("CoverageMap"));
    if (!name) return -1;

    PyHandle all = PyHandle::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
      PyErr_Clear();
      all = PyHandle::steal(PyList_New(0));
      if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
    } else if (!PyList_Check(all.get())) {
      raise_type_mismatch(all.get(), "list");
      return -1;
    }
    if (PyList_Append(all.get(), name.get()) < 0) {
      PyErr_Clear();
      raise_internal_failure("could not append __name__ to __all__");
      return -1;
    }
    if (PyModule_AddObjectRef(module, "CoverageMap", reinterpret_cast<PyObject*>(type)) < 0) return -1;
    if (!register_exit_note()) return -1;
    register_exit_hook();
    // What recording imports is imported now, on the importing thread's stack. When that fails the
    // module still loads: recording with explicit labels needs none of it, and a recording without
    // them looks it up again and raises the lookup's error. An interrupt is not swallowed.
    if (load_current_labels()) return 0;
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return -1;
    PyErr_Clear();
    return 0;
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "kestrova_community",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace kestrova::python

PyMODINIT_FUNC PyInit_kestrova_community() {
  return PyModuleDef_Init(&kestrova::python::module_definition);
}
