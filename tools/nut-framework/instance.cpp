#include "instance.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "pid_file.h"
#include "process_facts.h"

namespace hbxtq_nut {

namespace {

using Clock = std::chrono::steady_clock;

bool waitGone(pid_t pid, std::chrono::seconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (!gone(pid)) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The process that listens at `path`, 0 when nothing answers there. (It
// made the socket's listener: a driver listens after it went to the
// background, so this is the driver itself.)
pid_t socketServer(const std::string& path) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return 0;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  pid_t pid = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ucred peer;
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) pid = peer.pid;
  }
  (void)close(fd);
  return pid;
}

bool runByItsUser(const ProcessFacts& facts, const SectionDriver& self) {
  for (const uid_t user : self.users) {
    if (facts.user == user) return true;
  }
  return false;
}

// `-a SECTION` or `-aSECTION`, as upsdrvctl starts a driver.
bool drivesTheSection(const ProcessFacts& facts, const SectionDriver& self) {
  if (facts.name != self.program) return false;
  for (size_t i = 1; i < facts.argv.size(); ++i) {
    if (facts.argv[i] == "-a" + self.section) return true;
    if (facts.argv[i] == "-a" && i + 1 < facts.argv.size() && facts.argv[i + 1] == self.section)
      return true;
  }
  return false;
}

// What this start may end: a driver of the section run by its user. The
// lock alone proves nothing either: whoever runs as the driver's user can
// hold it (a maintenance job, `flock hbxtq-dcups.lock sleep 60`).
bool isDriverOfTheSection(const ProcessFacts& facts, const SectionDriver& self) {
  return runByItsUser(facts, self) && drivesTheSection(facts, self);
}

bool olderThan(const ProcessFacts& facts, const SectionDriver& self) {
  return facts.startTicks < self.startTicks;
}

// Gone within kStopWait, or SIGKILL and gone within kKillWait.
bool goneOrKilled(pid_t pid, bool* killed, std::string* error) {
  *killed = false;
  if (waitGone(pid, kStopWait)) return true;
  *killed = true;
  if (kill(pid, SIGKILL) != 0 && errno != ESRCH) {
    *error =
        "cannot kill the older driver (PID " + std::to_string(pid) + "): " + std::strerror(errno);
    return false;
  }
  if (waitGone(pid, kKillWait)) return true;
  *error = "the older driver (PID " + std::to_string(pid) + ") does not go away";
  return false;
}

// SIGTERM, SIGKILL after kStopWait, gone within kKillWait.
bool end(pid_t pid, const std::string& where, Takeover* takeover, std::string* error) {
  takeover->pid = pid;
  takeover->where = where;
  if (kill(pid, SIGTERM) != 0 && errno != ESRCH) {
    *error = "cannot end the older driver (PID " + std::to_string(pid) + ", " + where +
             "): " + std::strerror(errno);
    return false;
  }
  return goneOrKilled(pid, &takeover->killed, error);
}

// Already told to stop: another SIGTERM would tell it nothing new.
bool awaitEnding(pid_t pid, Takeover* takeover, std::string* error) {
  const Clock::time_point since = Clock::now();
  takeover->ending.pid = pid;
  const bool gone = goneOrKilled(pid, &takeover->ending.killed, error);
  takeover->ending.waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
  return gone;
}

std::string who(pid_t pid, const ProcessFacts& facts) {
  return "PID " + std::to_string(pid) + " (" + describe(facts) + ")";
}

// The lock, ending the older drivers of the section that hold it.
bool lockTheSection(const SectionFiles& files, const SectionDriver& self, SectionLock* lock,
                    Takeover* takeover, std::string* error) {
  const std::string section = "[" + self.section + "]";
  Clock::time_point unseenSince{};
  for (int ended = 0;;) {
    const SectionLock::Result result = lock->tryLock(files.lock, error);
    if (result == SectionLock::Result::kFailed) return false;
    if (result == SectionLock::Result::kLocked) return true;
    const pid_t holder = lock->holder();
    if (holder == getpid()) {
      *error = files.lock + " is locked by this process already";
      return false;
    }
    ProcessFacts facts;
    if (holder <= 0 || !readProcess(std::to_string(holder), &facts)) {
      // It let go, or is on its way out, since the look.
      const Clock::time_point now = Clock::now();
      if (unseenSince == Clock::time_point{}) unseenSince = now;
      if (now - unseenSince >= kHolderWait) {
        *error = files.lock + " is locked by no process to be seen in /proc/locks: not starting";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    unseenSince = Clock::time_point{};
    // Before the ending mark: what is no driver is neither waited for nor killed.
    if (!isDriverOfTheSection(facts, self)) {
      *error = files.lock + " is locked by " + who(holder, facts) + ", no driver of " + section +
               " to end: not starting";
      return false;
    }
    if (lock->endingHolder() == holder) {
      // Of any age: it leaves the section to nobody.
      if (++ended > kMaxTakeovers) break;
      if (!awaitEnding(holder, takeover, error)) return false;
      continue;
    }
    if (!olderThan(facts, self)) {
      *error = "a newer driver of " + section + " (" + who(holder, facts) + ") locks " +
               files.lock + ": leaving the section to it";
      return false;
    }
    if (++ended > kMaxTakeovers) break;
    if (!end(holder, "holding " + files.lock, takeover, error)) return false;
  }
  *error = "ended " + std::to_string(kMaxTakeovers) + " drivers of " + section +
           " and still another locks " + files.lock + ": not starting";
  return false;
}

}  // namespace

bool takeSection(const SectionFiles& files, const SectionDriver& self, SectionLock* lock,
                 Takeover* takeover, std::string* error) {
  *takeover = Takeover();
  if (!lockTheSection(files, self, lock, takeover, error)) return false;
  // Under the lock, a driver of the section that holds none.
  const std::string section = "[" + self.section + "]";
  auto isOlderDriver = [&](const ProcessFacts& facts) {
    return isDriverOfTheSection(facts, self) && olderThan(facts, self);
  };
  std::string why;
  const pid_t listed = readPidFile(files.pid, &why);
  ProcessFacts facts;
  if (!why.empty()) {
    takeover->notes.push_back("the PID file " + files.pid + " is ignored: " + why);
  } else if (listed != 0 && listed != getpid() && readProcess(std::to_string(listed), &facts)) {
    // (A number of a driver gone is someone else's now, or nobody's.)
    if (!isOlderDriver(facts)) {
      takeover->notes.push_back("the PID file " + files.pid + " names " + who(listed, facts) +
                                ", no older driver of " + section + ": left alone");
    } else if (!end(listed, "PID file " + files.pid, takeover, error)) {
      return false;
    }
  }
  const pid_t server = socketServer(files.socket);
  if (server == 0 || server == getpid()) return true;
  if (!readProcess(std::to_string(server), &facts)) {
    *error = "another program serves " + files.socket + " (its PID " + std::to_string(server) +
             " is gone: it went to the background after listening)";
    return false;
  }
  if (!isOlderDriver(facts)) {
    *error = "another program (" + who(server, facts) + ") serves " + files.socket;
    return false;
  }
  return end(server, "serving " + files.socket, takeover, error);
}

}  // namespace hbxtq_nut
