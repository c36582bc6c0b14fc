// The monitor under a flood: a module that sends RATE lines a second, every
// one an event of the library's: half of them a new capacity or temperature
// (a document each), half emergencies (EMSD0 and EMSD6 in turn, which no
// queue may fold together). The monitor watches it with --json (to
// /dev/null) and --prom, for SECONDS. Every ten seconds the monitor's CPU
// share over those ten seconds and its resident memory: both should stay
// flat, whatever the rate.
//   bench_monitor [SECONDS] [RATE] [--monitor PATH]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bench_module.h"
#include "child_process.h"
#include "command_line.h"
#include "simulation.h"

namespace {

using Clock = std::chrono::steady_clock;
using hbxtq_bench::ChildProcess;

}  // namespace

int main(int argc, char** argv) {
  int seconds = 120;
  int rate = 2000;
  std::string monitor = HBXTQ_MONITOR_PROGRAM;
  hbxtq_bench::readCommandLine(argc, argv, {{"--monitor", &monitor}},
                               {{&seconds, 10}, {&rate, 10}});

  // The module answers the library's polling as the simulator does; the
  // flood comes on top, as unasked lines.
  auto sim = hbxtq_bench::startModule("bench_monitor");
  if (!sim) return 1;
  const std::string dir = sim->dir();
  const std::string log = dir + "/monitor.log";
  ChildProcess watcher({monitor, "./dev/ttyS0", "--json", "--prom", dir + "/hbxtq.prom"}, dir, log,
                       {}, "/dev/null");
  if (!sim->module().waitForCommand("B04", 1, std::chrono::seconds(30))) {
    std::fprintf(stderr, "bench_monitor: the monitor never polled a whole round (%s)\n",
                 log.c_str());
    return 1;
  }

  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread flood([&] {
    // Ten batches a second; each line differs from the one before.
    const int batch = std::max(1, rate / 10);
    auto next = Clock::now();
    for (long n = 0; !stop; next += std::chrono::milliseconds(100)) {
      for (int i = 0; i < batch; ++i, ++n) {
        char line[16];
        switch (n % 4) {
          case 0:
            std::snprintf(line, sizeof line, "B22:%04X", static_cast<unsigned>(40 + n % 40));
            break;
          case 2:
            std::snprintf(line, sizeof line, "B03:%04X", static_cast<unsigned>(2950 + n % 100));
            break;
          default:
            std::snprintf(line, sizeof line, "EMSD%c", n % 4 == 1 ? '0' : '6');
        }
        sim->module().sendLine(line);
      }
      sent += batch;
      std::this_thread::sleep_until(next);
    }
  });

  std::printf("monitor --json --prom under %d events a second (half of them emergencies), %d s:\n",
              rate, seconds);
  std::printf("  %6s %12s %10s %12s\n", "time", "lines sent", "CPU", "resident");
  ChildProcess::Usage before = watcher.now();
  long firstKiB = 0, lastKiB = 0, mostKiB = 0;
  double cpuTotal = 0;
  const auto start = Clock::now();
  for (int t = 10; t <= seconds; t += 10) {
    std::this_thread::sleep_until(start + std::chrono::seconds(t));
    const ChildProcess::Usage now = watcher.now();
    const double share =
        (now.cpuSeconds - before.cpuSeconds) / (now.lifeSeconds - before.lifeSeconds);
    cpuTotal += now.cpuSeconds - before.cpuSeconds;
    std::printf("  %5d s %12ld %8.1f %% %8ld KiB\n", t, sent.load(), 100 * share, now.residentKiB);
    std::fflush(stdout);
    if (firstKiB == 0) firstKiB = now.residentKiB;
    lastKiB = now.residentKiB;
    mostKiB = std::max(mostKiB, now.residentKiB);
    before = now;
  }
  stop = true;
  flood.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "  mean CPU %.1f %% of one core; resident %ld KiB after 10 s, %ld KiB at the end, "
      "%ld KiB at most; %.0f lines a second sent\n",
      100 * cpuTotal / (seconds - seconds % 10), firstKiB, lastKiB, mostKiB, sent / elapsed);
  (void)watcher.stop();
  // What the monitor said it had to drop, from its last word on it.
  std::ifstream said(log);
  std::string line, dropped = "none";
  while (std::getline(said, line)) {
    const size_t at = line.rfind('(');
    if (line.find("fell behind the library") != std::string::npos && at != std::string::npos)
      dropped = line.substr(at + 1, line.find(' ', at) - at - 1);
  }
  std::printf("  events the monitor dropped: %s\n", dropped.c_str());
  return 0;
}
