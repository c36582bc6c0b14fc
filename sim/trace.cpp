#include "trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hbxtq_sim {

std::string visibleBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string replaceControls(const std::string& text, const std::string& with) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = text[at];
    // The bytes of the UTF-8 sequence that starts here, 1 for any other byte.
    size_t n = c >= 0xF0 && c <= 0xF4  ? 4
               : c >= 0xE0 && c < 0xF0 ? 3
               : c >= 0xC2 && c < 0xE0 ? 2
                                       : 1;
    for (size_t k = 1; k < n; ++k) {
      if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) n = 1;
    }
    const bool c1 = (n == 1 && c >= 0x80 && c <= 0x9F) ||
                    (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F);
    if (c < 0x20 || c == 0x7F || c1) {
      out += with;
    } else {
      out.append(text, at, n);
    }
    at += n;
  }
  return out;
}

bool hasControls(const std::string& text) { return replaceControls(text, "") != text; }

std::string printable(const std::string& text) {
  return hasControls(text) ? visibleBytes(text) : text;
}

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

Trace::Trace(std::FILE* file) : file_(file) {}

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
  writeLine(pending.since, direction, visibleBytes(pending.bytes));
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
