#include "trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/visible_bytes.h"

namespace hbxtq_sim {

std::unique_ptr<Trace> Trace::open(const std::string& path, std::string* error) {
  // Not through a symbolic link: a trace in a shared folder such as /tmp
  // must not let someone else's link aim it at another file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* file = fd == -1 ? nullptr : fdopen(fd, "w");
  if (file == nullptr) {
    *error = "cannot write the trace " + path + ": " + std::strerror(errno);
    if (fd != -1) (void)close(fd);
    return nullptr;
  }
  return std::unique_ptr<Trace>(new Trace(file));
}

Trace::Trace(std::FILE* file) : file_(file) { (void)std::fprintf(file_, "%s\n", kTraceHeader); }

Trace::~Trace() {
  flush('>', toModule_);
  flush('<', toHost_);
  (void)std::fclose(file_);
}

double Trace::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Trace::writeLine(double at, char direction, const std::string& text) {
  (void)std::fprintf(file_, "%10.3f %c %s\n", at, direction, text.c_str());
  (void)std::fflush(file_);  // a person tails it; a test reads it while we run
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
