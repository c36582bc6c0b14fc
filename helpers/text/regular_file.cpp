#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hbxtq_text {

const char* fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a regular file";
  return "not a regular file";
}

bool readRegularFile(const std::string& path, size_t limit, std::string* text, std::string* why) {
  // Looked at before the open: opening a device can do something (a serial
  // port raises its modem lines).
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = std::string("it is ") + fileKind(st.st_mode) + ", not a regular file";
    return false;
  }
  // O_NONBLOCK: what was swapped in after the look must not hold us at the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  why->clear();
  if (fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *why = std::string("it is ") + fileKind(st.st_mode) + ", not a regular file";
  } else {
    text->clear();
    char buffer[65536];
    ssize_t got;
    // A file that grows while it is read stops at the limit all the same.
    while (why->empty() && (got = read(fd, buffer, sizeof buffer)) != 0) {
      if (got < 0) {
        if (errno != EINTR) *why = std::strerror(errno);
      } else if (text->size() + static_cast<size_t>(got) > limit) {
        *why = "larger than " + std::to_string(limit) + " bytes";
      } else {
        text->append(buffer, static_cast<size_t>(got));
      }
    }
  }
  (void)close(fd);
  return why->empty();
}

int openRegularFile(const std::string& path, int flags, mode_t mode, bool* notRegular,
                    std::string* why) {
  *notRegular = false;
  const auto refuse = [&](mode_t kind) {
    *notRegular = true;
    *why = std::string("it is ") + fileKind(kind) + ", not a regular file";
    return -1;
  };
  struct stat st;
  // Looked at first: a device is not even opened.
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse(st.st_mode);
  // O_NONBLOCK: a FIFO swapped in after the look must not hold us at the
  // open (a regular file ignores it).
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    // A link or a FIFO without a reader swapped in after the look.
    if ((error == ELOOP || error == ENXIO) && lstat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      return refuse(st.st_mode);
    }
    *why = std::strerror(error);
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    (void)close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    (void)close(fd);
    return refuse(st.st_mode);
  }
  return fd;
}

bool replaceable(const std::string& path, std::string* error) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  *error = "not replacing " + path + ": it is " + fileKind(st.st_mode) + ", not a regular file";
  return false;
}

bool writeWholeFile(const std::string& path, const std::string& text, mode_t mode, bool regularOnly,
                    std::string* error) {
  if (regularOnly && !replaceable(path, error)) return false;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode) == 0;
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
  if (ok && regularOnly && !replaceable(path, error)) {
    (void)unlink(temp.c_str());
    return false;
  }
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) savedErrno = errno;
  *error = "cannot write " + path + ": " + std::strerror(savedErrno);
  (void)unlink(temp.c_str());  // the error above is the one to tell
  return false;
}

}  // namespace hbxtq_text
