// The host's end of the tap and of the replay: a pseudo-terminal behind the
// link DIR/dev/ttyS0 (linked_pty.h), its master non-blocking, unplugged and
// plugged back by the owner's thread while other threads ask where it is;
// and a wake-up pipe, so the owner's thread can sleep in poll() until there
// is work or a stop.
#ifndef HBXTQ_SIM_HOST_LINE_H
#define HBXTQ_SIM_HOST_LINE_H

#include <memory>
#include <mutex>
#include <string>

#include "linked_pty.h"
#include "wait/wake_pipe.h"

namespace hbxtq_sim {

class HostLine {
 public:
  // As LinkedPty::create, with every slave given to `slaveOwner` (a user's
  // name; empty: none). `who` begins the messages ("tap: pipe: ..."). Null
  // and *error on failure; what it made is gone again then.
  static std::unique_ptr<HostLine> create(const std::string& dir, const std::string& prefix,
                                          const std::string& slaveOwner, const std::string& who,
                                          std::string* error);
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  // ---- Any thread ------------------------------------------------------------
  const char* portName() const { return LinkedPty::kPortName; }  // from dir()
  const std::string& dir() const { return pty_->dir(); }
  std::string linkPath() const { return pty_->linkPath(); }
  std::string slavePath() const;  // a new one after each plug-back
  // Wakes the owner's thread from poll() on wakeFd().
  void wake() { wake_.wake(); }

  // ---- The owner's thread ------------------------------------------------------
  int masterFd() const { return pty_->masterFd(); }  // -1 while unplugged
  bool plugged() const { return pty_->plugged(); }
  int wakeFd() const { return wake_.fd(); }
  void drainWakeUps() { wake_.drain(); }
  // The host's reads end, the link goes (linked_pty.h).
  void unplug();
  // A new pseudo-terminal behind the same link; false and *error (still
  // unplugged) on failure.
  bool plugBack(std::string* error);

 private:
  HostLine() = default;
  std::string who_;
  std::unique_ptr<LinkedPty> pty_;
  mutable std::mutex mutex_;  // pty_'s slave name, read by other threads
  hbxtq_wait::WakePipe wake_;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_HOST_LINE_H
