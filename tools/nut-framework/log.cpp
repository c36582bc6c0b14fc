#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "repeat_limiter.h"
#include "text/regular_file.h"
#include "text/visible_bytes.h"

namespace hbxtq_nut {

namespace {

std::atomic<bool> gToStderr{false};
std::atomic<bool> gToSyslog{false};
std::atomic<int> gLowest{LOG_INFO};  // the least urgent priority kept

struct EarlyLine {
  std::chrono::system_clock::time_point at;
  int priority;
  std::string text;
};

// What the lines of several threads share: the limits and the file.
struct Sinks {
  std::mutex mutex;
  RepeatLimiter limiter;
  ClientLineBound clients;
  KindLineBound kinds;
  std::string ident;
  std::string path;
  int fd = -1;
  size_t size = 0;
  bool fileOpened = false;       // once: the early lines have gone into it
  std::vector<EarlyLine> early;  // until then
};

Sinks& sinks() {
  static Sinks s;
  return s;
}

// The last defence: no control byte reaches a terminal or a log reader.
// A driver makes its device's bytes visible where they enter a line; a line
// that still holds one (a client's words, say) is shown whole the same way.
std::string withoutControls(const std::string& text) { return hbxtq_text::printable(text); }

const char* levelName(int priority) {
  static const char* const kNames[] = {"emergency", "alert",  "critical", "error",
                                       "warning",   "notice", "info",     "debug"};
  return kNames[priority & 7];
}

int openFile(const std::string& path, bool* notRegular, std::string* why) {
  return hbxtq_text::openRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0640, notRegular, why);
}

// With the lock held.
// "2027-01-05 04:50:16.902": the milliseconds line a log up with the
// monitor's lines, a trace's and upsmon's.
void writeFile(Sinks& s, std::chrono::system_clock::time_point at, int priority,
               const std::string& text) {
  char stamp[48] = "";
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      at - std::chrono::system_clock::from_time_t(seconds))
                      .count();
  std::tm local;
  if (localtime_r(&seconds, &local) != nullptr) {
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    (void)std::snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(ms < 0 ? 0 : ms));
  }
  const std::string line = std::string(stamp) + " " + s.ident + "[" + std::to_string(getpid()) +
                           "] " + levelName(priority) + ": " + text + "\n";
  if (write(s.fd, line.data(), line.size()) > 0) s.size += line.size();
  if (s.size < kMaxLogFile) return;
  // The older part stays readable beside it; the file never grows past the bound.
  const std::string older = s.path + ".1";
  (void)close(s.fd);
  if (rename(s.path.c_str(), older.c_str()) != 0) (void)unlink(s.path.c_str());
  // Something else put there meanwhile is refused: the file's lines stop.
  bool notRegular = false;
  std::string why;
  s.fd = openFile(s.path, &notRegular, &why);
  s.size = 0;
}

// With the lock held.
void writeLine(Sinks& s, int priority, const std::string& text) {
  const std::string visible = withoutControls(text);
  const auto now = std::chrono::system_clock::now();
  if (gToSyslog) syslog(priority, "%s", visible.c_str());
  if (gToStderr) std::fprintf(stderr, "%s\n", visible.c_str());
  if (s.fd >= 0) {
    writeFile(s, now, priority, visible);
  } else if (!s.fileOpened && s.early.size() < kEarlyLines) {
    s.early.push_back(EarlyLine{now, priority, visible});
  }
}

// With the lock held: the counts due by `now` (all of them at the end).
void writeCounts(Sinks& s, LogClock::time_point now, bool end = false) {
  for (const Held& h : end ? s.limiter.drain() : s.limiter.due(now)) {
    writeLine(s, h.level, RepeatLimiter::summary(h));
  }
  const Held clients = end ? s.clients.drain() : s.clients.due(now);
  if (clients.repeats > 0) writeLine(s, clients.level, ClientLineBound::summary(clients));
  for (const Held& h : end ? s.kinds.drain() : s.kinds.due(now)) {
    writeLine(s, h.level, KindLineBound::summary(h));
  }
}

// With the lock held.
void say(Sinks& s, int priority, const char* text, LogClock::time_point now) {
  writeCounts(s, now);
  if (s.limiter.admit(text, priority, now)) writeLine(s, priority, text);
}

// With the lock held: formats and says a line that its bound let through.
void sayFormatted(Sinks& s, int priority, LogClock::time_point now, const char* format,
                  va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  say(s, priority, text, now);
}

}  // namespace

void openLog(const char* ident, int debug, bool quiet) {
  sinks().ident = ident;
  gToSyslog = haveSyslog();
  if (gToSyslog) openlog(ident, LOG_PID | LOG_NDELAY, LOG_DAEMON);
  gToStderr = true;
  gLowest = debug > 0 ? LOG_DEBUG : quiet ? LOG_WARNING : LOG_INFO;
}

bool haveSyslog() {
  struct stat info;
  return stat("/dev/log", &info) == 0 && S_ISSOCK(info.st_mode);
}

LogFile logToFile(const std::string& path, std::string* error) {
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  bool notRegular = false;
  std::string why;
  const int fd = openFile(path, &notRegular, &why);
  if (fd < 0 && notRegular) {
    *error = "not logging to " + path + ": " + why;
    return LogFile::kRefused;
  }
  if (fd < 0) {
    *error = "cannot write the log file " + path + ": " + why;
    return LogFile::kFailed;
  }
  struct stat info;
  s.size = fstat(fd, &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  if (s.fd >= 0) (void)close(s.fd);
  s.fd = fd;
  s.path = path;
  s.fileOpened = true;
  for (const EarlyLine& line : s.early) writeFile(s, line.at, line.priority, line.text);
  s.early.clear();
  return LogFile::kOpened;
}

void logToStderr(bool on) { gToStderr = on; }

bool logs(int priority) { return priority <= gLowest; }

void logMessage(int priority, const char* format, ...) {
  if (!logs(priority)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  say(s, priority, text, LogClock::now());
}

void logClientMessage(int priority, const char* format, ...) {
  if (!logs(priority)) return;
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  const LogClock::time_point now = LogClock::now();
  // Before the line is made: under a flood this is all a line costs.
  if (priority != LOG_DEBUG && !s.clients.admit(priority, now)) return;
  va_list args;
  va_start(args, format);
  sayFormatted(s, priority, now, format, args);
  va_end(args);
}

void logDeviceMessage(const char* kind, int priority, const char* format, ...) {
  if (!logs(priority)) return;
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  const LogClock::time_point now = LogClock::now();
  if (!s.kinds.admit(kind, priority, now)) {
    writeCounts(s, now);  // a window that ended is told even while the flood goes on
    return;
  }
  va_list args;
  va_start(args, format);
  sayFormatted(s, priority, now, format, args);
  va_end(args);
}

void logHeldLines() {
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  writeCounts(s, LogClock::now());
}

LogClock::time_point heldLinesDue() {
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::min({s.limiter.nextDue(), s.clients.nextDue(), s.kinds.nextDue()});
}

void closeLog() {
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  writeCounts(s, LogClock::now(), true);
  if (s.fd >= 0) (void)close(s.fd);
  s.fd = -1;
}

}  // namespace hbxtq_nut
