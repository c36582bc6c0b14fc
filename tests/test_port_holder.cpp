// One holder per serial device: a second opener, in this process or another,
// through the link or the device node, as root or not, is refused while the
// first holds the port, and gets it once the first has let it go, however
// the first ended (a holder killed with SIGKILL included).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>

#include "HBXTQ.h"
#include "event_recorder.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::parity_none;
using DOdaCommon::Tserial;
using hbxtq_test::EventRecorder;
using hbxtq_test::PtyPort;

namespace {

std::string inUse(const std::string& path) {
  return "serial device " + path + " is in use by another opener\n";
}

// The terminal's exclusive mode, seen through the fixture's own descriptor.
int exclusive(const PtyPort& port) {
  int on = -1;
  return ioctl(port.slaveFd(), TIOCGEXCL, &on) == 0 ? on : -1;
}

// A write lock on the whole file taken (F_WRLCK) or given up (F_UNLCK) by
// open file description or by process (a POSIX record lock).
bool fcntlLock(int fd, int command, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, command, &lock) == 0;
}

// Whether a program that locks with fcntl finds the port taken: the probe
// of the fixture's own descriptor meets a conflicting lock.
bool seenLocked(const PtyPort& port) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(port.slaveFd(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// `body` run in a child process, which reports its one-byte result and then
// keeps what it holds until release() (or the end of the test).
class Child {
 public:
  explicit Child(const std::function<char()>& body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      const char result = body();
      (void)!write(up[1], &result, 1);
      char byte;
      (void)!read(down[0], &byte, 1);  // until the parent closes its end
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }
  ~Child() { release(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child's result, or 'T' when none came within ten seconds.
  char result() {
    pollfd p{fromChild_, POLLIN, 0};
    char byte = 'T';
    if (poll(&p, 1, 10000) == 1 && read(fromChild_, &byte, 1) != 1) byte = 'T';
    return byte;
  }
  // Kills the child with SIGKILL, which it cannot catch: it cleans up
  // nothing itself.
  void kill() {
    if (pid_ > 0) (void)::kill(pid_, SIGKILL);
    release();
  }
  // Ends the child and waits for it: what it held is released.
  void release() {
    if (pid_ <= 0) return;
    close(toChild_);
    close(fromChild_);
    (void)waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int fromChild_ = -1;
  int toChild_ = -1;
};

// In a child: a connect, reported as its result, or 'm' for a wrong message.
char connectInChild(const std::string& path) {
  std::string printed;
  DOdaUPSSetPrintHandler(
      [](void* text, const char* line) { *static_cast<std::string*>(text) += line; }, &printed);
  static Tserial serial;  // held until the child ends
  const int result = serial.connect(path.c_str(), 115200, parity_none);
  if (result == 0 ? !printed.empty() : printed != inUse(path)) return 'm';
  return static_cast<char>(result);
}

enum class Path { kLink, kNode };

std::string pathOf(const PtyPort& port, Path p) {
  return p == Path::kLink ? port.portName() : port.slavePath();
}

struct OpenersCase {
  const char* name;
  Path holder;
  Path second;
};

void PrintTo(const OpenersCase& c, std::ostream* os) { *os << c.name; }

class SameProcess : public ::testing::TestWithParam<OpenersCase> {};

TEST_P(SameProcess, SecondOpenerIsRefusedUntilTheFirstDisconnects) {
  PtyPort port;
  Tserial holder;
  ASSERT_EQ(0, holder.connect(pathOf(port, GetParam().holder).c_str(), 115200, parity_none));
  EXPECT_TRUE(seenLocked(port));
  EXPECT_EQ(0, exclusive(port));  // nothing that would outlive the holder

  const std::string path = pathOf(port, GetParam().second);
  Tserial second;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-2, second.connect(path.c_str(), 115200, parity_none));
  EXPECT_EQ(inUse(path), testing::internal::GetCapturedStdout());
  EXPECT_EQ(-1, second.portFd);
  EXPECT_TRUE(seenLocked(port));  // the refused opener left the holder's locks alone

  // The holder gets every byte the module sends.
  ASSERT_TRUE(port.sendQueued("B03:0BB8\r"));
  char line[16] = {};
  EXPECT_EQ(9, holder.getString(line, sizeof line - 1));
  EXPECT_STREQ("B03:0BB8\r", line);

  holder.disconnect();
  EXPECT_FALSE(seenLocked(port));
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, second.connect(path.c_str(), 115200, parity_none));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

INSTANTIATE_TEST_SUITE_P(PortHolder, SameProcess,
                         ::testing::Values(OpenersCase{"LinkThenLink", Path::kLink, Path::kLink},
                                           OpenersCase{"LinkThenNode", Path::kLink, Path::kNode},
                                           OpenersCase{"NodeThenLink", Path::kNode, Path::kLink}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lock holds across processes and goes with the holding process.
TEST(PortHolder, AnotherProcessHoldsOrIsRefused) {
  PtyPort port;
  {
    Child holder([&] { return connectInChild(port.portName()); });
    ASSERT_EQ(0, holder.result());
    for (const std::string& path : {std::string(port.portName()), port.slavePath()}) {
      Tserial second;
      testing::internal::CaptureStdout();
      EXPECT_EQ(-2, second.connect(path.c_str(), 115200, parity_none)) << path;
      EXPECT_EQ(inUse(path), testing::internal::GetCapturedStdout());
    }
    holder.release();
  }
  Tserial serial;
  ASSERT_EQ(0, serial.connect(port.portName(), 115200, parity_none));
  Child second([&] { return connectInChild(port.slavePath()); });
  EXPECT_EQ(-2, second.result());
}

// Not root: the locks refuse it as they refuse root. Once the holder
// disconnects, the port is free although the fixture still has the
// terminal open.
TEST(PortHolder, NonRootOpenerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  PtyPort port;
  ASSERT_EQ(0, fchmod(port.slaveFd(), 0666));
  const std::string node = port.slavePath();
  auto asNobody = [&] { return setuid(65534) == 0 ? connectInChild(node) : 'u'; };
  Tserial holder;
  ASSERT_EQ(0, holder.connect(node.c_str(), 115200, parity_none));
  EXPECT_EQ(-2, Child(asNobody).result());
  holder.disconnect();
  EXPECT_EQ(0, Child(asNobody).result());
}

// A holder killed with SIGKILL, while the terminal's other end stays open
// (as a simulator keeps it), leaves nothing behind: the kernel drops its
// locks with it, and the next opener, root or not, gets the port.
TEST(PortHolder, KilledHolderLeavesThePortFree) {
  PtyPort port;
  ASSERT_EQ(0, fchmod(port.slaveFd(), 0666));
  Child holder([&] { return connectInChild(port.portName()); });
  ASSERT_EQ(0, holder.result());
  EXPECT_TRUE(seenLocked(port));
  Tserial next;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-2, next.connect(port.portName(), 115200, parity_none));
  EXPECT_EQ(inUse(port.portName()), testing::internal::GetCapturedStdout());

  holder.kill();
  EXPECT_FALSE(seenLocked(port));
  EXPECT_EQ(0, exclusive(port));
  if (geteuid() == 0) {
    const std::string node = port.slavePath();
    EXPECT_EQ(0, Child([&] { return setuid(65534) == 0 ? connectInChild(node) : 'u'; }).result());
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, next.connect(port.portName(), 115200, parity_none));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// A program that locks the port itself, with flock or with fcntl (by
// process or by open file description), keeps the library out until it
// lets go.
struct LockCase {
  const char* name;
  bool (*take)(int fd, bool on);
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockedElsewhere : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedElsewhere, RefusesThePortUntilItIsUnlocked) {
  PtyPort port;
  ASSERT_TRUE(GetParam().take(port.slaveFd(), true));
  Tserial serial;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-2, serial.connect(port.portName(), 115200, parity_none));
  EXPECT_EQ(inUse(port.portName()), testing::internal::GetCapturedStdout());
  ASSERT_TRUE(GetParam().take(port.slaveFd(), false));
  EXPECT_EQ(0, serial.connect(port.portName(), 115200, parity_none));
}

INSTANTIATE_TEST_SUITE_P(
    PortHolder, LockedElsewhere,
    ::testing::Values(LockCase{"Flock",
                               [](int fd, bool on) {
                                 return flock(fd, (on ? LOCK_EX : LOCK_UN) | LOCK_NB) == 0;
                               }},
                      LockCase{"ProcessRecordLock",
                               [](int fd, bool on) {
                                 return fcntlLock(fd, F_SETLK, on ? F_WRLCK : F_UNLCK);
                               }},
                      LockCase{"OpenFileDescriptionLock",
                               [](int fd, bool on) {
                                 return fcntlLock(fd, F_OFD_SETLK, on ? F_WRLCK : F_UNLCK);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// The device object meets a held port as any port it cannot open.
TEST(PortHolder, DeviceOnAHeldPortIsNotConnected) {
  PtyPort port;
  EventRecorder host;
  Child holder([&] { return connectInChild(port.portName()); });
  ASSERT_EQ(0, holder.result());

  atHBXTQ* dev = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
  EXPECT_EQ(inUse(port.portName()) + "COM connect err=-4 \n",
            testing::internal::GetCapturedStdout());
  EXPECT_FALSE(dev->getSerialStatus());

  holder.release();
  dev = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(dev->getSerialStatus());

  Tserial second;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-2, second.connect(port.portName(), 115200, parity_none));
  EXPECT_EQ(inUse(port.portName()), testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, DOdaUPSDelDevice());
}

}  // namespace
