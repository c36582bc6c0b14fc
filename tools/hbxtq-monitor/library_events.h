// What the library hands the monitor, queued for the monitor's main thread:
// the host's events (onEvent, on the receive thread) and the lines the
// library prints (the print handler, on any thread). Both return at once,
// so nothing the monitor does with them (views, files, commands) holds the
// library up.
#ifndef HBXTQ_MONITOR_LIBRARY_EVENTS_H
#define HBXTQ_MONITOR_LIBRARY_EVENTS_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "HBXTQ.h"

namespace hbxtq_monitor {

struct LibraryEvent {
  enum Type { kEmergency, kInformation, kPrinted };
  Type type;
  std::string text;
  std::chrono::system_clock::time_point time;
};

class LibraryEvents : public DOdaCommon::IatCallBack {
 public:
  // Routes the library's printed lines here until destroyed.
  LibraryEvents();
  ~LibraryEvents();
  LibraryEvents(const LibraryEvents&) = delete;
  LibraryEvents& operator=(const LibraryEvents&) = delete;

  void onEvent(int type, std::string text) override;
  // The next event, waiting at most `wait`.
  std::optional<LibraryEvent> next(std::chrono::milliseconds wait);

 private:
  static void printed(void* context, const char* text);
  void push(LibraryEvent::Type type, std::string text);

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<LibraryEvent> queue_;
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_LIBRARY_EVENTS_H
