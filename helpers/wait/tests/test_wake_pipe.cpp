#include <gtest/gtest.h>
#include <poll.h>

#include "wait/wake_pipe.h"

namespace {

bool readable(const hbxtq_wait::WakePipe& pipe) {
  pollfd p{pipe.fd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Wake-ups pile up without blocking the waker, even past what the pipe
// holds, and one drain clears them all without waiting.
TEST(WakePipe, WakesUntilDrained) {
  hbxtq_wait::WakePipe pipe;
  ASSERT_TRUE(pipe.ok());
  EXPECT_FALSE(readable(pipe));
  pipe.drain();  // nothing there: returns at once
  for (int i = 0; i < 100000; ++i) pipe.wake();
  EXPECT_TRUE(readable(pipe));
  pipe.drain();
  EXPECT_FALSE(readable(pipe));
  pipe.wake();
  EXPECT_TRUE(readable(pipe));
}

}  // namespace
