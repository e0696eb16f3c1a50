// The CoverageMap Python object and the two ways its methods take the map's lock.
//
// The attached protocol (lock_coverage_state) is for methods that build Python objects while they
// hold the lock: one compare-and-exchange when the lock is free, and only when it is not does the
// thread release its thread state while it waits, so that other Python threads and the
// interpreter's stop-the-world pauses are never held up by a waiter; it takes the lock once
// attached again (lock_detached, boundary.h).
//
// The detached protocol (with_state_detached) is for work that needs no Python object: the thread
// state is released first, the lock taken (waiting if needed), the work done, the lock freed and
// only then the thread state restored; Python results are built afterwards from what the work
// returned.
//
// Either way a core::InternalError that escapes the work poisons the lock (map_lock.h), frees it,
// and reaches the method's boundary, which raises InternalFailure.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "map/map_record.h"
#include "python/boundary.h"
#include "python/classes.h"
#include "python/py_handle.h"

namespace kestrova::python {

struct CoverageMapObject {
  PyObject_HEAD
  map::MapRecord* record;  // owned; made before the object and never moved
};

[[nodiscard]] inline map::MapRecord& map_record(PyObject* self) noexcept {
  return *reinterpret_cast<CoverageMapObject*>(self)->record;
}

// A new CoverageMap owning the record, or null with the interpreter's error set (the record is then
// dropped). Needs the thread state attached.
[[nodiscard]] PyObject* create_coverage_map_object(std::unique_ptr<map::MapRecord> record);

// A new reference to `object` when it is a CoverageMap (or a subclass instance); otherwise the
// type-mismatch TypeError noted "while processing 'coverage'" and false.
[[nodiscard]] bool extract_coverage_argument(PyObject* object, PyHandle& out);

// The attached protocol. Call with the thread state attached; returns with it attached.
[[nodiscard]] inline map::MapLockGuard lock_coverage_state(map::MapRecord& record) {
  lock_detached(record.lock);
  return map::MapLockGuard(record.lock, std::adopt_lock);
}

// The detached protocol: `work` receives the coverage state and must not touch any Python object.
// The wait for the lock is no work in flight (boundary.h); the work under it is.
template <class Work>
auto with_state_detached(map::MapRecord& record, Work&& work) {
  return waiting_detached([&] {
    map::MapLockGuard guard(record.lock);
    const WorkInFlight counted;
    return std::forward<Work>(work)(record.state);
  });
}

// The three constructors (constructors.cc), as class methods of CoverageMap.
PyObject* coverage_map_from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf,
                                 PyObject* kwnames);
PyObject* coverage_map_from_path(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf,
                                 PyObject* kwnames);
PyObject* coverage_map_from_url(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf,
                                PyObject* kwnames);

// A new plugin of the given adapter class bound to the map (adapters.cc).
[[nodiscard]] PyObject* new_adapter_object(ClassId id, PyObject* coverage);

}  // namespace kestrova::python
