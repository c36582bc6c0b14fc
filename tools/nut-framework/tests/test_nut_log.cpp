// What reaches the log: the library's lines at their priority with the
// module's bytes made visible, and a flood of one line as one line and a
// count.
#include <gtest/gtest.h>

#include "log.h"
#include "repeat_limiter.h"

namespace hbxtq_nut {
namespace {

TEST(NutLog, LibraryLinesNoiseAtDebugBytesVisible) {
  const struct {
    const char* printed;  // as the library's print hook gets it
    int priority;
    const char* logged;
  } cases[] = {
      // A module that ends its lines with CR LF: the LF alone after each answer,
      // which the library hands over as two lines.
      {"unknown reply \n", LOG_DEBUG, "library: unknown reply"},
      {"\n", LOG_DEBUG, "library: "},
      {"unknown reply \x1b[2J\r\n", LOG_DEBUG, "library: unknown reply \\x1b[2J\\r"},
      {"_B26 = 2024/03/01\n", LOG_DEBUG, "library: _B26 = 2024/03/01"},
      {"UVIG:0012\r = 18\n", LOG_DEBUG, "library: UVIG:0012\\r = 18"},
      {"open fd error! \n", LOG_INFO, "library: open fd error!"},
      {"COM connect err=-4 \n", LOG_INFO, "library: COM connect err=-4"},
      {"unknow Emerency code: EMSD9\x1b\r\n", LOG_INFO,
       "library: unknow Emerency code: EMSD9\\x1b\\r"},
      {"serial device /dev/ttyS0 is in use by another opener\n", LOG_INFO,
       "library: serial device /dev/ttyS0 is in use by another opener"},
  };
  for (const auto& c : cases) {
    const LibraryLine line = libraryLine(c.printed);
    EXPECT_EQ(line.priority, c.priority) << c.printed;
    EXPECT_EQ(line.text, c.logged);
  }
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
