// The kestrova_community extension module: multi-phase initialisation, declared safe to run without
// the global interpreter lock. Its one attribute is the class CoverageMap, also listed in __all__.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

struct CoverageMapObject {
  PyObject_HEAD
};

PyType_Slot coverage_map_slots[] = {
    {Py_tp_doc, const_cast<char*>("Coverage of an API description by recorded HTTP traffic.")},
    {0, nullptr},
};

PyType_Spec coverage_map_spec = {
    "kestrova_community.CoverageMap",
    sizeof(CoverageMapObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    coverage_map_slots,
};

int exec_module(PyObject* module) {
  PyObject* type = PyType_FromModuleAndSpec(module, &coverage_map_spec, nullptr);
  if (type == nullptr) return -1;
  if (PyModule_AddObjectRef(module, "CoverageMap", type) < 0) {
    Py_DECREF(type);
    return -1;
  }
  Py_DECREF(type);
  PyObject* all = Py_BuildValue("[s]", "CoverageMap");
  if (all == nullptr) return -1;
  if (PyModule_Add(module, "__all__", all) < 0) return -1;
  return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "kestrova_community",
    nullptr,
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_kestrova_community() { return PyModuleDef_Init(&module_def); }
