/*
 * Describes the driver to the framework: a table of configuration keys with their checks, the
 * command line options, the published variables and the function that makes the driver. A key's
 * check runs on the text given and, for the two levels, hands back the number in force as text.
 * ownKeys later reads the values in force out of the finished configuration and converts them
 * without checking again, so it relies on those checks having run first. The description is built
 * once, on the first call, and shared from then on.
 */
#include "hbxtq_driver.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "HBXTQ.h"
#include "driver.h"
#include "nut_names.h"
#include "text/whole_number.h"

#ifndef HBXTQ_NUT_VERSION
// Applies only when the build defines no version of its own.
#define HBXTQ_NUT_VERSION "0"
#endif

namespace hbxtq_nut {

namespace {

// A whole number from 0 to `max`, as the level in force.
bool wholeUpTo(const std::string& text, long max, std::string* inForce) {
  long v = 0;
  // Both ends are allowed: with a max of 100, "0" and "100" pass while "101" is refused. On
  // refusal *inForce is left untouched.
  if (!hbxtq_text::parseWhole(text, &v) || v < 0 || v > max) return false;
  *inForce = std::to_string(v);
  return true;
}

// The driver works in the state path: a relative name would land there.
bool absoluteFile(const std::string& path, std::string*) {
  // The empty test must come first, since back() on an empty string is undefined. A trailing slash
  // names a folder, so "/" alone is refused too.
  return !path.empty() && path[0] == '/' && path.back() != '/';
}

// In the order -h lists them; the framework's keys in this driver's words
// (null: in the framework's).
constexpr KeyRow kKeys[] = {
    {"driver", false, Use::kGeneric, "the driver's program name, hbxtq (read by upsdrvctl)"},
    {"port", false, Use::kGeneric,
     "serial device of the module (required); a relative name is taken from the state path"},
    {"desc", false, Use::kIgnored, nullptr},
    {"user", false, Use::kGeneric, nullptr},
    {"group", false, Use::kGeneric, nullptr},
    {"lowbatt", false, Use::kOwn,
     "low-battery level in percent, 0 to 100 (default 20): LB at or below it", "20",
     names::kChargeLow,
     [](const std::string& given, std::string* inForce) { return wholeUpTo(given, 100, inForce); },
     "a whole percentage 0 to 100"},
    {"runtimelow", false, Use::kOwn,
     "seconds the host needs to shut down, 0 to 3600 (default 90): LB when battery.runtime is "
     "at or below it",
     "90", names::kRuntimeLow,
     [](const std::string& given, std::string* inForce) { return wholeUpTo(given, 3600, inForce); },
     "whole seconds 0 to 3600"},
    {"override.", false, Use::kGeneric,
     "publish VAR as this value for good; a writable VAR becomes fixed (the module keeps "
     "its own); override.battery.charge.low is lowbatt, override.battery.runtime.low runtimelow"},
    {"default.", false, Use::kGeneric, nullptr},
    {"ignorelb", true, Use::kGeneric,
     "LB not from lowbatt or the cut-off trigger but when battery.charge < "
     "battery.charge.low or battery.runtime < battery.runtime.low, as published"},
    {"promfile", false, Use::kOwn,
     "absolute path of a file the driver keeps the module's metrics in, for node_exporter's "
     "textfile collector (its folder writable by the driver's user)",
     nullptr, nullptr, absoluteFile, "the absolute path of a file"},
    {"sdorder", false, Use::kIgnored, nullptr},
    {"maxstartdelay", false, Use::kIgnored, nullptr},
    {"synchronous", false, Use::kIgnored, nullptr},
    {"pollinterval", false, Use::kIgnored, "no effect: the module library polls on its own clock"},
    {"nolock", true, Use::kIgnored, "no effect: the module library always holds the port alone"},
};

int refusePowerOff() {
  std::fprintf(stderr,
               "hbxtq: the HBX-TQ module has no command to power off its load; nothing "
               "was done\n");
  // A failure status, so that a caller does not take the load for switched off.
  return EXIT_FAILURE;
}

}  // namespace

const DriverInfo& hbxtqDriver() {
  static const DriverInfo info = [] {
    DriverInfo d;
    d.name = "hbxtq";
    d.version = HBXTQ_NUT_VERSION;
    d.title = "NUT driver of the HBX-TQ DC UPS module";
    d.internal = LIB_VERSION_INFO;
    d.about =
        "NUT driver for the HBX-TQ DC UPS module: serves the module's state on the driver\n"
        "socket $NUT_STATEPATH/hbxtq-SECTION to upsd. Reads its section of\n"
        "$NUT_CONFPATH/ups.conf; started by upsdrvctl.\n";
    d.keys.assign(std::begin(kKeys), std::end(kKeys));
    d.options = {{"-i", "accepted; the module library polls on its own clock"},
                 {"-k",
                  "power off the load: the module has no such command, so this\n"
                  "says so and exits with status 1"}};
    // Static because the loop takes a pointer into this text, which must stay valid after the
    // initializer returns.
    static const std::string alarm = alarmMeaning();
    for (const VariableRow& row : kVariables) {
      // The std::string makes this compare characters, not the addresses of two literals.
      const char* meaning = row.name == std::string(names::kAlarm) ? alarm.c_str() : row.meaning;
      // A variable counts as writable exactly when its row names a setting.
      d.variables.push_back({row.name, meaning, row.setting != Setting::kNone, row.min, row.max});
    }
    d.killPower = refusePowerOff;
    d.make = Driver::make;
    return d;
  }();
  return info;
}

// Expects both levels to be present as numbers: std::stoi throws on empty or non-numeric text. The
// key checks cap them at 100 and 3600, well within an int.
OwnKeys ownKeys(const DriverConfig& config) {
  OwnKeys own;
  own.lowBatt = std::stoi(config.value("lowbatt"));
  own.runtimeLow = std::stoi(config.value("runtimelow"));
  own.promFile = config.value("promfile");
  return own;
}

}  // namespace hbxtq_nut
