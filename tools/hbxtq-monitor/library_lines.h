// The library prints a line for every line of the module's it cannot read:
// "unknown reply %s" once per reply of a module that ends its lines with
// CR LF, once per garbled line under noise (two million of them a day).
// Shown each time they would bury everything else, so each kind of line is
// said once, and after that only how many more came: once a minute while
// they come, and at the end.
#ifndef HBXTQ_MONITOR_LIBRARY_LINES_H
#define HBXTQ_MONITOR_LIBRARY_LINES_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "status.h"

namespace hbxtq_monitor {

class LibraryLines {
 public:
  static constexpr std::chrono::seconds kCountEvery{60};
  // Kinds remembered at most; lines of any further kind count as one more.
  static constexpr size_t kMaxKinds = 64;

  // The line without what varies in it: "unknown reply \r" and "unknown
  // reply #B22:" are both "unknown reply"; any other line is its own kind.
  static std::string kindOf(const std::string& text);

  // `count` lines with `text` came at `now` (one, and the repeats the queue
  // folded into it). True: say it, the first of its kind; false: counted.
  bool arrived(const std::string& text, long count, Clock::time_point now);

  struct Count {
    std::string kind;
    long more;     // lines of the kind not said
    long seconds;  // since the kind, or its last count, was said
  };
  // The counts due by `now` (a minute after the kind or its last count was
  // said); every count not said yet with `all`, at the end.
  std::vector<Count> due(Clock::time_point now, bool all);
  // When the next count falls due; Clock::time_point::max() while none waits.
  Clock::time_point nextDue() const;

 private:
  struct Seen {
    long more = 0;
    Clock::time_point saidAt;
  };
  std::map<std::string, Seen> kinds_;
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_LIBRARY_LINES_H
