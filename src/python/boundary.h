// The one way into the system from CPython. Every function CPython calls runs its body through
// guarded(), which turns a C++ exception into a Python exception so that none ever unwinds into the
// interpreter: core::InternalError (and anything else unexpected) becomes the module's
// internal-failure exception, std::bad_alloc becomes MemoryError.
//
// Bodies report ordinary failures the CPython way: they set a Python exception and return the
// failure marker (null or -1). C++ failures from the core arrive as Result values and are raised
// here, at the boundary, by the body that received them.
//
// A thread may also be ended on the way: CPython 3.13 ends a thread that takes its thread state
// back while the interpreter finalizes (a daemon thread still inside a call when the main thread
// exits) with pthread_exit, which unwinds the thread's stack as a "forced unwinding"
// (abi::__forced_unwind) through every frame up to the thread's start; CPython 3.14 stops such a
// thread there for good instead. Restoring the thread state (detached() below) is where that
// happens, and so is any call into Python code, which may let another thread run and then wait to
// run again. So no frame between the interpreter and the map is noexcept (a forced unwinding that
// meets one is std::terminate), every `catch (...)` on that path lets it pass on, and a thread that
// takes its state back holds no lock and no half-made change: the map is changed, under its lock,
// only while the thread is detached, and the lock is let go before the state is restored
// (with_state_detached, lock_detached). A reference a handle holds is left as it is while the
// thread unwinds (py_handle.h): the ending thread no longer holds the interpreter.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/internal_error.h"
#include "python/py_handle.h"

namespace kestrova::python {

// The class InternalFailure (full name kestrova_community.InternalFailure), derived directly from
// BaseException so that `except Exception` does not swallow a broken invariant. Created once per
// process; borrowed, or null with an exception set when it cannot be created.
[[nodiscard]] PyObject* internal_failure_type();

// Raises InternalFailure with the message ("internal failure" when it is empty).
void raise_internal_failure(std::string_view message);

// Raises the Python exception that matches the exception being handled. Call only in a catch block.
void raise_current_cpp_exception();

template <class F>
auto guarded(F&& body) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being ended: the unwinding goes on up to its start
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
void add_argument_note(std::string_view argument);

// Sets an exception of the given class with a UTF-8 message (invalid bytes replaced).
void raise_with_message(PyObject* exception_class, std::string_view message);

// Runs `work` with the interpreter thread state released, restores the state and answers what
// `work` answered, or throws again what it threw. While the state is released no Python object may
// be touched.
//
// The state is restored in the ordinary flow, never by a destructor while an exception unwinds:
// restoring it may end the thread (above), and a forced unwinding that begins inside a cleanup is
// std::terminate. An exception from `work` is therefore kept, the state restored, and the exception
// thrown again.
template <class Work>
auto detached(Work&& work) -> decltype(std::forward<Work>(work)()) {
  using Answer = decltype(std::forward<Work>(work)());
  static_assert(!std::is_reference_v<Answer>, "detached work answers a value");
  if constexpr (std::is_void_v<Answer>) {
    detached([&] {
      std::forward<Work>(work)();
      return true;
    });
  } else {
    PyThreadState* const saved = PyEval_SaveThread();
    std::exception_ptr failure;
    std::optional<Answer> answer;
    try {
      answer.emplace(std::forward<Work>(work)());
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    PyEval_RestoreThread(saved);
    if (failure) std::rethrow_exception(failure);
    return std::move(*answer);
  }
}

// Takes `lock` (try_lock, lock, unlock) with the thread state attached, waiting for it, when it is
// taken, with the state released. The lock is taken only while the state is attached: the waiting
// thread lets it go again before it takes its state back, where CPython may end it (3.13) or stop
// it for good (3.14), so that no thread ever stays holding a lock that others need.
template <class Lock>
void lock_detached(Lock& lock) {
  while (!lock.try_lock()) {
    detached([&] {
      lock.lock();
      lock.unlock();
    });
  }
}

}  // namespace kestrova::python
