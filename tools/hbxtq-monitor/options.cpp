#include "options.h"

#include <functional>
#include <vector>

#include "HBXTQ/limits.h"
#include "cli.h"
#include "host-support/backoff.h"
#include "host-support/port_names.h"

namespace hbxtq_monitor {

void printUsage(FILE* out) {
  std::fprintf(
      out,
      "usage: hbxtq-monitor [PORT] [options]\n"
      "Watches an HBX-TQ module through the library and prints every event. Without PORT it\n"
      "plays the built-in module simulator's power-cut scenario and watches that.\n"
      "PORT is a serial device the library accepts (at most %zu characters containing\n"
      "%s), or a link to one such\n"
      "as /dev/serial/by-id/..., which is resolved first.\n"
      "options:\n"
      "  --json                     one JSON object per line on standard output\n"
      "  --info                     wait for the version and one full round of values, print\n"
      "                             the state once and exit\n"
      "  --device-version           ask the module for its version line, print it and exit\n"
      "  --set-input-lost-delay N   set the DC-in lost delay (%d to %d s), print the result, exit\n"
      "  --set-cutoff-delay N       set the DC-out cut-off delay (%d to %d s), print the result, "
      "exit\n"
      "  --timeout S                how long --info waits for the module (default 30)\n"
      "  --reconnect                when the port hangs up or the module stays silent for a\n"
      "                             polling cycle, connect again (%lld s, doubling, at most %lld s)\n"
      "  --prom FILE                rewrite FILE in the Prometheus text format at every event\n"
      "  --exec CMD                 run CMD (with /bin/sh -c) for each emergency and connection\n"
      "                             change; the event is in HBXTQ_EVENT_* environment variables\n"
      "  --scenario NAME|FILE       built-in simulator: play this scenario (default power-cut)\n"
      "  --seconds N                stop after N seconds (default: run until Ctrl-C)\n"
      "  --info-every N             human view: print the state table every N seconds\n"
      "                             (default 5, 0: never)\n"
      "  --help                     this text\n"
      "exit codes:\n"
      "  0  success\n"
      "  1  the monitor could not run (the built-in simulator or a file could not be set up)\n"
      "  2  bad usage\n"
      "  3  the port could not be opened\n"
      "  4  the module is silent (no answer within the timeout)\n"
      "  5  the module refused a setting (DEVICE NO RESPONSE)\n"
      "  6  a setting's value is out of range (VALUE OUT OF RANGE)\n"
      "Errors go to standard error. NO_COLOR turns colours off; they are on only on a terminal.\n",
      DOdaCommon::kPortNameMaxLength, hbxtq_host::prefixesText().c_str(),
      DOdaCommon::kInputLostDelayRange.lowest, DOdaCommon::kInputLostDelayRange.highest,
      DOdaCommon::kCutOffDelayRange.lowest, DOdaCommon::kCutOffDelayRange.highest,
      static_cast<long long>(hbxtq_host::Backoff::kFirst.count()),
      static_cast<long long>(hbxtq_host::Backoff::kLast.count()));
}

namespace {

struct Flag {
  const char* name;
  std::function<void(Options*)> set;
};

struct Valued {
  const char* name;
  // False when the value is not acceptable.
  std::function<bool(Options*, const char*)> set;
};

// A whole number of at least `min`.
Valued atLeast(const char* name, long min, long Options::*field) {
  return {name, [min, field](Options* o, const char* text) {
            long v = 0;
            if (!parseNumber(text, &v) || v < min) return false;
            o->*field = v;
            return true;
          }};
}

// Any whole number: the library judges a setting's range.
Valued setting(const char* name, std::optional<long> Options::*field) {
  return {name, [field](Options* o, const char* text) {
            long v = 0;
            if (!parseNumber(text, &v)) return false;
            o->*field = v;
            return true;
          }};
}

Valued nonEmpty(const char* name, std::string Options::*field) {
  return {name, [field](Options* o, const char* text) {
            o->*field = text;
            return *text != '\0';
          }};
}

const std::vector<Flag>& flags() {
  static const std::vector<Flag> rows = {
      {"--json", [](Options* o) { o->json = true; }},
      {"--info", [](Options* o) { o->info = true; }},
      {"--device-version", [](Options* o) { o->deviceVersion = true; }},
      {"--reconnect", [](Options* o) { o->reconnect = true; }},
  };
  return rows;
}

const std::vector<Valued>& valued() {
  static const std::vector<Valued> rows = {
      atLeast("--seconds", 0, &Options::seconds),
      atLeast("--info-every", 0, &Options::infoEvery),
      atLeast("--timeout", 1, &Options::timeout),
      setting("--set-input-lost-delay", &Options::inputLostDelay),
      setting("--set-cutoff-delay", &Options::cutOffDelay),
      nonEmpty("--prom", &Options::promFile),
      nonEmpty("--exec", &Options::execCommand),
      nonEmpty("--scenario", &Options::scenario),
  };
  return rows;
}

}  // namespace

Parsed parseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Parsed::kHelp;
    bool known = false;
    for (const Flag& f : flags()) {
      if (arg == f.name) {
        f.set(o);
        known = true;
      }
    }
    for (const Valued& v : valued()) {
      if (arg != v.name) continue;
      known = true;
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return Parsed::kBadUsage;
      }
      if (!v.set(o, argv[++i])) {
        *error = "bad value for " + arg + ": " + argv[i];
        return Parsed::kBadUsage;
      }
    }
    if (known) continue;
    if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return Parsed::kBadUsage;
    }
    if (!o->port.empty()) {
      *error = "more than one port given";
      return Parsed::kBadUsage;
    }
    o->port = arg;
  }
  if (!o->scenario.empty() && !o->port.empty()) {
    *error = "--scenario plays the built-in simulator; it cannot go with a port";
    return Parsed::kBadUsage;
  }
  if (o->oneShot() && o->reconnect) {
    *error = "--reconnect is for watching; --info, --device-version and the setters exit";
    return Parsed::kBadUsage;
  }
  return Parsed::kRun;
}

}  // namespace hbxtq_monitor
