#include "port_lock.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace DOdaCommon {

bool holdPort(int fd) {
  // Only a lock held elsewhere refuses the port; a file system without
  // locks must not make a sole opener fail.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  (void)ioctl(fd, TIOCEXCL);
  return true;
}

void releasePort(int fd) {
  if (isatty(fd)) (void)ioctl(fd, TIOCNXCL);
}

}  // namespace DOdaCommon
