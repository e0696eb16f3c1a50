// PyHandle: an owned strong reference to a Python object, released when the handle goes away.
// Every Python object this module creates or takes a new reference to lives in one of these until
// it is handed back to CPython with release(), so an early return or an unwinding InternalError
// never leaks a reference. Destroying a non-empty handle needs the thread state attached, with one
// exception: a thread that CPython ends while the interpreter finalizes (boundary.h) unwinds without
// it, and its handles then keep their references (the process is ending, and releasing them would
// touch objects the finalizing thread is using, or free one without a thread state).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <utility>

namespace kestrova::python {

namespace detail {
// Whether an interpreter has begun to exit: set by the exit function the module registers with
// `atexit` (module.cc), which CPython runs before it ends any daemon thread. Until then no thread is
// being ended, and a handle lets its reference go without asking the interpreter.
inline std::atomic<bool> interpreter_exiting{false};
}  // namespace detail

class PyHandle {
 public:
  PyHandle() noexcept = default;
  PyHandle(const PyHandle&) = delete;
  PyHandle& operator=(const PyHandle&) = delete;
  PyHandle(PyHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyHandle& operator=(PyHandle&& other) noexcept {
    PyHandle(std::move(other)).swap(*this);
    return *this;
  }
  ~PyHandle() {
    if (object_ == nullptr) return;
    if (detail::interpreter_exiting.load(std::memory_order_relaxed) && thread_is_being_ended()) [[unlikely]] {
      return;
    }
    Py_DECREF(object_);
  }

  // Takes over a new reference (which may be null when the call that made it failed).
  [[nodiscard]] static PyHandle steal(PyObject* object) noexcept {
    PyHandle handle;
    handle.object_ = object;
    return handle;
  }
  // Adds a reference to a borrowed object.
  [[nodiscard]] static PyHandle borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return steal(object);
  }

  void swap(PyHandle& other) noexcept { std::swap(object_, other.object_); }

  // Whether the calling thread is unwinding without its thread state while the interpreter
  // finalizes: CPython is ending it (boundary.h).
  [[nodiscard]] static bool thread_is_being_ended() noexcept {
    return Py_IsFinalizing() && PyThreadState_GetUnchecked() == nullptr;
  }
  [[nodiscard]] PyObject* get() const noexcept { return object_; }
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace kestrova::python
