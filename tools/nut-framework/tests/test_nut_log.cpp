// What reaches the log: a flood of one line as one line and a count, and no
// control byte raw.
#include <gtest/gtest.h>

#include "log.h"
#include "repeat_limiter.h"

namespace hbxtq_nut {
namespace {

// Whatever a line holds (a client's words, say), no control byte reaches a
// terminal or a log reader; a line without one is written as it is.
TEST(NutLog, ControlBytesAreWrittenVisible) {
  logToStderr(true);
  testing::internal::CaptureStderr();
  logMessage(LOG_WARNING, "client 3: SET %s", "\x1b[2J\r\n");
  logMessage(LOG_WARNING, "client 3: SET caf\xc3\xa9\t\\");
  logMessage(LOG_WARNING, "client 3: SET caf\xc3\xa9 \\");
  const std::string log = testing::internal::GetCapturedStderr();
  logToStderr(false);
  EXPECT_EQ(log,
            "client 3: SET \\x1b[2J\\r\\n\n"
            "client 3: SET caf\\xc3\\xa9\\t\\\\\n"
            "client 3: SET caf\xc3\xa9 \\\n");
}

using Clock = RepeatLimiter::Clock;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(NutLog, AFloodOfOneLineBecomesOneLineAndACount) {
  RepeatLimiter limiter;
  const Clock::time_point t0 = Clock::now();
  const std::string retry = "cannot open /dev/ttyUSB0: trying again in 30 s";
  // Every 30 s for an hour, and another line now and then between them.
  int written = 0;
  std::vector<std::string> counts;
  for (int s = 0; s < 3600; s += 30) {
    const Clock::time_point now = t0 + seconds(s);
    written += limiter.admit(retry, LOG_WARNING, now);
    if (s % 600 == 300) written += limiter.admit("the module answers: data fresh", LOG_INFO, now);
    for (const auto& held : limiter.due(now)) counts.push_back(RepeatLimiter::summary(held));
  }
  EXPECT_EQ(written, 1 + 6);  // the retry once; the other line each time, ten minutes apart
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[0], "repeated 20 times in 10 min: " + retry);
  const auto rest = limiter.drain(t0 + seconds(3600));
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].level, LOG_WARNING);
  EXPECT_EQ(rest[0].repeats, 19);
}

TEST(NutLog, ALineThatStoppedIsForgottenAndWrittenAgainLater) {
  RepeatLimiter limiter;
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(limiter.admit("no answer from the module: data stale", LOG_WARNING, t0));
  EXPECT_FALSE(
      limiter.admit("no answer from the module: data stale", LOG_WARNING, t0 + seconds(5)));
  const auto due = limiter.due(t0 + minutes(10));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(RepeatLimiter::summary(due[0]),
            "repeated 1 time in 10 min: no answer from the module: data stale");
  EXPECT_TRUE(limiter.due(t0 + minutes(20)).empty());  // nothing more came: forgotten
  EXPECT_TRUE(
      limiter.admit("no answer from the module: data stale", LOG_WARNING, t0 + minutes(21)));
  EXPECT_EQ(RepeatLimiter::summary({"x", LOG_INFO, 3, seconds(42)}), "repeated 3 times in 42 s: x");
}

TEST(NutLog, ManyDifferentLinesStayBounded) {
  RepeatLimiter limiter;
  const Clock::time_point t0 = Clock::now();
  for (size_t i = 0; i < 3 * RepeatLimiter::kMaxLines; ++i) {
    EXPECT_TRUE(limiter.admit("client " + std::to_string(i) + ": line too long", LOG_WARNING,
                              t0 + seconds(static_cast<long>(i))));
  }
  // The newest lines are still known and held back.
  const std::string newest =
      "client " + std::to_string(3 * RepeatLimiter::kMaxLines - 1) + ": line too long";
  EXPECT_FALSE(limiter.admit(newest, LOG_WARNING, t0 + seconds(800)));
  EXPECT_LE(limiter.drain(t0 + seconds(800)).size(), RepeatLimiter::kMaxLines);
}

}  // namespace
}  // namespace hbxtq_nut
