/*
 * Turns argv and the ups.conf entries into one DriverConfig, and prints the help from the same key
 * tables. parseCommandLine() comes first and only collects: its -x entries wait in CommandLine
 * until buildConfig() lays them over the section. There an entry is looked up among the
 * framework's rows, then the driver's, and its value goes to the variables, the driver's values,
 * the parameters or a field of its own. Both functions reset their output first, and on false
 * leave it partly filled with the reason in *error.
 */
#include "options.h"

#include <unistd.h>

#include <cstring>

#include "ups_driver.h"

namespace hbxtq_nut {

namespace {

// The keys every NUT driver knows, in the framework's words; a driver's row
// of the same key words it its own way.
constexpr KeyRow kKeys[] = {
    {"driver", false, Use::kGeneric, "the driver's program name (read by upsdrvctl)"},
    {"port", false, Use::kGeneric,
     "the device (required); a relative name is taken from the state path"},
    {"desc", false, Use::kIgnored, "description of the UPS (read by upsd)"},
    {"user", false, Use::kGeneric,
     "user the driver becomes, as root, before it makes its socket and opens the port "
     "(default nut)"},
    {"group", false, Use::kGeneric, "group the driver runs as (default: the user's group)"},
    {"override.", false, Use::kGeneric,
     "publish VAR as this value for good; a writable VAR becomes fixed"},
    {"default.", false, Use::kGeneric, "publish VAR as this value while the driver has none"},
    {"ignorelb", true, Use::kGeneric,
     "LB not by the driver's own rule but when battery.charge < battery.charge.low or "
     "battery.runtime < battery.runtime.low, as published"},
    {"sdorder", false, Use::kIgnored, "shutdown order (read by upsdrvctl)"},
    {"maxstartdelay", false, Use::kIgnored, "start-up time limit (read by upsdrvctl)"},
    {"synchronous", false, Use::kIgnored, "no effect: the driver never blocks on its clients"},
    {"pollinterval", false, Use::kIgnored, "no effect: the driver polls on its own clock"},
    {"nolock", true, Use::kIgnored, "no effect: the framework locks no port"},
};

struct OptionRow {
  // printHelp() matches a driver's own wording against the part before the first blank, "-i" for
  // "-i SECONDS".
  const char* option;   // with its value, as -h shows it
  const char* meaning;  // lines after the first begin after '\n'
};

// What -h says of the command line; a driver may word -i and -k its way.
constexpr OptionRow kOptions[] = {
    {"-a SECTION", "the section of ups.conf to run"},
    {"-s NAME", "run as NAME without reading ups.conf (give -x port=...)"},
    {"-u USER",
     "user to run as (default: ups.conf user, else nut); as root the\n"
     "driver becomes it before it makes its socket and opens the port"},
    {"-g GROUP", "group to run as (default: the user's group)"},
    {"-x KEY=VALUE",
     "set a ups.conf key for this run (overrides the section),\n"
     "override.VAR=... and default.VAR=... too; -x FLAG for a flag"},
    {"-D", "debug: log more, stay in the foreground (repeat for more)"},
    {"-F", "stay in the foreground"},
    {"-B", "go to the background even with -D"},
    {"-q", "log warnings and errors only"},
    {"-i SECONDS", "accepted; the driver polls on its own clock"},
    {"-k", "power off the load"},
    {"-L", "list the driver's own ups.conf keys"},
    {"-V", "print the version"},
    {"-h", "this text"},
};

// The row's key must not be empty, since back() needs a last character.
bool isPrefix(const KeyRow& row) { return std::string(row.key).back() == '.'; }

bool matches(const KeyRow& row, const std::string& key) {
  const std::string name = row.key;
  if (!isPrefix(row)) return key == name;
  // A prefix needs at least one character after it: "override.ups.id" matches "override.", but a
  // bare "override." matches nothing and ends as an unknown key.
  return key.size() > name.size() && key.compare(0, name.size(), name) == 0;
}

// The framework's row of `key` first: the framework takes its own keys,
// whatever words a driver gives them.
const KeyRow* findKey(const std::string& key, const DriverInfo& driver) {
  for (const KeyRow& row : kKeys) {
    if (matches(row, key)) return &row;
  }
  for (const KeyRow& row : driver.keys) {
    if (matches(row, key)) return &row;
  }
  return nullptr;
}

// The framework's row that `row` names, or null: the driver's own key.
const KeyRow* frameworkRow(const KeyRow& row) {
  // Compares the keys as written, without prefix matching. The result points into kKeys, which
  // lets printHelp() compare rows by address.
  for (const KeyRow& own : kKeys) {
    if (std::strcmp(own.key, row.key) == 0) return &own;
  }
  return nullptr;
}

// The driver's key that override.`variable` sets, or null.
const KeyRow* keyOfVariable(const std::string& variable, const DriverInfo& driver) {
  for (const KeyRow& row : driver.keys) {
    // The null test comes first because a std::string must not be compared with a null pointer.
    if (row.variable != nullptr && variable == row.variable) return &row;
  }
  return nullptr;
}

// A value of one of the driver's own keys, as it takes it.
bool takeOwn(const KeyRow& row, const ConfEntry& entry, const std::string& where,
             DriverConfig* config, std::string* error) {
  // Starts as the given value, so a row without take(), or a take() that leaves it alone, keeps
  // the text as written.
  std::string inForce = entry.value;
  if (row.take != nullptr && !row.take(entry.value, &inForce)) {
    *error = where + entry.key + " takes " + row.takes + ", not '" + entry.value + "'";
    return false;
  }
  // Stored under the row's key, not the entry's: for override.VARIABLE the two differ, and the
  // value has to land where the driver looks for its key.
  config->values[row.key] = inForce;
  return true;
}

// `meaning` as -h prints it: each line after the first under the first.
void printMeaning(FILE* out, const char* meaning, int indent) {
  for (const char* c = meaning; *c != '\0'; ++c) {
    std::fputc(*c, out);
    // An empty string padded to `indent` gives that many blanks.
    if (*c == '\n') std::fprintf(out, "%*s", indent, "");
  }
  std::fputc('\n', out);
}

// -x key=value or -x flag.
ConfEntry extraEntry(const std::string& text) {
  ConfEntry entry;
  // Only the first '=' splits: "default.x=a=b" gives the key "default.x" and the value "a=b".
  // "port=" is a key with an empty value, not a flag.
  const size_t eq = text.find('=');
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
  // Keeps getopt from printing its own messages, as the caller gets them in *error. Resetting
  // optind starts the scan at the first argument, whatever an earlier scan left there.
  opterr = 0;
  optind = 1;
  int c;
  // The leading ':' makes getopt return ':' for a missing value, apart from '?' for an unknown
  // option. -r and -d are listed so that they get their own refusal instead of "unknown option".
  while ((c = getopt(argc, argv, ":a:s:u:g:r:x:i:d:DFBqhVLk")) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'a':
      case 's':
        line->section = value;
        // -a and -s share the section's name, so the later of the two decides both the name and
        // whether ups.conf is read.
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
        break;  // the driver polls on its own clock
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
        // The action is a single field: of several such options the last one counts.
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
        *error = "-r: this driver does not run in a chroot (it needs its libraries and /dev)";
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
  // What getopt leaves over is not an option, and no plain argument is taken.
  if (optind < argc) {
    *error = std::string("unexpected argument ") + argv[optind];
    return false;
  }
  // Decided after the scan, so the order of -D and -B does not matter. -B only cancels what -D
  // implies: "-D -B" goes to the background, "-F -B" stays in front.
  if (line->debug > 0 && !background) line->foreground = true;
  if (line->action == CommandLine::Action::kRun && line->section.empty()) {
    *error = "-a SECTION is required (the name of the section in ups.conf)";
    return false;
  }
  return true;
}

// Looks up without adding the key, as operator[] would. A flag in force normally holds "" too, so
// whether it was given has to be asked of `values` itself.
std::string DriverConfig::value(const std::string& key) const {
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

bool buildConfig(const CommandLine& line, const std::vector<ConfEntry>& globals,
                 const std::vector<ConfEntry>* section, const DriverInfo& driver,
                 DriverConfig* config, std::string* error) {
  *config = DriverConfig();
  config->section = line.section;
  // Of the globals only user and group count here, and a section entry, -x or -u/-g can still
  // replace them.
  for (const ConfEntry& entry : globals) {
    if (entry.key == "user") config->user = entry.value;
    if (entry.key == "group") config->group = entry.value;
  }
  for (const KeyRow& row : driver.keys) {
    // Put in before the entries are read, so a given value replaces it. A fallback does not pass
    // through take(), so it must already be in the form the driver expects.
    if (row.fallback != nullptr) config->values[row.key] = row.fallback;
  }
  // The section first, then -x on top: a later entry replaces an earlier one.
  std::vector<ConfEntry> entries;
  if (section != nullptr) entries = *section;
  entries.insert(entries.end(), line.extra.begin(), line.extra.end());
  for (const ConfEntry& entry : entries) {
    const std::string where =
        entry.line > 0 ? "ups.conf line " + std::to_string(entry.line) + ": " : "-x: ";
    const KeyRow* row = findKey(entry.key, driver);
    if (row == nullptr) {
      *error = where + "unknown key '" + entry.key + "' (" + driver.name + " -h lists them)";
      return false;
    }
    // A flag with a value and a value key without one are both refused: "ignorelb=1" fails, and so
    // does a bare "port".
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
      // A std::string on one side makes this compare the text, not two pointers.
      const bool fixed = row->key == std::string("override.");
      // Only override. can stand for a driver's key; default.VARIABLE stays a plain default even
      // when a driver's row names that variable.
      const KeyRow* own = fixed ? keyOfVariable(name, driver) : nullptr;
      if (own != nullptr) {
        // Published as the driver's key itself.
        if (!takeOwn(*own, entry, where, config, error)) return false;
        // Not added to the overrides as well, so the later of the key and its override. form wins
        // in `values`.
        continue;
      }
      auto& values = fixed ? config->variables.overrides : config->variables.defaults;
      values[name] = entry.value;
      continue;  // published as the variable itself
    }
    // The framework's keys skip takeOwn() even when a driver's row words them, so their given
    // values do not enter `values`.
    if (frameworkRow(*row) == nullptr && !takeOwn(*row, entry, where, config, error)) return false;
    if (key == "ignorelb") config->variables.ignoreLowBattery = true;
    if (key == "port") config->port = entry.value;
    if (key == "user") config->user = entry.value;
    if (key == "group") config->group = entry.value;
    // These two are accepted but kept out of the parameter list.
    if (key == "driver" || key == "desc") continue;
    auto& params = config->parameters;
    auto same = [&](const std::pair<std::string, std::string>& p) { return p.first == key; };
    // The earlier entry goes before the new one is added, so a key is listed once, with its last
    // value and at its last place. With port=a in the section and -x port=b, only port=b remains,
    // at the end.
    for (auto it = params.begin(); it != params.end();) it = same(*it) ? params.erase(it) : it + 1;
    params.emplace_back(key, entry.value);
  }
  // Last of all, so -u beats -x user=, which beats the section, then the globals, then the
  // built-in "nut".
  if (!line.user.empty()) config->user = line.user;
  if (!line.group.empty()) config->group = line.group;
  // The driver's keys in force, whichever way they were set.
  for (const KeyRow& row : driver.keys) {
    const auto inForce = config->values.find(row.key);
    if (inForce == config->values.end()) continue;
    bool listed = false;
    for (auto& parameter : config->parameters) {
      // The list holds the text as given, while `values` holds what take() made of it, or what a
      // later override. form set; the value in force is the one to show.
      if (parameter.first == row.key) parameter.second = inForce->second;
      listed = listed || parameter.first == row.key;
    }
    // Reached by a key in force through its fallback or its override. form alone, which the loop
    // over the entries did not list.
    if (!listed) config->parameters.emplace_back(row.key, inForce->second);
  }
  // Checked once everything is merged, since either the section or -x may name the port. An empty
  // "port=" fails here too.
  if (config->port.empty()) {
    *error = "no port for [" + line.section + "]: add port = DEVICE to its section in ups.conf";
    return false;
  }
  return true;
}

void printHelp(FILE* out, const DriverInfo& driver) {
  std::fprintf(out, "usage: %s -a SECTION [options]\n%soptions:\n", driver.name, driver.about);
  for (const OptionRow& row : kOptions) {
    const std::string option = row.option;
    const char* meaning = row.meaning;
    for (const OptionWords& words : driver.options) {
      // Without a blank find() gives npos and the whole option is compared, as for "-k".
      if (option.substr(0, option.find(' ')) == words.option) meaning = words.meaning;
    }
    std::fprintf(out, "  %-14s ", row.option);
    // 17 is the width of the column before it: two blanks, 14 for the option and one more blank.
    printMeaning(out, meaning, 17);
  }
  std::fprintf(out, "ups.conf keys:\n");
  // The driver's order, then the framework's keys it does not name.
  std::vector<std::pair<const KeyRow*, const char*>> keys;
  for (const KeyRow& row : driver.keys) {
    const KeyRow* framework = frameworkRow(row);
    const char* meaning = row.meaning;
    // The driver's words come first, then the framework's; a row with neither prints an empty
    // meaning.
    if (meaning == nullptr && framework != nullptr) meaning = framework->meaning;
    keys.emplace_back(&row, meaning != nullptr ? meaning : "");
  }
  for (const KeyRow& row : kKeys) {
    bool named = false;
    // Compares addresses, which works because frameworkRow() returns a row of this same table.
    for (const KeyRow& own : driver.keys) named = named || frameworkRow(own) == &row;
    if (!named) keys.emplace_back(&row, row.meaning);
  }
  for (const auto& entry : keys) {
    const std::string key = std::string(entry.first->key) + (isPrefix(*entry.first) ? "VAR" : "");
    std::fprintf(out, "  %-14s %s\n", key.c_str(), entry.second);
  }
  std::fprintf(out, "variables (upsc):\n");
  for (const VariableHelp& row : driver.variables) {
    if (!row.settable) {
      std::fprintf(out, "  %-37s %s\n", row.name, row.meaning);
    } else {
      std::fprintf(out, "  %-37s %s %d to %d (upsrw)\n", row.name, row.meaning, row.min, row.max);
    }
  }
}

void printKeyList(FILE* out, const DriverInfo& driver) {
  for (const KeyRow& row : driver.keys) {
    // A row that only rewords a framework key is left out, even when it is marked kOwn.
    if (row.use != Use::kOwn || frameworkRow(row) != nullptr) continue;
    std::fprintf(out, "%s %s \"%s\"\n", row.flag ? "FLAG" : "VALUE", row.key, row.meaning);
  }
}

}  // namespace hbxtq_nut
