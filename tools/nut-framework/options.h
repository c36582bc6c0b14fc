// The driver's command line (as upsdrvctl and NUT drivers use it) and its
// settings: the ups.conf section, with -x key=value on top.
//
//   upsdrvctl start dcups   runs   hbxtq -a dcups
//   upsdrvctl shutdown      runs   hbxtq -a dcups -k
//
// The keys every NUT driver knows are the framework's; a driver adds its own
// (KeyRow, as NUT's drivers do with addvar) and finds their values in force
// in DriverConfig::values.
#ifndef HBXTQ_NUT_OPTIONS_H
#define HBXTQ_NUT_OPTIONS_H

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "conf_variables.h"
#include "ups_conf.h"

namespace hbxtq_nut {

struct DriverInfo;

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
// an option the framework cannot honour (-r, -d).
bool parseCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

enum class Use {
  kOwn,      // the driver's own key: listed by -L
  kGeneric,  // a key every NUT driver knows, used here
  kIgnored,  // read by upsdrvctl or upsd, or without effect on this driver
};

// A ups.conf key. A driver's row that names one of the framework's keys
// (port, nolock, ...) only words it the driver's way and places it in -h;
// the framework still takes it.
struct KeyRow {
  const char* key;  // ending in '.': a prefix, the rest of the key names a variable
  bool flag;        // given without a value
  Use use;
  const char* meaning;  // for -h and -L; null: the framework's words
  // A driver's own key only:
  const char* fallback = nullptr;  // in force when not given (a driver.parameter too); null: none
  const char* variable = nullptr;  // override.VARIABLE is this key by another name
  // Whether `given` is a value it takes, and the value in force for it;
  // null: any value, as given.
  bool (*take)(const std::string& given, std::string* inForce) = nullptr;
  const char* takes = nullptr;  // what take() accepts, for the error
};

// What the driver runs with.
struct DriverConfig {
  std::string section;
  std::string port;  // as configured
  std::string user = "nut";
  std::string group;        // "": the user's own group
  ConfVariables variables;  // override.*, default.*, ignorelb
  // Every option in force, for driver.parameter.*: key and value ("" for a flag).
  std::vector<std::pair<std::string, std::string>> parameters;
  // The driver's own keys in force: given, or by their fallback ("" for a flag).
  std::map<std::string, std::string> values;

  // The value in force of the driver's own `key`, "" when it has none.
  std::string value(const std::string& key) const;
};

// Merges the ups.conf globals, the section (null with -s) and the command
// line, with the framework's keys and `driver`'s own. False with *error for
// a missing port, an unknown key or a value a key does not take. A driver's
// key that is override.VARIABLE by another name counts whichever of the two
// was given later.
bool buildConfig(const CommandLine& line, const std::vector<ConfEntry>& globals,
                 const std::vector<ConfEntry>* section, const DriverInfo& driver,
                 DriverConfig* config, std::string* error);

// The help text: options, the ups.conf keys and the driver's variables.
void printHelp(FILE* out, const DriverInfo& driver);
// -L: the driver's own keys as NUT lists them, one `VALUE name "meaning"` each.
void printKeyList(FILE* out, const DriverInfo& driver);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_OPTIONS_H
