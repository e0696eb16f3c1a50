/*
 * Looks up a class's type object in a table of atomic slots indexed by ClassId, building it from
 * its spec on a miss. A failed build leaves the slot null, so the next call tries again.
 */
#include "python/classes.h"

#include <array>
#include <atomic>
#include <string>

#include "python/boundary.h"

namespace kestrova::python {

namespace {

std::array<std::atomic<PyObject*>, kClassCount> g_types{};

std::string_view class_name(const PyType_Spec& spec) {
  std::string_view name = spec.name;
  // "a.b.Name" gives "Name"; a name without a dot is returned whole.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

}  // namespace

PyTypeObject* class_type(ClassId id) {
  std::atomic<PyObject*>& slot = g_types[static_cast<std::size_t>(id)];
  if (PyObject* known = slot.load(std::memory_order_acquire)) {
    return reinterpret_cast<PyTypeObject*>(known);
  }
  PyType_Spec& spec = id == ClassId::CoverageMap ? coverage_map_spec() : adapter_class_spec(id);
  PyObject* made = PyType_FromSpec(&spec);
  if (made == nullptr) {
    // Printing also clears the pending exception, before the new one is raised.
    PyErr_PrintEx(0);
    try {
      raise_internal_failure("An error occurred while initializing class " +
                             std::string(class_name(spec)));
    } catch (...) {
      PyErr_NoMemory();
    }
    return nullptr;
  }
  PyObject* expected = nullptr;
  // On failure the exchange writes the winner's pointer into `expected`; on success the slot keeps
  // the creation reference.
  if (!slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    Py_DECREF(made);
    return reinterpret_cast<PyTypeObject*>(expected);
  }
  return reinterpret_cast<PyTypeObject*>(made);
}

}  // namespace kestrova::python
