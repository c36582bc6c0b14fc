/*
 * Turns the command line into an Options through one table, whose rows hold an option's name, its
 * value's name, its help and a function that stores the value. parseOptions() walks the arguments,
 * lets the matching row take its value and treats what is left as the port. printUsage() prints
 * the same table, so an added row is both parsed and listed. Checks across options run after the
 * walk, so they hold in whatever order the options were given.
 */
#include "options.h"

#include <functional>
#include <utility>
#include <vector>

#include "HBXTQ/kit/backoff.h"
#include "HBXTQ/kit/port_names.h"
#include "HBXTQ/limits.h"
#include "HBXTQ/messages.h"
#include "cli.h"
#include "text/whole_number.h"

namespace hbxtq_monitor {

namespace {

// Takes the option (`value` null for a flag); false when the value is not
// acceptable.
using Row = OptionRow<std::function<bool(Options*, const char* value)>>;

// The empty value name is what marks a flag: parseOptions() then consumes no further argument and
// passes null, which the function ignores.
Row flag(std::string name, std::string help, bool Options::*field) {
  return {std::move(name), "", std::move(help), [field](Options* o, const char*) {
            o->*field = true;
            return true;
          }};
}

// A whole number of at least `min`.
Row atLeast(std::string name, std::string value, std::string help, long min, long Options::*field) {
  return {std::move(name), std::move(value), std::move(help),
          [min, field](Options* o, const char* text) {
            long v = 0;
            // A refused value leaves the field at its default. The bound is inclusive: "--timeout
            // 0" fails against a minimum of 1, while "--seconds 0" passes against 0.
            if (!hbxtq_text::parseWhole(text, &v) || v < min) return false;
            o->*field = v;
            return true;
          }};
}

// Any whole number: the library judges a setting's range.
Row setting(std::string name, std::string help, std::optional<long> Options::*field) {
  // The field is an optional so that a given 0 still counts as given: oneShot() asks whether a
  // value is there, not what it is.
  return {std::move(name), "N", std::move(help), [field](Options* o, const char* text) {
            long v = 0;
            if (!hbxtq_text::parseWhole(text, &v)) return false;
            o->*field = v;
            return true;
          }};
}

Row nonEmpty(std::string name, std::string value, std::string help, std::string Options::*field) {
  return {std::move(name), std::move(value), std::move(help),
          [field](Options* o, const char* text) {
            // Stored before it is judged: an empty text returns false, and the parse ends there.
            // It has to be refused because main() reads an empty file name or command as an option
            // not given.
            o->*field = text;
            return *text != '\0';
          }};
}

// "3 to 360 s"
std::string seconds(const DOdaCommon::SettingRange& range) {
  return std::to_string(range.lowest) + " to " + std::to_string(range.highest) + " s";
}

// In the order --help lists them.
const std::vector<Row>& rows() {
  // Built at the first call and kept for the whole run, so the row that parseOptions() looks up
  // stays valid while it is used.
  static const std::vector<Row> table = {
      flag("--json", "one JSON object per line on standard output", &Options::json),
      flag("--info",
           "wait for the version and one full round of values, print\n"
           "the state once and exit",
           &Options::info),
      flag("--device-version", "ask the module for its version line, print it and exit",
           &Options::deviceVersion),
      setting("--set-input-lost-delay",
              "set the DC-in lost delay (" + seconds(DOdaCommon::kInputLostDelayRange) +
                  "), print the result, exit",
              &Options::inputLostDelay),
      setting("--set-cutoff-delay",
              "set the DC-out cut-off delay (" + seconds(DOdaCommon::kCutOffDelayRange) +
                  "), print the result, exit",
              &Options::cutOffDelay),
      atLeast("--timeout", "S", "how long --info waits for the module (default 30)", 1,
              &Options::timeout),
      flag("--reconnect",
           "also wait for a port that does not open at the start\n"
           "(after a loss the monitor reconnects anyway)",
           &Options::reconnect),
      flag("--exit-on-loss",
           "end at the first loss instead of reconnecting: exit 3 when\n"
           "the port hung up, 4 when the module went silent",
           &Options::exitOnLoss),
      nonEmpty("--prom", "FILE",
               "keep FILE in the Prometheus text format for node_exporter\n"
               "(a change at most once a second, the state every 10 s)",
               &Options::promFile),
      nonEmpty("--exec", "CMD",
               "run CMD (with /bin/sh -c) for each emergency and connection\n"
               "change; the event is in HBXTQ_EVENT_* environment variables",
               &Options::execCommand),
      nonEmpty("--scenario", "NAME|FILE",
               "built-in simulator: play this scenario (default power-cut)", &Options::scenario),
      atLeast("--seconds", "N", "stop after N seconds (default: run until Ctrl-C)", 0,
              &Options::seconds),
      atLeast("--info-every", "N",
              "human view: print the whole state every N seconds\n"
              "(default 0: never); other lines say what changed",
              0, &Options::infoEvery),
      {"--help", "", "this text", nullptr},  // parseOptions answers it
  };
  return table;
}

}  // namespace

void printUsage(FILE* out) {
  // The arguments below fill the placeholders in order; the limits and delays come from the
  // library's own constants, so the text follows them when they change.
  std::fprintf(
      out,
      "usage: hbxtq-monitor [PORT] [options]\n"
      "Watches an HBX-TQ module through the library and prints every event. Without PORT it\n"
      "plays the built-in module simulator's power-cut scenario and watches that.\n"
      "PORT is a serial device the library accepts (at most %zu characters containing\n"
      "%s), or a link to one such\n"
      "as /dev/serial/by-id/..., which is resolved first.\n"
      "When the module is lost (the port hangs up, or the module is silent for a polling\n"
      "cycle and a half) the monitor says so and connects again after %lld s, doubling up\n"
      "to %lld s, until the module answers; meanwhile the values it shows are stale.\n"
      "options:\n",
      DOdaCommon::kPortNameMaxLength, DOdaCommon::kit::prefixesText().c_str(),
      static_cast<long long>(DOdaCommon::kit::Backoff::kFirst.count()),
      static_cast<long long>(DOdaCommon::kit::Backoff::kLast.count()));
  printOptions(out, 25, rows());
  std::fprintf(
      out,
      "exit codes:\n"
      "  0  success\n"
      "  1  the monitor could not run (the built-in simulator or a file could not be set up)\n"
      "  2  bad usage (an empty PORT too: it never means the built-in simulator)\n"
      "  3  the port could not be opened, or it hung up during --info or, with\n"
      "     --exit-on-loss, while watched\n"
      "  4  the module is silent: no answer within the timeout, none for a polling cycle\n"
      "     during --info (the state printed is stale) or, with --exit-on-loss, none for a\n"
      "     polling cycle and a half while watched\n"
      "  5  the module refused a setting (%s)\n"
      "  6  a setting's value is out of range (%s)\n"
      "  7  --info printed the state, but values were still unknown at the timeout\n"
      "Errors go to standard error. NO_COLOR turns colours off; they are on only on a terminal.\n",
      DOdaCommon::kSettingNoResponse, DOdaCommon::kSettingOutOfRange);
}

// Stops at the first problem, leaving *o filled with what came before it, so *o is to be used
// after kRun only. Order decides between help and errors: "--help --bogus" gives the help,
// "--bogus --help" is bad usage.
Parsed parseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Has to come before the table lookup: the "--help" row has no function to call, and calling
    // its empty std::function would throw. "-h" has no row at all.
    if (arg == "--help" || arg == "-h") return Parsed::kHelp;
    if (const Row* row = findOption(rows(), arg)) {
      const char* value = nullptr;
      if (!row->value.empty()) {
        if (i + 1 >= argc) {
          *error = arg + " needs a value";
          return Parsed::kBadUsage;
        }
        // The next argument is the value whatever it looks like: "--exec --json" makes "--json"
        // the command and leaves the JSON view off. The ++i keeps the loop from reading it again
        // as an option.
        value = argv[++i];
      }
      // An option given twice is no error, the later value wins: "--seconds 5 --seconds 9" stores
      // 9.
      if (!row->take(o, value)) {
        *error = "bad value for " + arg + ": " + (value != nullptr ? value : "");
        return Parsed::kBadUsage;
      }
      continue;
    }
    // An unset variable ("$PORT") must not quietly become the simulator.
    if (arg.empty()) {
      *error =
          "the port is empty (an unset variable?): name a port, or give none for the "
          "built-in simulator";
      return Parsed::kBadUsage;
    }
    // A lone "-" is not taken for an option; it goes on as a port name.
    if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return Parsed::kBadUsage;
    }
    // An empty port can stand for "none yet" here because an empty argument was refused above.
    if (!o->port.empty()) {
      *error = "more than one port given";
      return Parsed::kBadUsage;
    }
    o->port = arg;
  }
  // main() starts the simulator only without a port, so a scenario beside one would go unused
  // without a word.
  if (!o->scenario.empty() && !o->port.empty()) {
    *error = "--scenario plays the built-in simulator; it cannot go with a port";
    return Parsed::kBadUsage;
  }
  for (const auto& [given, name] :
       {std::pair{o->reconnect, "--reconnect"}, std::pair{o->exitOnLoss, "--exit-on-loss"}}) {
    if (o->oneShot() && given) {
      *error =
          std::string(name) + " is for watching; --info, --device-version and the setters exit";
      return Parsed::kBadUsage;
    }
  }
  if (o->reconnect && o->exitOnLoss) {
    *error = "--reconnect waits for the port, --exit-on-loss ends when it goes: not both";
    return Parsed::kBadUsage;
  }
  return Parsed::kRun;
}

}  // namespace hbxtq_monitor
