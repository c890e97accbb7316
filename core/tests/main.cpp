// The tests run on the stack the core gets inside the compiler (bridge/core_stack.h), so that
// the nesting limits are tested where they hold.
#include <gtest/gtest.h>

#include <cstdio>

#include "bridge/core_stack.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = 1;
  if (!lk::on_core_stack([&] { status = RUN_ALL_TESTS(); })) {
    std::fputs("could not start a thread with the core's stack\n", stderr);
    return 1;
  }
  return status;
}
