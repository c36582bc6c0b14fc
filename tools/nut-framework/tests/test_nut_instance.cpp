// A new driver of a section ends the old one and takes over, and leaves
// alone whatever is not an older driver of its section and user: the
// processes here are children of the test. The drivers are drivers by
// their command line (python3 started through a link called hbxtq, with
// `-a dcups`), holding the section's lock or not (a build before the lock);
// the others are other programs, some holding the lock (a maintenance job
// under `flock`). A driver told to stop marks its lock as ending (a record
// lock on its first byte) and is waited for.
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

#include <algorithm>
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
  // A driver of this section by its command line, `hbxtq -c ... -a SECTION`
  // (what it holds and ignores is set up before the exec); null: no driver.
  const char* driverOf = nullptr;
};

Child driverOf(const char* section, bool holdLock = false) {
  Child child;
  child.driverOf = section;
  child.holdLock = holdLock;
  return child;
}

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
    const std::string link = dir_ + "/hbxtq";
    if (child.driverOf != nullptr && access(link.c_str(), X_OK) != 0) {
      EXPECT_EQ(symlink("/usr/bin/python3", link.c_str()), 0);
    }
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
      if (child.driverOf != nullptr) execDriver(child, ready[1]);
      (void)!write(ready[1], "x", 1);
      if (child.endsAfterMs >= 0) {
        usleep(child.endsAfterMs * 1000);  // its teardown
        _exit(0);
      }
      for (;;) pause();
    }
    return started(pid, ready);
  }
  // In the child: becomes a driver by its command line, which says it is
  // ready once it runs (its command line is the driver's by then). The
  // lock, its mark, the listener and an ignored SIGTERM stay across exec.
  [[noreturn]] void execDriver(const Child& child, int ready) {
    const char* code =
        "import os, signal, time\n"
        "os.write(int(os.environ['READY']), b'x')\n"
        "if int(os.environ['ENDS_AFTER_MS']) >= 0:\n"
        "    time.sleep(int(os.environ['ENDS_AFTER_MS']) / 1000)\n"
        "    os._exit(0)\n"
        "while True: signal.pause()\n";
    (void)setenv("READY", std::to_string(ready).c_str(), 1);
    (void)setenv("ENDS_AFTER_MS", std::to_string(child.endsAfterMs).c_str(), 1);
    const std::string link = dir_ + "/hbxtq";
    execl(link.c_str(), "hbxtq", "-c", code, "-a", child.driverOf, nullptr);
    _exit(127);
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
  // Ends a child the test is done with, and forgets it: its number may be
  // another process's once it is reaped.
  void end(pid_t pid) {
    (void)kill(pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
    children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
  }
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

// The lock's holder, a driver of the section, is ended whatever its PID
// file says; one deaf to SIGTERM is killed.
TEST_F(NutInstance, EndsTheDriverThatHoldsTheLock) {
  for (const bool deaf : {false, true}) {
    Child holder = driverOf("dcups", true);
    holder.ignoreTerm = deaf;
    const pid_t old = start(holder);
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
    Child ending = driverOf("dcups", true);
    ending.markEnding = true;
    ending.endsAfterMs = c.endsAfterMs;
    const pid_t old = start(ending);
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
  const pid_t running = start(driverOf("dcups", true));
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
  const pid_t listed = start(driverOf("dcups"));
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

  Child serves = driverOf("dcups");
  serves.listenAt = files_.socket;
  const pid_t serving = start(serves);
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
  const pid_t otherSection = start(driverOf("b"));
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
    Child strangers = driverOf("dcups");
    strangers.user = 65534;
    const pid_t stranger = start(strangers);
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

// The lock's holder is ended only when it is an older driver of the
// section and user by its command line. Anything else holding it is named,
// left alone (not signalled, not waited for though it marked the lock
// ending) and the start given up: a maintenance job of the driver's user
// under `flock` got SIGTERM.
TEST_F(NutInstance, TakesTheLockFromAnOlderDriverOfTheSectionOnly) {
  enum class Outcome { kTakenOver, kNoDriver, kNewer };
  struct Case {
    const char* what;
    Child holder;
    Outcome outcome;
    bool newer = false;  // the holder started after this driver
  };
  Child flock;  // `flock LOCK sleep 60`: the test's own program, named flock
  flock.name = "flock";
  flock.holdLock = true;
  Child flockEnding = flock;
  flockEnding.markEnding = true;
  Child namedLikeIt = flock;
  namedLikeIt.name = "hbxtq";
  Child stranger = driverOf("dcups", true);
  stranger.user = 65534;
  std::vector<Case> cases = {
      {"a driver of the section", driverOf("dcups", true), Outcome::kTakenOver},
      {"a newer driver of the section", driverOf("dcups", true), Outcome::kNewer, true},
      {"a maintenance job", flock, Outcome::kNoDriver},
      {"a maintenance job that marked the lock", flockEnding, Outcome::kNoDriver},
      {"a process called hbxtq", namedLikeIt, Outcome::kNoDriver},
      {"the driver of section b", driverOf("b", true), Outcome::kNoDriver},
  };
  if (geteuid() == 0) cases.push_back({"a driver of another user", stranger, Outcome::kNoDriver});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t holder = start(c.holder);
    const std::string named = who(holder);
    self_.startTicks = c.newer ? 0 : ULLONG_MAX;
    Takeover takeover;
    std::string error;
    SectionLock lock;
    const bool taken = take(&lock, &takeover, &error);
    EXPECT_EQ(taken, c.outcome == Outcome::kTakenOver) << error;
    EXPECT_EQ(lock.locked(), taken);
    if (c.outcome == Outcome::kTakenOver) {
      EXPECT_EQ(takeover.pid, holder);
      EXPECT_EQ(endedBy(holder), SIGTERM);
      continue;
    }
    EXPECT_EQ(error, c.outcome == Outcome::kNewer
                         ? "a newer driver of [dcups] (" + named + ") locks " + files_.lock +
                               ": leaving the section to it"
                         : files_.lock + " is locked by " + named +
                               ", no driver of [dcups] to end: not starting");
    EXPECT_EQ(takeover.pid, 0);
    EXPECT_EQ(takeover.ending.pid, 0);
    EXPECT_EQ(endedBy(holder, false), 0) << "signalled";
    end(holder);
  }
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
