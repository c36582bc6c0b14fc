/*
 * Turns the driver's command line and its ups.conf entries into one DriverConfig, and prints the
 * help from the same tables that the parsing uses. parseCommandLine() runs first and only collects
 * the -x entries; buildConfig() then checks them together with the section's entries against
 * kKeys. Both report failure by returning false with a text in *error, and what they filled in by
 * then is not to be used. The low-battery levels have a table of their own, since each can be set
 * under two names.
 */
#include "options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "nut_names.h"

namespace hbxtq_nut {

namespace {

// Decides only what printKeyList() shows; buildConfig() accepts keys of all three kinds.
enum class Use {
  kOwn,      // this driver's key: listed by -L
  kGeneric,  // a key every NUT driver knows, used here
  kIgnored,  // read by upsdrvctl or upsd, or without effect on this module
};

struct KeyRow {
  const char* key;  // ending in '.': a prefix, the rest of the key names a variable
  bool flag;        // given without a value
  Use use;
  const char* meaning;
};

// A key missing here is refused by buildConfig(). A row alone makes a key accepted and listed
// among the parameters; any further effect needs its own line in buildConfig(). The help prints
// the rows in this order.
constexpr KeyRow kKeys[] = {
    {"driver", false, Use::kGeneric, "the driver's program name, hbxtq (read by upsdrvctl)"},
    {"port", false, Use::kGeneric,
     "serial device of the module (required); a relative name is taken from the state path"},
    {"desc", false, Use::kIgnored, "description of the UPS (read by upsd)"},
    {"user", false, Use::kGeneric,
     "user the driver becomes, as root, before it makes its socket and opens the port "
     "(default nut)"},
    {"group", false, Use::kGeneric, "group the driver runs as (default: the user's group)"},
    {"lowbatt", false, Use::kOwn,
     "low-battery level in percent, 0 to 100 (default 20): LB at or below it"},
    {"runtimelow", false, Use::kOwn,
     "seconds the host needs to shut down, 0 to 3600 (default 90): LB when battery.runtime is "
     "at or below it"},
    {"override.", false, Use::kGeneric,
     "publish VAR as this value for good; a writable VAR becomes fixed (the module keeps "
     "its own); override.battery.charge.low is lowbatt, override.battery.runtime.low runtimelow"},
    {"default.", false, Use::kGeneric, "publish VAR as this value while the driver has none"},
    {"ignorelb", true, Use::kGeneric,
     "LB not from lowbatt or the cut-off trigger but when battery.charge < "
     "battery.charge.low or battery.runtime < battery.runtime.low, as published"},
    {"promfile", false, Use::kOwn,
     "absolute path of a file the driver keeps the module's metrics in, for node_exporter's "
     "textfile collector (its folder writable by the driver's user)"},
    {"sdorder", false, Use::kIgnored, "shutdown order (read by upsdrvctl)"},
    {"maxstartdelay", false, Use::kIgnored, "start-up time limit (read by upsdrvctl)"},
    {"synchronous", false, Use::kIgnored, "no effect: the driver never blocks on its clients"},
    {"pollinterval", false, Use::kIgnored, "no effect: the module library polls on its own clock"},
    {"nolock", true, Use::kIgnored, "no effect: the module library always holds the port alone"},
};

// back() needs at least one character, so no row may have an empty key.
bool isPrefix(const KeyRow& row) { return std::string(row.key).back() == '.'; }

const KeyRow* findKey(const std::string& key) {
  for (const KeyRow& row : kKeys) {
    const std::string name = row.key;
    if (!isPrefix(row) && key == name) return &row;
    // Strictly longer than the prefix: "override.battery.charge" matches, while a bare "override."
    // names no variable and stays unknown.
    if (isPrefix(row) && key.size() > name.size() && key.compare(0, name.size(), name) == 0) {
      return &row;
    }
  }
  return nullptr;
}

// Accepts a decimal number only if it takes up the whole text and lies within min and max, both
// included. "20%" fails at the percent sign and "010" is ten, not octal. *value is left alone on
// failure.
bool parseWhole(const std::string& text, long min, long max, long* value) {
  char* end = nullptr;
  // strtol reports an overflow through errno but never clears it, so an older error would
  // otherwise be taken for one.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

// The driver's own low-battery levels: a key of this driver's, and the
// variable it publishes, whose override. is the same key by another name.
struct LevelRow {
  const char* key;
  const char* variable;
  // The lowest level is 0 for each row; the highest has to fit an int, as parseLevel() casts to
  // one.
  long max;
  const char* takes;  // for the error
  int DriverConfig::*level;
};

constexpr LevelRow kLevels[] = {
    {"lowbatt", names::kChargeLow, 100, "a whole percentage 0 to 100", &DriverConfig::lowBatt},
    {"runtimelow", names::kRuntimeLow, 3600, "whole seconds 0 to 3600", &DriverConfig::runtimeLow},
};

// Finds the same row by either name: "lowbatt" with overridden false, "battery.charge.low" with
// overridden true.
const LevelRow* levelOf(const std::string& key, bool overridden) {
  for (const LevelRow& row : kLevels) {
    if (key == (overridden ? row.variable : row.key)) return &row;
  }
  return nullptr;
}

// Writes the level only when the value is good. With lowbatt = 120 the config keeps what it had,
// and the error names the place, the key as written and the range.
bool parseLevel(const LevelRow& row, const ConfEntry& entry, const std::string& where,
                DriverConfig* config, std::string* error) {
  long v = 0;
  if (!parseWhole(entry.value, 0, row.max, &v)) {
    *error = where + entry.key + " takes " + row.takes + ", not '" + entry.value + "'";
    return false;
  }
  config->*row.level = static_cast<int>(v);
  return true;
}

// -x key=value or -x flag.
ConfEntry extraEntry(const std::string& text) {
  ConfEntry entry;
  const size_t eq = text.find('=');
  // Cut at the first '=', so a value may hold more of them: "a=b=c" gives key "a" and value "b=c".
  // Without one, npos makes the whole text the key. "lowbatt=" is a key with an empty value, not a
  // flag.
  entry.key = text.substr(0, eq);
  if (eq == std::string::npos) {
    entry.isFlag = true;
  } else {
    entry.value = text.substr(eq + 1);
  }
  return entry;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine* line, std::string* error) {
  *line = CommandLine();
  bool background = false;
  // getopt prints nothing itself; the messages go to the caller through *error.
  opterr = 0;
  // getopt keeps its place in a global, so each parse has to start it at the first argument again.
  optind = 1;
  int c;
  // The leading colon makes getopt return ':' for a missing value, which tells that case from an
  // unknown option.
  while ((c = getopt(argc, argv, ":a:s:u:g:r:x:i:d:DFBqhVLk")) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'a':
      case 's':
        line->section = value;
        // Of several -a and -s the last one decides both the name and whether ups.conf is read.
        line->readConf = c == 'a';
        break;
      case 'u':
        line->user = value;
        break;
      case 'g':
        line->group = value;
        break;
      case 'x':
        line->extra.push_back(extraEntry(value));
        break;
      case 'i':
        break;  // the library polls on its own clock
      case 'D':
        ++line->debug;
        break;
      case 'F':
        line->foreground = true;
        break;
      case 'B':
        background = true;
        break;
      case 'q':
        line->quiet = true;
        break;
      case 'h':
        line->action = CommandLine::Action::kHelp;
        break;
      case 'V':
        line->action = CommandLine::Action::kVersion;
        break;
      case 'L':
        line->action = CommandLine::Action::kList;
        break;
      case 'k':
        line->action = CommandLine::Action::kKillPower;
        break;
      case 'r':
        *error = "-r: this driver does not run in a chroot (it needs the module library and /dev)";
        return false;
      case 'd':
        *error = "-d: dumping data and exiting is not supported; use upsc";
        return false;
      case ':':
        *error = std::string("option -") + static_cast<char>(optopt) + " needs a value";
        return false;
      default:
        *error = std::string("unknown option -") + static_cast<char>(optopt);
        return false;
    }
  }
  if (optind < argc) {
    *error = std::string("unexpected argument ") + argv[optind];
    return false;
  }
  // Settled after the loop, so that the order of -D and -B does not matter. -B only holds back
  // what -D implies: an explicit -F still keeps the driver in the foreground.
  if (line->debug > 0 && !background) line->foreground = true;
  // Help, version, key list and -k get by without a section.
  if (line->action == CommandLine::Action::kRun && line->section.empty()) {
    *error = "-a SECTION is required (the name of the section in ups.conf)";
    return false;
  }
  return true;
}

// Later sources win: the global user and group, then the section, then -x, then -u and -g. section
// may be null, which leaves the -x entries to supply the port.
bool buildConfig(const CommandLine& line, const std::vector<ConfEntry>& globals,
                 const std::vector<ConfEntry>* section, DriverConfig* config, std::string* error) {
  *config = DriverConfig();
  config->section = line.section;
  // Only user and group are taken from the globals; other keys there are passed over without a
  // check.
  for (const ConfEntry& entry : globals) {
    if (entry.key == "user") config->user = entry.value;
    if (entry.key == "group") config->group = entry.value;
  }
  // The section first, then -x on top: a later entry replaces an earlier one.
  std::vector<ConfEntry> entries;
  if (section != nullptr) entries = *section;
  entries.insert(entries.end(), line.extra.begin(), line.extra.end());
  for (const ConfEntry& entry : entries) {
    const std::string where =
        entry.line > 0 ? "ups.conf line " + std::to_string(entry.line) + ": " : "-x: ";
    const KeyRow* row = findKey(entry.key);
    if (row == nullptr) {
      *error = where + "unknown key '" + entry.key + "' (hbxtq -h lists them)";
      return false;
    }
    // Wrong both ways: "ignorelb = 1" is refused for its value, a bare "lowbatt" for lacking one.
    if (row->flag != entry.isFlag) {
      *error = where + "'" + entry.key + (row->flag ? "' takes no value" : "' needs a value");
      return false;
    }
    const std::string key = entry.key;
    if (isPrefix(*row)) {
      const std::string name = key.substr(std::strlen(row->key));
      if (entry.value.empty()) {
        *error = where + "'" + key + "' needs a value";
        return false;
      }
      const bool fixed = row->key == std::string("override.");
      // Only override. can stand for a level; default.battery.charge.low goes to the defaults like
      // other variables.
      const LevelRow* level = fixed ? levelOf(name, true) : nullptr;
      if (level != nullptr) {
        // Published as the level itself.
        if (!parseLevel(*level, entry, where, config, error)) return false;
        // The level is set just as its own key would set it, so of lowbatt and
        // override.battery.charge.low the later entry counts.
        continue;
      }
      auto& values = fixed ? config->variables.overrides : config->variables.defaults;
      values[name] = entry.value;
      continue;  // published as the variable itself
    }
    if (key == "promfile") {
      // The driver works in the state path: a relative name would land there.
      if (entry.value.empty() || entry.value[0] != '/' || entry.value.back() == '/') {
        *error = where + "promfile takes the absolute path of a file, not '" + entry.value + "'";
        return false;
      }
      config->promFile = entry.value;
    }
    if (key == "ignorelb") config->variables.ignoreLowBattery = true;
    if (key == "port") config->port = entry.value;
    if (key == "user") config->user = entry.value;
    if (key == "group") config->group = entry.value;
    const LevelRow* level = levelOf(key, false);
    if (level != nullptr && !parseLevel(*level, entry, where, config, error)) return false;
    // These two are accepted but not listed among the parameters.
    if (key == "driver" || key == "desc") continue;
    auto& params = config->parameters;
    auto same = [&](const std::pair<std::string, std::string>& p) { return p.first == key; };
    // Drops the earlier entry of the same key, so each is listed once: port from the section and
    // again from -x leaves the -x value, at the end of the list.
    for (auto it = params.begin(); it != params.end();) it = same(*it) ? params.erase(it) : it + 1;
    params.emplace_back(key, entry.value);
  }
  if (!line.user.empty()) config->user = line.user;
  if (!line.group.empty()) config->group = line.group;
  // The levels in force, whichever key set them.
  for (const LevelRow& row : kLevels) {
    // Written back from the parsed number, so the list shows what is in force: lowbatt = 20
    // followed by override.battery.charge.low = 30 lists lowbatt as 30. A level nobody set is
    // added with its default.
    const std::string value = std::to_string(config->*row.level);
    bool listed = false;
    for (auto& parameter : config->parameters) {
      if (parameter.first == row.key) parameter.second = value;
      listed = listed || parameter.first == row.key;
    }
    if (!listed) config->parameters.emplace_back(row.key, value);
  }
  // Checked last, as the port may come from the section or from -x, and a later empty value clears
  // an earlier one.
  if (config->port.empty()) {
    *error = "no port for [" + line.section + "]: add port = DEVICE to its section in ups.conf";
    return false;
  }
  return true;
}

void printHelp(FILE* out) {
  std::fprintf(out,
               "usage: hbxtq -a SECTION [options]\n"
               "NUT driver for the HBX-TQ DC UPS module: serves the module's state on the driver\n"
               "socket $NUT_STATEPATH/hbxtq-SECTION to upsd. Reads its section of\n"
               "$NUT_CONFPATH/ups.conf; started by upsdrvctl.\n"
               "options:\n"
               "  -a SECTION     the section of ups.conf to run\n"
               "  -s NAME        run as NAME without reading ups.conf (give -x port=...)\n"
               "  -u USER        user to run as (default: ups.conf user, else nut); as root the\n"
               "                 driver becomes it before it makes its socket and opens the port\n"
               "  -g GROUP       group to run as (default: the user's group)\n"
               "  -x KEY=VALUE   set a ups.conf key for this run (overrides the section),\n"
               "                 override.VAR=... and default.VAR=... too; -x FLAG for a flag\n"
               "  -D             debug: log more, stay in the foreground (repeat for more)\n"
               "  -F             stay in the foreground\n"
               "  -B             go to the background even with -D\n"
               "  -q             log warnings and errors only\n"
               "  -i SECONDS     accepted; the module library polls on its own clock\n"
               "  -k             power off the load: the module has no such command, so this\n"
               "                 says so and exits with status 1\n"
               "  -L             list the driver's own ups.conf keys\n"
               "  -V             print the version\n"
               "  -h             this text\n"
               "ups.conf keys:\n");
  for (const KeyRow& row : kKeys) {
    // A prefix row is shown with a placeholder, as "override.VAR".
    const std::string key = std::string(row.key) + (isPrefix(row) ? "VAR" : "");
    std::fprintf(out, "  %-14s %s\n", key.c_str(), row.meaning);
  }
  std::fprintf(out, "variables (upsc):\n");
  for (const VariableRow& row : kVariables) {
    // The range is printed just for variables that can be set; the others carry zeros there.
    if (row.setting == Setting::kNone) {
      std::fprintf(out, "  %-37s %s\n", row.name, row.meaning);
    } else {
      std::fprintf(out, "  %-37s %s %d to %d (upsrw)\n", row.name, row.meaning, row.min, row.max);
    }
  }
}

void printKeyList(FILE* out) {
  for (const KeyRow& row : kKeys) {
    if (row.use != Use::kOwn) continue;
    // One line a key, its kind first, as in VALUE lowbatt and then the meaning in quotes.
    std::fprintf(out, "%s %s \"%s\"\n", row.flag ? "FLAG" : "VALUE", row.key, row.meaning);
  }
}

}  // namespace hbxtq_nut
