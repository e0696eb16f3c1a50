#include "core/deep_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/internal_error.h"
#include "support/small_stack.h"

namespace kestrova::core {
namespace {

// Recurses with a 4 KiB frame the compiler cannot drop: 1,024 levels need 4 MiB of stack.
int deep(int levels) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(levels);
  if (levels == 0) return frame[0];
  return deep(levels - 1) + frame[0] - frame[0];
}

TEST(DeepStack, WorkGetsADeepStackWhateverTheCallersIs) {
  int result = -1;
  kestrova::testing::run_on_small_stack([&] { run_on_deep_stack([&] { result = deep(1024); }); });
  EXPECT_EQ(result, 0);
}

TEST(DeepStack, ExceptionsReachTheCaller) {
  EXPECT_THROW(run_on_deep_stack([] { raise_internal_error("broken"); }), InternalError);
  EXPECT_THROW(run_on_deep_stack([] { throw std::bad_alloc(); }), std::bad_alloc);
}

}  // namespace
}  // namespace kestrova::core
