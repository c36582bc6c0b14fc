#include "port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace DOdaCommon {

namespace {

// The whole file (l_start 0, l_len 0), locked by this open file description.
bool lockDescription(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

}  // namespace

bool holdPort(int fd) {
  // Only a lock held elsewhere refuses the port; a file system or a kernel
  // without one kind of lock must not make a sole opener fail.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  if (!lockDescription(fd) && (errno == EAGAIN || errno == EACCES)) {
    (void)flock(fd, LOCK_UN);
    return false;
  }
  return true;
}

}  // namespace DOdaCommon
