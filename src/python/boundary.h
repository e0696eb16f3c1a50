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
//
// Work done without the thread state outlives the interpreter on such threads: a daemon thread may
// be inside a load (or a recording, a report) while the interpreter finalizes and the process then
// destroys its static objects, which that work reads. So every detached() work is counted as work in
// flight (WorkInFlight), and the exit hook the module registers (module.cc: Py_AtExit, which runs
// after the interpreter has finalized and before the process destroys anything) stops what can be
// stopped (core::stop_work_for_exit: a load at its next path item, a fetch within a second) and
// waits for the work in flight to end; work that would begin after that is refused with
// core::WorkStopped. A thread whose work ends while the interpreter finalizes does not take its
// thread state back, where CPython would end it (3.13: an unwinding that runs the destructors of
// its frames while the process exits) or stop it (3.14): it stops itself there for good, holding
// nothing. Pure waits, for a lock or a pipe, are not work in flight (waiting_detached): they read
// nothing, and may wait on a thread that CPython has stopped for good.
#pragma once

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/deep_stack.h"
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

// Counts the work of its lifetime as work in flight (above). Throws core::WorkStopped when the exit
// hook has begun to wait: the process is ending, and the work must not begin.
class WorkInFlight {
 public:
  WorkInFlight();
  WorkInFlight(const WorkInFlight&) = delete;
  WorkInFlight& operator=(const WorkInFlight&) = delete;
  ~WorkInFlight();
};

// The exit hook's part: stops the work that can be stopped, refuses new work and waits for the work
// in flight, at most `limit` (past it the work is taken to be stuck waiting for a thread that CPython
// stopped, and the process goes on exiting). Answers whether no work was left.
bool wait_for_work_in_flight(std::chrono::milliseconds limit) noexcept;

// Undoes wait_for_work_in_flight for a process that initialises an interpreter again.
void take_work_again() noexcept;

// Notes that the calling thread is the one that finalizes the interpreter (the exit function the
// module registers with `atexit` runs on it): its detached work goes on to take its state back.
void note_finalizing_thread() noexcept;

namespace detail {
// Whether the calling thread, its detached work done, would now take its thread state back from a
// finalizing interpreter that ends or stops it there (a daemon thread).
[[nodiscard]] bool ending_with_the_interpreter() noexcept;
// Never returns: the thread sleeps until the process ends.
[[noreturn]] void stop_for_good() noexcept;

template <bool kCounted, class Work>
auto run_detached(Work&& work) -> decltype(std::forward<Work>(work)()) {
  using Answer = decltype(std::forward<Work>(work)());
  static_assert(!std::is_reference_v<Answer>, "detached work answers a value");
  if constexpr (std::is_void_v<Answer>) {
    run_detached<kCounted>([&] {
      std::forward<Work>(work)();
      return true;
    });
  } else {
    PyThreadState* const saved = PyEval_SaveThread();
    std::exception_ptr failure;
    std::optional<Answer> answer;
    try {
      if constexpr (kCounted) {
        const WorkInFlight counted;
        answer.emplace(std::forward<Work>(work)());
      } else {
        answer.emplace(std::forward<Work>(work)());
      }
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (ending_with_the_interpreter()) [[unlikely]] stop_for_good();
    PyEval_RestoreThread(saved);
    if (failure) std::rethrow_exception(failure);
    return std::move(*answer);
  }
}
}  // namespace detail

// Runs `work` with the interpreter thread state released, as work in flight, restores the state and
// answers what `work` answered, or throws again what it threw. While the state is released no
// Python object may be touched.
//
// The state is restored in the ordinary flow, never by a destructor while an exception unwinds:
// restoring it may end the thread (above), and a forced unwinding that begins inside a cleanup is
// std::terminate. An exception from `work` is therefore kept, the state restored, and the exception
// thrown again.
template <class Work>
auto detached(Work&& work) -> decltype(std::forward<Work>(work)()) {
  return detail::run_detached<true>(std::forward<Work>(work));
}

// detached() for a pure wait (a lock, writing to what may be a pipe), which is not work in flight;
// work it does once the wait is over counts itself (WorkInFlight).
template <class Work>
auto waiting_detached(Work&& work) -> decltype(std::forward<Work>(work)()) {
  return detail::run_detached<false>(std::forward<Work>(work));
}

// Takes `lock` (try_lock, lock, unlock) with the thread state attached, waiting for it, when it is
// taken, with the state released. The lock is taken only while the state is attached: the waiting
// thread lets it go again before it takes its state back, where CPython may end it (3.13) or stop
// it for good (3.14), so that no thread ever stays holding a lock that others need.
template <class Lock>
void lock_detached(Lock& lock) {
  while (!lock.try_lock()) {
    waiting_detached([&] {
      lock.lock();
      lock.unlock();
    });
  }
}

}  // namespace kestrova::python
