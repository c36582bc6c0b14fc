// hbxtq-sim: an HBX-TQ module on a pseudo-terminal, for hosts to talk to.
//
//   hbxtq-sim [--dir DIR] [--scenario NAME|FILE] [--speed N] [options]
//
// Makes DIR/dev/ttyS0 a link to the pseudo-terminal's slave; a host started
// in DIR opens it as "./dev/ttyS0". Runs until the scenario reaches `stop`,
// --seconds have passed, or SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "simulation.h"

namespace {

// Goes to standard output when asked for and to standard error after a mistake. The text is itself
// the format string, so a percent sign added to it must be doubled.
void usage(FILE* out) {
  std::fprintf(
      out,
      "usage: hbxtq-sim [options]\n"
      "Plays an HBX-TQ module on a pseudo-terminal until its scenario stops, or Ctrl-C (or "
      "SIGTERM).\n"
      "options:\n"
      "  --dir DIR               put the link DIR/dev/ttyS0 there (default: a new temp dir)\n"
      "  --scenario NAME|FILE    play a shipped scenario, or a scenario file (default normal)\n"
      "  --list-scenarios        print the shipped scenarios with a summary each\n"
      "  --speed N               run the model's clock N times faster (the line keeps real time)\n"
      "  --wait-for-host         start the model's clock at the host's first command\n"
      "  --trace FILE            write every byte both ways to FILE, one line per protocol line\n"
      "  --slave-owner USER      give every pseudo-terminal slave to USER\n"
      "  --version TEXT          ATF0 answer (default V1.02)\n"
      "  --temperature N         start temperature, tenths of a kelvin (default 3000)\n"
      "  --capacity N            start capacity (default 80)\n"
      "  --flags XYZ             start USTG flags: module, DC input, battery (default 111)\n"
      "  --line-end cr|crlf|lf|none   after every line (default cr)\n"
      "  --reply-delay MS        answer MS milliseconds after the command\n"
      "  --split-gap MS          write every line in two halves MS milliseconds apart\n"
      "  --emergency-every N     send an emergency every N seconds (codes 0 to 6 in turn)\n"
      "  --silent                answer nothing\n"
      "  --refuse-settings       answer UVLS/UCFS with ERR\n"
      "  --seconds N             stop after N seconds\n"
      "  --verbose               print every command received\n"
      "  --help                  this text\n");
}

// Names are padded to 12 columns to line up the summaries; a longer name is printed whole and only
// shifts its own line.
void listScenarios() {
  for (const hbxtq_sim::ShippedScenario& s : hbxtq_sim::shippedScenarios())
    std::printf("%-12s %s\n", s.name, s.summary);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering even into a pipe or file, so a script sees each line as soon as it ends. It has
  // to be set before the first output.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  long emergencyEvery = 0;
  long seconds = 0;
  bool verbose = false;
  hbxtq_sim::Simulation::Options options;
  // A reference, not a copy: what the options below set on the builder is already in `options`
  // when the simulation is started with it.
  hbxtq_sim::ModuleSim::Builder& builder = options.module;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    // Takes the word after the option and moves `i` past it, so the loop does not read the value
    // as an option. Call it once per option: `value` is fixed at the top of the pass, while each
    // call skips another word. With no word left it prints the usage and exits with 2.
    auto needText = [&] {
      if (value == nullptr) {
        std::fprintf(stderr, "hbxtq-sim: %s needs a value\n", arg.c_str());
        usage(stderr);
        std::exit(2);
      }
      ++i;
      return std::string(value);
    };
    // Builds on needText, so it uses up the value too. Zero is accepted, while a negative number
    // or other text ends the program with 2.
    auto needNumber = [&] {
      const std::string text = needText();
      if (!parseNumber(text.c_str(), &n) || n < 0) {
        std::fprintf(stderr, "hbxtq-sim: %s needs a number, not %s\n", arg.c_str(), text.c_str());
        std::exit(2);
      }
      return n;
    };
    // Acts at once: options before it have no effect and those after it are not checked.
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--list-scenarios") {
      listScenarios();
      return 0;
    } else if (arg == "--dir") {
      options.dir = needText();
    } else if (arg == "--scenario") {
      options.scenario = needText();
    } else if (arg == "--speed") {
      const std::string text = needText();
      char* end = nullptr;
      options.speed = std::strtod(text.c_str(), &end);
      // `end` at the start means no number was read, and anything left after it, as in "2x", is
      // refused too. The range is written as a negated "inside" test so that NaN, for which every
      // comparison is false, is also refused.
      if (end == text.c_str() || *end != '\0' ||
          !(options.speed > 0 && options.speed <= hbxtq_sim::Simulation::kMaxSpeed)) {
        std::fprintf(stderr, "hbxtq-sim: --speed needs a number above 0 and at most %g, not %s\n",
                     hbxtq_sim::Simulation::kMaxSpeed, text.c_str());
        return 2;
      }
    } else if (arg == "--wait-for-host") {
      options.waitForHost = true;
    } else if (arg == "--trace") {
      options.traceFile = needText();
    } else if (arg == "--slave-owner") {
      options.slaveOwner = needText();
    } else if (arg == "--version") {
      builder.version(needText());
    } else if (arg == "--temperature") {
      builder.temperatureTenthsKelvin(static_cast<uint16_t>(needNumber()));
    } else if (arg == "--capacity") {
      builder.capacity(static_cast<uint16_t>(needNumber()));
    } else if (arg == "--flags") {
      builder.flags(needText());
    } else if (arg == "--line-end") {
      static const std::map<std::string, std::string> ends = {
          {"cr", "\r"}, {"crlf", "\r\n"}, {"lf", "\n"}, {"none", ""}};
      const std::string name = needText();
      // Looked up with find, so an unknown name is reported instead of being added to the map with
      // an empty value.
      const auto found = ends.find(name);
      if (found == ends.end()) {
        std::fprintf(stderr, "hbxtq-sim: --line-end takes cr, crlf, lf or none, not %s\n",
                     name.c_str());
        return 2;
      }
      builder.lineEnd(found->second);
    } else if (arg == "--reply-delay") {
      builder.replyDelay(std::chrono::milliseconds(needNumber()));
    } else if (arg == "--split-gap") {
      builder.splitLines(std::chrono::milliseconds(needNumber()));
    } else if (arg == "--emergency-every") {
      emergencyEvery = needNumber();
    } else if (arg == "--silent") {
      builder.silent();
    } else if (arg == "--refuse-settings") {
      builder.refuseSettings();
    } else if (arg == "--seconds") {
      seconds = needNumber();
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      std::fprintf(stderr, "hbxtq-sim: unknown argument %s\n", arg.c_str());
      usage(stderr);
      return 2;
    }
  }

  // Set up before the simulation starts, so that a signal ends the loop below and the program
  // still reaches its summary and the teardown.
  stopOnSignals();

  std::string error;
  std::unique_ptr<hbxtq_sim::Simulation> sim = hbxtq_sim::Simulation::start(options, &error);
  // A failed start gives no object and leaves the reason in `error`. It exits with 1, which a
  // script can tell from 2 for a bad command line.
  if (!sim) {
    std::fprintf(stderr, "hbxtq-sim: %s\n", error.c_str());
    return 1;
  }
  sim->setReporter([](const std::string& line) { std::printf("sim: %s\n", line.c_str()); });

  std::printf("scenario: %s\n", sim->scenarioName().c_str());
  std::printf("slave: %s\n", sim->slavePath().c_str());
  std::printf("link: %s\n", sim->linkPath().c_str());
  std::printf("port:  %s (from %s)\n", sim->portName(), sim->dir().c_str());
  std::printf("try:   cd %s && hbxtq-monitor %s\n", sim->dir().c_str(), sim->portName());
  std::fflush(stdout);

  hbxtq_sim::ModuleSim& module = sim->module();
  const auto start = std::chrono::steady_clock::now();
  // Real time from the steady clock, so setting the system's clock does not disturb it. --speed
  // concerns the model's clock and does not shorten --seconds or --emergency-every.
  auto elapsedMs = [&] {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  };
  // In milliseconds; the first emergency comes one full interval after the start, not at once.
  long nextEmergency = emergencyEvery * 1000;
  char code = '0';
  size_t seen = 0;
  // Zero seconds means no limit, leaving the scenario's end or a signal to stop the loop.
  while (!gStop && !sim->finished() && (seconds == 0 || elapsedMs() < seconds * 1000)) {
    // The loop looks around about ten times a second, so a stop, an emergency or a printed command
    // can be about a tenth of a second late.
    usleep(100000);
    if (emergencyEvery > 0 && elapsedMs() >= nextEmergency) {
      module.sendEmergency(code);
      if (verbose) std::printf("< EMSD%c\n", code);
      code = code == '6' ? '0' : static_cast<char>(code + 1);
      // Counted on from the time it was due, not from now, so lateness does not add up: with 5
      // seconds the marks are 5000, 10000 and 15000 even if the first went out at 5080.
      nextEmergency += emergencyEvery * 1000;
    }
    if (verbose) {
      const size_t total = module.commandsReceived();
      if (total != seen) {
        const std::vector<std::string> history = module.commands();
        // The total may have grown by more than the history holds, and min keeps the start index
        // from going below zero. With 3 seen, a total of 5 and 5 in the history, 2 are fresh and
        // printing starts at index 3.
        const size_t fresh = std::min(total - seen, history.size());
        for (size_t k = history.size() - fresh; k < history.size(); ++k) {
          std::printf("> %s\n", history[k].c_str());
        }
        seen = total;
      }
    }
  }

  std::printf("commands received: %zu, lines sent: %zu\n", module.commandsReceived(),
              module.linesSent());
  // Comes after the summary because `module` refers into the simulation and must not be used once
  // it is gone.
  sim.reset();
  return 0;
}
