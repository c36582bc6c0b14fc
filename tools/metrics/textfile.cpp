#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "regular_file.h"

namespace hbxtq_metrics {

bool replaceable(const std::string& path, std::string* error) {
  const std::string kind = hbxtq_sim::nonRegularAt(path);
  if (kind.empty()) return true;
  *error = "not replacing " + path + ": it is " + kind + ", not a regular file";
  return false;
}

bool writeAtomically(const std::string& path, const std::string& text, std::string* error) {
  if (!replaceable(path, error)) return false;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // Readable by the collector, which runs as a user of its own.
  bool ok = fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  int savedErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  // Looked at again just before: the rename replaces whatever is there.
  if (ok && !replaceable(path, error)) {
    (void)unlink(temp.c_str());
    return false;
  }
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) savedErrno = errno;
  *error = "cannot write " + path + ": " + std::strerror(savedErrno);
  (void)unlink(temp.c_str());  // the error above is the one to tell
  return false;
}

Textfile::Textfile(std::string path, std::function<std::string(double)> render,
                   std::function<void(const std::string&)> report)
    : path_(std::move(path)), render_(std::move(render)), report_(std::move(report)) {}

bool Textfile::write(std::string* error) { return writeAt(Clock::now(), error); }

bool Textfile::writeAt(Clock::time_point now, std::string* error) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  lastWrite_ = now;
  everWritten_ = true;
  pending_ = false;
  // Milliseconds are enough for a time stamp, and read better.
  return writeAtomically(path_, render_(static_cast<double>(ms.count()) / 1000), error);
}

void Textfile::writeReporting(Clock::time_point now) {
  std::string error;
  if (writeAt(now, &error)) {
    failing_ = false;
  } else if (!failing_) {
    failing_ = true;
    report_(error);
  }
}

void Textfile::changed(Clock::time_point now) {
  pending_ = true;
  poll(now);
}

void Textfile::poll(Clock::time_point now) {
  const auto since = now - lastWrite_;
  if (!everWritten_ || (pending_ && since >= kMinInterval) || since >= kRefresh) {
    writeReporting(now);
  }
}

void Textfile::flush() {
  if (pending_) writeReporting(Clock::now());
}

}  // namespace hbxtq_metrics
