// From the library's events to ups.status and ups.alarm. Each story feeds
// what a host would get from the library, second by second, and reads what
// upsc would show. When the values count as fresh is tested with the support
// layer (tools/host-support/tests).
#include <gtest/gtest.h>

#include <map>

#include "conf_variables.h"
#include "module_records.h"
#include "module_values.h"
#include "setting_worker.h"
#include "ups_state.h"

namespace hbxtq_nut {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// What the library reports once the module has answered a full round.
ModuleValues answered(const char* dcin = "1", const char* capacity = "80") {
  return hbxtq_test::answeredRecord(dcin, capacity);
}

std::map<std::string, std::string> shown(const UpsState& state) {
  std::map<std::string, std::string> vars;
  for (const auto& v : state.variables()) vars[v.first] = v.second;
  return vars;
}

TEST(NutUpsState, PublishesTheValuesInNutUnits) {
  UpsState state(20);
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(shown(state), (std::map<std::string, std::string>{{"ups.alarm", ""}}));
  state.onValues(answered(), t0);
  const std::map<std::string, std::string> expected = {
      {"ups.status", "OL"},         {"ups.alarm", ""},
      {"ups.firmware", "V1.02"},    {"battery.charge", "80"},
      {"battery.voltage", "12.60"}, {"experimental.battery.life", "100"},
      {"ups.temperature", "25.05"}, {"experimental.ups.temperature.highest", "26.85"},
      {"ups.delay.shutdown", "5"},  {"experimental.ups.delay.inputlost", "120"},
  };
  EXPECT_EQ(shown(state), expected);
  state.onSetting(Setting::cutOffDelay, "7");
  EXPECT_EQ(shown(state)["ups.delay.shutdown"], "7");
}

TEST(NutUpsState, VoltsFromMillivolts) {
  const std::pair<const char*, const char*> cases[] = {
      {"12600", "12.60"},  {"12350", "12.35"}, {"12345", "12.345"}, {"0", "0.00"},
      {"65535", "65.535"}, {"", ""},           {"12a", ""}};
  for (const auto& c : cases) EXPECT_EQ(millivoltsToVolts(c.first), c.second) << c.first;
}

// One step of a story: at second `at`, either values or an emergency.
struct Step {
  int at;
  const char* emergency;  // null: values
  const char* dcin;
  const char* capacity;
  const char* status;  // expected after the step
  const char* alarm;
};

void play(const char* story, std::initializer_list<Step> steps) {
  UpsState state(20);
  const Clock::time_point t0 = Clock::now();
  for (const Step& s : steps) {
    const Clock::time_point now = t0 + seconds(s.at);
    if (s.emergency != nullptr) {
      state.onEmergency(s.emergency, now);
    } else if (s.dcin != nullptr) {
      state.onValues(answered(s.dcin, s.capacity), now);
    } else {
      state.tick(now);
    }
    auto vars = shown(state);
    EXPECT_EQ(vars["ups.status"], s.status) << story << ", second " << s.at;
    EXPECT_EQ(vars["ups.alarm"], s.alarm) << story << ", second " << s.at;
  }
}

TEST(NutUpsState, PowerStories) {
  play("a power cut the flag follows",
       {{0, nullptr, "1", "80", "OL", ""},
        {1, "DC-IN is Losted", nullptr, nullptr, "OB ALARM", "DC-IN is Losted"},
        {2, nullptr, "1", "80", "OB ALARM", "DC-IN is Losted"},  // USTG not asked yet
        {3, nullptr, "0", "80", "OB ALARM", "DC-IN is Losted"},
        {20, nullptr, "0", "19", "OB LB ALARM", "DC-IN is Losted"},
        {21, nullptr, "1", "19", "OL LB", ""}});
  play("an announced loss the flag never confirms",
       {{0, nullptr, "1", "80", "OL", ""},
        {1, "DC-IN is Losted", nullptr, nullptr, "OB ALARM", "DC-IN is Losted"},
        {10, nullptr, "1", "80", "OB ALARM", "DC-IN is Losted"},
        {11, nullptr, "1", "80", "OL", ""}});
  play("the restore message ends the loss at once",
       {{0, nullptr, "1", "80", "OL", ""},
        {0, "DC-IN is Losted", nullptr, nullptr, "OB ALARM", "DC-IN is Losted"},
        {1, "Restores power to HBX-TQ DC-IN", nullptr, nullptr, "OL", ""}});
  play("the cut-off trigger means low battery until power is back",
       {{0, nullptr, "0", "50", "OB", ""},
        {1, "The DC-Out Cut-Off trigger", nullptr, nullptr, "OB LB ALARM",
         "The DC-Out Cut-Off trigger"},
        {30, nullptr, "0", "50", "OB LB ALARM", "The DC-Out Cut-Off trigger"},
        {31, nullptr, "1", "50", "OL", ""}});
  play("passing alarms last a polling cycle after the last report",
       {{0, nullptr, "1", "80", "OL", ""},
        {1, "Battery Over Temperature", nullptr, nullptr, "OL ALARM", "Battery Over Temperature"},
        {5, "EEPROM Access Fail", nullptr, nullptr, "OL ALARM",
         "Battery Over Temperature; EEPROM Access Fail"},
        {9, "Battery Over Temperature", nullptr, nullptr, "OL ALARM",
         "Battery Over Temperature; EEPROM Access Fail"},
        {15, nullptr, nullptr, nullptr, "OL ALARM", "Battery Over Temperature"},
        {19, nullptr, nullptr, nullptr, "OL", ""}});
  play("low battery on line power too",
       {{0, nullptr, "1", "20", "OL LB", ""}, {1, nullptr, "1", "21", "OL", ""}});
}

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

TEST(NutSettings, LibraryAnswersBecomeTrackingResults) {
  EXPECT_EQ(outcomeOf("OK"), Outcome::success);
  EXPECT_EQ(outcomeOf("VALUE OUT OF RANGE"), Outcome::invalid);
  EXPECT_EQ(outcomeOf("DEVICE NO RESPONSE"), Outcome::failed);
}

}  // namespace
}  // namespace hbxtq_nut
