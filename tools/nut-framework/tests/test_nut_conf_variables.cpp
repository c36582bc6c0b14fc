// What ups.conf's own variables make of what a driver publishes: override.*
// for good, default.* until the driver has a value, ignorelb's LB.
#include <gtest/gtest.h>

#include <map>

#include "conf_variables.h"

namespace hbxtq_nut {
namespace {

TEST(NutConfVariables, OverrideForGoodDefaultUntilTheDriverHasOne) {
  ConfVariables conf;
  conf.overrides = {{"ups.delay.shutdown", "4"}};
  conf.defaults = {{"battery.runtime", "600"}, {"ups.delay.shutdown", "9"}};
  const struct {
    const char* name;
    const char* own;
    const char* shown;
  } cases[] = {
      {"ups.delay.shutdown", "7", "4"}, {"ups.delay.shutdown", "", "4"},
      {"battery.runtime", "", "600"},   {"battery.runtime", "550", "550"},
      {"battery.charge", "80", "80"},   {"ups.alarm", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(conf.published(c.name, c.own), c.shown) << c.name << c.own;
}

// ignorelb: the driver's LB (its at-or-below rule, the cut-off trigger) gives
// way to the published levels, strictly below as NUT reads them.
TEST(NutConfVariables, IgnoreLbTakesLowBatteryFromTheLevels) {
  const struct {
    const char* status;
    std::map<std::string, std::string> published;
    const char* shown;
  } cases[] = {
      {"OB LB ALARM", {{"battery.charge", "50"}, {"battery.charge.low", "20"}}, "OB ALARM"},
      {"OB", {{"battery.charge", "29"}, {"battery.charge.low", "30"}}, "OB LB"},
      {"OB LB", {{"battery.charge", "20"}, {"battery.charge.low", "20"}}, "OB"},
      {"OL ALARM", {{"battery.charge", "5"}, {"battery.charge.low", "10"}}, "OL LB ALARM"},
      {"OB",
       {{"battery.charge", "90"}, {"battery.runtime", "100"}, {"battery.runtime.low", "180"}},
       "OB LB"},
      {"OB LB", {{"battery.charge", "10"}}, "OB"},
      {"OB", {{"battery.charge", "x"}, {"battery.charge.low", "20"}}, "OB"},
  };
  for (const auto& c : cases) {
    const auto value = [&](const std::string& name) {
      const auto found = c.published.find(name);
      return found == c.published.end() ? std::string() : found->second;
    };
    EXPECT_EQ(statusByLevels(c.status, value), c.shown) << c.status;
  }
}

}  // namespace
}  // namespace hbxtq_nut
