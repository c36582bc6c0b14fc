#include "conf_variables.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace hbxtq_nut {

namespace {

// NUT's names of the levels LB is judged by.
namespace names {
constexpr char kCharge[] = "battery.charge";
constexpr char kChargeLow[] = "battery.charge.low";
constexpr char kRuntime[] = "battery.runtime";
constexpr char kRuntimeLow[] = "battery.runtime.low";
}  // namespace names

// Both published and numbers: whether the level is below its limit.
bool below(const std::string& level, const std::string& limit) {
  if (level.empty() || limit.empty()) return false;
  char* levelEnd = nullptr;
  char* limitEnd = nullptr;
  errno = 0;
  const double a = std::strtod(level.c_str(), &levelEnd);
  const double b = std::strtod(limit.c_str(), &limitEnd);
  return errno == 0 && *levelEnd == '\0' && *limitEnd == '\0' && a < b;
}

}  // namespace

std::string ConfVariables::published(const std::string& name, const std::string& own) const {
  const auto fixed = overrides.find(name);
  if (fixed != overrides.end()) return fixed->second;
  if (!own.empty()) return own;
  const auto fallback = defaults.find(name);
  return fallback == defaults.end() ? std::string() : fallback->second;
}

std::string statusByLevels(const std::string& status,
                           const std::function<std::string(const std::string&)>& value) {
  std::vector<std::string> words;
  std::istringstream in(status);
  for (std::string word; in >> word;) {
    if (word != "LB") words.push_back(word);
  }
  const bool low = below(value(names::kCharge), value(names::kChargeLow)) ||
                   below(value(names::kRuntime), value(names::kRuntimeLow));
  // LB goes after OL or OB, where the driver's own rule puts it.
  if (low) words.insert(words.empty() ? words.end() : words.begin() + 1, "LB");
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

}  // namespace hbxtq_nut
