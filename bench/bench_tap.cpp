// What `hbxtq-sim --tap` adds to an emergency's way, against the same host on
// the module's own port. The module answers every query of the library's
// schedule on a pseudo-terminal (the module's port); the tap runs as the
// program, writing its trace, between that port and the host's link.
//   1. The line: from the module's write of "EMSD0\r" until the host's port
//      holds all of it (a reader waiting in poll): the relay's own delay.
//   2. The library: until the host's onEvent sees "DC-IN is Losted", as
//      bench_emergency measures it; the 200 ms pass is most of it, so the
//      two medians differ by the relay's share and the pass's scatter.
//   bench_tap [COUNT] [--sim PATH]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HBXTQ.h"
#include "child_process.h"
#include "command_line.h"
#include "emergency_timing.h"

using namespace hbxtq_bench;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_tap: %s\n", what.c_str());
  std::exit(1);
}

double msSince(Clock::time_point then) {
  return std::chrono::duration<double, std::milli>(Clock::now() - then).count();
}

// Raw reads of the host's port: from the write until the whole line is there.
std::vector<double> lineLatencies(Module& module, const char* port, int count) {
  const int fd = open(port, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t;
  if (fd == -1 || tcgetattr(fd, &t) != 0) fail(std::string("cannot open ") + port);
  cfmakeraw(&t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) fail("tcsetattr");
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(5, 20);
  std::vector<double> latencies;
  char buffer[64];
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    const Clock::time_point sent = Clock::now();
    if (!module.send("EMSD0\r")) fail("the module cannot write");
    std::string got;
    while (got.find("EMSD0\r") == std::string::npos) {
      pollfd ready = {fd, POLLIN, 0};
      if (poll(&ready, 1, 2000) != 1) fail("the line never arrived");
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    latencies.push_back(msSince(sent));
  }
  (void)close(fd);
  return latencies;
}

// The library as a host links it, on `port`.
std::vector<double> libraryLatencies(Module& module, const char* port, int count) {
  TimingHost host;
  DOdaCommon::atHBXTQ* device = nullptr;
  DOdaUPSGetDevice(&device, port, &host);
  if (!device->getSerialStatus()) fail(std::string("the library cannot open ") + port);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(50, 350);
  std::vector<double> latencies;
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    host.expect();
    const Clock::time_point sent = Clock::now();
    Clock::time_point seen;
    if (!module.send("EMSD0\r") || !host.wait(&seen)) fail("an emergency never arrived");
    latencies.push_back(std::chrono::duration<double, std::milli>(seen - sent).count());
  }
  DOdaUPSDelDevice();
  return latencies;
}

struct Figures {
  double median, p90, p99, max;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {percentile(samples, 50), percentile(samples, 90), percentile(samples, 99),
          samples.back()};
}

void show(const char* what, const Figures& f, const char* unit, int decimals) {
  std::printf("  %-26s median %.*f %s  p90 %.*f %s  p99 %.*f %s  max %.*f %s\n", what, decimals,
              f.median, unit, decimals, f.p90, unit, decimals, f.p99, unit, decimals, f.max, unit);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 100;
  std::string sim = HBXTQ_SIM_PROGRAM;
  readCommandLine(argc, argv, {{"--sim", &sim}}, {{&count, 1}});
  Module module;  // the working folder is the module's now: ./dev/ttyS0
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) fail("getcwd");
  const std::string moduleDir = here;
  const std::string hostDir = moduleDir + "/host";

  const Figures lineOwn = figures(lineLatencies(module, module.portName(), count * 10));
  const Figures libraryOwn = figures(libraryLatencies(module, module.portName(), count));
  Figures lineTap, libraryTap;
  ChildProcess::Usage tapUsage;
  {
    ChildProcess tap(
        {sim, "--tap", "./dev/ttyS0", "--dir", hostDir, "--trace", moduleDir + "/tap.trace"},
        moduleDir, moduleDir + "/tap.log");
    if (!tap.waitForLog("port:", std::chrono::seconds(10))) fail("the tap did not start");
    if (chdir(hostDir.c_str()) != 0) fail("chdir " + hostDir);
    lineTap = figures(lineLatencies(module, "./dev/ttyS0", count * 10));
    libraryTap = figures(libraryLatencies(module, "./dev/ttyS0", count));
    if (chdir(moduleDir.c_str()) != 0) fail("chdir " + moduleDir);
    tapUsage = tap.stop();
  }
  std::printf(
      "emergency EMSD0, module write -> host, on the module's own port and through the tap\n");
  std::printf("the line, until the host's port holds it (%d lines each):\n", count * 10);
  show("own port:", lineOwn, "ms", 3);
  show("through the tap:", lineTap, "ms", 3);
  std::printf("the library, until onEvent (%d emergencies each):\n", count);
  show("own port:", libraryOwn, "ms", 1);
  show("through the tap:", libraryTap, "ms", 1);
  std::printf(
      "the relay adds: %.3f ms to the line (median), %.1f ms to onEvent (difference of medians)\n",
      lineTap.median - lineOwn.median, libraryTap.median - libraryOwn.median);
  std::printf("the tap: %.3f s of CPU in %.1f s, %ld wake-ups\n", tapUsage.cpuSeconds,
              tapUsage.lifeSeconds, tapUsage.wakeUps);
  return 0;
}
