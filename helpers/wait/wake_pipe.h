// A pipe that wakes a thread sleeping in poll(): any thread calls wake(),
// the sleeper polls fd() and drains what woke it. Both ends are
// non-blocking: a full pipe already holds a wake-up, so losing a byte loses
// nothing, and draining never waits.
//   worker: wake()            "there is news"
//   owner:  poll(fd()) ... drain(), then look at the news
// If the pipe cannot be made, ok() is false and fd() is -1: poll() then
// ignores it, and the owner has to look on a timer of its own.
#ifndef HBXTQ_WAIT_WAKE_PIPE_H
#define HBXTQ_WAIT_WAKE_PIPE_H

#include <fcntl.h>
#include <unistd.h>

namespace hbxtq_wait {

class WakePipe {
 public:
  WakePipe() {
    if (pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
  }
  ~WakePipe() {
    for (const int fd : ends_) {
      if (fd >= 0) (void)close(fd);
    }
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  bool ok() const { return ends_[0] >= 0; }
  int fd() const { return ends_[0]; }
  // The end wake() writes, for a signal handler that keeps a descriptor
  // (stopOnSignals).
  int writeEnd() const { return ends_[1]; }
  // Any thread, a signal handler included (write() alone).
  void wake() const {
    const char byte = 1;
    if (ends_[1] >= 0) (void)!write(ends_[1], &byte, 1);
  }
  void drain() const {
    char bytes[64];
    if (ends_[0] < 0) return;
    while (read(ends_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int ends_[2] = {-1, -1};
};

}  // namespace hbxtq_wait

#endif  // HBXTQ_WAIT_WAKE_PIPE_H
