// The one way into the system from CPython. Every function CPython calls runs its body through
// guarded(), which turns a C++ exception into a Python exception so that none ever unwinds into the
// interpreter: core::InternalError (and anything else unexpected) becomes the module's
// internal-failure exception, std::bad_alloc becomes MemoryError.
//
// Bodies report ordinary failures the CPython way: they set a Python exception and return the
// failure marker (null or -1). C++ failures from the core arrive as Result values and are raised
// here, at the boundary, by the body that received them.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/internal_error.h"
#include "python/py_handle.h"

namespace kestrova::python {

// The class InternalFailure (full name kestrova_community.InternalFailure), derived directly from
// BaseException so that `except Exception` does not swallow a broken invariant. Created once per
// process; borrowed, or null with an exception set when it cannot be created.
[[nodiscard]] PyObject* internal_failure_type() noexcept;

// Raises InternalFailure with the message ("internal failure" when it is empty).
void raise_internal_failure(std::string_view message) noexcept;

// Raises the Python exception that matches the exception being handled. Call only in a catch block.
void raise_current_cpp_exception() noexcept;

template <class F>
auto guarded(F&& body) noexcept -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  try {
    return body();
  } catch (...) {
    raise_current_cpp_exception();
  }
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return R(-1);
  }
}

// The name of an object's type as Python shows it in messages ("int", "NoneType").
[[nodiscard]] std::string type_name_of(PyObject* object);

// TypeError "'{type}' object is not an instance of '{expected}'" ("'None' is not an instance of
// '{expected}'" for None).
void raise_type_mismatch(PyObject* object, std::string_view expected);

// Attaches the note "while processing '{argument}'" to the pending exception.
void add_argument_note(std::string_view argument) noexcept;

// Sets an exception of the given class with a UTF-8 message (invalid bytes replaced).
void raise_with_message(PyObject* exception_class, std::string_view message) noexcept;

// Releases the interpreter thread state for its lifetime. While it is released no Python object may
// be touched; the destructor restores the state, also while an exception unwinds.
class DetachedThreadState {
 public:
  DetachedThreadState() noexcept : saved_(PyEval_SaveThread()) {}
  DetachedThreadState(const DetachedThreadState&) = delete;
  DetachedThreadState& operator=(const DetachedThreadState&) = delete;
  ~DetachedThreadState() { PyEval_RestoreThread(saved_); }

 private:
  PyThreadState* saved_;
};

}  // namespace kestrova::python
