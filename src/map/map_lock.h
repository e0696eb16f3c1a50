// The lock of one coverage map: a three-state futex word (free, held, held with sleepers) and a
// poisoned flag.
//
// Taking the lock is one compare-and-exchange when it is free. A waiter spins first, reading the
// word until it is free, for up to kSpinTime: recording holds the lock only to add counts (a few
// microseconds), so a waiter behind several holders still gets it while spinning, and never pays
// for going to sleep and being woken (tens of microseconds on a virtual machine, far more when the
// machine is busy and the woken thread waits for a processor, which stalls every thread queued
// behind it). Only then does it mark the word "held with sleepers" and sleep on it
// (std::atomic::wait, a futex on Linux), and each time it is woken it spins again before sleeping
// again; freeing the lock wakes one sleeper only when the word says someone sleeps. This is the
// classic three-state mutex with a bounded spin; it is not re-entrant.
//
// Poisoning: a guard notes how many exceptions were unwinding on its thread when it took the lock.
// If more are unwinding when it lets go, the work under the lock was cut short by a failure and the
// lock is marked poisoned for good. Nobody refuses a poisoned lock; the flag records that the state
// behind it may hold a half-finished update, and the map stays usable.
//
// Nothing here touches Python: callers decide whether to release the interpreter's thread state
// before they wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>

namespace kestrova::map {

class MapLock {
 public:
  MapLock() noexcept = default;
  MapLock(const MapLock&) = delete;
  MapLock& operator=(const MapLock&) = delete;

  [[nodiscard]] bool try_lock() noexcept {
    std::uint32_t expected = kFree;
    return word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }

  void lock() noexcept {
    if (try_lock()) return;
    if (spin_for_free(kHeld)) return;
    // From here on we may sleep, so whoever frees the lock must wake someone.
    while (word_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
      word_.wait(kHeldWithSleepers, std::memory_order_relaxed);
      if (spin_for_free(kHeldWithSleepers)) return;
    }
  }

  void unlock() noexcept {
    if (word_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) word_.notify_one();
  }

  void poison() noexcept { poisoned_.store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool poisoned() const noexcept { return poisoned_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kHeldWithSleepers = 2;
  // How long a waiter spins before it sleeps; the clock is read once per kSpinsPerClockRead pauses.
  static constexpr std::chrono::nanoseconds kSpinTime{50'000};
  static constexpr int kSpinsPerClockRead = 16;

  // Spins until the word is free and takes it as `taken` (kHeldWithSleepers once this thread has
  // slept: others may still sleep), or gives up after kSpinTime.
  [[nodiscard]] bool spin_for_free(std::uint32_t taken) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
      for (int spin = 0; spin < kSpinsPerClockRead; ++spin) {
        std::uint32_t seen = word_.load(std::memory_order_relaxed);
        if (seen == kFree &&
            word_.compare_exchange_strong(seen, taken, std::memory_order_acquire, std::memory_order_relaxed)) {
          return true;
        }
        pause();
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::atomic<std::uint32_t> word_{kFree};
  std::atomic<bool> poisoned_{false};
};

// Holds a MapLock for its lifetime and poisons it when the holder leaves by a failure.
class MapLockGuard {
 public:
  // Takes the lock, waiting as long as needed.
  explicit MapLockGuard(MapLock& lock) noexcept : lock_(lock) {
    lock_.lock();
    failing_on_entry_ = std::uncaught_exceptions();
  }
  // Takes over a lock the caller already holds.
  MapLockGuard(MapLock& lock, std::adopt_lock_t) noexcept
      : lock_(lock), failing_on_entry_(std::uncaught_exceptions()) {}
  MapLockGuard(const MapLockGuard&) = delete;
  MapLockGuard& operator=(const MapLockGuard&) = delete;

  ~MapLockGuard() {
    if (std::uncaught_exceptions() > failing_on_entry_) lock_.poison();
    lock_.unlock();
  }

  // Whether the thread was already unwinding from a failure when it took the lock.
  [[nodiscard]] bool was_failing() const noexcept { return failing_on_entry_ > 0; }

 private:
  MapLock& lock_;
  int failing_on_entry_ = 0;
};

}  // namespace kestrova::map
