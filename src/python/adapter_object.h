// The one object layout shared by the twelve classes a CoverageMap hands out to HTTP client
// libraries (adapters.cc), and the behaviour of those classes (adapters_*.cc).
//
// Every instance holds a strong reference to its map, so a map outlives everything it handed out,
// and up to three more Python objects. The fields never change after creation, except the result
// that an AsyncResponseHookAwaitable hands out once, which its use counter guards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "http/recorded.h"
#include "python/classes.h"
#include "python/py_handle.h"

namespace kestrova::python {

struct AdapterObject {
  PyObject_HEAD
  // [0] the map; then what the class keeps: the wrapped callable, the coroutine, or request,
  // response and result.
  std::array<PyObject*, 4> fields;
  // AsyncResponseHookAwaitable: 0 free, -1 held by a step, n > 0 held by n __await__/__iter__ calls.
  std::atomic<int> use;
  // AsyncMethodCallAwaitable: the monotonic clock just before the wrapped method was called.
  std::int64_t started_ns;
};

enum Field : std::size_t {
  kCoverage = 0,
  kWrapped = 1,    // wrappers
  kCoroutine = 1,  // AsyncMethodCallAwaitable
  kRequest = 1,    // AsyncResponseHookAwaitable
  kResponse = 2,
  kSentBody = 2,   // AsyncMethodCallAwaitable: the request body taken before the call, or null
  kResult = 3,
};

[[nodiscard]] inline AdapterObject* as_adapter(PyObject* self) noexcept {
  return reinterpret_cast<AdapterObject*>(self);
}

// A new instance of the class holding new references to the given objects, or null with an
// exception set.
[[nodiscard]] PyObject* new_adapter_with(ClassId id, std::initializer_list<PyObject*> objects);

// Whether `object` is an instance of the class `id` that records into `coverage`.
[[nodiscard]] bool is_adapter_of(PyObject* object, ClassId id, PyObject* coverage);

// The monotonic clock in nanoseconds, and the seconds since an earlier reading (0 when the clock
// reads earlier), as recorded elapsed times are kept.
[[nodiscard]] std::int64_t monotonic_ns() noexcept;
[[nodiscard]] float seconds_since(std::int64_t started_ns) noexcept;

}  // namespace kestrova::python
