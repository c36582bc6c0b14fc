// What an idle simulated module costs against the NUT driver that watches
// it: MODULES pairs of hbxtq-sim (scenario normal: nothing happens but the
// host's polling) and hbxtq (-F, no upsd), each pair in its own state
// folder, for SECONDS; then each process's CPU time and wake-ups over its
// whole life as the kernel counted them.
//   bench_sim_idle [SECONDS] [MODULES] [--sim PATH] [--driver PATH]
// (--sim and --driver run other builds, to compare.)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "command_line.h"

namespace {

using hbxtq_bench::ChildProcess;

// Sums over processes; rates per second of each one's life.
struct Total {
  double cpu = 0;
  double life = 0;
  long wakeUps = 0;
  long maxRssKiB = 0;
  void add(const ChildProcess::Usage& u) {
    cpu += u.cpuSeconds;
    life += u.lifeSeconds;
    wakeUps += u.wakeUps;
    if (u.residentKiB > maxRssKiB) maxRssKiB = u.residentKiB;
  }
  double cpuShare() const { return cpu / life; }
  double wakeUpRate() const { return static_cast<double>(wakeUps) / life; }
};

void row(const char* what, const Total& t) {
  std::printf(
      "  %-20s %7.3f ms CPU a second (%.4f %% of one core)  %6.2f wake-ups a second  %5ld KiB "
      "resident\n",
      what, 1000 * t.cpuShare(), 100 * t.cpuShare(), t.wakeUpRate(), t.maxRssKiB);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  int modules = 10;
  std::string sim = HBXTQ_SIM_PROGRAM;
  std::string driver = HBXTQ_DRIVER_PROGRAM;
  hbxtq_bench::readCommandLine(argc, argv, {{"--sim", &sim}, {"--driver", &driver}},
                               {{&seconds, 5}, {&modules, 1}});
  char pattern[] = "/tmp/hbxtq-bench-idle-XXXXXX";
  const char* base = mkdtemp(pattern);
  if (base == nullptr) {
    std::perror("bench_sim_idle: mkdtemp");
    return 1;
  }

  std::vector<std::unique_ptr<ChildProcess>> sims, drivers;
  for (int i = 0; i < modules; ++i) {
    const std::string dir = std::string(base) + "/m" + std::to_string(i);
    const std::string log = dir + ".log";
    sims.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{sim, "--dir", dir, "--scenario", "normal"}, base, log));
    if (!sims.back()->waitForLog("port:", std::chrono::seconds(10))) {
      std::fprintf(stderr, "bench_sim_idle: simulator %d did not start (%s)\n", i, log.c_str());
      return 1;
    }
    // Without upsd, in the foreground (-F), the simulator's folder as its
    // state path; as root it stays root (-u root) rather than become nut.
    std::vector<std::string> args = {
        driver, "-s", "idle" + std::to_string(i), "-x", "port=./dev/ttyS0", "-F"};
    if (geteuid() == 0) args.insert(args.end(), {"-u", "root"});
    drivers.push_back(std::make_unique<ChildProcess>(
        args, dir, dir + "-driver.log", std::vector<std::string>{"NUT_STATEPATH=" + dir}));
  }
  for (int i = 0; i < modules; ++i) {
    if (!drivers[i]->waitForLog("data fresh", std::chrono::seconds(60))) {
      std::fprintf(stderr, "bench_sim_idle: driver %d never had fresh data\n", i);
      return 1;
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));

  Total simTotal, driverTotal;
  for (auto& d : drivers) driverTotal.add(d->stop());
  for (auto& s : sims) simTotal.add(s->stop());
  std::printf(
      "idle module against its driver, %d pairs, %.0f s of life each on average "
      "(start-up included):\n",
      modules, driverTotal.life / modules);
  row("hbxtq-sim (module)", simTotal);
  row("hbxtq (NUT driver)", driverTotal);
  std::printf("  module / driver: %.2f times the CPU, %.2f times the wake-ups\n",
              simTotal.cpuShare() / driverTotal.cpuShare(),
              simTotal.wakeUpRate() / driverTotal.wakeUpRate());
  std::string clean = std::string("rm -rf ") + base;
  if (std::system(clean.c_str()) != 0)
    std::fprintf(stderr, "bench_sim_idle: cannot remove %s\n", base);
  return 0;
}
