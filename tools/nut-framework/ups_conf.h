// ups.conf as NUT writes it: global settings, then one [section] per UPS.
//
//   user = nut                 global (before the first section)
//   [dcups]
//       driver = hbxtq
//       port = ./dev/ttyS0
//       desc = "DC UPS in rack 2"
//       nolock                 a flag: a key without a value
#ifndef HBXTQ_NUT_UPS_CONF_H
#define HBXTQ_NUT_UPS_CONF_H

#include <map>
#include <string>
#include <vector>

namespace hbxtq_nut {

struct ConfEntry {
  std::string key;
  std::string value;  // "" for a flag
  bool isFlag = false;
  int line = 0;
};

struct UpsConf {
  std::vector<ConfEntry> globals;
  std::map<std::string, std::vector<ConfEntry>> sections;
};

// Parses the text of a ups.conf. False with *error ("line N: ...") for a
// line that is no section header, key = value or flag.
bool parseUpsConf(const std::string& text, UpsConf* conf, std::string* error);

// The longest ups.conf read (one of a hundred sections is a few kilobytes).
inline constexpr size_t kMaxUpsConfBytes = 1 << 20;

// Reads and parses the file at `path`.
bool readUpsConf(const std::string& path, UpsConf* conf, std::string* error);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_UPS_CONF_H
