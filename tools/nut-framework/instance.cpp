#include "instance.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace hbxtq_nut {

namespace {

using Clock = std::chrono::steady_clock;

// The kernel's short name of a process ("hbxtq"), "" when it is gone.
std::string commandName(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The state letter of a task's stat line, 0 when it cannot be read.
char taskState(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string stat;
  std::getline(in, stat);
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// Gone, or a zombie nobody has reaped yet (in a container the parent of a
// driver in the background may never reap it): either way it serves
// nothing. Every thread counts: a leader that is a zombie while its other
// threads are still on their way out keeps the port and the socket open.
bool gone(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool allDead = true;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const char state = taskState(tasks + "/" + entry->d_name + "/stat");
    // A task gone between the listing and the read is dead too.
    if (state != 0 && state != 'Z' && state != 'X') allDead = false;
  }
  (void)closedir(dir);
  return allDead;
}

bool waitGone(pid_t pid, std::chrono::seconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (!gone(pid)) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

pid_t pidFromFile(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  if (!(in >> pid) || pid <= 1) return 0;
  return static_cast<pid_t>(pid);
}

// The process that listens at `path`, 0 when nothing answers there.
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

}  // namespace

bool endOlderInstance(const std::string& pidPath, const std::string& socketPath,
                      OlderInstance* older, std::string* error) {
  *older = OlderInstance();
  const std::string self = commandName("self");
  pid_t pid = pidFromFile(pidPath);
  std::string where = "PID file " + pidPath;
  if (pid == getpid() || (pid != 0 && (gone(pid) || commandName(std::to_string(pid)) != self))) {
    pid = 0;  // left behind by a driver that died; the number is someone else's now, or nobody's
  }
  if (pid == 0) {
    pid = socketServer(socketPath);
    where = "serving " + socketPath;
    if (pid == getpid()) pid = 0;
    if (pid != 0 && commandName(std::to_string(pid)) != self) {
      *error = "another program (" + commandName(std::to_string(pid)) + ", PID " +
               std::to_string(pid) + ") serves " + socketPath;
      return false;
    }
  }
  if (pid == 0) return true;
  older->pid = pid;
  older->where = where;
  if (kill(pid, SIGTERM) != 0 && errno != ESRCH) {
    *error = "cannot end the older driver (PID " + std::to_string(pid) + ", " + where +
             "): " + std::strerror(errno);
    return false;
  }
  if (waitGone(pid, kStopWait)) return true;
  older->killed = true;
  if (kill(pid, SIGKILL) != 0 && errno != ESRCH) {
    *error =
        "cannot kill the older driver (PID " + std::to_string(pid) + "): " + std::strerror(errno);
    return false;
  }
  if (waitGone(pid, kKillWait)) return true;
  *error = "the older driver (PID " + std::to_string(pid) + ") does not go away";
  return false;
}

}  // namespace hbxtq_nut
