/*
 * Runs work on a pthread with a 64 MiB stack and joins it before returning, so the job it shares
 * can live on the caller's stack. An exception crosses back inside that job. The stack floor is
 * looked up once per thread and kept in a thread-local, which the header's inline limit reads too.
 */
#include "core/deep_stack.h"

#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "core/internal_error.h"

namespace kestrova::core {

namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* run_job(void* argument) {
  auto& job = *static_cast<Job*>(argument);
  try {
    (*job.work)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is kept for the
    // joining thread.
    job.failure = std::current_exception();
  }
  return nullptr;
}

// The lowest address of the calling thread's stack; 0 when unknown.
std::uintptr_t stack_floor() noexcept {
  std::uintptr_t floor = detail::thread_stack_floor;
  if (floor == 0) [[unlikely]] floor = detail::look_up_stack_floor();
  return floor == detail::kUnknownStackFloor ? 0 : floor;
}

}  // namespace

namespace detail {

constinit thread_local std::uintptr_t thread_stack_floor = 0;

std::uintptr_t look_up_stack_floor() noexcept {
  std::uintptr_t floor = kUnknownStackFloor;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0 && address != nullptr) {
      floor = reinterpret_cast<std::uintptr_t>(address);
    }
    pthread_attr_destroy(&attributes);
  }
  // A failed lookup is stored too, as the all-ones marker, so 0 keeps meaning "not asked yet".
  thread_stack_floor = floor;
  return floor;
}

}  // namespace detail

bool stack_space_below(std::size_t bytes) noexcept {
  const std::uintptr_t floor = stack_floor();
  if (floor == 0) return false;
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // The stack grows down: with the floor at 0x10000 and 0x4000 bytes asked for, frames below
  // 0x14000 answer true.
  return here < floor + bytes;
}

void run_on_deep_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  check_invariant(pthread_attr_init(&attributes) == 0, "thread attributes could not be made");
  const int sized = pthread_attr_setstacksize(&attributes, kDeepStackBytes);
  Job job{&work, nullptr};
  pthread_t thread;
  // pthread functions return their error number instead of setting errno, so a refused stack size
  // goes straight to the check below.
  const int started = sized == 0 ? pthread_create(&thread, &attributes, &run_job, &job) : sized;
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    raise_internal_error(fmt::format("no thread for the load could be started: {}", std::strerror(started)));
  }
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace kestrova::core
