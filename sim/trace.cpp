#include "trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "text/regular_file.h"
#include "text/visible_bytes.h"

namespace hbxtq_sim {

namespace {

constexpr const char* kGoesOn = "' line goes on in the next record";

}  // namespace

std::string goesOnNote(char direction) {
  return std::string("the '") + direction + kGoesOn + " (" + std::to_string(kMaxTraceRecord) +
         " bytes without a line end)";
}

bool isGoesOnNote(const std::string& note, char* direction) {
  // The reason in brackets may name another bound: only the words count.
  if (note.size() < 6 || note.compare(0, 5, "the '") != 0 || (note[5] != '<' && note[5] != '>') ||
      note.compare(6, std::strlen(kGoesOn), kGoesOn) != 0)
    return false;
  *direction = note[5];
  return true;
}

std::string recordedLine(std::chrono::system_clock::time_point at) {
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  const int millis = static_cast<int>(ms % 1000);
  char local[64] = "";
  struct tm tm;
  if (localtime_r(&seconds, &tm) != nullptr) {
    const size_t n = std::strftime(local, sizeof local, "%Y-%m-%dT%H:%M:%S", &tm);
    const long offset = std::labs(tm.tm_gmtoff);
    (void)std::snprintf(local + n, sizeof local - n, ".%03d%c%02ld:%02ld", millis,
                        tm.tm_gmtoff < 0 ? '-' : '+', offset / 3600, offset % 3600 / 60);
  }
  char line[128];
  (void)std::snprintf(line, sizeof line, "# recorded %s (unix %lld.%03d)", local, ms / 1000,
                      millis);
  return line;
}

std::unique_ptr<Trace> Trace::open(const std::string& path, std::string* error) {
  const std::string cannot = "cannot write the trace " + path + ": ";
  struct stat st;
  // A device is not even opened (a serial port would raise its modem lines).
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    *error = cannot + "it is " + hbxtq_text::fileKind(st.st_mode) + ", not a regular file";
    return nullptr;
  }
  // Not through a symbolic link: a trace in a shared folder such as /tmp
  // must not let someone else's link aim it at another file. O_NONBLOCK: a
  // FIFO put there since the look must not hold the open.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd == -1) {
    *error = cannot + std::strerror(errno);
    return nullptr;
  }
  std::string why;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = std::string("it is ") + hbxtq_text::fileKind(st.st_mode) + ", not a regular file";
  }
  std::FILE* file = why.empty() ? fdopen(fd, "w") : nullptr;
  if (file == nullptr) {
    *error = cannot + (why.empty() ? std::strerror(errno) : why);
    (void)close(fd);
    return nullptr;
  }
  return std::unique_ptr<Trace>(new Trace(file, path));
}

Trace::Trace(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {
  // (a failure shows at the first flush)
  (void)std::fprintf(file_, "%s\n%s\n", kTraceHeader, recordedLine(startWall_).c_str());
}

Trace::~Trace() {
  flush('>', toModule_);
  flush('<', toHost_);
  (void)std::fclose(file_);
}

double Trace::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Trace::writeLine(double at, char direction, const std::string& text) {
  if (failed_) return;
  // Flushed at once: a person tails it; a test reads it while we run.
  if (std::fprintf(file_, "%10.3f %c %s\n", at, direction, text.c_str()) >= 0 &&
      std::fflush(file_) == 0)
    return;
  failed_ = true;
  if (onFailure_) onFailure_("cannot write the trace " + path_ + ": " + std::strerror(errno));
}

void Trace::flush(char direction, Pending& pending) {
  if (pending.bytes.empty()) return;
  writeLine(pending.since, direction, hbxtq_text::visibleBytes(pending.bytes));
  pending.bytes.clear();
}

void Trace::bytes(char direction, const std::string& data, bool lineDone) {
  std::lock_guard<std::mutex> lock(mutex_);
  Pending& pending = direction == '>' ? toModule_ : toHost_;
  const double at = now();
  for (size_t i = 0; i < data.size(); ++i) {
    // Cut only when a byte beyond the bound has come: a note never promises
    // a record that does not follow.
    if (pending.bytes.size() == kMaxTraceRecord) {
      flush(direction, pending);
      writeLine(at, '*', goesOnNote(direction));
    }
    if (pending.bytes.empty()) pending.since = at;
    const char c = data[i];
    pending.bytes.push_back(c);
    // CR ends a line unless LF follows at once in the same write.
    const bool crAlone = c == '\r' && (i + 1 == data.size() || data[i + 1] != '\n');
    if (c == '\n' || crAlone) flush(direction, pending);
  }
  if (lineDone) flush(direction, pending);
}

void Trace::note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeLine(now(), '*', text);
}

}  // namespace hbxtq_sim
