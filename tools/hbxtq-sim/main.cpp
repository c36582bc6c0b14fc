// hbxtq-sim: an HBX-TQ module on a pseudo-terminal, for hosts to talk to.
//
//   hbxtq-sim [--dir DIR] [--scenario NAME|FILE] [--speed N] [options]
//   hbxtq-sim --tap PORT --trace FILE [--dir DIR]     a real module, recorded
//   hbxtq-sim --replay FILE [--loop] [--dir DIR]      a recorded module, played back
//
// Makes DIR/dev/ttyS0 a link to the pseudo-terminal's slave; a host started
// in DIR opens it as "./dev/ttyS0". Runs until the scenario reaches `stop`
// (the trace its end), --seconds have passed, or SIGINT or SIGTERM.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HBXTQ/messages.h"
#include "cli.h"
#include "options.h"
#include "replay.h"
#include "serial_port.h"
#include "simulation.h"
#include "tap.h"
#include "text/visible_bytes.h"
#include "wait/poll_timeout.h"
#include "wait/wake_pipe.h"

using namespace hbxtq_sim_tool;
using Clock = std::chrono::steady_clock;
using hbxtq_wait::WakePipe;

namespace {

void listScenarios() {
  for (const hbxtq_sim::ShippedScenario& s : hbxtq_sim::shippedScenarios())
    std::printf("%-12s %s\n", s.name, s.summary);
}

// `what` ("scenario: power-cut"), then where a host finds the module.
template <typename Module>
void sayWhere(const std::string& what, const Module& module) {
  std::printf("%s\n", what.c_str());
  std::printf("slave: %s\n", module.slavePath().c_str());
  std::printf("link: %s\n", module.linkPath().c_str());
  std::printf("port:  %s (from %s)\n", module.portName(), module.dir().c_str());
  std::printf("try:   cd %s && hbxtq-monitor %s\n", module.dir().c_str(), module.portName());
  std::fflush(stdout);
}

// The first write to the trace that failed, told by the simulation's or
// the tap's threads: said on standard error once, and exit 1.
class TraceFailure {
 public:
  // For the trace's owner: keeps the failure and wakes the front end.
  std::function<void(const std::string&)> hook(const WakePipe& wake) {
    return [this, &wake](const std::string& error) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_.empty()) error_ = error;
      }
      wake.wake();
    };
  }
  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !error_.empty();
  }
  // Says the failure, once.
  void tell() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty() || told_) return;
    std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_text::printable(error_).c_str());
    told_ = true;
  }
  // At the end: 1 with the failure said, or 0.
  int exitCode() {
    tell();
    return failed() ? 1 : 0;
  }

 private:
  std::mutex mutex_;
  std::string error_;
  bool told_ = false;
};

// Plays until the scenario stops, --seconds pass, a signal comes or the
// trace cannot be written: an
// emergency every --emergency-every seconds (codes 0 to 6 in turn) and,
// with --verbose, every command the module received. Sleeps in between,
// woken through `wake` by a signal or the scenario's end.
void play(hbxtq_sim::Simulation& sim, const Settings& settings, const WakePipe& wake,
          TraceFailure& trace) {
  hbxtq_sim::ModuleSim& module = sim.module();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(settings.seconds);
  const auto every = std::chrono::seconds(settings.emergencyEvery);
  auto nextEmergency = start + every;
  char code = DOdaCommon::kEmergencies[0].code;
  size_t seen = 0;
  for (;;) {
    const auto now = Clock::now();
    if (gStop || sim.finished() || trace.failed() || (settings.seconds > 0 && now >= end)) return;
    auto until = Clock::time_point::max();
    if (settings.seconds > 0) until = end;
    if (settings.emergencyEvery > 0) until = std::min(until, nextEmergency);
    // Commands are shown as they come, a tenth of a second late at most.
    if (settings.verbose) until = std::min(until, now + std::chrono::milliseconds(100));
    pollfd ready = {wake.fd(), POLLIN, 0};
    (void)poll(&ready, 1, hbxtq_wait::pollTimeout(until, now));
    wake.drain();
    if (settings.emergencyEvery > 0 && Clock::now() >= nextEmergency) {
      module.sendEmergency(code);
      if (settings.verbose) std::printf("< EMSD%c\n", code);
      const char next = static_cast<char>(code + 1);
      code = DOdaCommon::emergencyByCode(next) != nullptr ? next : DOdaCommon::kEmergencies[0].code;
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

// Sleeps until a signal, --seconds or `done()`, woken through `wake`.
template <typename Done>
void waitForEnd(const Settings& settings, const WakePipe& wake, Done done) {
  const auto end = settings.seconds > 0 ? Clock::now() + std::chrono::seconds(settings.seconds)
                                        : Clock::time_point::max();
  while (!gStop && !done()) {
    const auto now = Clock::now();
    if (now >= end) return;
    pollfd ready = {wake.fd(), POLLIN, 0};
    (void)poll(&ready, 1, hbxtq_wait::pollTimeout(end, now));
    wake.drain();
  }
}

// The library's printed lines ("open fd error! ") say less than the tap's
// own message about a port that does not open.
void dropLibraryLine(void*, const char*) {}

int runTap(const Settings& settings, const WakePipe& wake) {
  DOdaUPSSetPrintHandler(&dropLibraryLine, nullptr);
  TraceFailure trace;
  hbxtq_sim::Tap::Options options;
  options.port = std::make_unique<SerialPort>(settings.tapPort);
  options.traceFile = settings.simulation.traceFile;
  options.onTraceFailure = trace.hook(wake);
  options.dir = settings.simulation.dir;
  options.slaveOwner = settings.simulation.slaveOwner;
  std::string error;
  std::unique_ptr<hbxtq_sim::Tap> tap = hbxtq_sim::Tap::start(std::move(options), &error);
  if (!tap) {
    std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_text::printable(error).c_str());
    return 1;
  }
  sayWhere("tap: module port " + settings.tapPort, tap->line());
  tap->setReporter([](const std::string& line) { std::printf("tap: %s\n", line.c_str()); });
  // A host must not lose its module to a full disk: the relay goes on.
  waitForEnd(settings, wake, [&trace] {
    trace.tell();
    return false;
  });
  std::printf("bytes relayed: %zu to the module, %zu to the host\n", tap->bytesToModule(),
              tap->bytesToHost());
  return trace.exitCode();
}

int runReplay(const Settings& settings, const WakePipe& wake) {
  hbxtq_sim::Replay::Options options;
  options.traceFile = settings.replayFile;
  options.dir = settings.simulation.dir;
  options.slaveOwner = settings.simulation.slaveOwner;
  options.loop = settings.loop;
  options.onFinished = [&wake] { wake.wake(); };
  options.onUnanswered = [](const std::string& command) {
    std::fprintf(stderr, "hbxtq-sim: the trace never answers %s: it gets no answer (said once)\n",
                 hbxtq_text::visibleBytes(command).c_str());
  };
  std::string error;
  std::unique_ptr<hbxtq_sim::Replay> replay = hbxtq_sim::Replay::start(std::move(options), &error);
  if (!replay) {
    std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_text::printable(error).c_str());
    return 1;
  }
  char length[64];
  std::snprintf(length, sizeof length, " (%.3f s from the host's first command%s)",
                replay->length(), settings.loop ? ", looped" : "");
  sayWhere("replay: " + settings.replayFile + length, replay->line());
  replay->setReporter([](const std::string& line) { std::printf("replay: %s\n", line.c_str()); });
  waitForEnd(settings, wake, [&] { return replay->finished(); });
  std::printf("commands received: %zu, pieces sent: %zu\n", replay->commandsReceived(),
              replay->piecesSent());
  return 0;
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
      std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_text::printable(error).c_str());
      return 2;
    case Parsed::kBadUsage:
      std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_text::printable(error).c_str());
      printUsage(stderr);
      return 2;
    case Parsed::kRun:
      break;
  }
  // A signal or the scenario's end wakes the front end.
  const WakePipe wake;
  if (!wake.ok()) {
    std::fprintf(stderr, "hbxtq-sim: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  stopOnSignals(wake.writeEnd());
  if (!settings.tapPort.empty()) return runTap(settings, wake);
  if (!settings.replayFile.empty()) return runReplay(settings, wake);
  settings.simulation.onFinished = [&wake] { wake.wake(); };
  TraceFailure trace;
  settings.simulation.onTraceFailure = trace.hook(wake);

  std::unique_ptr<hbxtq_sim::Simulation> sim =
      hbxtq_sim::Simulation::start(settings.simulation, &error);
  if (!sim) {
    std::fprintf(stderr, "hbxtq-sim: %s\n", hbxtq_text::printable(error).c_str());
    return 1;
  }
  // Where the module is comes first: the steps said before the reporter is
  // set are told when it is, which may be at once.
  sayWhere("scenario: " + sim->scenarioName(), *sim);
  sim->setReporter([](const std::string& line) { std::printf("sim: %s\n", line.c_str()); });
  play(*sim, settings, wake, trace);
  std::printf("commands received: %zu, lines sent: %zu\n", sim->module().commandsReceived(),
              sim->module().linesSent());
  return trace.exitCode();
}
