#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "HBXTQ.h"
#include "repeat_limiter.h"
#include "trace.h"

namespace hbxtq_nut {

namespace {

std::atomic<bool> gToStderr{false};
std::atomic<bool> gToSyslog{false};
std::atomic<int> gLowest{LOG_INFO};  // the least urgent priority kept

// What the lines of several threads share: the limiter and the file.
struct Sinks {
  std::mutex mutex;
  RepeatLimiter limiter;
  std::string ident = "hbxtq";
  std::string path;
  int fd = -1;
  size_t size = 0;
};

Sinks& sinks() {
  static Sinks s;
  return s;
}

struct LibraryLineRow {
  const char* start;
  int priority;
};

// The library's lines that are protocol noise; every other one is info.
// The library hands its lines over one at a time, each with its newline, so
// "unknown reply \n\n" (the lone LF after each answer of a CR LF module)
// comes as "unknown reply \n" and then "\n".
constexpr LibraryLineRow kLibraryLines[] = {
    {"unknown reply ", LOG_DEBUG},  // < [\n] after each answer of a CR LF module; a tag it lacks
    {"\n", LOG_DEBUG},              // the line end the module's line brought, after that line
    {"_B26 = ", LOG_DEBUG},         // < [B26:2A21\r] unasked: the date register
    {"UVIG:", LOG_DEBUG},           // < [UVIG:0012\r] unasked: a register
};

int libraryPriority(const char* printed) {
  for (const LibraryLineRow& row : kLibraryLines) {
    if (std::strncmp(printed, row.start, std::strlen(row.start)) == 0) return row.priority;
  }
  return LOG_INFO;
}

// The last defence: no control byte reaches a terminal or a log reader.
// Module bytes are made visible where they enter a line; a line that still
// holds one is shown whole the same way.
std::string withoutControls(const std::string& text) {
  return hbxtq_sim::printable(text);
}

const char* levelName(int priority) {
  static const char* const kNames[] = {"emergency", "alert",  "critical", "error",
                                       "warning",   "notice", "info",     "debug"};
  return kNames[priority & 7];
}

int openFile(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640);
}

// With the lock held.
void writeFile(Sinks& s, int priority, const std::string& text) {
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local;
  if (localtime_r(&now, &local) != nullptr) {
    (void)std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  }
  const std::string line = std::string(stamp) + " " + s.ident + "[" + std::to_string(getpid()) +
                           "] " + levelName(priority) + ": " + text + "\n";
  if (write(s.fd, line.data(), line.size()) > 0) s.size += line.size();
  if (s.size < kMaxLogFile) return;
  // The older part stays readable beside it; the file never grows past the bound.
  const std::string older = s.path + ".1";
  (void)close(s.fd);
  if (rename(s.path.c_str(), older.c_str()) != 0) (void)unlink(s.path.c_str());
  s.fd = openFile(s.path);
  s.size = 0;
}

// With the lock held.
void writeLine(Sinks& s, int priority, const std::string& text) {
  const std::string visible = withoutControls(text);
  if (gToSyslog) syslog(priority, "%s", visible.c_str());
  if (gToStderr) std::fprintf(stderr, "%s\n", visible.c_str());
  if (s.fd >= 0) writeFile(s, priority, visible);
}

// With the lock held.
void writeHeld(Sinks& s, const std::vector<RepeatLimiter::Held>& held) {
  for (const auto& h : held) writeLine(s, h.level, RepeatLimiter::summary(h));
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

bool logToFile(const std::string& path, std::string* error) {
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  const int fd = openFile(path);
  if (fd < 0) {
    *error = "cannot write the log file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  s.size = fstat(fd, &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  if (s.fd >= 0) (void)close(s.fd);
  s.fd = fd;
  s.path = path;
  return true;
}

void logToStderr(bool on) { gToStderr = on; }

void logMessage(int priority, const char* format, ...) {
  if (priority > gLowest) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  const RepeatLimiter::Clock::time_point now = RepeatLimiter::Clock::now();
  writeHeld(s, s.limiter.due(now));
  if (s.limiter.admit(text, priority, now)) writeLine(s, priority, text);
}

void logHeldLines() {
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  writeHeld(s, s.limiter.due(RepeatLimiter::Clock::now()));
}

void closeLog() {
  Sinks& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  writeHeld(s, s.limiter.drain(RepeatLimiter::Clock::now()));
  if (s.fd >= 0) (void)close(s.fd);
  s.fd = -1;
}

LibraryLine libraryLine(const std::string& printed) {
  // Only the line end the library's format added goes; a line end in what
  // the module sent (the lone LF) stays, made visible.
  std::string line = printed;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return LibraryLine{libraryPriority(printed.c_str()), "library: " + hbxtq_sim::visibleBytes(line)};
}

void routeLibraryLines() {
  DOdaUPSSetPrintHandler(
      [](void*, const char* text) {
        // Before any copy: under a flood of noise this is all the line costs.
        if (libraryPriority(text) > gLowest) return;
        const LibraryLine line = libraryLine(text);
        logMessage(line.priority, "%s", line.text.c_str());
      },
      nullptr);
}

}  // namespace hbxtq_nut
