/*
 * Checks that Ref handles share one counted object whose destructor runs once, with the last
 * handle, on one thread and after four threads copy it concurrently.
 */
#include "core/ref.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kestrova::core {
namespace {

struct Tracked : RefCounted<Tracked> {
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  ~Tracked() { ++*destroyed; }
  // Points at the test's own counter, which outlives the object and so stays readable after
  // destruction.
  int* destroyed;
};

TEST(Ref, SharesOneObjectAndDestroysItWithTheLastHandle) {
  int destroyed = 0;
  {
    Ref<Tracked> a = make_ref<Tracked>(&destroyed);
    EXPECT_EQ(a->use_count(), 1u);
    Ref<Tracked> b = a;
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->use_count(), 2u);
    // The move hands over b's reference, so the count stays 2: a and c.
    Ref<Tracked> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->use_count(), 2u);
    c = a;  // self-share through another handle keeps the count right
    EXPECT_EQ(a->use_count(), 2u);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Ref, CountsStayExactAcrossThreads) {
  int destroyed = 0;
  Ref<Tracked> shared = make_ref<Tracked>(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        Ref<Tracked> copy = shared;
        (void)copy;
      }
    });
  }
  // Joining first ensures that all 40,000 temporary copies are gone before the count is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared->use_count(), 1u);
  shared = Ref<Tracked>();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace kestrova::core
