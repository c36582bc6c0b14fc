// hbxtq-sim: an HBX-TQ module on a pseudo-terminal, for hosts to talk to.
//
//   hbxtq-sim [--dir DIR] [--scenario NAME|FILE] [--speed N] [options]
//
// Makes DIR/dev/ttyS0 a link to the pseudo-terminal's slave; a host started
// in DIR opens it as "./dev/ttyS0". Runs until the scenario reaches `stop`,
// --seconds have passed, or SIGINT or SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli.h"
#include "options.h"
#include "simulation.h"
#include "trace.h"

using namespace hbxtq_sim_tool;
using Clock = std::chrono::steady_clock;

namespace {

void listScenarios() {
  for (const hbxtq_sim::ShippedScenario& s : hbxtq_sim::shippedScenarios())
    std::printf("%-12s %s\n", s.name, s.summary);
}

void sayWhere(const hbxtq_sim::Simulation& sim) {
  std::printf("scenario: %s\n", sim.scenarioName().c_str());
  std::printf("slave: %s\n", sim.slavePath().c_str());
  std::printf("link: %s\n", sim.linkPath().c_str());
  std::printf("port:  %s (from %s)\n", sim.portName(), sim.dir().c_str());
  std::printf("try:   cd %s && hbxtq-monitor %s\n", sim.dir().c_str(), sim.portName());
  std::fflush(stdout);
}

// A byte on a pipe wakes the front end: a signal, the scenario's end.
void poke(int fd) {
  const char byte = 1;
  (void)!write(fd, &byte, 1);  // a full pipe holds a wake-up already
}

// The first write to the trace that failed, told by the simulation's
// threads: the run ends and says so.
struct TraceFailure {
  std::mutex mutex;
  std::string error;
  bool failed() {
    std::lock_guard<std::mutex> lock(mutex);
    return !error.empty();
  }
};

// Plays until the scenario stops, --seconds pass, a signal comes or the
// trace cannot be written: an
// emergency every --emergency-every seconds (codes 0 to 6 in turn) and,
// with --verbose, every command the module received. Sleeps in between,
// woken through `wake` by a signal or the scenario's end.
void play(hbxtq_sim::Simulation& sim, const Settings& settings, int wake, TraceFailure& trace) {
  hbxtq_sim::ModuleSim& module = sim.module();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(settings.seconds);
  const auto every = std::chrono::seconds(settings.emergencyEvery);
  auto nextEmergency = start + every;
  char code = '0';
  size_t seen = 0;
  for (;;) {
    const auto now = Clock::now();
    if (gStop || sim.finished() || trace.failed() || (settings.seconds > 0 && now >= end)) return;
    auto until = Clock::time_point::max();
    if (settings.seconds > 0) until = end;
    if (settings.emergencyEvery > 0) until = std::min(until, nextEmergency);
    // Commands are shown as they come, a tenth of a second late at most.
    if (settings.verbose) until = std::min(until, now + std::chrono::milliseconds(100));
    const int timeout =
        until == Clock::time_point::max()
            ? -1
            : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    pollfd ready = {wake, POLLIN, 0};
    (void)poll(&ready, 1, timeout);
    char drain[16];
    while (read(wake, drain, sizeof drain) > 0) {
    }
    if (settings.emergencyEvery > 0 && Clock::now() >= nextEmergency) {
      module.sendEmergency(code);
      if (settings.verbose) std::printf("< EMSD%c\n", code);
      code = code == '6' ? '0' : static_cast<char>(code + 1);
      nextEmergency += every;
    }
    if (!settings.verbose) continue;
    const size_t total = module.commandsReceived();
    if (total == seen) continue;
    const std::vector<std::string> history = module.commands();
    const size_t fresh = std::min(total - seen, history.size());
    for (size_t k = history.size() - fresh; k < history.size(); ++k)
      std::printf("> %s\n", history[k].c_str());
    seen = total;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  Settings settings;
  std::string error;
  switch (parseOptions(argc, argv, &settings, &error)) {
    case Parsed::kHelp:
      printUsage(stdout);
      return 0;
    case Parsed::kListScenarios:
      listScenarios();
      return 0;
    case Parsed::kBadValue:
      std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_sim::printable(error).c_str());
      return 2;
    case Parsed::kBadUsage:
      std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_sim::printable(error).c_str());
      printUsage(stderr);
      return 2;
    case Parsed::kRun:
      break;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "hbxtq-sim: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  stopOnSignals(wake[1]);
  settings.simulation.onFinished = [fd = wake[1]] { poke(fd); };
  TraceFailure trace;
  settings.simulation.onTraceFailure = [&trace, fd = wake[1]](const std::string& error) {
    {
      std::lock_guard<std::mutex> lock(trace.mutex);
      trace.error = error;
    }
    poke(fd);
  };

  std::unique_ptr<hbxtq_sim::Simulation> sim =
      hbxtq_sim::Simulation::start(settings.simulation, &error);
  if (!sim) {
    std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_sim::printable(error).c_str());
    return 1;
  }
  // Where the module is comes first: the steps said before the reporter is
  // set are told when it is, which may be at once.
  sayWhere(*sim);
  sim->setReporter([](const std::string& line) { std::printf("sim: %s\n", line.c_str()); });
  play(*sim, settings, wake[0], trace);
  std::printf("commands received: %zu, lines sent: %zu\n", sim->module().commandsReceived(),
              sim->module().linesSent());
  if (trace.failed()) {
    std::lock_guard<std::mutex> lock(trace.mutex);
    std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_sim::printable(trace.error).c_str());
    return 1;
  }
  return 0;
}
