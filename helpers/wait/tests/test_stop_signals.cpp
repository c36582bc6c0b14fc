#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>

#include "wait/stop_signals.h"
#include "wait/wake_pipe.h"

namespace {

// A signal of the list stops the loop and wakes it from poll(), and the
// code it interrupted finds errno as it left it. SIGUSR1 and SIGUSR2 stand
// for the program's signals, so that the test process keeps its own.
TEST(StopSignals, EachNamedSignalStopsAndWakes) {
  static const hbxtq_wait::WakePipe wake;
  ASSERT_TRUE(wake.ok());
  hbxtq_wait::stopOnSignals(wake.writeEnd(), {SIGUSR1, SIGUSR2});
  for (const int signal : {SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(signal);
    hbxtq_wait::gStop = 0;
    errno = EAGAIN;
    ASSERT_EQ(raise(signal), 0);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(hbxtq_wait::gStop, 1);
    pollfd p{wake.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);
    wake.drain();
  }
}

}  // namespace
