#include "map/map_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrova::map {
namespace {

TEST(MapLock, ExcludesEveryOtherHolder) {
  MapLock lock;
  std::uint64_t counter = 0;  // deliberately not atomic: only the lock protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50'000; ++i) {
        MapLockGuard guard(lock);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 8u * 50'000u);
  EXPECT_FALSE(lock.poisoned());
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// Holds longer than a waiter spins, so waiters go to sleep and must each be woken: a lost wake-up
// hangs here, a waiter taking the lock beside its holder breaks the count.
TEST(MapLock, WaitersThatSleepAreWokenAndStillExcluded) {
  MapLock lock;
  std::uint64_t counter = 0;  // only the lock protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        MapLockGuard guard(lock);
        const std::uint64_t seen = counter;
        if ((i + t) % 25 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        counter = seen + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 6u * 300u);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(MapLock, TryLockFailsWhileHeld) {
  MapLock lock;
  ASSERT_TRUE(lock.try_lock());
  bool taken_elsewhere = true;
  std::thread([&] { taken_elsewhere = lock.try_lock(); }).join();
  EXPECT_FALSE(taken_elsewhere);
  lock.unlock();
  std::thread([&] { taken_elsewhere = lock.try_lock(); }).join();
  EXPECT_TRUE(taken_elsewhere);
  lock.unlock();
}

TEST(MapLock, AFailureUnderTheLockPoisonsItAndLeavesItUsable) {
  MapLock lock;
  EXPECT_THROW(
      {
        MapLockGuard guard(lock);
        throw std::runtime_error("cut short");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.poisoned());
  // Released all the same: the next holder gets it at once.
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(MapLock, TakingTheLockWhileAlreadyUnwindingDoesNotPoison) {
  // A destructor that takes the lock during another failure's unwinding finishes its own work
  // normally, so the lock stays clean.
  MapLock lock;
  bool was_failing = false;
  struct TakesLockOnUnwind {
    MapLock& lock;
    bool& was_failing;
    ~TakesLockOnUnwind() {
      MapLockGuard guard(lock);
      was_failing = guard.was_failing();
    }
  };
  try {
    TakesLockOnUnwind taker{lock, was_failing};
    throw std::runtime_error("outer failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(was_failing);
  EXPECT_FALSE(lock.poisoned());
}

}  // namespace
}  // namespace kestrova::map
