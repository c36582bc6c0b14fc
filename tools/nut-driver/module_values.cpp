/*
 * Reads the module's values from a JSON document, taking either all of them or none.
 */
#include "module_values.h"

#include <nlohmann/json.hpp>

namespace hbxtq_nut {

bool parseDocument(const std::string& text, ModuleValues* values) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // fails the next check.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return false;
  const std::pair<const char*, std::string*> fields[] = {
      {"fwversion", &values->fwversion},
      {"hbx", &values->hbx},
      {"dcin", &values->dcin},
      {"battery", &values->battery},
      {"inputlostdelay", &values->inputlostdelay},
      {"cutoffdelay", &values->cutoffdelay},
      {"batterylife", &values->batterylife},
      {"batteryvoltage", &values->batteryvoltage},
      {"maxtemperature", &values->maxtemperature},
      {"temperature", &values->temperature},
      {"capacity", &values->capacity},
  };
  // Every field is checked before the first is written, so a refused document leaves the caller's
  // values untouched.
  for (const auto& field : fields) {
    const auto found = doc.find(field.first);
    if (found == doc.end() || !found->is_string()) return false;
  }
  for (const auto& field : fields) *field.second = doc[field.first].get<std::string>();
  return true;
}

}  // namespace hbxtq_nut
