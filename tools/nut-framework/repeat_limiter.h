// Bursts of one line become a few lines and a count; what clients cause is
// bounded for all of them together. Without the one, a module that ends its
// lines with CR LF (a lone LF after every answer) or a port that keeps
// failing writes the same line all day long; without the other, a client
// flood (200,000 connect-send-close in 10 s) wrote 17,000 lines and rotated
// the start-up lines out of both log files. A device's lines are bounded
// the same way, by kind.
//
// Everything else is written when it comes: a state that changes back and
// forth (three losses of DC input and three returns within a minute) is in
// the log whole, each change at its own time. Only a line that comes more
// than kWritten times, each within kGap of the last, is folded.
//
// Pure: every call takes the time. Not thread-safe (the log holds a lock).
#ifndef HBXTQ_NUT_REPEAT_LIMITER_H
#define HBXTQ_NUT_REPEAT_LIMITER_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace hbxtq_nut {

using LogClock = std::chrono::steady_clock;

// A count of lines held back, and the text that tells it.
struct Held {
  std::string line;
  int level = 0;              // as given with the first of them
  int repeats = 0;            // lines held back
  LogClock::duration span{};  // from the burst's first line (or its last count) to its last line
};

// One line again and again, every 30 s until 12:14:00:
//
//   12:00:00  cannot open /dev/ttyUSB0: trying again in 30 s     the first kWritten
//   ...                                                          of a burst are
//   12:02:00  cannot open /dev/ttyUSB0: trying again in 30 s     written, the rest
//   12:10:00  repeated 15 times in 9 min 30 s: cannot open ...   counted and told
//   12:15:00  repeated 9 times in 4 min: cannot open ...         every kTellEvery and
//                                                                when the burst ends
// A burst is a line that comes again less than kGap after its last time; it
// ends kGap after its last line.
class RepeatLimiter {
 public:
  using Clock = LogClock;
  static constexpr std::chrono::seconds kGap{60};
  static constexpr int kWritten = 5;
  static constexpr std::chrono::minutes kTellEvery{10};
  // Lines told apart at most; beyond it the one seen longest ago is told
  // early and forgotten.
  static constexpr size_t kMaxLines = 256;

  // Whether `line` goes out now; `level` is kept for its count.
  bool admit(const std::string& line, int level, Clock::time_point now);
  // The counts due by `now`: of the bursts that ended, and of those that went
  // on for kTellEvery since they were last told. A line whose burst ended
  // with nothing held is forgotten.
  std::vector<Held> due(Clock::time_point now);
  // When due() next has a count to tell; max while nothing is held.
  Clock::time_point nextDue() const;
  // Every count still held, at the end.
  std::vector<Held> drain();

  // "repeated 7 times in 3 min: LINE"
  static std::string summary(const Held& held);

 private:
  struct Burst {
    Clock::time_point first;  // of the burst, or when its count was last told
    Clock::time_point last;
    int level = 0;
    int lines = 0;  // in the burst so far
    int held = 0;   // since its count was last told
  };
  static Held heldOf(const std::string& line, const Burst& burst);
  std::map<std::string, Burst> bursts_;
  std::vector<Held> early_;  // told early: forgotten for room
};

// At most kLines in a window of kWindow from the first of them; the rest
// are counted, and the count is told when the window ends.
class LineBudget {
 public:
  using Clock = LogClock;
  static constexpr int kLines = 20;
  static constexpr std::chrono::minutes kWindow{10};

  // Whether a line goes out now; the most urgent `level` held is kept for
  // the count.
  bool admit(int level, Clock::time_point now);
  // The count of the window that ended by `now` (none: 0 repeats).
  Held due(Clock::time_point now);
  // When due() next has a count to tell; max while nothing is held.
  Clock::time_point nextDue() const;
  // The count still held, at the end.
  Held drain();

  // "not written (at most 20 in 10 min)"
  static std::string notWritten();

 private:
  bool open_ = false;
  Clock::time_point since_{};
  Clock::time_point last_{};
  int lines_ = 0;
  int held_ = 0;
  int level_ = 0;  // of the held lines, the most urgent
};

// The lines clients cause, all clients together, on one budget.
class ClientLineBound : public LineBudget {
 public:
  // "clients caused 1234 more lines in 10 min, not written (at most 20 in 10 min)"
  static std::string summary(const Held& held);
};

// The lines whose text a device chose, each after a fixed start the driver
// gives it (the library's "unknow Emerency code: " and the module's line):
// folded by their kind, not by their bytes, each kind on a budget of its
// own. By their bytes, a module sending EMSDX0000001, EMSDX0000002 ...
// (17,860 lines in 60 s) wrote 16,517 lines and rotated the start-up lines
// out of both log files. The kinds are the driver's few fixed names.
class KindLineBound {
 public:
  using Clock = LogClock;

  bool admit(const std::string& kind, int level, Clock::time_point now);
  // The counts of the kinds' windows that ended by `now`; Held::line is the kind.
  std::vector<Held> due(Clock::time_point now);
  Clock::time_point nextDue() const;
  std::vector<Held> drain();

  // "KIND: 17840 more in 1 min, not written (at most 20 in 10 min)"
  static std::string summary(const Held& held);

 private:
  std::map<std::string, LineBudget> budgets_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_REPEAT_LIMITER_H
