// Variables the operator sets in ups.conf, over what the driver would
// publish, as every NUT driver takes them:
//
//   override.battery.charge.low = 30    published as 30, for good
//   default.battery.voltage.nominal = 12  published until the driver has a value
//   ignorelb                             LB only from the published levels
#ifndef HBXTQ_NUT_CONF_VARIABLES_H
#define HBXTQ_NUT_CONF_VARIABLES_H

#include <functional>
#include <map>
#include <string>

namespace hbxtq_nut {

struct ConfVariables {
  std::map<std::string, std::string> overrides;  // override.NAME = VALUE
  std::map<std::string, std::string> defaults;   // default.NAME = VALUE
  bool ignoreLowBattery = false;                 // ignorelb

  bool overridden(const std::string& name) const { return overrides.count(name) != 0; }
  // What is published for `name` when the driver's own value is `own` ("":
  // it has none): the override, else its own, else the default ("": none).
  std::string published(const std::string& name, const std::string& own) const;
};

// ups.status under ignorelb: the driver's LB taken out, LB put in when
// battery.charge < battery.charge.low or battery.runtime < battery.runtime.low,
// each pair as published (`value` gives "" for a variable not published).
std::string statusByLevels(const std::string& status,
                           const std::function<std::string(const std::string&)>& value);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_CONF_VARIABLES_H
