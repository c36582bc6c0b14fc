// How long an emergency takes to reach the host: from the moment the module's
// "EMSD0\r" has been written on the line until the host's onEvent sees
// "DC-IN is Losted", through the library as a host links it. The module
// answers every query meanwhile, so the library works its normal schedule.
// The receive thread reads the port once per pass (200 ms), so the latency
// is mostly where in the pass the line lands; the emergencies are spread over
// the pass by random pauses between them.
//   bench_emergency [COUNT] [--samples FILE]   (FILE: one latency in ms a line)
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
#include "command_line.h"
#include "emergency_timing.h"

using namespace hbxtq_bench;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  int count = 200;
  std::string samplesPath;
  readCommandLine(argc, argv, {{"--samples", &samplesPath}}, {{&count, 1}});
  // The port fixture moves the process into its own folder: a relative
  // FILE is the caller's, taken from where it started.
  char here[PATH_MAX];
  if (!samplesPath.empty() && samplesPath[0] != '/') {
    if (getcwd(here, sizeof here) == nullptr) {
      std::perror("bench_emergency: getcwd");
      return 1;
    }
    samplesPath = std::string(here) + "/" + samplesPath;
  }

  Module module;
  TimingHost host;
  DOdaCommon::atHBXTQ* device = nullptr;
  DOdaUPSGetDevice(&device, module.portName(), &host);
  const bool connected = device->getSerialStatus();
  std::vector<double> latencies;
  if (connected) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(50, 350);
    for (int i = 0; i < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      host.expect();
      const Clock::time_point sent = Clock::now();
      Clock::time_point seen;
      if (!module.send("EMSD0\r") || !host.wait(&seen)) {
        std::fprintf(stderr, "bench_emergency: emergency %d never arrived\n", i);
        break;
      }
      latencies.push_back(std::chrono::duration<double, std::milli>(seen - sent).count());
    }
  }
  DOdaUPSDelDevice();
  device = nullptr;
  if (latencies.empty()) {
    std::fprintf(stderr, "bench_emergency: no emergency measured\n");
    return 1;
  }

  if (!samplesPath.empty()) {
    FILE* out = std::fopen(samplesPath.c_str(), "w");
    if (out == nullptr) {
      std::perror(samplesPath.c_str());
      return 1;
    }
    for (double ms : latencies) std::fprintf(out, "%.3f\n", ms);
    if (std::fclose(out) != 0) {
      std::perror(samplesPath.c_str());
      return 1;
    }
  }
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double ms : sorted) sum += ms;
  std::printf("emergency latency, module write -> host onEvent, %zu emergencies:\n", sorted.size());
  std::printf(
      "  min %.1f ms  median %.1f ms  mean %.1f ms  p90 %.1f ms  p99 %.1f ms  max %.1f ms\n",
      sorted.front(), percentile(sorted, 50), sum / sorted.size(), percentile(sorted, 90),
      percentile(sorted, 99), sorted.back());
  return 0;
}
