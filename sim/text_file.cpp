#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hbxtq_sim {

namespace {

// What a file that is not a regular one is, for the message.
const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool readRegularFile(const std::string& path, size_t maxBytes, std::string* text,
                     std::string* why) {
  // O_NONBLOCK: a FIFO with no writer must not hold the program at the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st;
  why->clear();
  if (fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *why = std::string("it is ") + kindOfFile(st.st_mode) + ", not a regular file";
  } else {
    text->clear();
    char buffer[65536];
    ssize_t got;
    // A file that grows while it is read stops at the limit all the same.
    while (why->empty() && (got = read(fd, buffer, sizeof buffer)) != 0) {
      if (got < 0) {
        if (errno != EINTR) *why = std::strerror(errno);
      } else if (text->size() + static_cast<size_t>(got) > maxBytes) {
        *why = "larger than " + std::to_string(maxBytes) + " bytes";
      } else {
        text->append(buffer, static_cast<size_t>(got));
      }
    }
  }
  (void)close(fd);
  return why->empty();
}

}  // namespace hbxtq_sim
