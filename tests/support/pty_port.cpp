/*
 * Sets up a pseudo-terminal and moves bytes over its master end, so that a test can answer the
 * library as the module would. The master does not block; the send and receive loops wait in
 * poll() instead. The object also changes the working directory of the whole process, so relative
 * paths resolve elsewhere until it is destroyed.
 */
#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hbxtq_test {

namespace {

// The message takes errno as it stands, so pass the result of the call itself, with no other call
// in between.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The module's side never waits: reads and writes of the master return at once.
void nonBlocking(int master) {
  check(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

}  // namespace

PtyPort::PtyPort() {
  std::string error;
  pty_ = hbxtq_sim::LinkedPty::create("", "hbxtq-test", &error);
  if (!pty_) throw std::runtime_error(error);
  nonBlocking(pty_->masterFd());
  char cwd[PATH_MAX];
  check(getcwd(cwd, sizeof cwd) != nullptr, "getcwd");
  previousDir_ = cwd;
  // This comes last, so that a step that throws before it leaves the process in its old directory.
  check(chdir(pty_->dir().c_str()) == 0, "chdir");
}

PtyPort::~PtyPort() {
  if (!previousDir_.empty()) (void)chdir(previousDir_.c_str());
}

void PtyPort::send(const std::string& bytes) {
  const int master = masterFd();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master, POLLOUT, 0};
      (void)poll(&p, 1, 100);
      continue;
    }
    check(n > 0, "write to pty master");
    done += static_cast<size_t>(n);
  }
}

int PtyPort::queued() const {
  int n = -1;
  return ioctl(slaveFd(), FIONREAD, &n) == 0 ? n : -1;
}

bool PtyPort::sendQueued(const std::string& bytes, std::chrono::milliseconds timeout) {
  // Measured before sending: with 9 bytes already waiting and 4 to send, 13 must be there. A
  // reader that takes some meanwhile makes this run into the timeout.
  const int want = queued() + static_cast<int>(bytes.size());
  send(bytes);
  for (const auto end = std::chrono::steady_clock::now() + timeout; queued() < want;) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pollfd p{slaveFd(), POLLIN, 0};
    (void)poll(&p, 1, 10);
  }
  return true;
}

std::string PtyPort::receive(std::chrono::milliseconds wait) {
  // This needle is not expected in the traffic, so reading goes on for the whole wait. The NUL is
  // built apart because a literal would end at it.
  return receiveUntil(std::string(1, '\0') + "\x01never", wait);
}

std::string PtyPort::receiveUntil(const std::string& needle, std::chrono::milliseconds timeout) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (got.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{masterFd(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = read(masterFd(), buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // EIO: the library has no descriptor open on the slave at the moment.
      usleep(10000);
    }
  }
  return got;
}

void PtyPort::closeMaster() { pty_->unplug(); }

void PtyPort::plugBack() {
  std::string error;
  if (!pty_->plugBack(&error)) throw std::runtime_error(error);
  // The flag was set on the old master, so the new one needs it again.
  nonBlocking(pty_->masterFd());
}

}  // namespace hbxtq_test
