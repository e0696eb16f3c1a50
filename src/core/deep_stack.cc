#include "core/deep_stack.h"

#include <pthread.h>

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
    job.failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void run_on_deep_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  check_invariant(pthread_attr_init(&attributes) == 0, "thread attributes could not be made");
  const int sized = pthread_attr_setstacksize(&attributes, kDeepStackBytes);
  Job job{&work, nullptr};
  pthread_t thread;
  const int started = sized == 0 ? pthread_create(&thread, &attributes, &run_job, &job) : sized;
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    raise_internal_error(fmt::format("no thread for the load could be started: {}", std::strerror(started)));
  }
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace kestrova::core
