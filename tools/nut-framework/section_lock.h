// One driver per section. Two starts of a section at once (upsdrvctl twice,
// a restart racing a boot) each found no PID file yet and no socket
// answering: both ran, one holding the port with its socket's name taken
// by the other, and no later start could see it to end it.
//
// So a driver locks STATEPATH/DRIVER-SECTION.lock (flock) before anything
// else and holds the lock for its whole life: ending an older driver,
// binding the socket and writing the PID file all happen under it, and the
// kernel lets it go however the driver ends (SIGKILL included). The file
// stays: removing it on exit would let a start lock a new file while
// another still holds the old one.
//
// A driver told to stop (`upsdrvctl stop`, which returns at once) marks its
// lock as ending, so that the start after it waits for it instead of
// ending it as a running one: a record lock (fcntl) on the file's first
// byte. Linux keeps it apart from the flock, and drops it with the process
// just as surely, so no mark outlives its driver.
#ifndef HBXTQ_NUT_SECTION_LOCK_H
#define HBXTQ_NUT_SECTION_LOCK_H

#include <sys/types.h>

#include <string>

namespace hbxtq_nut {

class SectionLock {
 public:
  enum class Result { kLocked, kHeld, kFailed };

  SectionLock() = default;
  ~SectionLock();  // lets the lock go
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

  // Opens `path` (made if missing, mode 0600: whoever can open it can hold
  // it) and locks it without waiting: kLocked, kHeld (another process
  // holds it: holder() says which; try again later), or kFailed with
  // *error (the path is no regular file, or cannot be opened).
  Result tryLock(const std::string& path, std::string* error);
  // The process holding the lock the last tryLock found held, as
  // /proc/locks names it; 0 when none is seen there (it has just let go).
  pid_t holder() const;
  bool locked() const { return locked_; }

  // Marks the lock held as the lock of a driver on its way out; false when
  // none is held or the mark cannot be made. Async-signal-safe: made for
  // the handler of SIGTERM.
  bool markEnding() const;
  // The process that marked the lock the last tryLock found held, 0 when
  // none did (a driver running, or starting).
  pid_t endingHolder() const;

 private:
  void close();

  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_SECTION_LOCK_H
