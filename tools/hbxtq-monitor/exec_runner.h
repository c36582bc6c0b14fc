// Runs the operator's command for each emergency and connection change, on
// a thread of its own and one at a time, so a slow command never holds up
// the monitor or the library's receive thread.
//
// The command is the operator's own text, run as `/bin/sh -c CMD`. The
// event reaches it only through the environment:
//   HBXTQ_EVENT_KIND   emergency | connection
//   HBXTQ_EVENT_TEXT   the emergency's or the change's text
//   HBXTQ_EVENT_TIME   RFC 3339, UTC, milliseconds
//   HBXTQ_EVENT_CODE   emergency code 0 to 6
//   HBXTQ_EVENT_STATE  connected | lost | back
//   HBXTQ_EVENT_PORT   the port
//   HBXTQ_EVENT_SIMULATED  1 when the module is the built-in simulator
// so nothing the module sends can become part of a shell command. Its
// standard output goes to the monitor's standard error, its input is empty.
#ifndef HBXTQ_MONITOR_EXEC_RUNNER_H
#define HBXTQ_MONITOR_EXEC_RUNNER_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sink.h"

namespace hbxtq_monitor {

class ExecRunner : public Sink {
 public:
  // The command runs in `dir` (the folder the monitor was started in).
  ExecRunner(std::string command, std::string dir);
  // Drops what has not started (standard error says how many events were
  // not passed on), gives the running command kGrace, then SIGTERM to its
  // process group and kKillAfter later SIGKILL (each said on standard
  // error), and joins the thread. Then what earlier commands left running
  // in their process groups (`sleep 45 &`) gets the same: SIGTERM, and
  // kKillAfter later SIGKILL.
  ~ExecRunner() override;
  ExecRunner(const ExecRunner&) = delete;
  ExecRunner& operator=(const ExecRunner&) = delete;

  void emit(const Event& event) override;
  // Waits until nothing is queued or running; false on timeout, or as soon
  // as `giveUp` says so (asked about ten times a second).
  bool waitIdle(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp = {});

  static constexpr std::chrono::seconds kGrace{5};
  static constexpr std::chrono::seconds kKillAfter{2};

  // The environment entries for an event.
  static std::vector<std::string> environmentFor(const Event& event);

 private:
  using Job = std::vector<std::string>;
  void run();
  // Runs the command to its end; its process group, or -1 when it could
  // not be started.
  pid_t runOne(const Job& env);
  // Reaps what has ended in the groups of commands that are done, and
  // forgets a group once nothing of it is left.
  void reapGroups();
  // At exit: SIGTERM to every group with something left, SIGKILL to those
  // still there kKillAfter later.
  void endGroups();

  // Events arrive at most a few per second; a command slower than that
  // for long loses the oldest waiting ones rather than growing without end.
  static constexpr size_t kMaxQueued = 64;

  const std::string command_;
  const std::string dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool busy_ = false;
  bool stop_ = false;
  size_t dropped_ = 0;
  // The process groups of the commands that have ended (each command's
  // group is its shell's PID): what they started in the background may
  // still run there. The runner's thread only, then the destructor.
  std::vector<pid_t> groups_;
  std::thread thread_;
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_EXEC_RUNNER_H
