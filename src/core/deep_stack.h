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

#include <cstddef>
#include <functional>

namespace kestrova::core {

// Thirty times what the deepest accepted input was measured to need, which leaves room for the
// larger frames of sanitized builds.
inline constexpr std::size_t kDeepStackBytes = std::size_t{64} << 20;

// Runs `work` on a new thread with kDeepStackBytes of stack and returns once it has finished. An
// exception that `work` throws is thrown again here. Throws InternalError when no thread can be
// made.
void run_on_deep_stack(const std::function<void()>& work);

// Whether fewer than `bytes` of the calling thread's stack remain below the caller's frame. A
// recursive walk over outside input asks this once per level and, when it answers true, goes on
// through run_on_deep_stack: nesting is never cut short, and each thread's stack is used only down
// to the reserve. Answers false when the thread's stack bounds are unknown.
[[nodiscard]] bool stack_space_below(std::size_t bytes) noexcept;

}  // namespace kestrova::core
