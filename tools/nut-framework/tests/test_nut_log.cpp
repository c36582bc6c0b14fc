// What reaches the log: every change of state when it comes, a burst of one
// line as a few lines and a count, the clients' lines bounded, and no
// control byte raw.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "log.h"
#include "repeat_limiter.h"
#include "temp_dir.h"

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

using Clock = LogClock;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// What a log made of the limiter writes: each line as it comes, and the
// counts due, asked for when the limiter says they are (nextDue), as the
// driver's loop sleeps until then.
struct Log {
  RepeatLimiter limiter;
  Clock::time_point t0 = Clock::now();
  Clock::duration asked{};                            // time of the last due()
  std::vector<std::pair<long, std::string>> written;  // second, text

  void until(Clock::duration at) {
    for (int wakes = 0;; ++wakes) {
      Clock::time_point due = limiter.nextDue();
      if (due > t0 + at) return;
      // A due time that due() does not move on would keep the loop awake.
      ASSERT_LT(wakes, 1000) << "woken again and again";
      due = std::max(due, t0 + asked);
      asked = due - t0;
      for (const Held& held : limiter.due(due)) {
        written.emplace_back(std::chrono::duration_cast<seconds>(asked).count(),
                             RepeatLimiter::summary(held));
      }
    }
  }
  void say(Clock::duration at, const std::string& line, int level = LOG_WARNING) {
    until(at);
    if (limiter.admit(line, level, t0 + at)) {
      written.emplace_back(std::chrono::duration_cast<seconds>(at).count(), line);
    }
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& line : written) n += line.second == text;
    return n;
  }
};

TEST(NutLog, EveryChangeOfStateIsWrittenWhenItComes) {
  // A flapping supply (three losses and three returns within a minute), an
  // unplug and its return, and a recovery minutes later: the same lines
  // again and again, each written at its own time.
  const struct {
    int at;  // seconds
    const char* line;
  } story[] = {
      {0, "opened ./dev/ttyS0"},
      {2, "the module answers: data fresh"},
      {5, "module: DC-IN is Losted"},
      {12, "module: Restores power to HBX-TQ DC-IN"},
      {20, "module: DC-IN is Losted"},
      {26, "module: Restores power to HBX-TQ DC-IN"},
      {35, "module: DC-IN is Losted"},
      {40, "module: Restores power to HBX-TQ DC-IN"},
      {100, "./dev/ttyS0 hung up: opening it again in 1 s"},
      {100, "no answer from the module: data stale"},
      {101, "opened ./dev/ttyS0"},
      {103, "the module answers: data fresh"},
      {200, "no answer from the module: data stale"},
      {380, "the module answers: data fresh"},
  };
  Log log;
  for (const auto& step : story) log.say(seconds(step.at), step.line);
  log.until(minutes(30));
  ASSERT_EQ(log.written.size(), std::size(story));
  for (size_t k = 0; k < std::size(story); ++k) {
    EXPECT_EQ(log.written[k].first, story[k].at) << story[k].line;
    EXPECT_EQ(log.written[k].second, story[k].line);
  }
}

TEST(NutLog, ABurstIsFoldedAndItsCountToldWhenItEnds) {
  Log log;
  // A module that ends its lines with CR LF, at debug: a line a second for 20 s.
  const std::string noise = "library: unknown reply";
  for (int s = 0; s < 20; ++s) log.say(seconds(s), noise, LOG_DEBUG);
  // A port that fails for an hour, tried every 30 s; the loss meanwhile is written.
  const std::string retry = "cannot open /dev/ttyUSB0: trying again in 30 s";
  for (int s = 100; s < 3400; s += 30) {
    log.say(seconds(s), retry);
    if (s == 1000) log.say(seconds(s), "module: DC-IN is Losted");
  }
  log.until(minutes(70));
  const std::vector<std::pair<long, std::string>> want = {
      {0, noise},
      {1, noise},
      {2, noise},
      {3, noise},
      {4, noise},
      {79, "repeated 15 times in 19 s: " + noise},  // a minute after its last
      {100, retry},
      {130, retry},
      {160, retry},
      {190, retry},
      {220, retry},
      {700, "repeated 15 times in 9 min 30 s: " + retry},  // a long burst is told as it goes
      {1000, "module: DC-IN is Losted"},
      {1300, "repeated 20 times in 9 min 30 s: " + retry},
      {1900, "repeated 20 times in 9 min 30 s: " + retry},
      {2500, "repeated 20 times in 9 min 30 s: " + retry},
      {3100, "repeated 20 times in 9 min 30 s: " + retry},
      {3430, "repeated 10 times in 4 min 30 s: " + retry},  // a minute after its last
  };
  EXPECT_EQ(log.written, want);
  // Not a line lost: written or counted.
  int retries = log.count(retry);
  for (const auto& line : log.written) {
    if (line.second.find(retry) != std::string::npos && line.second != retry) {
      retries += std::stoi(line.second.substr(std::string("repeated ").size()));
    }
  }
  EXPECT_EQ(retries, 110);
}

TEST(NutLog, ABurstThatComesBackBeforeItsCountIsToldIsToldFirst) {
  RepeatLimiter limiter;
  const Clock::time_point t0 = Clock::now();
  for (int s = 0; s < 8; ++s) limiter.admit("x", LOG_INFO, t0 + seconds(s));
  // 61 s after its last, without a due() in between: a new burst, the old count first.
  EXPECT_TRUE(limiter.admit("x", LOG_INFO, t0 + seconds(68)));
  const std::vector<Held> due = limiter.due(t0 + seconds(68));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(RepeatLimiter::summary(due[0]), "repeated 3 times in 7 s: x");
  EXPECT_EQ(RepeatLimiter::summary({"x", LOG_INFO, 1, seconds(42)}), "repeated 1 time in 42 s: x");
}

TEST(NutLog, ManyDifferentLinesStayBoundedAndNoCountIsLost) {
  RepeatLimiter limiter;
  const Clock::time_point t0 = Clock::now();
  const size_t lines = 3 * RepeatLimiter::kMaxLines;
  const int copies = RepeatLimiter::kWritten + 3;
  int written = 0, counted = 0;
  for (size_t i = 0; i < lines; ++i) {
    for (int c = 0; c < copies; ++c) {
      written += limiter.admit("client " + std::to_string(i) + ": line too long", LOG_WARNING,
                               t0 + milliseconds(static_cast<long>(10 * (i * copies + c))));
    }
  }
  for (const Held& held : limiter.due(t0 + seconds(40))) counted += held.repeats;
  const std::vector<Held> rest = limiter.drain();
  EXPECT_LE(rest.size(), RepeatLimiter::kMaxLines);
  for (const Held& held : rest) counted += held.repeats;
  EXPECT_EQ(written, static_cast<int>(lines) * RepeatLimiter::kWritten);
  EXPECT_EQ(written + counted, static_cast<int>(lines) * copies);
}

TEST(NutLog, ClientLinesAreBoundedAllTogether) {
  // 200,000 clients in 10 s, each with a line of its own, and on for an hour
  // at a line a second.
  ClientLineBound bound;
  const Clock::time_point t0 = Clock::now();
  int written = 0;
  std::vector<std::string> counts;
  for (int k = 0; k < 200000; ++k) {
    written += bound.admit(LOG_WARNING, t0 + std::chrono::microseconds(50 * k));
  }
  EXPECT_EQ(bound.nextDue(), t0 + ClientLineBound::kWindow) << "when the loop wakes to tell";
  for (int s = 10; s <= 3600; ++s) {
    written += bound.admit(s == 700 ? LOG_ERR : LOG_NOTICE, t0 + seconds(s));
    const Held held = bound.due(t0 + seconds(s));
    if (held.repeats > 0) counts.push_back(ClientLineBound::summary(held));
  }
  EXPECT_EQ(written, 6 * ClientLineBound::kLines);
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[0],
            "clients caused 200571 more lines in 10 min, not written (at most 20 in 10 min)");
  EXPECT_EQ(counts[1],
            "clients caused 581 more lines in 10 min, not written (at most 20 in 10 min)");
  const Held rest = bound.drain();
  EXPECT_EQ(rest.repeats, 576);  // the last window, told at the end
  EXPECT_EQ(bound.drain().repeats, 0);
  // The most urgent line held is the count's level.
  ClientLineBound levels;
  for (int k = 0; k < ClientLineBound::kLines + 2; ++k) {
    levels.admit(k == ClientLineBound::kLines + 1 ? LOG_ERR : LOG_NOTICE, t0);
  }
  EXPECT_EQ(levels.drain().level, LOG_ERR);
}

TEST(NutLog, DeviceLinesAreBoundedByKindEachKindOnItsOwn) {
  // A module sending a new unknown line each time, a line every 10 ms for
  // 12 minutes, and a few unreadable replies meanwhile.
  KindLineBound bound;
  const Clock::time_point t0 = Clock::now();
  const std::string emergencies = "library: \"unknow Emerency code\" lines";
  const std::string replies = "library: \"unknown reply\" lines";
  int written = 0, repliesWritten = 0;
  std::vector<std::string> counts;
  for (int k = 0; k < 72000; ++k) {
    const Clock::time_point at = t0 + milliseconds(10 * k);
    written += bound.admit(emergencies, k == 30000 ? LOG_WARNING : LOG_INFO, at);
    if (k % 1000 == 0) repliesWritten += bound.admit(replies, LOG_DEBUG, at);
    for (const Held& held : bound.due(at)) counts.push_back(KindLineBound::summary(held));
  }
  for (const Held& held : bound.drain()) counts.push_back(KindLineBound::summary(held));
  EXPECT_EQ(written, 2 * LineBudget::kLines);
  // 61 in the first window, 20 of them written; the 11 after it all written.
  EXPECT_EQ(repliesWritten, LineBudget::kLines + 11);
  const std::vector<std::string> want = {
      emergencies + ": 59981 more in 10 min, not written (at most 20 in 10 min)",
      replies + ": 41 more in 10 min, not written (at most 20 in 10 min)",
      emergencies + ": 11979 more in 1 min 59 s, not written (at most 20 in 10 min)",
  };
  EXPECT_EQ(counts, want);
  // The most urgent line held is its count's level; another kind keeps its own.
  KindLineBound levels;
  for (int k = 0; k < LineBudget::kLines + 2; ++k) {
    levels.admit(emergencies, k == LineBudget::kLines ? LOG_WARNING : LOG_INFO, t0);
    levels.admit(replies, LOG_DEBUG, t0);
  }
  const std::vector<Held> held = levels.drain();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].line, emergencies);
  EXPECT_EQ(held[0].level, LOG_WARNING);
  EXPECT_EQ(held[1].level, LOG_DEBUG);
}

// The log file: lines said before it opens go in first with their times,
// a client flood leaves 20 lines and a count, the driver's lines all of theirs.
TEST(NutLog, TheFileKeepsEarlyLinesAndTheDriversOwnThroughAClientFlood) {
  TempDir dir("hbxtq-log");
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path() + "/hbxtq-dcups.log";
  openLog("hbxtq", 0, false);
  logToStderr(false);
  logMessage(LOG_NOTICE,
             "another driver of [dcups] was running (PID 42, PID file x): ended it, taking over");
  std::string error;
  ASSERT_EQ(logToFile(path, &error), LogFile::kOpened) << error;
  logMessage(LOG_INFO, "serving [dcups]");
  for (int k = 0; k < 1000; ++k)
    logClientMessage(LOG_WARNING, "client %d: SET: wrong number of words", k);
  logMessage(LOG_WARNING, "module: DC-IN is Losted");
  logClientMessage(LOG_DEBUG, "client 1000 went away");  // below the level kept
  closeLog();

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u + ClientLineBound::kLines + 2);
  const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} hbxtq\[\d+\] )");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  const auto text = [&](size_t k) { return lines[k].substr(lines[k].find("] ") + 2); };
  EXPECT_EQ(
      text(0),
      "notice: another driver of [dcups] was running (PID 42, PID file x): ended it, taking over");
  EXPECT_EQ(text(1), "info: serving [dcups]");
  EXPECT_EQ(text(2), "warning: client 0: SET: wrong number of words");
  EXPECT_EQ(text(21), "warning: client 19: SET: wrong number of words");
  EXPECT_EQ(text(22), "warning: module: DC-IN is Losted");
  EXPECT_EQ(text(23).rfind("warning: clients caused 980 more lines in 0 s, not written", 0), 0u)
      << text(23);
}

// Through the log file: distinct texts of one kind fold into its budget
// with the count said at the end, another kind has a budget of its own,
// and none of the driver's own lines is eaten.
TEST(NutLog, TheFileKeepsTheDriversOwnLinesThroughADeviceFlood) {
  TempDir dir("hbxtq-log");
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path() + "/hbxtq-dcups.log";
  openLog("hbxtq", 0, false);
  logToStderr(false);
  std::string error;
  ASSERT_EQ(logToFile(path, &error), LogFile::kOpened) << error;
  const struct {
    const char* kind;
    int priority;
    int lines;
    const char* format;
    const char* count;  // told at the end
  } kinds[] = {
      {"library: \"unknow Emerency code\" lines", LOG_INFO, 5000,
       "library: unknow Emerency code: EMSDX%07d\\r",
       "info: library: \"unknow Emerency code\" lines: 4980 more in "},
      {"library: \"unknown reply\" lines", LOG_WARNING, 50, "library: unknown reply R%d",
       "warning: library: \"unknown reply\" lines: 30 more in "},
      {"library: lone line ends", LOG_DEBUG, 50, "library: %d", nullptr},  // below the level kept
  };
  for (int k = 0; k < 5000; ++k) {
    for (const auto& kind : kinds) {
      if (k < kind.lines) logDeviceMessage(kind.kind, kind.priority, kind.format, k);
    }
    if (k % 500 == 0) logMessage(LOG_WARNING, "module: DC-IN is Losted (%d)", k);
  }
  closeLog();

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
  std::vector<std::string> own, counts;
  int device = 0;
  for (const std::string& line : lines) {
    if (line.find("module: ") != std::string::npos) {
      own.push_back(line);
    } else if (line.find(" more in ") != std::string::npos) {
      counts.push_back(line);
    } else {
      ++device;
    }
  }
  ASSERT_EQ(own.size(), 10u);
  EXPECT_EQ(own[9], "warning: module: DC-IN is Losted (4500)");
  EXPECT_EQ(device, 2 * LineBudget::kLines);
  EXPECT_EQ(lines[0], "info: library: unknow Emerency code: EMSDX0000000\\r");
  ASSERT_EQ(counts.size(), 2u);
  for (size_t k = 0; k < counts.size(); ++k) {
    EXPECT_EQ(counts[k].rfind(kinds[k].count, 0), 0u) << counts[k];
    EXPECT_NE(counts[k].find(", not written (at most 20 in 10 min)"), std::string::npos);
  }
}

// What someone put at the log's path is not opened: a FIFO nobody reads
// held the driver at the open for good (upsdrvctl gave up, no PID file).
TEST(NutLog, TheFileIsRegularOrRefusedAtOnce) {
  TempDir dir("hbxtq-log");
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path() + "/hbxtq-dcups.log";
  const struct {
    const char* planted;
    std::function<int()> plant;
    const char* said;
  } cases[] = {
      {"a FIFO", [&] { return mkfifo(path.c_str(), 0666); }, "it is a FIFO, not a regular file"},
      {"a directory", [&] { return mkdir(path.c_str(), 0755); },
       "it is a directory, not a regular file"},
      {"a link to /dev/zero", [&] { return symlink("/dev/zero", path.c_str()); },
       "it is a symbolic link, not a regular file"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.plant(), 0) << c.planted << ": " << std::strerror(errno);
    std::string error;
    std::future<LogFile> opened =
        std::async(std::launch::async, [&] { return logToFile(path, &error); });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the open go before failing: a reader frees a writer held at a FIFO.
      const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      opened.wait();
      if (reader >= 0) close(reader);
      ADD_FAILURE() << c.planted << ": logToFile waited at the open";
    }
    EXPECT_EQ(opened.get(), LogFile::kRefused) << c.planted;
    EXPECT_EQ(error, "not logging to " + path + ": " + c.said);
    ASSERT_EQ(remove(path.c_str()), 0) << std::strerror(errno);
  }
}

}  // namespace
}  // namespace hbxtq_nut
