#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hbxtq_test {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PtyPort::PtyPort() {
  char name[PATH_MAX] = {};
  check(openpty(&master_, &slave_, name, nullptr, nullptr) == 0, "openpty");
  slavePath_ = name;
  // Raw until the library configures the port: no echo back to the module.
  termios t;
  check(tcgetattr(slave_, &t) == 0, "tcgetattr");
  cfmakeraw(&t);
  check(tcsetattr(slave_, TCSANOW, &t) == 0, "tcsetattr");
  check(fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) == 0, "fcntl");

  char cwd[PATH_MAX];
  check(getcwd(cwd, sizeof cwd) != nullptr, "getcwd");
  previousDir_ = cwd;
  char tmpl[] = "/tmp/hbxtq-test-XXXXXX";
  check(mkdtemp(tmpl) != nullptr, "mkdtemp");
  dir_ = tmpl;
  check(mkdir((dir_ + "/dev").c_str(), 0700) == 0, "mkdir");
  check(symlink(slavePath_.c_str(), (dir_ + "/dev/ttyS5").c_str()) == 0, "symlink");
  check(chdir(dir_.c_str()) == 0, "chdir");
}

PtyPort::~PtyPort() {
  if (!previousDir_.empty()) (void)chdir(previousDir_.c_str());
  if (!dir_.empty()) {
    (void)unlink((dir_ + "/dev/ttyS5").c_str());
    (void)rmdir((dir_ + "/dev").c_str());
    (void)rmdir(dir_.c_str());
  }
  closeMaster();
  if (slave_ != -1) (void)close(slave_);
}

void PtyPort::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      (void)poll(&p, 1, 100);
      continue;
    }
    check(n > 0, "write to pty master");
    done += static_cast<size_t>(n);
  }
}

int PtyPort::queued() const {
  int n = -1;
  return ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
}

bool PtyPort::sendQueued(const std::string& bytes, std::chrono::milliseconds timeout) {
  const int want = queued() + static_cast<int>(bytes.size());
  send(bytes);
  for (const auto end = std::chrono::steady_clock::now() + timeout; queued() < want;) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pollfd p{slave_, POLLIN, 0};
    (void)poll(&p, 1, 10);
  }
  return true;
}

std::string PtyPort::receive(std::chrono::milliseconds wait) {
  return receiveUntil(std::string(1, '\0') + "\x01never", wait);
}

std::string PtyPort::receiveUntil(const std::string& needle, std::chrono::milliseconds timeout) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (got.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // EIO: the library has no descriptor open on the slave at the moment.
      usleep(10000);
    }
  }
  return got;
}

void PtyPort::closeMaster() {
  if (master_ != -1) {
    (void)close(master_);
    master_ = -1;
  }
}

}  // namespace hbxtq_test
