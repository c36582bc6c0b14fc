// A new driver of a section ends the old one and takes over, and leaves
// alone whatever is not an older driver of its section and user: the
// processes here are children of the test. Some hold the section's lock,
// some are drivers by their command line only (python3 started through a
// link called hbxtq, with `-a dcups`, as a driver of a build before the
// lock), the others are other programs. A driver told to stop marks its
// lock as ending (a record lock on its first byte) and is waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "instance.h"
#include "process_facts.h"
#include "temp_dir.h"

namespace hbxtq_nut {
namespace {

struct Child {
  const char* name = nullptr;  // another program's name; null: the test's own
  bool ignoreTerm = false;
  bool holdLock = false;    // holds the section's lock
  std::string listenAt;     // a socket it serves
  uid_t user = 0;           // switches to this user once ready (root only); 0: stays
  bool markEnding = false;  // marks the section's lock as a driver's on its way out
  int endsAfterMs = -1;     // exits on its own so long after it is ready; -1: never
};

class NutInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.made());
    dir_ = tmp_.path();
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // for the children of another user
    files_ = {dir_ + "/hbxtq-dcups.lock", dir_ + "/hbxtq-dcups.pid", dir_ + "/hbxtq-dcups"};
    self_.program = "hbxtq";
    self_.section = "dcups";
    self_.users = {geteuid()};
    self_.startTicks = ULLONG_MAX;  // every child started before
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
      if (child.holdLock) {
        const int fd = open(files_.lock.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
      }
      if (child.markEnding) {
        const int fd = open(files_.lock.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock mark = {};
        mark.l_type = F_WRLCK;
        mark.l_whence = SEEK_SET;
        mark.l_len = 1;
        if (fd < 0 || fcntl(fd, F_SETLK, &mark) != 0) _exit(2);
      }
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
      if (child.user != 0 && (setgid(child.user) != 0 || setuid(child.user) != 0)) _exit(2);
      (void)!write(ready[1], "x", 1);
      if (child.endsAfterMs >= 0) {
        usleep(child.endsAfterMs * 1000);  // its teardown
        _exit(0);
      }
      for (;;) pause();
    }
    return started(pid, ready);
  }
  // A driver by its command line: `hbxtq -c ... -a SECTION`, serving
  // `listenAt` when given.
  pid_t startDriver(const std::string& section, const std::string& listenAt = "", uid_t user = 0) {
    const std::string link = dir_ + "/hbxtq";
    if (access(link.c_str(), X_OK) != 0) {
      EXPECT_EQ(symlink("/usr/bin/python3", link.c_str()), 0);
    }
    const char* code =
        "import os, signal, socket\n"
        "if os.environ['LISTEN']:\n"
        "    s = socket.socket(socket.AF_UNIX)\n"
        "    s.bind(os.environ['LISTEN'])\n"
        "    s.listen(4)\n"
        "os.write(int(os.environ['READY']), b'x')\n"
        "while True: signal.pause()\n";
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      (void)setenv("LISTEN", listenAt.c_str(), 1);
      (void)setenv("READY", std::to_string(ready[1]).c_str(), 1);
      if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(2);
      execl(link.c_str(), "hbxtq", "-c", code, "-a", section.c_str(), nullptr);
      _exit(127);
    }
    return started(pid, ready);
  }
  pid_t started(pid_t pid, int ready[2]) {
    children_.push_back(pid);
    (void)close(ready[1]);
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the child did not start";
    (void)close(ready[0]);
    return pid;
  }
  void writePidFile(const std::string& text) { std::ofstream(files_.pid) << text; }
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
  std::string who(pid_t pid) {
    ProcessFacts facts;
    EXPECT_TRUE(readProcess(std::to_string(pid), &facts));
    return "PID " + std::to_string(pid) + " (" + describe(facts) + ")";
  }
  bool take(SectionLock* lock, Takeover* takeover, std::string* error) {
    return takeSection(files_, self_, lock, takeover, error);
  }

  TempDir tmp_{"hbxtq-instance"};  // removed once the children are gone
  std::string dir_;
  SectionFiles files_;
  SectionDriver self_;
  std::vector<pid_t> children_;
};

// The lock's holder is the section's driver, however it is named and
// whatever its PID file says; one deaf to SIGTERM is killed.
TEST_F(NutInstance, EndsTheDriverThatHoldsTheLock) {
  for (const bool deaf : {false, true}) {
    const pid_t old = start({"renamed", deaf, true, "", 0});
    writePidFile("garbage");
    Takeover takeover;
    std::string error;
    SectionLock lock;
    ASSERT_TRUE(take(&lock, &takeover, &error)) << error;
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(takeover.pid, old);
    EXPECT_EQ(takeover.where, "holding " + files_.lock);
    EXPECT_EQ(takeover.killed, deaf);
    EXPECT_EQ(endedBy(old), deaf ? SIGKILL : SIGTERM);
  }
}

// `upsdrvctl stop` signalled the lock's holder and returned: it marked its
// lock ending, and the start right after waits for it, of whatever age,
// without a second signal (SIGTERM would end these children) and without
// calling it a takeover. One that does not end is killed after kStopWait.
// A mark made by another process than the holder is no driver's ending.
TEST_F(NutInstance, WaitsForAnEndingDriverWithoutSignallingIt) {
  struct Case {
    int endsAfterMs;
    bool newer;
    int endedBy;  // -1: exited on its own
  };
  for (const Case c : {Case{300, false, -1}, Case{300, true, -1}, Case{-1, false, SIGKILL}}) {
    SCOPED_TRACE(testing::Message() << c.endsAfterMs << (c.newer ? " newer" : ""));
    const pid_t old = start({"renamed", false, true, "", 0, true, c.endsAfterMs});
    self_.startTicks = c.newer ? 0 : ULLONG_MAX;
    Takeover takeover;
    std::string error;
    SectionLock lock;
    ASSERT_TRUE(take(&lock, &takeover, &error)) << error;
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(takeover.pid, 0) << "taken over: " << takeover.where;
    EXPECT_EQ(takeover.ending.pid, old);
    EXPECT_EQ(takeover.ending.killed, c.endedBy == SIGKILL);
    if (c.endedBy == SIGKILL) {
      EXPECT_GE(takeover.ending.waited, kStopWait);
    }
    EXPECT_EQ(endedBy(old), c.endedBy);
  }
  self_.startTicks = ULLONG_MAX;
  const pid_t running = start({"renamed", false, true, "", 0});
  const pid_t marker = start({"someone-else", false, false, "", 0, true});
  Takeover takeover;
  std::string error;
  SectionLock lock;
  ASSERT_TRUE(take(&lock, &takeover, &error)) << error;
  EXPECT_EQ(takeover.pid, running);
  EXPECT_EQ(takeover.ending.pid, 0);
  EXPECT_EQ(endedBy(running), SIGTERM);
  EXPECT_EQ(endedBy(marker, false), 0);
}

// Without the lock held, a driver of the section by its command line (a
// build before the lock): the PID file's, or the one serving the socket
// from the background, where it made its listener.
TEST_F(NutInstance, EndsAnOlderDriverOfTheSectionByItsCommandLine) {
  const pid_t listed = startDriver("dcups");
  writePidFile(std::to_string(listed) + "\n");
  Takeover takeover;
  std::string error;
  {
    SectionLock lock;
    ASSERT_TRUE(take(&lock, &takeover, &error)) << error;
  }
  EXPECT_EQ(takeover.pid, listed);
  EXPECT_EQ(takeover.where, "PID file " + files_.pid);
  EXPECT_EQ(endedBy(listed), SIGTERM);

  const pid_t serving = startDriver("dcups", files_.socket);
  (void)unlink(files_.pid.c_str());
  SectionLock lock;
  ASSERT_TRUE(take(&lock, &takeover, &error)) << error;
  EXPECT_EQ(takeover.pid, serving);
  EXPECT_EQ(takeover.where, "serving " + files_.socket);
  EXPECT_EQ(endedBy(serving), SIGTERM);
}

// What the PID file names and is no older driver of this section and user
// is left alone, said, and the start goes on; what is no PID file at all
// (a FIFO: it held the start forever) is ignored without waiting.
TEST_F(NutInstance, LeavesAloneWhatIsNoOlderDriver) {
  const pid_t other = start({"someone-else", false, false, "", 0});
  const pid_t otherSection = startDriver("b");
  const pid_t died = start({});
  (void)kill(died, SIGKILL);
  (void)waitpid(died, nullptr, 0);
  std::vector<pid_t> alive = {other, otherSection};
  struct Case {
    std::string text;  // the PID file's
    std::string note;  // what the start says, "" nothing
  };
  const std::string leftAlone = ", no older driver of [dcups]: left alone";
  std::vector<Case> cases = {
      {std::to_string(other), "the PID file " + files_.pid + " names " + who(other) + leftAlone},
      {std::to_string(otherSection),
       "the PID file " + files_.pid + " names " + who(otherSection) + leftAlone},
      {std::to_string(died), ""},      // a driver long gone
      {std::to_string(getpid()), ""},  // this very process
      {"", "the PID file " + files_.pid + " is ignored: it holds no process id"},
      {"not a number", "the PID file " + files_.pid + " is ignored: it holds no process id"},
      {"1", "the PID file " + files_.pid + " is ignored: it holds no process id"},
      {std::string(64, '7'), "the PID file " + files_.pid + " is ignored: larger than 32 bytes"},
  };
  if (geteuid() == 0) {  // a driver by its command line, but another user's
    const pid_t stranger = startDriver("dcups", "", 65534);
    alive.push_back(stranger);
    cases.push_back({std::to_string(stranger),
                     "the PID file " + files_.pid + " names " + who(stranger) + leftAlone});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writePidFile(c.text);
    Takeover takeover;
    std::string error;
    SectionLock lock;
    EXPECT_TRUE(take(&lock, &takeover, &error)) << error;
    EXPECT_EQ(takeover.pid, 0);
    EXPECT_EQ(takeover.notes,
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
  }
  (void)unlink(files_.pid.c_str());
  ASSERT_EQ(mkfifo(files_.pid.c_str(), 0600), 0);
  Takeover takeover;
  std::string error;
  SectionLock lock;
  EXPECT_TRUE(take(&lock, &takeover, &error)) << error;
  EXPECT_EQ(takeover.notes,
            std::vector<std::string>{"the PID file " + files_.pid +
                                     " is ignored: it is a FIFO, not a regular file"});
  for (const pid_t pid : alive) EXPECT_EQ(endedBy(pid, false), 0) << pid;
}

// The lock's holder is left alone, and the start given up, when it may not
// be ended: a newer driver, or a process of another user.
TEST_F(NutInstance, GivesUpALockItMayNotTake) {
  const pid_t newer = start({nullptr, false, true, "", 0});
  self_.startTicks = 0;
  Takeover takeover;
  std::string error;
  SectionLock lock;
  EXPECT_FALSE(take(&lock, &takeover, &error));
  EXPECT_EQ(error, "a newer driver of [dcups] (" + who(newer) + ") locks " + files_.lock +
                       ": leaving the section to it");
  EXPECT_EQ(endedBy(newer, false), 0);
  if (geteuid() != 0) return;
  (void)kill(newer, SIGKILL);
  (void)waitpid(newer, nullptr, 0);
  self_.startTicks = ULLONG_MAX;
  const pid_t stranger = start({nullptr, false, true, "", 65534});
  EXPECT_FALSE(take(&lock, &takeover, &error));
  EXPECT_EQ(error, files_.lock + " is locked by " + who(stranger) +
                       ", no driver of [dcups] to end: not starting");
  EXPECT_EQ(endedBy(stranger, false), 0);
}

TEST_F(NutInstance, AnotherProgramOnTheSocketIsRefusedAndLeftRunning) {
  const pid_t other = start({"someone-else", false, false, files_.socket, 0});
  Takeover takeover;
  std::string error;
  SectionLock lock;
  EXPECT_FALSE(take(&lock, &takeover, &error));
  EXPECT_EQ(error, "another program (" + who(other) + ") serves " + files_.socket);
  EXPECT_EQ(endedBy(other, false), 0);
}

}  // namespace
}  // namespace hbxtq_nut
