#include "python/boundary.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/quoted_input.h"

namespace kestrova::python {

namespace {

// Published once; every later reader sees the same class. The reference is never released: the
// class lives as long as the process, like the module's type objects.
std::atomic<PyObject*> g_internal_failure{nullptr};

// The work in flight (WorkInFlight) in the low bits, and the bit the exit hook sets before it waits.
// Plain atomics: the process may destroy its static objects while a stuck thread still holds a
// count, and these have nothing to destroy.
constexpr std::uint64_t kClosed = std::uint64_t{1} << 63;
constinit std::atomic<std::uint64_t> g_work_in_flight{0};

// The thread that finalizes the interpreter, once the exit function has run (note_finalizing_thread).
constinit std::atomic<bool> g_finalizing_thread_known{false};
constinit std::atomic<pthread_t> g_finalizing_thread{};

}  // namespace

WorkInFlight::WorkInFlight() {
  if ((g_work_in_flight.fetch_add(1, std::memory_order_acq_rel) & kClosed) != 0) [[unlikely]] {
    g_work_in_flight.fetch_sub(1, std::memory_order_acq_rel);
    throw core::WorkStopped{};
  }
}

WorkInFlight::~WorkInFlight() { g_work_in_flight.fetch_sub(1, std::memory_order_acq_rel); }

bool wait_for_work_in_flight(std::chrono::milliseconds limit) noexcept {
  core::stop_work_for_exit();
  g_work_in_flight.fetch_or(kClosed, std::memory_order_acq_rel);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Polled: the hook runs once, and most often finds nothing in flight.
  while ((g_work_in_flight.load(std::memory_order_acquire) & ~kClosed) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void take_work_again() noexcept {
  g_work_in_flight.fetch_and(~kClosed, std::memory_order_acq_rel);
  core::resume_work_after_exit();
  g_finalizing_thread_known.store(false, std::memory_order_release);
}

void note_finalizing_thread() noexcept {
  g_finalizing_thread.store(pthread_self(), std::memory_order_relaxed);
  g_finalizing_thread_known.store(true, std::memory_order_release);
}

namespace detail {

bool ending_with_the_interpreter() noexcept {
  if (!g_finalizing_thread_known.load(std::memory_order_acquire) || !Py_IsFinalizing()) return false;
  return pthread_equal(g_finalizing_thread.load(std::memory_order_relaxed), pthread_self()) == 0;
}

void stop_for_good() noexcept {
  for (;;) pause();
}

}  // namespace detail

PyObject* internal_failure_type() {
  if (PyObject* known = g_internal_failure.load(std::memory_order_acquire)) return known;
  PyObject* made = PyErr_NewExceptionWithDoc(
      "kestrova_community.InternalFailure",
      "A broken internal invariant of kestrova_community; please report it.", PyExc_BaseException,
      nullptr);
  if (made == nullptr) return nullptr;
  PyObject* expected = nullptr;
  if (!g_internal_failure.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    Py_DECREF(made);
    return expected;
  }
  return made;
}

void raise_with_message(PyObject* exception_class, std::string_view message) {
  PyHandle text = PyHandle::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return;
  PyErr_SetObject(exception_class, text.get());
}

void raise_internal_failure(std::string_view message) {
  PyObject* type = internal_failure_type();
  if (type == nullptr) return;
  raise_with_message(type, message.empty() ? std::string_view("internal failure") : message);
}

void raise_current_cpp_exception() {
  try {
    throw;
  } catch (const core::InternalError& error) {
    raise_internal_failure(error.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    raise_internal_failure(error.what());
  } catch (...) {
    raise_internal_failure("");
  }
}

std::string type_name_of(PyObject* object) {
  PyHandle name = PyHandle::steal(PyType_GetName(Py_TYPE(object)));
  if (name) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size)) {
      return std::move(core::quoted_input(std::string_view(text, static_cast<std::size_t>(size)))).into_string();
    }
  }
  PyErr_Clear();
  return std::move(core::quoted_input(Py_TYPE(object)->tp_name)).into_string();
}

void raise_type_mismatch(PyObject* object, std::string_view expected) {
  if (object == Py_None) {
    raise_with_message(PyExc_TypeError, fmt::format("'None' is not an instance of '{}'", expected));
    return;
  }
  raise_with_message(PyExc_TypeError, fmt::format("'{}' object is not an instance of '{}'",
                                                  type_name_of(object), expected));
}

void add_argument_note(std::string_view argument) {
  PyObject* raised = PyErr_GetRaisedException();
  if (raised == nullptr) return;
  std::string note;
  try {
    note = fmt::format("while processing '{}'", argument);
  } catch (...) {
    PyErr_SetRaisedException(raised);
    return;
  }
  PyHandle result = PyHandle::steal(PyObject_CallMethod(raised, "add_note", "s#", note.data(),
                                                        static_cast<Py_ssize_t>(note.size())));
  // A failure to attach the note must not replace the error the caller is reporting.
  if (!result) PyErr_Clear();
  PyErr_SetRaisedException(raised);
}

}  // namespace kestrova::python
