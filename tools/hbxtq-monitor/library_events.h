// What the library hands the monitor, queued for the monitor's main thread:
// the host's events (onEvent, on the receive thread) and the lines the
// library prints (the print handler, on any thread). Both return at once,
// so nothing the monitor does with them (views, files, commands) holds the
// library up.
//
// A module can make the library hand over thousands of events a second
// (every line a changed value, or a line it cannot read). While the main
// thread is behind, the queue stays small rather than grow without end:
//   a document right after a document not taken yet replaces it (each one
//     holds the whole state, the newest is what is true)
//   a printed line the same as the one before it not taken yet is counted
//     on that one (repeats)
//   beyond kMaxQueued entries the oldest that is not an emergency goes (an
//     emergency only when nothing else is left), counted in dropped()
//
// The main thread sleeps in poll() until there is work: wakeFd() is readable
// while anything waits, beside whatever else it waits for (a signal, the
// port's name), with no timer.
#ifndef HBXTQ_MONITOR_LIBRARY_EVENTS_H
#define HBXTQ_MONITOR_LIBRARY_EVENTS_H

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "HBXTQ.h"
#include "wait/wake_pipe.h"

namespace hbxtq_monitor {

struct LibraryEvent {
  enum Type { kEmergency, kInformation, kPrinted };
  Type type;
  std::string text;
  std::chrono::system_clock::time_point time;
  long repeats = 0;  // a printed line: how many more times it came right after
};

class LibraryEvents : public DOdaCommon::IatCallBack {
 public:
  // Two seconds of the library at its busiest (a pass decodes at most a few
  // thousand lines): room for a burst, small enough to stay flat.
  static constexpr size_t kMaxQueued = 4096;

  // Routes the library's printed lines here until destroyed.
  LibraryEvents();
  ~LibraryEvents();
  LibraryEvents(const LibraryEvents&) = delete;
  LibraryEvents& operator=(const LibraryEvents&) = delete;

  void onEvent(int type, std::string text) override;
  // The next event, waiting at most `wait`.
  std::optional<LibraryEvent> next(std::chrono::milliseconds wait);
  // For poll(): readable while an event waits (at times once more after the
  // last was taken). -1 if the pipe could not be made: look on a timer then.
  int wakeFd() const { return wake_.fd(); }
  // Events lost to the bound so far (never those coalesced).
  size_t dropped() const;

 private:
  static void printed(void* context, const char* text);
  void push(LibraryEvent::Type type, std::string text);

  // Takes the next event, if any, without waiting.
  std::optional<LibraryEvent> take();

  hbxtq_wait::WakePipe wake_;  // a byte while the queue holds anything
  mutable std::mutex mutex_;
  std::deque<LibraryEvent> queue_;
  size_t dropped_ = 0;
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_LIBRARY_EVENTS_H
