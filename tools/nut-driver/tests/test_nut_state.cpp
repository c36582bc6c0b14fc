// From the library's events to ups.status and ups.alarm. Each story feeds
// what a host would get from the library, second by second, and reads what
// upsc would show. When the values count as fresh is tested with the support
// layer (tools/host-support/tests).
#include <gtest/gtest.h>

#include <map>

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
  // Only the DC-input flag and the capacity differ between stories. The delays stay at 120 and 5,
  // which is where the runtime of 125 in the expectations comes from.
  return hbxtq_test::answeredRecord(dcin, capacity);
}

// As a map, the result can be compared whole, without regard to order. Reading a name that is
// missing with [] gives an empty string, so such a check cannot tell a missing variable from one
// published empty.
std::map<std::string, std::string> shown(const UpsState& state) {
  std::map<std::string, std::string> vars;
  for (const auto& v : state.variables()) vars[v.first] = v.second;
  return vars;
}

constexpr int kLowBatt = 20;
constexpr const char* kLostText = "DC-IN is Losted";
// The runtime in seconds at which LB is raised, again including the value itself.
constexpr int kRuntimeLow = 90;

TEST(NutUpsState, PublishesTheValuesInNutUnits) {
  UpsState state(kLowBatt, kRuntimeLow);
  const Clock::time_point t0 = Clock::now();
  for (const auto& v : shown(state)) EXPECT_EQ(v.second, "") << v.first << ": nothing read yet";
  EXPECT_EQ(shown(state).count("ups.status"), 0u);
  state.onValues(answered(), t0);
  std::map<std::string, std::string> expected = {
      {"ups.status", "OL"},
      {"ups.alarm", ""},
      {"ups.firmware", "V1.02"},
      {"battery.charge", "80"},  // the one reading: readings agreeing are for LB
      {"battery.runtime", "125"},
      {"battery.voltage", "12.60"},
      {"experimental.battery.life", "100"},
      {"ups.temperature", "25.05"},
      {"experimental.ups.temperature.highest", "26.85"},
      {"ups.delay.shutdown", "5"},
      {"ups.timer.shutdown", "-1"},
      {"experimental.ups.delay.inputlost", "120"},
  };
  EXPECT_EQ(shown(state), expected);
  state.onValues(answered(), t0 + seconds(2));
  EXPECT_EQ(shown(state), expected);
  state.onSetting(Setting::kCutOffDelay, "7");
  EXPECT_EQ(shown(state)["ups.delay.shutdown"], "7");
  EXPECT_EQ(shown(state)["battery.runtime"], "127");
}

// What the module cannot mean is not published; the runtime keeps the
// delays the module last said in range, the charge its last agreed value.
TEST(NutUpsState, ValuesOutOfRangeAreNotPublished) {
  UpsState state(kLowBatt, kRuntimeLow);
  const Clock::time_point t0 = Clock::now();
  // Three good rounds over 2 s let the charge agree on 80 and give the state valid delays to fall
  // back on.
  for (int s = 0; s <= 2; ++s) state.onValues(answered(), t0 + seconds(s));
  ModuleValues odd = answered("1", "101");
  odd.inputlostdelay = "400";
  odd.cutoffdelay = "0";
  odd.batteryvoltage = "65535";
  odd.batterylife = "65535";
  // These rounds span 3 s, longer than a real fall needs to be agreed on. The charge stays at 80
  // because 101 is no reading, not because it lags.
  for (int s = 3; s <= 6; ++s) state.onValues(odd, t0 + seconds(s));
  auto vars = shown(state);
  for (const char* name : {"experimental.ups.delay.inputlost", "ups.delay.shutdown",
                           "battery.voltage", "experimental.battery.life"}) {
    EXPECT_EQ(vars[name], "") << name;
  }
  EXPECT_EQ(vars["battery.charge"], "80");
  EXPECT_EQ(vars["battery.runtime"], "125");
}

// The values as they become the module's (HBXTQ/kit/answers.h
// tells which): each published once it is, the state once the DC-input flag
// is, the runtime once both delays are. A value not the module's yet keeps
// what the module last said.
TEST(NutUpsState, EachValueAsItBecomesTheModules) {
  using hbxtq_host::Readings;
  using hbxtq_host::Value;
  auto only = [](const ModuleValues& values, std::initializer_list<Value> known) {
    const Readings all = hbxtq_host::readingsOf(values);
    Readings some;
    for (const Value v : known) some[v] = all[v];
    return some;
  };
  const Clock::time_point t0 = Clock::now();
  struct Case {
    const char* story;
    const char* dcin;
    const char* status;  // once the flag is the module's
  };
  for (const Case& c :
       {Case{"on line", "1", "OL"},
        Case{"started during an outage, the delays unknown", "0", "OB LB DISCHRG"}}) {
    SCOPED_TRACE(c.story);
    UpsState state(kLowBatt, kRuntimeLow);
    const ModuleValues values = answered(c.dcin);
    state.onValues(only(values, {Value::kFwVersion, Value::kCapacity}), t0);
    auto vars = shown(state);
    EXPECT_EQ(vars.count("ups.status"), 0u) << "no state before the flag";
    EXPECT_EQ(vars["battery.charge"], "80");
    EXPECT_EQ(vars["ups.delay.shutdown"], "") << "the record's 0 is none of the module's";
    EXPECT_EQ(vars["battery.runtime"], "");

    state.onValues(only(values, {Value::kDcIn, Value::kBattery}), t0 + seconds(1));
    vars = shown(state);
    EXPECT_EQ(vars["ups.status"], c.status);
    EXPECT_EQ(vars["battery.charge"], "80") << "kept";
    EXPECT_EQ(vars["battery.runtime"], "") << "not before the delays";

    state.onValues(only(values, {Value::kInputLostDelay, Value::kCutOffDelay}), t0 + seconds(6));
    EXPECT_EQ(shown(state)["battery.runtime"], c.dcin[0] == '1' ? "125" : "5");
  }
}

// A new connection, with another module behind it: nothing of the last
// module is published until this connection has read it, and an outage
// found at the return counts from the last reading that showed the input.
TEST(NutUpsState, ANewConnectionPublishesOnlyWhatItRead) {
  using hbxtq_host::Readings;
  using hbxtq_host::Value;
  const Clock::time_point t0 = Clock::now();
  UpsState state(kLowBatt, kRuntimeLow);
  for (int s = 0; s <= 5; ++s) state.onValues(answered("1", "95"), t0 + seconds(s));
  ASSERT_EQ(shown(state)["battery.charge"], "95");
  ASSERT_TRUE(state.statusKnown());

  state.connected();  // at 15: module B, on battery since the port went
  EXPECT_FALSE(state.statusKnown());
  auto vars = shown(state);
  for (const char* name :
       {"battery.charge", "battery.runtime", "battery.voltage", "experimental.ups.delay.inputlost",
        "ups.delay.shutdown", "ups.firmware", "ups.temperature"}) {
    EXPECT_EQ(vars[name], "") << name << ": the last module's, removed";
  }
  ModuleValues b = answered("0", "50");
  Readings first = hbxtq_host::readingsOf(b);
  first[Value::kInputLostDelay] = first[Value::kCutOffDelay] = hbxtq_host::Reading();
  state.onValues(first, t0 + seconds(16));
  vars = shown(state);
  EXPECT_TRUE(state.statusKnown());
  EXPECT_EQ(vars["ups.status"], "OB LB DISCHRG") << "on battery, the delays not read yet";
  EXPECT_EQ(vars["battery.charge"], "50");
  EXPECT_EQ(vars["battery.runtime"], "");
  state.onValues(b, t0 + seconds(24));
  EXPECT_EQ(shown(state)["battery.runtime"], "106") << "125 s from the reading at 5";
}

// Why LB is raised, said with the figures: on line because the ride-through
// is at or below runtimelow, on battery by the runtime or the charge.
TEST(NutUpsState, LowBatterySaysWhy) {
  const Clock::time_point t0 = Clock::now();
  UpsState state(kLowBatt, kRuntimeLow);
  for (int s = 0; s <= 2; ++s) state.onValues(answered(), t0 + seconds(s));
  EXPECT_EQ(state.lowReason(), "");
  EXPECT_FALSE(state.rideThroughTooShort());
  state.onSetting(Setting::kInputLostDelay, "60");
  EXPECT_TRUE(state.rideThroughTooShort());
  EXPECT_EQ(state.lowReason(),
            "LB on line: the ride-through (DC-in lost delay plus cut-off delay) of 65 s is at or "
            "below runtimelow 90 s, so every outage shuts the host down at once");
  for (int s = 3; s <= 6; ++s) state.onValues(answered("1", "15"), t0 + seconds(s));
  EXPECT_EQ(state.lowReason(), "LB: battery.charge 15 at or below battery.charge.low 20");
}

// The temperatures and the battery voltage are published as they move by
// their deadband (half a degree, 50 mV), from the value last published,
// and back only beyond it by a step; the rules keep the exact readings.
TEST(NutUpsState, TemperatureAndVoltageMoveByTheirDeadband) {
  struct Step {
    const char* temperature;
    const char* voltage;
    const char* publishedTemperature;
    const char* publishedVoltage;
  };
  const Step steps[] = {
      {"25.05", "12600", "25.05", "12.60"},  {"25.15", "12604", "25.05", "12.60"},
      {"25.45", "12596", "25.05", "12.60"},  {"25.55", "12652", "25.55", "12.652"},
      {"25.05", "12600", "25.55", "12.652"},  // back by the deadband only
      {"25.55", "12604", "25.55", "12.652"}, {"24.95", "12596", "24.95", "12.596"},
      {"", "12600", "24.95", "12.596"},  // no reading yet: kept
  };
  UpsState state(kLowBatt, kRuntimeLow);
  const Clock::time_point t0 = Clock::now();
  int s = 0;
  for (const Step& step : steps) {
    ModuleValues values = answered();
    values.temperature = step.temperature;
    values.batteryvoltage = step.voltage;
    state.onValues(values, t0 + seconds(s++));
    auto vars = shown(state);
    EXPECT_EQ(vars["ups.temperature"], step.publishedTemperature) << step.temperature;
    EXPECT_EQ(vars["battery.voltage"], step.publishedVoltage) << step.voltage;
  }
}

// When the driver's loop must wake with no news: while something counts,
// at the end of an alarm; idle on line power, never.
TEST(NutUpsState, DueOnlyWhileSomethingCounts) {
  UpsState state(kLowBatt, kRuntimeLow);
  const Clock::time_point t0 = Clock::now();
  state.onValues(answered(), t0);
  EXPECT_EQ(state.due(), Clock::time_point::max());
  state.onEmergency("Battery Over Temperature", t0 + seconds(1));
  state.tick(t0 + seconds(1));
  EXPECT_EQ(state.due(), t0 + seconds(1) + UpsState::kQuietCycle);
  state.tick(t0 + seconds(11));
  EXPECT_EQ(state.due(), Clock::time_point::max()) << "the alarm ran out";
  // Charging: CHRG lasts two minutes after the rise the readings agree on.
  for (int s = 13; s <= 17; ++s)
    state.onValues(answered("1", s < 15 ? "80" : "81"), t0 + seconds(s));
  EXPECT_EQ(shown(state)["ups.status"], "OL CHRG");
  EXPECT_EQ(state.due(), t0 + seconds(17) + DOdaCommon::kit::ChargeReadings::kChargingShown);
  state.onEmergency(kLostText, t0 + seconds(20));
  EXPECT_EQ(state.due(), t0 + seconds(20) + std::chrono::milliseconds(500)) << "the runtime counts";
}

// battery.voltage: the module's millivolts as volts, exact, at least two
// decimals; nothing for a value the module cannot mean.
TEST(NutUpsState, VoltsFromMillivolts) {
  const std::pair<const char*, const char*> cases[] = {
      {"12600", "12.60"}, {"12350", "12.35"},  {"12345", "12.345"},
      {"0", "0.00"},      {"65534", "65.534"}, {"65535", ""},
      {"", ""},           {"12a", ""}};
  for (const auto& c : cases) {
    UpsState state(kLowBatt, kRuntimeLow);
    ModuleValues values = answered();
    values.batteryvoltage = c.first;
    state.onValues(values, Clock::now());
    EXPECT_EQ(shown(state)["battery.voltage"], c.second) << c.first;
  }
}

// One step of a story: at second `at`, values, an emergency or only time.
struct Step {
  int at;
  const char* emergency;  // null: values (or, without dcin, only time)
  const char* dcin;
  const char* capacity;
  const char* status;  // expected after the step
  const char* alarm;
  const char* runtime;
  const char* timer;
};

// One UpsState lives through the whole story, so each step builds on those before it. Time is
// passed in, and nothing waits.
void play(const char* story, std::initializer_list<Step> steps) {
  UpsState state(kLowBatt, kRuntimeLow);
  const Clock::time_point t0 = Clock::now();
  for (const Step& s : steps) {
    const Clock::time_point now = t0 + seconds(s.at);
    // The emergency is looked at first, then dcin. A step with an emergency therefore ignores its
    // dcin and capacity, which the stories leave null.
    if (s.emergency != nullptr) {
      state.onEmergency(s.emergency, now);
    } else if (s.dcin != nullptr) {
      state.onValues(answered(s.dcin, s.capacity), now);
    } else {
      // Nothing arrives here, but countdowns go on and alarms run out.
      state.tick(now);
    }
    auto vars = shown(state);
    const std::string where = std::string(story) + ", second " + std::to_string(s.at);
    EXPECT_EQ(vars["ups.status"], s.status) << where;
    EXPECT_EQ(vars["ups.alarm"], s.alarm) << where;
    EXPECT_EQ(vars["battery.runtime"], s.runtime) << where;
    EXPECT_EQ(vars["ups.timer.shutdown"], s.timer) << where;
  }
}

// The state gets nothing of an emergency but its text and the time, so these strings stay exactly
// as they are, spelling included.
const char* const kLost = "DC-IN is Losted";
const char* const kTrigger = "The DC-Out Cut-Off trigger";
const char* const kBack = "Restores power to HBX-TQ DC-IN";

TEST(NutUpsState, PowerStories) {
  // The announcement at second 3 outweighs the flag, which still says 1 at second 4. At 38 the
  // loss is 35 s old, 125 - 35 = 90, and LB appears although the charge is 80. The trigger at 123
  // starts the timer at 5. At 130 the flag alone ends the outage, with no restore announced.
  play("a long outage: OB at once, LB when the runtime reaches 90 s, gone with the input",
       {{0, nullptr, "1", "80", "OL", "", "125", "-1"},
        {2, nullptr, "1", "80", "OL", "", "125", "-1"},
        {3, kLost, nullptr, nullptr, "OB DISCHRG", "", "125", "-1"},
        {4, nullptr, "1", "80", "OB DISCHRG", "", "124", "-1"},  // USTG not asked yet
        {5, nullptr, "0", "80", "OB DISCHRG", "", "123", "-1"},
        {37, nullptr, "0", "80", "OB DISCHRG", "", "91", "-1"},
        {38, nullptr, "0", "80", "OB LB DISCHRG", "", "90", "-1"},
        {123, kTrigger, nullptr, nullptr, "OB LB DISCHRG", "", "5", "5"},
        {126, nullptr, nullptr, nullptr, "OB LB DISCHRG", "", "2", "2"},
        {130, nullptr, "1", "80", "OL", "", "125", "-1"}});
  play("a 15 s outage raises no LB", {{0, nullptr, "1", "80", "OL", "", "125", "-1"},
                                      {3, kLost, nullptr, nullptr, "OB DISCHRG", "", "125", "-1"},
                                      {17, nullptr, "0", "80", "OB DISCHRG", "", "111", "-1"},
                                      {18, kBack, nullptr, nullptr, "OL", "", "125", "-1"},
                                      {19, nullptr, "1", "80", "OL", "", "125", "-1"}});
  // The flag is overruled for ten seconds: at second 10 the loss is 9 s old and still stands, at
  // 11 it is dropped. The outage at 40 starts from a full 125, with nothing left over from second
  // 1.
  play("an announced loss the flag never confirms",
       {{0, nullptr, "1", "80", "OL", "", "125", "-1"},
        {1, kLost, nullptr, nullptr, "OB DISCHRG", "", "125", "-1"},
        {10, nullptr, "1", "80", "OB DISCHRG", "", "116", "-1"},
        {11, nullptr, "1", "80", "OL", "", "125", "-1"},
        {39, nullptr, "1", "80", "OL", "", "125", "-1"},
        {40, nullptr, "0", "80", "OB DISCHRG", "", "125", "-1"}});
  // The first look already finds the input gone, so the time of the loss is unknown and only the 5
  // s of the cut-off delay are shown. The restore at second 1 then holds against the older flag at
  // second 2.
  play("the restore announced before the flag agrees",
       {{0, nullptr, "0", "80", "OB LB DISCHRG", "", "5", "-1"},
        {1, kBack, nullptr, nullptr, "OL", "", "125", "-1"},
        {2, nullptr, "0", "80", "OL", "", "125", "-1"},  // USTG not asked yet
        {3, nullptr, "1", "80", "OL", "", "125", "-1"},
        {4, kLost, nullptr, nullptr, "OB DISCHRG", "", "125", "-1"},
        {5, kBack, nullptr, nullptr, "OL", "", "125", "-1"},
        {6, nullptr, "1", "80", "OL", "", "125", "-1"}});
  // The same ten seconds apply to a restore: second 11 still shows OL, second 12 does not. The
  // runtime is then 125 - 10 = 115, counted from the unconfirmed restore at second 2 and not
  // afresh from 12.
  play("a restore the flag never confirms: the flag was right",
       {{0, nullptr, "1", "80", "OL", "", "125", "-1"},
        {1, nullptr, "0", "80", "OB DISCHRG", "", "125", "-1"},
        {2, kBack, nullptr, nullptr, "OL", "", "125", "-1"},
        {11, nullptr, "0", "80", "OL", "", "125", "-1"},
        {12, nullptr, "0", "80", "OB DISCHRG", "", "115", "-1"}});
  // At second 30 the trigger is 29 s old. Both figures stay at 0 instead of going negative until
  // the flag shows the input back.
  play("started during an outage: the cut-off may come at once",
       {{0, nullptr, "0", "50", "OB LB DISCHRG", "", "5", "-1"},
        {1, kTrigger, nullptr, nullptr, "OB LB DISCHRG", "", "5", "5"},
        {30, nullptr, "0", "50", "OB LB DISCHRG", "", "0", "0"},
        {31, nullptr, "1", "50", "OL", "", "125", "-1"}});
  // Each alarm runs ten seconds from its own last report. EEPROM Access Fail, reported at 5, is
  // gone at 15. The other is repeated at 9, which neither lists it twice nor lets it end at 11, so
  // it lasts until 19.
  play("alarms last a polling cycle after the last report",
       {{0, nullptr, "1", "80", "OL", "", "125", "-1"},
        {1, "Battery Over Temperature", nullptr, nullptr, "OL ALARM", "Battery Over Temperature",
         "125", "-1"},
        {5, "EEPROM Access Fail", nullptr, nullptr, "OL ALARM",
         "Battery Over Temperature; EEPROM Access Fail", "125", "-1"},
        {9, "Battery Over Temperature", nullptr, nullptr, "OL ALARM",
         "Battery Over Temperature; EEPROM Access Fail", "125", "-1"},
        {15, nullptr, nullptr, nullptr, "OL ALARM", "Battery Over Temperature", "125", "-1"},
        {19, nullptr, nullptr, nullptr, "OL", "", "125", "-1"}});
}

TEST(NutUpsState, ChargeStories) {
  // LB waits for second 2, when two readings agree on 20. The rise to 21 clears it at once, but
  // CHRG needs the rise itself to be agreed on: 21 is 1 s old at second 4 and 2 s old at second 5.
  play("low battery on line power too, and charging once readings agree on a rise",
       {{0, nullptr, "1", "20", "OL", "", "125", "-1"},
        {2, nullptr, "1", "20", "OL LB", "", "125", "-1"},
        {3, nullptr, "1", "21", "OL", "", "125", "-1"},
        {4, nullptr, "1", "21", "OL", "", "125", "-1"},
        {5, nullptr, "1", "21", "OL CHRG", "", "125", "-1"}});
  // The 80 at second 6 breaks the first run of zeros, so agreement starts over at 7 and is reached
  // at 9. The runtime is still 119 there, far above 90, so this LB comes from the charge.
  play("one reading of 0 cannot shut the host down; two agreeing can",
       {{0, nullptr, "1", "80", "OL", "", "125", "-1"},
        {2, nullptr, "1", "80", "OL", "", "125", "-1"},
        {3, kLost, nullptr, nullptr, "OB DISCHRG", "", "125", "-1"},
        {4, nullptr, "0", "80", "OB DISCHRG", "", "124", "-1"},
        {5, nullptr, "0", "0", "OB DISCHRG", "", "123", "-1"},
        {6, nullptr, "0", "80", "OB DISCHRG", "", "122", "-1"},
        {7, nullptr, "0", "0", "OB DISCHRG", "", "121", "-1"},
        {8, nullptr, "0", "0", "OB DISCHRG", "", "120", "-1"},
        {9, nullptr, "0", "0", "OB LB DISCHRG", "", "119", "-1"}});
}

// A refused value and a silent module must stay apart: the first is an invalid request, the second
// a failure to carry it out.
TEST(NutSettings, LibraryAnswersBecomeTrackingResults) {
  EXPECT_EQ(outcomeOf("OK"), Outcome::kSuccess);
  EXPECT_EQ(outcomeOf("VALUE OUT OF RANGE"), Outcome::kInvalid);
  EXPECT_EQ(outcomeOf("DEVICE NO RESPONSE"), Outcome::kFailed);
}

}  // namespace
}  // namespace hbxtq_nut
