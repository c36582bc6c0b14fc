/*
 * Starts a program with fork and execv, sends its output to log files, and measures it in two
 * ways. While the child runs, now() and threads() read text files under /proc; stop() ends it and
 * takes the totals that wait4 returns when the child is reaped. The methods share pid_, where a
 * value of 0 or less means there is nothing to stop, and started_, set before the fork so that
 * lifetimes include starting up.
 */
#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace hbxtq_bench {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& dir,
                           const std::string& log, const std::vector<std::string>& env,
                           const std::string& out)
    : log_(log) {
  pid_ = fork();
  if (pid_ < 0) {
    std::perror("bench: fork");
    std::exit(1);
  }
  if (pid_ == 0) {
    // Opened before chdir, so relative log and output paths count from the benchmark's directory,
    // while a relative program path counts from `dir`.
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int output = out.empty() ? err : open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err < 0 || output < 0 || dup2(output, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    // putenv keeps the pointer instead of copying, so the strings must live until execv; the
    // child's copy of `env` does.
    for (const std::string& assignment : env) putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Standard error is already the log here, so this message lands there. _exit then skips the
    // exit handlers and stdio buffers inherited from the benchmark.
    std::fprintf(stderr, "bench: cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) (void)stop();
}

ChildProcess::Usage ChildProcess::stop() {
  Usage u;
  if (pid_ <= 0) return u;
  (void)kill(pid_, SIGTERM);
  int status = 0;
  rusage r{};
  // Blocks until the child has ended, however long it takes over SIGTERM. If the wait fails, the
  // kernel's figures stay 0.
  if (wait4(pid_, &status, 0, &r) == pid_) {
    u.cpuSeconds =
        r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    u.wakeUps = r.ru_nvcsw + r.ru_nivcsw;
    u.residentKiB = r.ru_maxrss;
  }
  u.lifeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // Makes a second stop(), or the destructor after it, do nothing.
  pid_ = -1;
  return u;
}

bool ChildProcess::waitForLog(const std::string& text, std::chrono::seconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    // Reads the whole log afresh each round, so text written in several pieces is still found.
    std::ifstream in(log_);
    std::ostringstream all;
    all << in.rdbuf();
    if (all.str().find(text) != std::string::npos) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

namespace {

// "name:   value" lines of a status file.
long statusField(const std::string& path, const char* name) {
  std::ifstream in(path);
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(in, line)) {
    // The colon must follow at once, so a longer name with the same beginning does not match. From
    // "VmRSS:   1234 kB" atol skips the blanks and returns 1234.
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
      return std::atol(line.c_str() + length + 1);
  }
  return 0;
}

}  // namespace

ChildProcess::Usage ChildProcess::now() const {
  Usage u;
  const std::string proc = "/proc/" + std::to_string(pid_);
  std::ifstream stat(proc + "/stat");
  std::string text;
  std::getline(stat, text);
  // Fields after the command's closing parenthesis: state is field 3,
  // utime 14 and stime 15.
  const size_t close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
      if (number >= 14) ticks += std::atof(field.c_str());
    }
    // With 100 ticks a second, utime 250 and stime 50 give 3.0 s.
    u.cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  u.residentKiB = statusField(proc + "/status", "VmRSS");
  u.lifeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  return u;
}

std::map<long, ChildProcess::ThreadCount> ChildProcess::threads() const {
  std::map<long, ThreadCount> out;
  const std::string task = "/proc/" + std::to_string(pid_) + "/task";
  DIR* dir = opendir(task.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = task + "/" + entry->d_name;
    ThreadCount c;
    // A thread that ends during the listing has no files left to read, so its counts stay 0.
    c.wakeUps = statusField(path + "/status", "voluntary_ctxt_switches") +
                statusField(path + "/status", "nonvoluntary_ctxt_switches");
    std::ifstream(path + "/schedstat") >> c.cpuNs;
    std::getline(std::ifstream(path + "/comm"), c.name);
    out[std::atol(entry->d_name)] = c;
  }
  (void)closedir(dir);
  return out;
}

}  // namespace hbxtq_bench
