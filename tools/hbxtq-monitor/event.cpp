#include "event.h"

#include <cstdio>
#include <ctime>

#include "text/visible_bytes.h"

namespace hbxtq_monitor {

namespace {

struct Split {
  std::tm tm;
  long ms;
};

Split split(std::chrono::system_clock::time_point time, bool utc) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  // Both parts come from the same millisecond count, so they agree: 4123 ms gives 4 s here and 123
  // ms below.
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  Split s{};
  if (utc) {
    gmtime_r(&seconds, &s.tm);
  } else {
    localtime_r(&seconds, &s.tm);
  }
  s.ms = static_cast<long>(ms.count() % 1000);
  return s;
}

}  // namespace

const char* kindName(Kind kind) {
  // Without a default case, compilers that warn about unhandled enum values point here when a Kind
  // is added.
  switch (kind) {
    case Kind::kEmergency:
      return "emergency";
    case Kind::kStatus:
      return "status";
    case Kind::kConnection:
      return "connection";
    case Kind::kSetting:
      return "setting";
    case Kind::kVersion:
      return "version";
    case Kind::kInfo:
      return "info";
    case Kind::kError:
      return "error";
    case Kind::kLog:
      return "log";
  }
  return "log";
}

std::string rfc3339(std::chrono::system_clock::time_point time) {
  const Split s = split(time, true);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", s.tm.tm_year + 1900,
                s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec, s.ms);
  return text;
}

std::string timeOfDay(std::chrono::system_clock::time_point time) {
  const Split s = split(time, false);
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec,
                s.ms);
  return text;
}

double epochSeconds(std::chrono::system_clock::time_point time) {
  // Dividing by a double keeps the fraction: 1234 ms becomes 1.234.
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch())
                 .count()) /
         1000.0;
}

// Control bytes as the simulator's trace shows them, so both read alike.
std::string visible(const std::string& text) { return hbxtq_text::visibleBytes(text); }

std::string printable(const std::string& text) { return hbxtq_text::printable(text); }

}  // namespace hbxtq_monitor
