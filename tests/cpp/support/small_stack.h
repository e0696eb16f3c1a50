// Runs a test body on a thread with a small stack (256 KiB, as threading.stack_size may give a
// Python thread), so a walk that recurses once per nesting level of outside input crashes the
// test instead of passing on the main thread's 8 MiB.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace kestrova::testing {

inline constexpr std::size_t kSmallStackBytes = 256 * 1024;

// Whether AddressSanitizer's larger frames run (about three times an ordinary build's).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedFrames = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedFrames = true;
#else
inline constexpr bool kSanitizedFrames = false;
#endif
#else
inline constexpr bool kSanitizedFrames = false;
#endif

// The least stack a thread may be given and still be expected to drop any value: 48 KiB, or
// 128 KiB where AddressSanitizer's larger frames run.
inline constexpr std::size_t kTinyStackBytes = kSanitizedFrames ? 128 * 1024 : 48 * 1024;

inline void run_on_small_stack(const std::function<void()>& body, std::size_t stack_bytes = kSmallStackBytes) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  auto entry = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int started = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  if (started != 0) throw std::runtime_error("no thread with a small stack");
  pthread_join(thread, nullptr);
}

}  // namespace kestrova::testing
