// The driver's command line (as upsdrvctl and NUT drivers use it) and its
// settings: the ups.conf section, with -x key=value on top.
//
//   upsdrvctl start dcups   runs   hbxtq -a dcups
//   upsdrvctl shutdown      runs   hbxtq -a dcups -k
#ifndef HBXTQ_NUT_OPTIONS_H
#define HBXTQ_NUT_OPTIONS_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "conf_variables.h"
#include "ups_conf.h"

namespace hbxtq_nut {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kList, kKillPower };
  Action action = Action::kRun;
  std::string section;           // -a NAME (from ups.conf) or -s NAME (no ups.conf)
  bool readConf = true;          // false with -s
  std::string user;              // -u
  std::string group;             // -g
  std::vector<ConfEntry> extra;  // -x key=value, -x flag
  int debug = 0;                 // one per -D
  bool foreground = false;       // -F, or -D without -B
  bool quiet = false;            // -q: warnings and errors only
};

// Parses argv. False with *error for an unknown option, a missing value or
// an option this driver cannot honour (-r, -d).
bool parseCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

// What the driver runs with.
struct DriverConfig {
  std::string section;
  std::string port;  // as configured
  std::string user = "nut";
  std::string group;  // "": the user's own group
  int lowBatt = 20;   // percent: lowbatt, or override.battery.charge.low
  // Seconds: runtimelow, or override.battery.runtime.low. With the module's
  // default delays (120 s and 5 s) LB comes 35 s after the loss; upsmon's
  // shutdown command follows within 10 s at Debian's settings (POLLFREQALERT
  // 5, FINALDELAY 5), leaving the host 80 s before the output goes off.
  int runtimeLow = 90;
  ConfVariables variables;  // override.*, default.*, ignorelb
  // Every option in force, for driver.parameter.*: key and value ("" for a flag).
  std::vector<std::pair<std::string, std::string>> parameters;
  // promfile: where the module's metrics go for node_exporter ("": nowhere).
  std::string promFile;
};

// Merges the ups.conf globals, the section (null with -s) and the command
// line. False with *error for a missing port, an unknown key or a bad value.
// battery.charge.low and battery.runtime.low are the driver's own levels, so
// their override. keys are lowbatt and runtimelow by other names: the later
// of the two counts.
bool buildConfig(const CommandLine& line, const std::vector<ConfEntry>& globals,
                 const std::vector<ConfEntry>* section, DriverConfig* config, std::string* error);

// The help text: options, the driver's own ups.conf keys and the variables.
void printHelp(FILE* out);
// -L: the driver's own keys as NUT lists them, one `VALUE name "meaning"` each.
void printKeyList(FILE* out);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_OPTIONS_H
