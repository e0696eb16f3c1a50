// Work over outside input on a stack of known size.
//
// The readers keep nesting within their depth limit (json::kDefaultMaxDepth) without recursion,
// but the walks that follow (hydration, schema preparation, the validator that checks a schema
// against its meta-schema, the probes) recurse a few frames per nesting level: a 1,000-level schema
// needs about 2 MiB of stack. The caller's thread may have far less (threading.stack_size may give
// a Python thread 256 KiB), so such work runs on a thread of its own with kDeepStackBytes of stack,
// which the calling thread waits for. The stack is reserved address space; only the pages a walk
// touches are ever used.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrova::core {

// Thirty times what the deepest accepted input was measured to need, which leaves room for the
// larger frames of sanitized builds.
inline constexpr std::size_t kDeepStackBytes = std::size_t{64} << 20;

// Runs `work` on a new thread with kDeepStackBytes of stack and returns once it has finished. An
// exception that `work` throws is thrown again here. Throws InternalError when no thread can be
// made.
void run_on_deep_stack(const std::function<void()>& work);

// run_on_deep_stack for work that answers something: answers what `work` answers.
template <class Work>
auto answer_on_deep_stack(Work&& work) -> decltype(work()) {
  using Answer = decltype(work());
  if constexpr (std::is_void_v<Answer>) {
    run_on_deep_stack(work);
  } else {
    std::optional<Answer> answer;
    run_on_deep_stack([&] { answer.emplace(work()); });
    return std::move(*answer);
  }
}

// Stopping work over outside input for good, when the process exits. A thread of an interpreter
// that is ending may still be inside a long piece of work (a load, a fetch) as the process goes on
// to destroy its static objects; whoever ends the process (the module's exit hook) calls
// stop_work_for_exit() first and waits for the work it knows of. From then on every stop point
// throws WorkStopped, which unwinds the work like any failure: a load stops at its next path item,
// a fetch within a second. Nothing waits for the answer of stopped work.
struct WorkStopped final : std::exception {
  [[nodiscard]] const char* what() const noexcept override { return "the process is exiting"; }
};

namespace detail {
inline constinit std::atomic<bool> work_stopped{false};
}  // namespace detail

inline void stop_work_for_exit() noexcept { detail::work_stopped.store(true, std::memory_order_relaxed); }
// For a process that goes on after such an exit (it initialises an interpreter again).
inline void resume_work_after_exit() noexcept { detail::work_stopped.store(false, std::memory_order_relaxed); }
[[nodiscard]] inline bool work_stopped() noexcept { return detail::work_stopped.load(std::memory_order_relaxed); }
// Throws WorkStopped once the work has been stopped.
inline void stop_point() {
  if (work_stopped()) [[unlikely]] throw WorkStopped{};
}

// Whether fewer than `bytes` of the calling thread's stack remain below the caller's frame. A
// recursive walk over outside input asks this once per level and, when it answers true, goes on
// through run_on_deep_stack: nesting is never cut short, and each thread's stack is used only down
// to the reserve. Answers false when the thread's stack bounds are unknown.
[[nodiscard]] bool stack_space_below(std::size_t bytes) noexcept;

namespace detail {
// The lowest address of the calling thread's stack once looked up (kUnknownStackFloor when its
// bounds are unknown), 0 before.
inline constexpr std::uintptr_t kUnknownStackFloor = ~std::uintptr_t{0};
extern constinit thread_local std::uintptr_t thread_stack_floor;
[[nodiscard]] std::uintptr_t look_up_stack_floor() noexcept;
}  // namespace detail

// The address `bytes` above the lowest of the calling thread's stack (0 when the bounds are
// unknown): a walk too hot to ask stack_space_below at every level works this out once per call
// and compares stack_address() with it.
[[nodiscard]] inline std::uintptr_t stack_reserve_limit(std::size_t bytes) noexcept {
  std::uintptr_t floor = detail::thread_stack_floor;
  if (floor == 0) [[unlikely]] floor = detail::look_up_stack_floor();
  return floor == detail::kUnknownStackFloor ? 0 : floor + bytes;
}

// Where the calling thread's stack stands now (the stack pointer), the cheapest way the target
// allows.
[[gnu::always_inline]] inline std::uintptr_t stack_address() noexcept {
  std::uintptr_t address;
#if defined(__x86_64__)
  asm volatile("mov %%rsp, %0" : "=r"(address));
#elif defined(__aarch64__)
  asm volatile("mov %0, sp" : "=r"(address));
#else
  address = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
  return address;
}

}  // namespace kestrova::core
