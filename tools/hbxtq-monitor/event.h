// What the monitor reports: one record per event, rendered by each view.
#ifndef HBXTQ_MONITOR_EVENT_H
#define HBXTQ_MONITOR_EVENT_H

#include <chrono>
#include <string>
#include <vector>

#include "status.h"

namespace hbxtq_monitor {

// Every kind carries the port (once known) and whether the module is the
// built-in simulator.
enum class Kind {
  kEmergency,   // code, text
  kStatus,      // status, changed and previous (or whole)
  kConnection,  // state, text
  kSetting,     // name, value, text (the module's result)
  kVersion,     // text (version), reply (the line as received)
  kInfo,        // status, text (library banner), stale and heard
  kError,       // text, code (the exit code it leads to)
  kLog,         // text: a line the library printed; with repeats, how many
                // more of its kind came in the value seconds since it or
                // its last count was said
};

// Connection states.
constexpr const char* kConnected = "connected";  // port opened, first time
constexpr const char* kLost = "lost";            // hung up or silent; text says which
constexpr const char* kBack = "back";            // answering again after a loss

// The time until the output goes off, as the host kit's runtime model tells
// it (HBXTQ/kit/power.h; the NUT driver publishes the same as
// battery.runtime): with status, emergency and info events.
struct Runtime {
  bool onBattery = false;
  int seconds = -1;  // -1: not known (the module's delays not reported yet)
};

struct Event {
  Kind kind = Kind::kLog;
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
  int code = -1;
  std::string text;
  std::string state;
  std::string port;
  std::string name;
  long value = 0;
  std::string reply;
  Status status;
  // A status: the first of a connection (whole), else what differs from
  // the previous one shown.
  bool whole = false;
  std::vector<const char*> changed;
  Status previous;
  long repeats = 0;
  bool simulated = false;  // the built-in simulator, not a module
  // An info while the module is lost or silent: the values are as it was
  // last heard (at `heard`; the epoch if it never was), not current.
  bool stale = false;
  std::chrono::system_clock::time_point heard{};
  Runtime runtime;
};

const char* kindName(Kind kind);

// RFC 3339 in UTC with milliseconds: 2026-12-23T21:04:05.123Z
std::string rfc3339(std::chrono::system_clock::time_point time);
// Local time of day with milliseconds: 21:04:05.123
std::string timeOfDay(std::chrono::system_clock::time_point time);
// Seconds since the epoch with milliseconds.
double epochSeconds(std::chrono::system_clock::time_point time);

// Module texts may hold the line's CR or other control bytes: show them.
std::string visible(const std::string& text);
// The last defence before a line is printed: a text that still holds a
// control character (C0, DEL, C1) is shown whole as visible() shows it; any
// other text as it is.
std::string printable(const std::string& text);

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_EVENT_H
