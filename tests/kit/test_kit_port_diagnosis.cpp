// Why the given port does not open (the library's -4), as the driver logs it
// once an outage and the monitor says it: a folder of names stands for the
// working directory (the driver's state path, where relative names are taken
// from) and for /dev/serial/by-id.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "HBXTQ/kit/port_diagnosis.h"
#include "temp_dir.h"

namespace DOdaCommon {
namespace kit {
namespace {

class OpenFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.made());
    dir_ = tmp_.path();
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // the driver's user looks in it too
    before_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("dev", 0755), 0);
  }
  void TearDown() override {
    if (before_ != nullptr) {
      EXPECT_EQ(chdir(before_), 0);
    }
    std::free(before_);
  }
  // A character device like /dev/null (needs root), owned by root:dialout.
  void makeNode(const char* name) {
    ASSERT_EQ(mknod(name, S_IFCHR | 0660, makedev(1, 3)), 0);
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    ASSERT_EQ(chown(name, 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(name, 0660), 0);
  }
  TempDir tmp_{"hbxtq-open-failure"};  // removed after TearDown left it
  std::string dir_;
  char* before_ = nullptr;
};

std::string whyNotOpened(const std::string& given) {
  return whyNotOpened(choosePort(given), Opener::kDriver);
}

// whyNotOpened as the driver says it after it dropped root to a user with
// none of the device groups (nobody).
std::string whyNotOpenedAsNobody(const std::string& given) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return "no user nobody";
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
      _exit(2);
    const std::string why = whyNotOpened(given);
    _exit(write(out[1], why.data(), why.size()) == static_cast<ssize_t>(why.size()) ? 0 : 3);
  }
  (void)close(out[1]);
  std::string why;
  char buffer[512];
  for (ssize_t n; child > 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
    why.append(buffer, n);
  (void)close(out[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return "the child failed";
  return why;
}

// A pseudo-terminal whose slave this process keeps open, as a simulator
// does, behind the link `link`.
class Pty {
 public:
  explicit Pty(const char* link) {
    char path[64];
    if (openpty(&master_, &slave_, path, nullptr, nullptr) != 0) return;
    path_ = path;
    if (symlink(path, link) != 0) path_.clear();
  }
  ~Pty() {
    if (slave_ >= 0) (void)close(slave_);
    if (master_ >= 0) (void)close(master_);
  }
  bool made() const { return !path_.empty(); }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// This process's name as /proc shows it to a holder's diagnosis.
std::string ownName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST_F(OpenFailure, SaysWhyInTheOperatorsTerms) {
  const std::string d = dir_;
  std::ofstream("dev/ttyS1").put('x');
  std::ofstream("ttyUSB3").put('x');
  ASSERT_EQ(symlink((d + "/ttyUSB3").c_str(), "by-id"), 0);
  ASSERT_EQ(symlink((d + "/gone").c_str(), "by-id-gone"), 0);
  ASSERT_EQ(symlink((d + "/dev/ttyS1").c_str(), "dev/ttyS_h"), 0);
  ASSERT_EQ(symlink((d + "/dev/ttyS1").c_str(), "dev/ttyS100"), 0);
  ASSERT_EQ(symlink("/dev/null", "dev/ttyS5"), 0);
  ASSERT_EQ(symlink("/dev/zero", "dev/ttyS6"), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"./dev/ttyS0", "no such device: ./dev/ttyS0 does not exist (is the adapter plugged in?)"},
      {"./dev/ttyS1", "./dev/ttyS1 is not a serial device (not a character device)"},
      // A link with a name the library accepts is opened as such...
      {"./dev/ttyS_h",
       "./dev/ttyS_h (" + d + "/dev/ttyS1) is not a serial device (not a character device)"},
      // A character device that opens is no port either unless it is a terminal.
      {"./dev/ttyS5", "./dev/ttyS5 (/dev/null) is not a serial device (not a terminal)"},
      {"./dev/ttyS6", "./dev/ttyS6 (/dev/zero) is not a serial device (not a terminal)"},
      // ...one of the operator's own making that is too long is told so.
      {"./dev/ttyS100",
       "the library opens only names of at most 12 characters; "
       "\"./dev/ttyS100\" has 13 (it leads to " +
           d + "/dev/ttyS1)"},
      // The rules come first for a short name, present or not...
      {"/dev/ttyACM0",
       "the library opens only names that contain /dev/ttyS, /dev/ttyUSB, /dev/ttyXR, "
       "/dev/ttyMSM or /dev/ttyAP; \"/dev/ttyACM0\" contains none of them"},
      // ...a long one that is not there is a stable link gone with its adapter.
      {d + "/usb-Adapter-if00-port0",
       "no such device: " + d +
           "/usb-Adapter-if00-port0 does not exist (is the adapter plugged in?)"},
      {d + "/by-id-gone",
       "no such device: " + d + "/by-id-gone is a link to a device that does not exist"},
      {d + "/by-id",
       d + "/by-id is " + d + "/ttyUSB3, and the library opens only names of at most " +
           "12 characters; \"" + d + "/ttyUSB3\" has " + std::to_string(d.size() + 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(whyNotOpened(c.first), c.second) << c.first;
}

// The driver runs as its own user (nut) and the operator fixes that user's
// groups; a port held by another opener names it.
TEST_F(OpenFailure, NamesTheDriversUserAndTheHolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make device nodes and change user";
  makeNode("dev/ttyS2");
  EXPECT_EQ(whyNotOpenedAsNobody("./dev/ttyS2"),
            "permission denied: ./dev/ttyS2 belongs to user root, group dialout, mode 0660; the "
            "driver runs as user nobody, not in group dialout: add it to the dialout group: sudo "
            "usermod -aG dialout nobody, then restart the driver");

  const Pty pty("dev/ttyS3");
  ASSERT_TRUE(pty.made());
  ASSERT_EQ(flock(pty.slave(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(whyNotOpened("./dev/ttyS3"), "./dev/ttyS3 (" + pty.path() +
                                             ") is in use by another process: " + ownName() +
                                             " (pid " + std::to_string(getpid()) + ")");
}

// A program that locks the port with fcntl holds it too: a POSIX record
// lock names its process; a lock by open file description names none.
TEST_F(OpenFailure, NamesAHolderThatLocksWithFcntl) {
  const Pty pty("dev/ttyS6");
  ASSERT_TRUE(pty.made());
  const std::string device = "./dev/ttyS6 (" + pty.path() + ")";
  auto lock = [&](int command, short type) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return fcntl(pty.slave(), command, &whole) == 0;
  };
  ASSERT_TRUE(lock(F_OFD_SETLK, F_WRLCK));
  EXPECT_EQ(whyNotOpened("./dev/ttyS6"),
            device + " is in use by another process (it holds the port's lock)");
  ASSERT_TRUE(lock(F_OFD_SETLK, F_UNLCK));

  // A record lock is its process's, and goes with any close of the terminal
  // there (the diagnosis's own included): a child holds it.
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    (void)close(ready[0]);
    (void)close(hold[1]);
    const char locked = lock(F_SETLK, F_WRLCK) ? 'y' : 'n';
    (void)!write(ready[1], &locked, 1);
    char byte;
    (void)!read(hold[0], &byte, 1);  // until the test closes its end
    _exit(0);
  }
  (void)close(ready[1]);
  (void)close(hold[0]);
  char locked = 0;
  EXPECT_EQ(read(ready[0], &locked, 1), 1);
  EXPECT_EQ(locked, 'y');
  EXPECT_EQ(whyNotOpened("./dev/ttyS6"), device + " is in use by another process: " + ownName() +
                                             " (pid " + std::to_string(holder) + ")");
  (void)close(hold[1]);
  (void)close(ready[0]);
  EXPECT_EQ(waitpid(holder, nullptr, 0), holder);
}

// Another program that set the terminal's exclusive mode (the library sets
// none) and ended without leaving it, while the terminal's other end stays
// open: the next non-root opener is refused, and no process is named as the
// holder. With a holder, the same refusal names it.
TEST_F(OpenFailure, ExclusiveModeLeftBehindNamesNoProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  const Pty pty("dev/ttyS4");
  ASSERT_TRUE(pty.made());
  ASSERT_EQ(fchmod(pty.slave(), 0666), 0);
  ASSERT_EQ(ioctl(pty.slave(), TIOCEXCL), 0);
  const std::string device = "./dev/ttyS4 (" + pty.path() + ")";
  EXPECT_EQ(whyNotOpenedAsNobody("./dev/ttyS4"),
            device +
                " is in exclusive mode, but no process holds its lock: another program set the "
                "mode and did not leave it, and it stays while anything keeps the terminal open "
                "(end that program, or restart what keeps the terminal open, such as the other "
                "end of a pseudo-terminal)");

  ASSERT_EQ(flock(pty.slave(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(whyNotOpenedAsNobody("./dev/ttyS4"), device +
                                                     " is in use by another process: " + ownName() +
                                                     " (pid " + std::to_string(getpid()) + ")");
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
