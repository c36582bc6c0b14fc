// A flood of one line becomes one line and a count. Without it a module
// that ends its lines with CR LF (a lone LF after every answer) or a port
// that keeps failing writes the same line to the log all day long.
//
//   12:00:00  cannot open /dev/ttyUSB0: trying again in 30 s
//   (nineteen more in the next ten minutes, held back)
//   12:10:00  repeated 19 times in 10 min: cannot open /dev/ttyUSB0: trying again in 30 s
//
// Pure: every call takes the time. Not thread-safe (the log holds a lock).
#ifndef HBXTQ_NUT_REPEAT_LIMITER_H
#define HBXTQ_NUT_REPEAT_LIMITER_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace hbxtq_nut {

class RepeatLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kWindow{10};
  // Lines told apart at most; beyond it the oldest is summed up early.
  static constexpr size_t kMaxLines = 256;

  struct Held {
    std::string line;
    int level = 0;           // as given with its first
    int repeats = 0;         // lines like it held back
    Clock::duration span{};  // the time they came in
  };

  // Whether `line` goes out now: the first of its kind in a window does,
  // the same line again within kWindow of that one does not (it is counted,
  // and so is one after the window until due() has told the count).
  // `level` is kept for the count's line.
  bool admit(const std::string& line, int level, Clock::time_point now);
  // Every line whose window has ended by `now` with lines held back, with
  // their count; each such line starts a new window. A line whose window
  // ended with none held is forgotten.
  std::vector<Held> due(Clock::time_point now);
  // Everything still held, at the end.
  std::vector<Held> drain(Clock::time_point now);

  // The text that says so.
  static std::string summary(const Held& held);

 private:
  struct Window {
    Clock::time_point since;
    int level = 0;
    int repeats = 0;
  };
  std::map<std::string, Window> windows_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_REPEAT_LIMITER_H
