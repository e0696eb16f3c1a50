// The kestrova_community extension module: multi-phase initialisation, declared safe to run without
// the global interpreter lock. The module keeps no state and no functions of its own; its execution
// slot adds the class CoverageMap, lists it in __all__, registers with `atexit` the note that the
// interpreter is exiting (py_handle.h) and imports what recording needs (a failed import is left for
// recording to try again). Every other class is made the first time a map hands one out
// (classes.h).
#include "python/boundary.h"
#include "python/classes.h"
#include "python/recording_entry.h"

namespace kestrova::python {

namespace {

// Run by `atexit`, before CPython ends any daemon thread.
PyObject* note_exit(PyObject*, PyObject*) {
  detail::interpreter_exiting.store(true, std::memory_order_relaxed);
  Py_RETURN_NONE;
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
