// A program the benchmarks run beside themselves (the simulator, the NUT
// driver, the monitor), and what it costs as the kernel counts it.
#ifndef HBXTQ_BENCH_CHILD_PROCESS_H
#define HBXTQ_BENCH_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace hbxtq_bench {

class ChildProcess {
 public:
  // Runs `argv` in `dir` with `env` added to the environment; its standard
  // error goes to `log` (appended), and so does its standard output unless
  // `out` names another file. Exits the benchmark with a message if it
  // cannot start.
  ChildProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& log,
               const std::vector<std::string>& env = {}, const std::string& out = "");
  // stop() unless done.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until its log holds `text`; false after `timeout` or once it exited.
  bool waitForLog(const std::string& text, std::chrono::seconds timeout) const;

  // What the kernel counted for a process and all its threads.
  struct Usage {
    double cpuSeconds = 0;   // user and system time
    long wakeUps = 0;        // context switches: each time one of its threads ran again
    long residentKiB = 0;    // resident memory (now, or the most it had once stopped)
    double lifeSeconds = 0;  // wall time since it was started
  };
  // SIGTERM, waits for it and returns what it used in its whole life (the
  // kernel's exact figures, not the ticks of /proc).
  Usage stop();
  // While it runs: CPU time in ticks of /proc (good for a busy process) and
  // resident memory now.
  Usage now() const;

  // One thread as the kernel counts it now.
  struct ThreadCount {
    std::string name;     // its comm, as pthread_setname_np gave it
    long wakeUps = 0;     // voluntary and involuntary context switches, exact
    long long cpuNs = 0;  // time on a CPU (schedstat), nanoseconds
  };
  // Every thread of the process, by id (the main thread's is pid()).
  std::map<long, ThreadCount> threads() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace hbxtq_bench

#endif  // HBXTQ_BENCH_CHILD_PROCESS_H
