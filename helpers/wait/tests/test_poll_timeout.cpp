#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "wait/poll_timeout.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The deadlines a loop meets: none, passed, "at once" (min()), a fraction
// of a millisecond ahead, and one further than poll() can wait.
TEST(PollTimeout, EveryKindOfDeadline) {
  const Clock::time_point now = Clock::now();
  const struct {
    const char* what;
    Clock::time_point until;
    int timeout;
  } cases[] = {
      {"no deadline", Clock::time_point::max(), -1},
      {"at once", Clock::time_point::min(), 0},
      {"now", now, 0},
      {"passed", now - milliseconds(5), 0},
      {"a fraction ahead: rounded up", now + microseconds(1200), 2},
      {"whole milliseconds", now + milliseconds(200), 200},
      {"further than poll() waits", now + std::chrono::hours(24 * 30), INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(hbxtq_wait::pollTimeout(c.until, now), c.timeout) << c.what;
}

}  // namespace
