// A pseudo-terminal standing in for the module's serial port: the
// simulator's linked pseudo-terminal (sim/linked_pty.h), for a test that
// plays the module itself.
//
// The test plays the module on the master; the library opens the slave
// through the link dev/ttyS0 in a private temporary directory, which becomes
// the working directory while the object lives, so the library is given the
// port name "./dev/ttyS0" (it accepts serial-device names only).
#ifndef HBXTQ_TESTS_SUPPORT_PTY_PORT_H
#define HBXTQ_TESTS_SUPPORT_PTY_PORT_H

#include <chrono>
#include <memory>
#include <string>

#include "linked_pty.h"

namespace hbxtq_test {

class PtyPort {
 public:
  static constexpr const char* kPortName = hbxtq_sim::LinkedPty::kPortName;

  PtyPort();
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  const char* portName() const { return kPortName; }
  const std::string& slavePath() const { return pty_->slavePath(); }
  int masterFd() const { return pty_->masterFd(); }
  // The fixture's own slave descriptor (kept open so that the master never
  // reads a hang-up while the library has the port closed).
  int slaveFd() const { return pty_->slaveFd(); }

  // Writes all of `bytes` on the module side; fails the test if it cannot.
  void send(const std::string& bytes);
  // Bytes waiting in the slave's input queue (every descriptor of the slave
  // shares it, the library's included); -1 if it cannot be read.
  int queued() const;
  // Sends `bytes` and waits, up to `timeout`, until all of them wait in the
  // slave's input queue; false if they did not get there.
  bool sendQueued(const std::string& bytes,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Everything the library has written within `wait` (reads until quiet).
  std::string receive(std::chrono::milliseconds wait);
  // Reads until the received text contains `needle` or `timeout` passes;
  // returns all that was read.
  std::string receiveUntil(const std::string& needle, std::chrono::milliseconds timeout);
  // The module goes away, as an adapter pulled out: both ends of the
  // fixture close and the link goes.
  void closeMaster();
  // The module comes back, as an adapter plugged in again: a new
  // pseudo-terminal behind the same link. Fails the test if it cannot.
  void plugBack();

 private:
  std::unique_ptr<hbxtq_sim::LinkedPty> pty_;
  std::string previousDir_;
};

}  // namespace hbxtq_test

#endif  // HBXTQ_TESTS_SUPPORT_PTY_PORT_H
