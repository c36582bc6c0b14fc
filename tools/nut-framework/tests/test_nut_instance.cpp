// A new driver of a section ends the old one and takes over, and leaves
// alone whatever is not an older driver: the processes here are children of
// the test, named as it is (an older driver) or renamed (another program).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "instance.h"
#include "temp_dir.h"

namespace hbxtq_nut {
namespace {

struct Child {
  const char* name = nullptr;  // another program's name; null: this program's
  bool ignoreTerm = false;
  std::string listenAt;  // a socket it serves
};

class NutInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.made());
    dir_ = tmp_.path();
    pidPath_ = dir_ + "/hbxtq-dcups.pid";
    socketPath_ = dir_ + "/hbxtq-dcups";
  }
  void TearDown() override {
    for (const pid_t pid : children_) {
      (void)kill(pid, SIGKILL);
      (void)waitpid(pid, nullptr, 0);
    }
  }

  // Starts a child and returns once it is ready.
  pid_t start(const Child& child) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (child.name != nullptr) (void)prctl(PR_SET_NAME, child.name);
      if (child.ignoreTerm) (void)signal(SIGTERM, SIG_IGN);
      if (!child.listenAt.empty()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, child.listenAt.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 4) != 0) {
          _exit(2);
        }
      }
      (void)!write(ready[1], "x", 1);
      for (;;) pause();
    }
    children_.push_back(pid);
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    (void)close(ready[0]);
    (void)close(ready[1]);
    return pid;
  }
  void writePidFile(const std::string& text) { std::ofstream(pidPath_) << text; }
  // How the child ended: the signal, 0 while it lives. A child that is
  // gone may take the kernel a moment more to be reaped.
  int endedBy(pid_t pid, bool expectGone = true) {
    for (int i = 0; i < (expectGone ? 200 : 1); ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
      if (expectGone) usleep(5000);
    }
    return 0;
  }

  TempDir tmp_{"hbxtq-instance"};  // removed once the children are gone
  std::string dir_, pidPath_, socketPath_;
  std::vector<pid_t> children_;
};

TEST_F(NutInstance, EndsTheDriverItsPidFileNames) {
  const pid_t old = start({nullptr, false, ""});
  writePidFile(std::to_string(old) + "\n");
  OlderInstance older;
  std::string error;
  ASSERT_TRUE(endOlderInstance(pidPath_, socketPath_, &older, &error)) << error;
  EXPECT_EQ(older.pid, old);
  EXPECT_EQ(older.where, "PID file " + pidPath_);
  EXPECT_FALSE(older.killed);
  EXPECT_EQ(endedBy(old), SIGTERM);
}

TEST_F(NutInstance, WithoutAPidFileEndsTheDriverServingTheSocket) {
  const pid_t old = start({nullptr, false, socketPath_});
  writePidFile("garbage");
  OlderInstance older;
  std::string error;
  ASSERT_TRUE(endOlderInstance(pidPath_, socketPath_, &older, &error)) << error;
  EXPECT_EQ(older.pid, old);
  EXPECT_EQ(older.where, "serving " + socketPath_);
  EXPECT_EQ(endedBy(old), SIGTERM);
}

TEST_F(NutInstance, LeavesAloneWhatIsNoOlderDriver) {
  const pid_t other = start({"someone-else", false, ""});
  const pid_t died = start({nullptr, false, ""});
  (void)kill(died, SIGKILL);
  (void)waitpid(died, nullptr, 0);
  const std::string cases[] = {
      std::to_string(other),     // a number reused by another program
      std::to_string(died),      // a driver long gone
      std::to_string(getpid()),  // this very process
      "",
      "not a number",
      "1",
  };
  for (const std::string& text : cases) {
    writePidFile(text);
    OlderInstance older;
    std::string error;
    EXPECT_TRUE(endOlderInstance(pidPath_, socketPath_, &older, &error)) << text << ": " << error;
    EXPECT_EQ(older.pid, 0) << text;
  }
  EXPECT_EQ(endedBy(other, false), 0);
}

TEST_F(NutInstance, AnotherProgramOnTheSocketIsRefusedAndLeftRunning) {
  const pid_t other = start({"someone-else", false, socketPath_});
  OlderInstance older;
  std::string error;
  EXPECT_FALSE(endOlderInstance(pidPath_, socketPath_, &older, &error));
  EXPECT_EQ(error, "another program (someone-else, PID " + std::to_string(other) + ") serves " +
                       socketPath_);
  EXPECT_EQ(endedBy(other, false), 0);
}

TEST_F(NutInstance, ADriverThatIgnoresSigtermIsKilled) {
  const pid_t old = start({nullptr, true, ""});
  writePidFile(std::to_string(old));
  OlderInstance older;
  std::string error;
  ASSERT_TRUE(endOlderInstance(pidPath_, socketPath_, &older, &error)) << error;
  EXPECT_TRUE(older.killed);
  EXPECT_EQ(endedBy(old), SIGKILL);
}

// A driver not started as root cannot end one that runs as root: it says
// so and does not start, rather than serve beside it.
TEST_F(NutInstance, AnotherUsersDriverIsReportedNotEnded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a driver of another user";
  const pid_t old = start({nullptr, false, ""});
  writePidFile(std::to_string(old));
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const pid_t caller = fork();
  if (caller == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    OlderInstance older;
    std::string error;
    const bool ended = endOlderInstance(pidPath_, socketPath_, &older, &error);
    const std::string want = "cannot end the older driver (PID " + std::to_string(old) +
                             ", PID file " + pidPath_ + "): Operation not permitted";
    _exit(!ended && error == want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(caller, &status, 0), caller);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(endedBy(old, false), 0);
}

}  // namespace
}  // namespace hbxtq_nut
