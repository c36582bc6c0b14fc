// What an idle module costs the monitor that watches it: a simulated module
// (scenario normal: nothing happens but the host's polling and the model's
// slow drift) and hbxtq-monitor on it, once with the human view (the
// default) and once with --json and --prom FILE, both to /dev/null. After
// the monitor's first full round, for SECONDS, each thread's wake-ups
// (context switches, which /proc counts exactly) and time on a CPU (its
// schedstat, in nanoseconds). The library's receive thread runs a pass
// every 200 ms, five wake-ups a second: the floor of any host; what the
// monitor's own thread adds is the figure to watch.
//   bench_monitor_idle [SECONDS] [--monitor PATH]
// (--monitor runs another build, to compare.)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_module.h"
#include "child_process.h"
#include "command_line.h"
#include "simulation.h"

namespace {

using hbxtq_bench::ChildProcess;

using ThreadCount = ChildProcess::ThreadCount;

// One monitor on a fresh idle module; prints its rows. False if it could
// not be measured.
bool measure(const std::string& monitor, const char* view, std::vector<std::string> extra,
             int seconds) {
  auto sim = hbxtq_bench::startModule("bench_monitor_idle", "normal");
  if (!sim) return false;
  const std::string dir = sim->dir();
  std::vector<std::string> argv = {monitor, "./dev/ttyS0"};
  for (std::string& arg : extra) {
    const size_t at = arg.find("DIR");
    if (at != std::string::npos) arg.replace(at, 3, dir);
    argv.push_back(arg);
  }
  const std::string log = dir + "/monitor.log";
  ChildProcess watcher(argv, dir, log, {}, "/dev/null");
  // A whole round polled, then a few seconds for the start-up to settle.
  if (!sim->module().waitForCommand("B04", 1, std::chrono::seconds(30))) {
    std::fprintf(stderr, "bench_monitor_idle: the monitor never polled a whole round (%s)\n",
                 log.c_str());
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto before = watcher.threads();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = watcher.threads();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ThreadCount mainThread, others, all;
  size_t otherThreads = 0;
  for (const auto& [tid, end] : after) {
    const auto was = before.find(tid);
    if (was == before.end()) continue;  // a thread that came meanwhile (an --exec child's helper)
    const ThreadCount d{end.name, end.wakeUps - was->second.wakeUps, end.cpuNs - was->second.cpuNs};
    ThreadCount& into = tid == watcher.pid() ? mainThread : others;
    if (tid != watcher.pid()) ++otherThreads;
    into.wakeUps += d.wakeUps;
    into.cpuNs += d.cpuNs;
    all.wakeUps += d.wakeUps;
    all.cpuNs += d.cpuNs;
  }
  auto row = [&](const char* what, const ThreadCount& c) {
    std::printf("  %-22s %-32s %8.2f %12.3f ms\n", view, what, c.wakeUps / elapsed,
                c.cpuNs / 1e6 / elapsed);
    view = "";
  };
  row("main thread", mainThread);
  const std::string rest = otherThreads == 1 ? "the library's receive thread"
                                             : std::to_string(otherThreads) + " other threads";
  row(rest.c_str(), others);
  row("the whole monitor", all);
  (void)watcher.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  std::string monitor = HBXTQ_MONITOR_PROGRAM;
  hbxtq_bench::readCommandLine(argc, argv, {{"--monitor", &monitor}}, {{&seconds, 5}});
  std::printf("an idle module (scenario normal) watched by %s, %d s after its first round:\n",
              monitor.c_str(), seconds);
  std::printf("  %-22s %-32s %8s %15s\n", "monitor", "thread", "wake-ups", "CPU");
  std::printf("  %-22s %-32s %8s %15s\n", "", "", "a second", "a second");
  if (!measure(monitor, "human view (default)", {}, seconds)) return 1;
  if (!measure(monitor, "--json --prom FILE", {"--json", "--prom", "DIR/hbxtq.prom"}, seconds))
    return 1;
  return 0;
}
