#include "options.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "cli.h"
#include "line_end.h"
#include "text/whole_number.h"

namespace hbxtq_sim_tool {

namespace {

using Module = hbxtq_sim::ModuleSim::Builder;

// No line end among them: the line they come before is garbled, not split.
constexpr const char* kNoise = "~\xfe";

// Takes the option (`value` null for a flag); anything but kRun ends the
// parsing, with *error for the bad ones.
using Row = OptionRow<std::function<Parsed(Settings*, const char* value, std::string* error)>>;

// The empty value name is what tells parseOptions to take no further word. `set` is captured by
// value because the row outlives this call.
Row flag(std::string name, std::string help, std::function<void(Settings*)> set) {
  return {std::move(name), "", std::move(help), [set](Settings* s, const char*, std::string*) {
            set(s);
            return Parsed::kRun;
          }};
}

// An option that only says what to do instead of running.
Row action(std::string name, std::string help, Parsed verdict) {
  // Touches no settings: the verdict alone ends the parsing and tells the caller what to do.
  return {std::move(name), "", std::move(help),
          [verdict](Settings*, const char*, std::string*) { return verdict; }};
}

// Accepts any text unchecked. `v` is not null here, since a row that names a value is called only
// after parseOptions has found one.
Row text(std::string name, std::string value, std::string help,
         std::function<void(Settings*, std::string)> set) {
  return {std::move(name), std::move(value), std::move(help),
          [set](Settings* s, const char* v, std::string*) {
            set(s, v);
            return Parsed::kRun;
          }};
}

// A whole number from 0 to `max`.
Row number(std::string name, std::string value, std::string help, long max,
           std::function<void(Settings*, long)> set) {
  return {name, std::move(value), std::move(help),
          [name, max, set](Settings* s, const char* v, std::string* error) {
            long n = 0;
            if (!hbxtq_text::parseWhole(v, &n) || n < 0 || n > max) {
              *error = name + " needs a number, not " + v;
              return Parsed::kBadValue;
            }
            set(s, n);
            return Parsed::kRun;
          }};
}

// A start value of the module: four hex digits on the line.
Row payload(std::string name, std::string value, std::string help,
            Module& (Module::*set)(uint16_t)) {
  // The limit makes the cast lossless: 65535 passes and 65536 is refused before it could wrap to
  // 0. `set` points to a Builder member, called on the builder inside the settings.
  return number(
      std::move(name), std::move(value), std::move(help), UINT16_MAX,
      [set](Settings* s, long n) { (s->simulation.module.*set)(static_cast<uint16_t>(n)); });
}

// Has its own row because the speed may be a fraction and zero is not allowed, neither of which
// `number` offers.
Row speed() {
  return {
      "--speed", "N", "run the model's clock N times faster (the line keeps real time)",
      [](Settings* s, const char* v, std::string* error) {
        char* end = nullptr;
        const double speed = std::strtod(v, &end);
        // Refuses text without a number, trailing characters as in "2x", and NaN, which fails both
        // comparisons and so the negated range test.
        if (end == v || *end != '\0' || !(speed > 0 && speed <= hbxtq_sim::Simulation::kMaxSpeed)) {
          // Holds only the fixed sentence and the limit; the user's text is appended as a string,
          // so its length does not matter to the buffer.
          char text[128];
          std::snprintf(text, sizeof text, "--speed needs a number above 0 and at most %g, not ",
                        hbxtq_sim::Simulation::kMaxSpeed);
          *error = text + std::string(v);
          return Parsed::kBadValue;
        }
        s->simulation.speed = speed;
        return Parsed::kRun;
      }};
}

// The help, the check and the error message all draw on the line_end functions, so the names are
// not repeated here.
Row lineEnd() {
  return {"--line-end", hbxtq_sim::lineEndNames("|", "|"), "after every line (default cr)",
          [](Settings* s, const char* v, std::string* error) {
            std::string bytes;
            if (!hbxtq_sim::lineEndBytes(v, &bytes)) {
              *error = "--line-end takes " + hbxtq_sim::lineEndNames(", ", " or ") + ", not " + v;
              return Parsed::kBadValue;
            }
            s->simulation.module.lineEnd(bytes);
            return Parsed::kRun;
          }};
}

// In the order --help lists them.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      text("--dir", "DIR", "put the link DIR/dev/ttyS0 there (default: a new temp dir)",
           [](Settings* s, std::string v) { s->simulation.dir = std::move(v); }),
      text("--scenario", "NAME|FILE",
           "play a shipped scenario, or a scenario file (default normal)",
           [](Settings* s, std::string v) { s->simulation.scenario = std::move(v); }),
      action("--list-scenarios", "print the shipped scenarios with a summary each",
             Parsed::kListScenarios),
      speed(),
      flag("--wait-for-host", "start the model's clock at the host's first command",
           [](Settings* s) { s->simulation.waitForHost = true; }),
      text("--trace", "FILE", "write every byte both ways to FILE, one line per protocol line",
           [](Settings* s, std::string v) { s->simulation.traceFile = std::move(v); }),
      text("--slave-owner", "USER", "give every pseudo-terminal slave to USER",
           [](Settings* s, std::string v) { s->simulation.slaveOwner = std::move(v); }),
      text("--version", "TEXT", "ATF0 answer (default V1.02)",
           [](Settings* s, std::string v) { s->simulation.module.version(std::move(v)); }),
      payload("--temperature", "N", "start temperature, tenths of a kelvin (default 3000)",
              &Module::temperatureTenthsKelvin),
      payload("--capacity", "N", "start capacity (default 80)", &Module::capacity),
      text("--flags", "XYZ", "start USTG flags: module, DC input, battery (default 111)",
           [](Settings* s, std::string v) { s->simulation.module.flags(std::move(v)); }),
      lineEnd(),
      number("--reply-delay", "MS", "answer MS milliseconds after the command", LONG_MAX,
             [](Settings* s, long n) {
               s->simulation.module.replyDelay(std::chrono::milliseconds(n));
             }),
      number("--split-gap", "MS", "write every line in two halves MS milliseconds apart", LONG_MAX,
             [](Settings* s, long n) {
               s->simulation.module.splitLines(std::chrono::milliseconds(n));
             }),
      number("--noise", "N",
             "two bytes of noise before every N-th line: the host cannot read\n"
             "that line",
             INT_MAX,
             [](Settings* s, long n) {
               s->simulation.module.garbage(kNoise, static_cast<unsigned>(n));
             }),
      number("--emergency-every", "N", "send an emergency every N seconds (codes 0 to 6 in turn)",
             LONG_MAX, [](Settings* s, long n) { s->emergencyEvery = n; }),
      flag("--silent", "answer nothing", [](Settings* s) { s->simulation.module.silent(); }),
      flag("--refuse-settings", "answer UVLS/UCFS with ERR",
           [](Settings* s) { s->simulation.module.refuseSettings(); }),
      number("--seconds", "N", "stop after N seconds", LONG_MAX,
             [](Settings* s, long n) { s->seconds = n; }),
      flag("--verbose", "print every command received", [](Settings* s) { s->verbose = true; }),
      text("--tap", "PORT",
           "stand between a real module on PORT and the host: every byte\n"
           "relayed both ways, the trace written with --trace",
           [](Settings* s, std::string v) { s->tapPort = std::move(v); }),
      text("--replay", "FILE", "play the module's side of the trace FILE to the host",
           [](Settings* s, std::string v) { s->replayFile = std::move(v); }),
      flag("--loop", "with --replay: start the trace again at its end",
           [](Settings* s) { s->loop = true; }),
      action("--help", "this text", Parsed::kHelp),
  };
  return table;
}

// What the tap and the replay take besides their own option; the model's
// options mean nothing to them.
const std::set<std::string> kTapOptions = {"--tap", "--dir", "--trace", "--slave-owner",
                                           "--seconds"};
const std::set<std::string> kReplayOptions = {"--replay", "--loop", "--dir", "--slave-owner",
                                              "--seconds"};

// The options given make one way of running.
Parsed checkTogether(const Settings& settings, const std::vector<std::string>& given,
                     std::string* error) {
  if (!settings.tapPort.empty() && !settings.replayFile.empty()) {
    *error = "--tap and --replay do not go together";
    return Parsed::kBadUsage;
  }
  const char* mode = !settings.tapPort.empty() ? "--tap" : "--replay";
  const std::set<std::string>* allowed = nullptr;
  if (!settings.tapPort.empty()) allowed = &kTapOptions;
  if (!settings.replayFile.empty()) allowed = &kReplayOptions;
  for (const std::string& option : given) {
    if (allowed == nullptr && option == "--loop") {
      *error = "--loop goes with --replay only";
      return Parsed::kBadUsage;
    }
    if (allowed != nullptr && allowed->count(option) == 0) {
      *error = option + " has no meaning with " + mode;
      return Parsed::kBadUsage;
    }
  }
  return Parsed::kRun;
}

}  // namespace

Parsed parseOptions(int argc, const char* const* argv, Settings* settings, std::string* error) {
  std::vector<std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const Row* row = findOption(rows(), arg == "-h" ? "--help" : arg);
    if (row == nullptr) {
      *error = "unknown argument " + arg;
      return Parsed::kBadUsage;
    }
    const char* value = nullptr;
    if (!row->value.empty()) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return Parsed::kBadUsage;
      }
      value = argv[++i];
    }
    const Parsed verdict = row->take(settings, value, error);
    if (verdict != Parsed::kRun) return verdict;
    given.push_back(row->name);
  }
  return checkTogether(*settings, given, error);
}

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage: hbxtq-sim [options]\n"
               "   or: hbxtq-sim --tap PORT --trace FILE [--dir DIR]\n"
               "   or: hbxtq-sim --replay FILE [--loop] [--dir DIR]\n"
               "Plays an HBX-TQ module on a pseudo-terminal until its scenario stops, or Ctrl-C "
               "(or SIGTERM);\n"
               "stands between a real module and a host, writing the trace; or plays a trace "
               "back.\n"
               "options:\n");
  printOptions(out, 22, rows());
}

}  // namespace hbxtq_sim_tool
