#include "exec_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace hbxtq_monitor {

namespace {

// Until kKillAfter has passed, whether nothing is left of the groups.
bool waitGroupsGone(const std::function<bool()>& gone) {
  const auto end = std::chrono::steady_clock::now() + ExecRunner::kKillAfter;
  while (!gone()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    usleep(20000);
  }
  return true;
}

}  // namespace

ExecRunner::ExecRunner(std::string command, std::string dir)
    : command_(std::move(command)), dir_(std::move(dir)) {
  // What a command leaves behind when its shell exits comes to the monitor
  // rather than to init: the monitor reaps it, and a group's number cannot
  // pass to another program while something of the group is left unreaped.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
    std::fprintf(stderr, "hbxtq-monitor: --exec: cannot keep the commands' children: %s\n",
                 std::strerror(errno));
  thread_ = std::thread([this] { run(); });
}

ExecRunner::~ExecRunner() {
  size_t left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    left = queue_.size() + dropped_;
    queue_.clear();
  }
  changed_.notify_all();
  if (left > 0)
    std::fprintf(stderr, "hbxtq-monitor: --exec: %zu %s not passed on (the monitor stopped)\n",
                 left, left == 1 ? "event was" : "events were");
  thread_.join();
  endGroups();
}

void ExecRunner::reapGroups() {
  std::vector<pid_t> kept;
  for (const pid_t group : groups_) {
    int status = 0;
    pid_t got;
    while ((got = waitpid(-group, &status, WNOHANG)) > 0) {
    }
    // 0: something of the group still runs; ECHILD: nothing is left.
    if (got == 0 || (got < 0 && errno == EINTR)) kept.push_back(group);
  }
  groups_.swap(kept);
}

void ExecRunner::endGroups() {
  reapGroups();
  if (groups_.empty()) return;
  std::fprintf(stderr,
               "hbxtq-monitor: --exec: the process groups of %zu %s left running: SIGTERM to "
               "their process groups\n",
               groups_.size(), groups_.size() == 1 ? "command were" : "commands were");
  for (const pid_t group : groups_) (void)kill(-group, SIGTERM);
  if (waitGroupsGone([this] {
        reapGroups();
        return groups_.empty();
      }))
    return;
  std::fprintf(stderr,
               "hbxtq-monitor: --exec: %zu process %s ignored SIGTERM for %lld s: SIGKILL to %s\n",
               groups_.size(), groups_.size() == 1 ? "group" : "groups",
               static_cast<long long>(kKillAfter.count()), groups_.size() == 1 ? "it" : "them");
  for (const pid_t group : groups_) (void)kill(-group, SIGKILL);
  // SIGKILL cannot be ignored: they go at once (what is left passes to init at exit).
  (void)waitGroupsGone([this] {
    reapGroups();
    return groups_.empty();
  });
}

std::vector<std::string> ExecRunner::environmentFor(const Event& e) {
  std::vector<std::string> env = {
      std::string("HBXTQ_EVENT_KIND=") + kindName(e.kind),
      "HBXTQ_EVENT_TEXT=" + e.text,
      "HBXTQ_EVENT_TIME=" + rfc3339(e.time),
      "HBXTQ_EVENT_PORT=" + e.port,
  };
  if (e.kind == Kind::kEmergency) env.push_back("HBXTQ_EVENT_CODE=" + std::to_string(e.code));
  if (e.kind == Kind::kConnection) env.push_back("HBXTQ_EVENT_STATE=" + e.state);
  if (e.simulated) env.push_back("HBXTQ_EVENT_SIMULATED=1");
  return env;
}

void ExecRunner::emit(const Event& e) {
  if (e.kind != Kind::kEmergency && e.kind != Kind::kConnection) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // When the queue is full the oldest event gives way, so the newest is queued in any case.
    if (queue_.size() >= kMaxQueued) {
      queue_.pop_front();
      ++dropped_;
    }
    queue_.push_back(environmentFor(e));
  }
  // run() and waitIdle() wait on the same condition variable; waking just one could wake the wrong
  // one.
  changed_.notify_all();
}

bool ExecRunner::waitIdle(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  // run() takes a job off the queue before running it, so an empty queue alone does not mean idle.
  // giveUp is called with mutex_ held and must not call back into this object.
  while (!(queue_.empty() && !busy_)) {
    if ((giveUp && giveUp()) || std::chrono::steady_clock::now() >= end) return false;
    // A signal sets a flag only: looked at between short waits.
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  return true;
}

void ExecRunner::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    const size_t dropped = dropped_;
    dropped_ = 0;
    busy_ = true;
    lock.unlock();
    if (dropped > 0)
      std::fprintf(stderr, "hbxtq-monitor: --exec is slow: %zu events were not passed on\n",
                   dropped);
    // Whatever the command left in its group is looked after from now on.
    const pid_t group = runOne(job);
    if (group > 0) groups_.push_back(group);
    reapGroups();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

pid_t ExecRunner::runOne(const Job& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "HBXTQ_EVENT_", 12) != 0) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);

  const char* argv[] = {"/bin/sh", "-c", command_.c_str(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that a command still running at exit can be
  // ended with whatever it started; and the default signal mask.
  (void)posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  (void)posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  (void)posix_spawnattr_setsigmask(&attr, &none);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  (void)posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  // Its output must not mix into the monitor's (a --json stream is read by
  // a program), and it has no business with the terminal's input.
  (void)posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  (void)posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char* const*>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "hbxtq-monitor: cannot run --exec command: %s\n", std::strerror(rc));
    return -1;
  }
  // Once the monitor stops, the command has a grace period; then its group
  // gets SIGTERM and, should it ignore that, SIGKILL: nothing the operator
  // runs keeps the monitor from ending.
  std::chrono::steady_clock::time_point stopSeen{};
  bool terminated = false;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return pid;
    bool stopping;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping = stop_;
    }
    const auto now = std::chrono::steady_clock::now();
    if (stopping && stopSeen == std::chrono::steady_clock::time_point{}) stopSeen = now;
    if (stopping && !terminated && now - stopSeen >= kGrace) {
      std::fprintf(stderr,
                   "hbxtq-monitor: --exec command still running %lld s after the monitor stopped: "
                   "SIGTERM to its process group\n",
                   static_cast<long long>(kGrace.count()));
      (void)kill(-pid, SIGTERM);
      terminated = true;
    }
    if (terminated && now - stopSeen >= kGrace + kKillAfter) {
      std::fprintf(stderr,
                   "hbxtq-monitor: --exec command ignored SIGTERM for %lld s: SIGKILL to its "
                   "process group\n",
                   static_cast<long long>(kKillAfter.count()));
      (void)kill(-pid, SIGKILL);
      (void)waitpid(pid, &status, 0);
      return pid;
    }
    usleep(20000);
  }
}

}  // namespace hbxtq_monitor
